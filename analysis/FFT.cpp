/*
 * Builds the read-only tables for power-of-two real and complex FFTs and runs transforms through
 * one kernel set chosen per process. Init allocates zero-filled, 64-byte-aligned arrays for the
 * bit-reverse index, the split-radix twiddles and the vector kernels' stage and real-split
 * factors; if an allocation throws, the partial record is freed and the exception rethrown. A
 * transform wraps its tables in a TFFTCore and calls the set's split-radix pass, then its
 * bit-reverse permutation, then the real split or the inverse scaling. The set comes from
 * SONALYX_FFT_KERNEL or the first of AVX2, SSE2 and portable that can run, cached on first use.
 */
#include "analysis/FFT.h"

#include "analysis/FFTKernelSets.h"
#include "analysis/FFTKernels.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>
#include <string_view>

#if defined(SONALYX_FFT_X86) && defined(_MSC_VER)
#include <intrin.h>
#endif

namespace {

// The SSE2 and AVX2 kernels read the stage factors with aligned loads, which need 16 and 32 bytes;
// 64 serves both.
constexpr std::align_val_t kTableAlign{64};

// Zero-filled and aligned for the vector kernels; throws std::bad_alloc.
template <class T>
T* AllocTable(size_t count)
{
    // A zero count yields nullptr rather than a zero-byte block, so a table with no factors
    // (StageTwiddles below Order 4) stays null and FreeTable skips it.
    if (count == 0)
        return nullptr;
    void* p = ::operator new(count * sizeof(T), kTableAlign);
    std::memset(p, 0, count * sizeof(T));
    return static_cast<T*>(p);
}

void FreeTable(void* p)
{
    if (p)
        ::operator delete(p, kTableAlign);
}

// Split-radix factors of an M-point transform, advanced by rotation from the first angle.
void BuildSplitRadixTwiddles(float* table, size_t m)
{
    // Entry j holds w^(j+1) and w^(3·(j+1)), w = e^(-2·pi·i/m), as four singles, matching the
    // portable kernel's entry k·stride - 1 for factor k; m below 4 writes nothing.
    const size_t count = m / 4;
    if (count == 0)
        return;
    const long double a1 = 2.0L * std::numbers::pi_v<long double> / static_cast<long double>(m);
    const double c1 = static_cast<double>(std::cos(a1)), s1 = static_cast<double>(std::sin(a1));
    const double c3 = static_cast<double>(std::cos(3 * a1)), s3 = static_cast<double>(std::sin(3 * a1));
    // Starting at angle a1 makes entry 0 the k = 1 factor.
    double wr = c1, wi = -s1, vr = c3, vi = -s3;
    for (size_t j = 0; j < count; ++j) {
        float* e = table + 4 * j;
        e[0] = static_cast<float>(wr);
        e[1] = static_cast<float>(wi);
        e[2] = static_cast<float>(vr);
        e[3] = static_cast<float>(vi);
        // Multiplying by (c1 - i·s1) and (c3 - i·s3) steps the angles by -a1 and -3·a1 per entry;
        // the recurrence runs in double and only the stored values round to float.
        const double nwr = wr * c1 + wi * s1, nwi = wi * c1 - wr * s1;
        const double nvr = vr * c3 + vi * s3, nvi = vi * c3 - vr * s3;
        wr = nwr, wi = nwi, vr = nvr, vi = nvi;
    }
}

void BuildRealSplitTwiddles(float* table, size_t n)
{
    // Entry j = (0.5·cos b, 0.5 - 0.5·sin b) with b = 2·pi·(j+1)/n, which RealSplit reads as (h,
    // g) of pair k = j+1; this recurrence rotates forward by b1 in long double.
    const size_t count = n / 4;
    if (count == 0)
        return;
    const long double b1 = 2.0L * std::numbers::pi_v<long double> / static_cast<long double>(n);
    const long double c1 = std::cos(b1), s1 = std::sin(b1);
    long double c = c1, s = s1;
    for (size_t j = 0; j < count; ++j) {
        table[2 * j] = static_cast<float>(0.5L * c);
        table[2 * j + 1] = static_cast<float>(0.5L - 0.5L * s);
        const long double nc = c * c1 - s * s1, ns = s * c1 + c * s1;
        c = nc, s = ns;
    }
}

// Direct cos/sin per factor: the vector kernels' tables carry no rotation drift at all.
void PutDuplicated(float* re, float* im, size_t j, double angle)
{
    // Each factor's real part goes to both lanes of one complex slot, and its negated sine
    // likewise, so one vector load lines a factor up with both singles of a complex value, as the
    // kernels' Mul expects.
    re[2 * j] = re[2 * j + 1] = static_cast<float>(std::cos(angle));
    im[2 * j] = im[2 * j + 1] = static_cast<float>(-std::sin(angle));
}

// Counts the singles of the stage table for a 2^order-point transform; below 16 points the vector
// kernels hand off to the portable set, so it is empty. Order 5: the radix-2 stage takes 4·16 =
// 64, span 16 adds 12·4 = 48, 112 in all; Order 4 gives 48.
size_t StageTwiddleCount(uint32_t order)
{
    if (order < 4)
        return 0;
    size_t count = 0;
    size_t span = size_t{1} << order;
    // An odd order spends one radix-2 stage first, so the remaining spans are powers of four down
    // to 16.
    if (order & 1) {
        count += 4 * (span / 2);
        span /= 2;
    }
    for (; span >= 16; span /= 4)
        count += 12 * (span / 4);
    return count;
}

void BuildStageTwiddles(float* table, uint32_t order)
{
    // The layout below must follow StageTwiddleCount stage for stage, or later stages read the
    // wrong factors.
    if (order < 4)
        return;
    const double twoPi = 2.0 * std::numbers::pi;
    size_t span = size_t{1} << order;
    if (order & 1) {
        const size_t q = span / 2;
        for (size_t j = 0; j < q; ++j)
            PutDuplicated(table, table + 2 * q, j, twoPi * static_cast<double>(j) / static_cast<double>(span));
        table += 4 * q;
        span /= 2;
    }
    for (; span >= 16; span /= 4) {
        const size_t q = span / 4;
        // For t = 1..3 the block stores w^(t·j) as 2·q real singles followed by 2·q imaginary
        // singles, 4·q per t.
        for (size_t t = 1; t <= 3; ++t) {
            float* re = table + (t - 1) * 4 * q;
            for (size_t j = 0; j < q; ++j)
                PutDuplicated(re, re + 2 * q, j, twoPi * static_cast<double>(t * j) / static_cast<double>(span));
        }
        table += 12 * q;
    }
}

// Fills g_k = 0.5 - 0.5·sin b in the first n/2 singles and -0.5·cos b in the next n/2, each
// duplicated, for k = 0..n/4-1 and b = 2·pi·k/n; the caller allocates n singles.
void BuildSplitTwiddles(float* table, size_t n)
{
    const size_t count = n / 4;
    float* g = table;
    float* h = table + n / 2;
    for (size_t k = 0; k < count; ++k) {
        const double b = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
        g[2 * k] = g[2 * k + 1] = static_cast<float>(0.5 - 0.5 * std::sin(b));
        h[2 * k] = h[2 * k + 1] = static_cast<float>(-0.5 * std::cos(b));
    }
}

void FreeRealTables(TRealFFTTables* t)
{
    // FreeTable skips null pointers, so a record whose tables were only partly allocated can be
    // freed here.
    FreeTable(t->BitRev);
    FreeTable(t->Twiddles);
    FreeTable(t->RealTwiddles);
    FreeTable(t->StageTwiddles);
    FreeTable(t->SplitTwiddles);
    delete t;
}

void FreeComplexTables(TComplexFFTTables* t)
{
    FreeTable(t->BitRev);
    FreeTable(t->Twiddles);
    FreeTable(t->StageTwiddles);
    delete t;
}

#if defined(SONALYX_FFT_X86)
bool ProcessorRunsAVX2()
{
#if defined(_MSC_VER)
    int r[4];
    // The maximum leaf is read first because the AVX2 flag lives in leaf 7; the FMA, OSXSAVE and
    // AVX flags of leaf 1 must all be set before it counts.
    __cpuid(r, 0);
    if (r[0] < 7)
        return false;
    __cpuid(r, 1);
    const bool fma = (r[2] & (1 << 12)) != 0, osxsave = (r[2] & (1 << 27)) != 0, avx = (r[2] & (1 << 28)) != 0;
    // The XGETBV test confirms the operating system saves the wide registers, as the other
    // branch's comment notes.
    if (!(fma && osxsave && avx) || (_xgetbv(0) & 6) != 6)
        return false;
    __cpuidex(r, 7, 0);
    return (r[1] & (1 << 5)) != 0;
#else
    // Also checks that the operating system saves the wide registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#endif
}
#endif

const TFFTKernels& ChooseKernels()
{
    // An unknown name, or one whose set FFTKernelSet refuses, falls through to the automatic
    // order: SONALYX_FFT_KERNEL=avx2 on a processor without AVX2 gets SSE2 in an x86 build. Builds
    // without SONALYX_FFT_X86 always end on the portable set.
    if (const char* name = std::getenv("SONALYX_FFT_KERNEL")) {
        const std::string_view n(name);
        const TFFTKernels* chosen = n == "portable" ? FFTKernelSet(TFFTKernelKind::Portable)
            : n == "sse2"                        ? FFTKernelSet(TFFTKernelKind::SSE2)
            : n == "avx2"                        ? FFTKernelSet(TFFTKernelKind::AVX2)
                                                 : nullptr;
        if (chosen)
            return *chosen;
    }
    for (auto kind : {TFFTKernelKind::AVX2, TFFTKernelKind::SSE2})
        if (const TFFTKernels* k = FFTKernelSet(kind))
            return *k;
    return *PortableFFTKernels();
}

// Fills the routine table while the program starts, before any component exists.
[[maybe_unused]] const TFFTKernels& gStartupKernels = FFTKernels();

} // namespace

const TFFTKernels* FFTKernelSet(TFFTKernelKind Kind)
{
    switch (Kind) {
    case TFFTKernelKind::Portable: return PortableFFTKernels();
#if defined(SONALYX_FFT_X86)
    case TFFTKernelKind::SSE2: return &kSSE2FFTKernels;
    case TFFTKernelKind::AVX2: {
        // The processor check runs once; the function-local static makes its first initialisation
        // thread-safe.
        static const bool runs = ProcessorRunsAVX2();
        return runs ? &kAVX2FFTKernels : nullptr;
    }
#else
    case TFFTKernelKind::SSE2:
    case TFFTKernelKind::AVX2: break;
#endif
    }
    return nullptr;
}

const TFFTKernels& FFTKernels()
{
    // Bound on first call and never rebound, so every later transform uses the same set.
    static const TFFTKernels& kernels = ChooseKernels();
    return kernels;
}

void BuildBitReverseTable(int32_t* Table, int Bits)
{
    // Bits above 31 would overflow the 32-bit count; a null table or such a Bits leaves Table
    // untouched.
    if (!Table || Bits < 0 || Bits > 31)
        return;
    // Bits 0 gives the single entry 0 and the loop does not run. Example Bits 3, i = 6 (110):
    // Table[3] = 6, 6 >> 1 = 3 (011), and i's low bit 0 goes on top, so Table[6] = 3.
    const uint32_t count = uint32_t{1} << Bits;
    Table[0] = 0;
    // rev(i) follows from rev(i/2): shift it down one and put i's low bit on top.
    for (uint32_t i = 1; i < count; ++i) {
        const uint32_t r = (static_cast<uint32_t>(Table[i >> 1]) >> 1) | ((i & 1u) << (Bits - 1));
        Table[i] = static_cast<int32_t>(r);
    }
}

PRealFFTTables InitRealFFT(int Order)
{
    if (Order < 1 || Order > 31)
        return nullptr;
    // Value-initialised, so every table pointer starts null and the catch frees only what was
    // allocated.
    auto* t = new TRealFFTTables{};
    try {
        // The N-point real transform runs as an N/2-point complex one, so the bit-reverse and
        // stage tables use Order - 1 bits; Order 31 gives N = 2^31, which still fits the unsigned
        // field.
        const size_t n = size_t{1} << Order;
        t->Order = Order;
        t->N = static_cast<uint32_t>(n);
        t->InvN = static_cast<float>(1.0 / static_cast<double>(n));
        t->BitRev = AllocTable<int32_t>(n / 2);
        BuildBitReverseTable(t->BitRev, Order - 1);
        t->Twiddles = AllocTable<float>(4 * (n / 8));
        BuildSplitRadixTwiddles(t->Twiddles, n / 2);
        t->RealTwiddles = AllocTable<float>(2 * (n / 4));
        BuildRealSplitTwiddles(t->RealTwiddles, n);
        t->StageTwiddles = AllocTable<float>(StageTwiddleCount(static_cast<uint32_t>(Order - 1)));
        BuildStageTwiddles(t->StageTwiddles, static_cast<uint32_t>(Order - 1));
        // N = 2 has no split factor, so no table is allocated.
        t->SplitTwiddles = AllocTable<float>(n >= 4 ? n : 0);
        if (t->SplitTwiddles)
            BuildSplitTwiddles(t->SplitTwiddles, n);
    } catch (...) {
        FreeRealTables(t);
        throw;
    }
    return t;
}

void DoneRealFFT(PRealFFTTables& Tables)
{
    if (!Tables)
        return;
    FreeRealTables(Tables);
    // Nulling the caller's pointer makes a second call a no-op.
    Tables = nullptr;
}

PComplexFFTTables InitComplexFFT(int Order)
{
    if (Order < 1 || Order > 31)
        return nullptr;
    auto* t = new TComplexFFTTables{};
    try {
        const size_t m = size_t{1} << Order;
        t->Order = Order;
        t->M = static_cast<uint32_t>(m);
        t->InvM = static_cast<float>(1.0 / static_cast<double>(m));
        t->BitRev = AllocTable<int32_t>(m);
        BuildBitReverseTable(t->BitRev, Order);
        t->Twiddles = AllocTable<float>(4 * (m / 4));
        BuildSplitRadixTwiddles(t->Twiddles, m);
        t->StageTwiddles = AllocTable<float>(StageTwiddleCount(static_cast<uint32_t>(Order)));
        BuildStageTwiddles(t->StageTwiddles, static_cast<uint32_t>(Order));
    } catch (...) {
        FreeComplexTables(t);
        throw;
    }
    return t;
}

void DoneComplexFFT(PComplexFFTTables& Tables)
{
    if (!Tables)
        return;
    FreeComplexTables(Tables);
    Tables = nullptr;
}

void RealFFTWith(const TFFTKernels& Kernels, const TRealFFTTables* Tables, float* Data)
{
    if (!Tables || !Data)
        return;
    // The N real samples are read as N/2 complex values (even sample real, odd sample imaginary),
    // so the core describes an N/2-point transform.
    const TFFTCore core{static_cast<uint32_t>(Tables->Order - 1), Tables->N / 2, Tables->BitRev,
                        Tables->Twiddles, Tables->StageTwiddles};
    Kernels.SplitRadixFFT(Data, core, 1);
    Kernels.BitReversePermute(Data, core);
    // After the permutation Data holds Z in natural order; X[0] is the sum of all samples, Z[0].re
    // + Z[0].im, and the Nyquist term Z[0].re - Z[0].im is dropped. Example N = 2: Data becomes
    // (x0 + x1, 0) and RealSplit, with N/4 = 0, does nothing.
    Data[0] = Data[0] + Data[1];
    Data[1] = 0.0f;
    // RealSplit pairs Z[k] with Z[N/2-k] in natural order, so it must follow the permutation; it
    // leaves index 0 as set above.
    Kernels.RealSplit(Data, Tables->N, Tables->RealTwiddles, Tables->SplitTwiddles);
}

void ComplexFFTWith(const TFFTKernels& Kernels, const TComplexFFTTables* Tables, float* Data, int Direction)
{
    if (!Tables || !Data)
        return;
    const TFFTCore core{static_cast<uint32_t>(Tables->Order), Tables->M, Tables->BitRev, Tables->Twiddles,
                        Tables->StageTwiddles};
    // Only -1 selects the inverse pass; any other Direction, including -2, runs forward.
    Kernels.SplitRadixFFT(Data, core, Direction == -1 ? -1 : 1);
    Kernels.BitReversePermute(Data, core);
    // Any negative Direction scales all 2·M singles by 1/M: -1 gives the normalised inverse, -2 a
    // forward transform divided by M.
    if (Direction < 0)
        Kernels.ScaleSingles(Data, 2 * size_t{Tables->M}, Tables->InvM);
}

void DoRealFFT(const TRealFFTTables* Tables, float* Data, int /*Direction*/)
{
    RealFFTWith(FFTKernels(), Tables, Data);
}

void DoComplexFFT(const TComplexFFTTables* Tables, float* Data, int Direction)
{
    ComplexFFTWith(FFTKernels(), Tables, Data, Direction);
}
