/*
 * Tests the single-precision FFT routines against double-precision references: a plain DFT and a
 * recursive radix-2 FFT, the second itself checked against the first. Parameterised tests run once
 * for each kernel set that FFTKernelSet returns for this processor. They cover real and complex
 * transforms in every direction, bit reversal, agreement with the portable set, exact small
 * results and the absence of allocations. The remaining tests cover the Init order limits, the
 * smallest lengths, null tables and data, the contents of the table records, bit-reverse tables,
 * threads sharing one table, and which set the public routines use.
 */
#include "analysis/FFT.h"
#include "analysis/FFTKernels.h"
#include "platform/testing/AllocationCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <new>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Cd = std::complex<double>;
constexpr double kPi = std::numbers::pi;

// Independent references in double precision: the plain DFT, and a recursive radix-2 FFT whose
// factors come straight from sin and cos (checked against the DFT below).
std::vector<Cd> Dft(const std::vector<Cd>& x, int sign)
{
    const size_t n = x.size();
    std::vector<Cd> y(n);
    for (size_t k = 0; k < n; ++k) {
        Cd s = 0;
        for (size_t j = 0; j < n; ++j)
            s += x[j] * std::polar(1.0, sign * 2.0 * kPi * static_cast<double>((k * j) % n) / static_cast<double>(n));
        y[k] = s;
    }
    return y;
}

// Decimation in time: the even and odd samples are transformed separately and then joined by
// butterflies. Sign −1 gives the forward transform and +1 the unscaled inverse, and recursion ends
// at a single point, so n must be a power of two.
void ReferenceFftInPlace(std::vector<Cd>& x, int sign)
{
    const size_t n = x.size();
    if (n == 1)
        return;
    std::vector<Cd> even(n / 2), odd(n / 2);
    for (size_t i = 0; i < n / 2; ++i)
        even[i] = x[2 * i], odd[i] = x[2 * i + 1];
    ReferenceFftInPlace(even, sign);
    ReferenceFftInPlace(odd, sign);
    for (size_t k = 0; k < n / 2; ++k) {
        // Both halves share the twiddle e^(sign·2πik/n) with opposite signs; for n = 4, k = 1 and
        // sign −1 the factor is −i.
        const Cd t = std::polar(1.0, sign * 2.0 * kPi * static_cast<double>(k) / static_cast<double>(n)) * odd[k];
        x[k] = even[k] + t;
        x[k + n / 2] = even[k] - t;
    }
}

// Takes its argument by value, so the caller's vector keeps its samples.
std::vector<Cd> Reference(std::vector<Cd> x, int sign)
{
    ReferenceFftInPlace(x, sign);
    return x;
}

// The root-mean-square magnitude sets the scale of the error bounds, so the bounds follow the size
// of the spectrum under test.
double Rms(const std::vector<Cd>& x)
{
    double s = 0;
    for (const Cd& v : x)
        s += std::norm(v);
    return std::sqrt(s / static_cast<double>(x.size()));
}

// Error allowed for a single-precision transform: a few units of rounding per stage, relative to
// the spectrum's size. A wrong factor or a misplaced bin is off by the order of the signal.
double Tolerance(size_t n, double rms)
{
    // For n = 1024 and rms = 1000 the bound is 2e-7 · 11 · 4 · 1000 ≈ 0.0088.
    return 2e-7 * (std::log2(static_cast<double>(n)) + 1) * 4 * rms;
}

std::vector<float> RandomSignal(size_t count, unsigned seed)
{
    // A fixed seed makes each failure reproducible, and the range covers the full 16-bit sample
    // range.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-32768.0f, 32767.0f);
    std::vector<float> v(count);
    for (float& f : v)
        f = dist(gen);
    return v;
}

std::vector<float> SineSignal(size_t count, double cyclesPerSample, double amplitude, double phase)
{
    std::vector<float> v(count);
    for (size_t i = 0; i < count; ++i)
        v[i] = static_cast<float>(amplitude * std::sin(2 * kPi * cyclesPerSample * static_cast<double>(i) + phase));
    return v;
}

// Only kinds for which FFTKernelSet returns a non-null set are collected, so the parameterised
// tests run just the sets this processor can execute.
std::vector<const TFFTKernels*> RunnableKernels()
{
    std::vector<const TFFTKernels*> sets;
    for (auto kind : {TFFTKernelKind::Portable, TFFTKernelKind::SSE2, TFFTKernelKind::AVX2})
        if (const TFFTKernels* k = FFTKernelSet(kind))
            sets.push_back(k);
    return sets;
}

// With these deleters a failing ASSERT, which returns early, still frees the tables.
struct RealTablesDeleter {
    void operator()(TRealFFTTables* t) const { DoneRealFFT(t); }
};
struct ComplexTablesDeleter {
    void operator()(TComplexFFTTables* t) const { DoneComplexFFT(t); }
};
using RealTables = std::unique_ptr<TRealFFTTables, RealTablesDeleter>;
using ComplexTables = std::unique_ptr<TComplexFFTTables, ComplexTablesDeleter>;

// The real transform's bins 0..N/2-1 from the reference.
std::vector<Cd> RealReference(const std::vector<float>& x)
{
    // The samples are widened to complex with zero imaginary parts. A real input's spectrum
    // mirrors itself as complex conjugates, so bins 0..N/2−1 hold everything except the Nyquist
    // bin.
    std::vector<Cd> c(x.begin(), x.end());
    std::vector<Cd> y = Reference(c, -1);
    y.resize(x.size() / 2);
    return y;
}

// Reads count interleaved re, im pairs, so d needs at least 2·count floats.
std::vector<Cd> Pairs(const std::vector<float>& d, size_t count)
{
    std::vector<Cd> v(count);
    for (size_t i = 0; i < count; ++i)
        v[i] = Cd(d[2 * i], d[2 * i + 1]);
    return v;
}

// Iterates over a's size, so b must be at least as long as a.
double MaxError(const std::vector<Cd>& a, const std::vector<Cd>& b)
{
    double e = 0;
    for (size_t i = 0; i < a.size(); ++i)
        e = std::max(e, std::abs(a[i] - b[i]));
    return e;
}

class FFTKernelTest : public ::testing::TestWithParam<const TFFTKernels*> {};

TEST(FFTReference, RadixTwoReferenceMatchesPlainDft)
{
    // Runs nine lengths, from 1 to 256. The absolute 1e-9 term keeps the bound above zero when the
    // spectrum is tiny.
    for (size_t n = 1; n <= 256; n *= 2) {
        std::vector<float> r = RandomSignal(2 * n, 7);
        std::vector<Cd> x = Pairs(r, n);
        for (int sign : {-1, 1})
            EXPECT_LT(MaxError(Reference(x, sign), Dft(x, sign)), 1e-9 * Rms(Dft(x, sign)) + 1e-9) << n;
    }
}

TEST_P(FFTKernelTest, RealTransformMatchesReferenceForEveryLength)
{
    const TFFTKernels& kernels = *GetParam();
    // Covers every length from 2 to 32768.
    for (int order = 1; order <= 15; ++order) {
        const size_t n = size_t{1} << order;
        RealTables t(InitRealFFT(order));
        ASSERT_NE(t, nullptr);
        struct Case {
            const char* name;
            std::vector<float> x;
        };
        const Case cases[] = {
            {"random", RandomSignal(n, static_cast<unsigned>(order))},
            {"sine", SineSignal(n, 0.123 + (n > 16 ? 5.0 / static_cast<double>(n) : 0), 20000.0, 0.3)},
        };
        for (const Case& c : cases) {
            std::vector<float> d = c.x;
            RealFFTWith(kernels, t.get(), d.data());
            const std::vector<Cd> want = RealReference(c.x);
            EXPECT_EQ(d[1], 0.0f) << c.name << " N=" << n;
            std::vector<Cd> got = Pairs(d, n / 2);
            got[0] = Cd(got[0].real(), want[0].imag());  // Data[1] carries no imaginary DC part
            EXPECT_LT(MaxError(got, want), Tolerance(n, Rms(want))) << c.name << " N=" << n;
        }
    }
}

// A permutation is exact: every point lands where the table says, in each set and at every size.
TEST_P(FFTKernelTest, BitReversalPutsEveryPointWhereTheTableSays)
{
    // Goes up to order 17, beyond the transform orders used here, so vector permutation paths also
    // meet long tables.
    for (uint32_t order = 1; order <= 17; ++order) {
        const size_t m = size_t{1} << order;
        std::vector<int32_t> rev(m);
        BuildBitReverseTable(rev.data(), static_cast<int>(order));
        std::vector<float> d(2 * m);
        // Point i holds (i, −i), so a misplaced point or a swapped real and imaginary part shows
        // up as a wrong value.
        for (size_t i = 0; i < m; ++i) {
            d[2 * i] = static_cast<float>(i);
            d[2 * i + 1] = -static_cast<float>(i);
        }
        // The core record is built by hand: order, length and table, with its last two members
        // null.
        const TFFTCore core{order, m, rev.data(), nullptr, nullptr};
        GetParam()->BitReversePermute(d.data(), core);
        size_t wrong = 0;
        // Point i must have moved to index rev[i].
        for (size_t i = 0; i < m; ++i)
            if (d[2 * rev[i]] != static_cast<float>(i) || d[2 * rev[i] + 1] != -static_cast<float>(i))
                ++wrong;
        EXPECT_EQ(wrong, 0u) << "M=" << m;
    }
}

TEST_P(FFTKernelTest, ComplexTransformMatchesReferenceInAllDirections)
{
    const TFFTKernels& kernels = *GetParam();
    for (int order = 1; order <= 15; ++order) {
        const size_t m = size_t{1} << order;
        ComplexTables t(InitComplexFFT(order));
        ASSERT_NE(t, nullptr);
        const std::vector<float> x = RandomSignal(2 * m, 100u + static_cast<unsigned>(order));
        const std::vector<Cd> xc = Pairs(x, m);
        // The cases below define the directions: 1 and 0 expect the unscaled forward result, −1
        // the inverse divided by M, and −2 the forward result divided by M.
        const std::vector<Cd> fwd = Reference(xc, -1);
        std::vector<Cd> inv = Reference(xc, 1);
        std::vector<Cd> fwdScaled = fwd;
        for (Cd& v : inv)
            v /= static_cast<double>(m);
        for (Cd& v : fwdScaled)
            v /= static_cast<double>(m);
        struct Case {
            int direction;
            const std::vector<Cd>& want;
        };
        for (const Case& c : {Case{1, fwd}, Case{0, fwd}, Case{-1, inv}, Case{-2, fwdScaled}}) {
            std::vector<float> d = x;
            ComplexFFTWith(kernels, t.get(), d.data(), c.direction);
            EXPECT_LT(MaxError(Pairs(d, m), c.want), Tolerance(m, Rms(c.want))) << "dir " << c.direction << " M=" << m;
        }
        // A forward pass followed by the scaled inverse must return the input. The bound is
        // doubled because two transforms add their rounding.
        std::vector<float> d = x;
        ComplexFFTWith(kernels, t.get(), d.data(), 1);
        ComplexFFTWith(kernels, t.get(), d.data(), -1);
        EXPECT_LT(MaxError(Pairs(d, m), xc), 2 * Tolerance(m, Rms(xc))) << "round trip M=" << m;
    }
}

// Whichever set the processor picks, consumers must see the same numbers.
TEST_P(FFTKernelTest, AgreesWithPortableSetToSinglePrecision)
{
    const TFFTKernels& portable = *FFTKernelSet(TFFTKernelKind::Portable);
    // Orders 3, 6, 9, 12 and 15.
    for (int order = 3; order <= 15; order += 3) {
        const size_t n = size_t{1} << order;
        RealTables t(InitRealFFT(order));
        std::vector<float> a = RandomSignal(n, 55), b = a;
        RealFFTWith(*GetParam(), t.get(), a.data());
        RealFFTWith(portable, t.get(), b.data());
        const std::vector<Cd> pa = Pairs(a, n / 2), pb = Pairs(b, n / 2);
        // The bound is measured against the portable result, since that is the one the other sets
        // must reproduce.
        EXPECT_LT(MaxError(pa, pb), Tolerance(n, Rms(pb))) << "N=" << n;
    }
}

TEST_P(FFTKernelTest, SineAtABinShowsHalfLengthTimesAmplitudeThere)
{
    const int order = 12;
    const size_t n = size_t{1} << order;
    RealTables t(InitRealFFT(order));
    // For n = 4096 these are bins 1, 100, 1024 and 2047. A whole number of cycles puts n/2 · 10000
    // = 2.048e7 into its bin, allowing a relative error of 1e-6, or about 20.
    for (size_t bin : {size_t{1}, size_t{100}, n / 4, n / 2 - 1}) {
        std::vector<float> d = SineSignal(n, static_cast<double>(bin) / static_cast<double>(n), 10000.0, 0.0);
        RealFFTWith(*GetParam(), t.get(), d.data());
        const std::vector<Cd> got = Pairs(d, n / 2);
        EXPECT_NEAR(std::abs(got[bin]), n / 2 * 10000.0, n / 2 * 10000.0 * 1e-6) << bin;
        for (size_t k = 0; k < n / 2; ++k) {
            if (k != bin) {
                // ASSERT stops at the first leaking bin rather than reporting up to 2047 of them.
                ASSERT_LT(std::abs(got[k]), 2.0) << "leak at " << k << " for bin " << bin;
            }
        }
    }
}

TEST_P(FFTKernelTest, ConstantBlockOfEightGivesOnlyTheDcTerm)
{
    RealTables t(InitRealFFT(3));
    std::vector<float> d(8, 1234.0f);
    RealFFTWith(*GetParam(), t.get(), d.data());
    // 8 · 1234 = 9872 is exact in float, and a constant input leaves every other output exactly
    // zero.
    EXPECT_EQ(d[0], 8 * 1234.0f);
    for (size_t i = 1; i < 8; ++i)
        EXPECT_EQ(d[i], 0.0f) << i;
}

TEST_P(FFTKernelTest, TransformsAllocateNothing)
{
    // The tables are built before counting starts, since Init allocates. Both the kernel-set calls
    // and the public DoRealFFT and DoComplexFFT are counted.
    RealTables r(InitRealFFT(15));
    ComplexTables c(InitComplexFFT(13));
    std::vector<float> a = RandomSignal(32768, 1), b = RandomSignal(2 * 8192, 2);
    alloc_count::Start();
    RealFFTWith(*GetParam(), r.get(), a.data());
    ComplexFFTWith(*GetParam(), c.get(), b.data(), -1);
    DoRealFFT(r.get(), a.data(), 1);
    DoComplexFFT(c.get(), b.data(), -2);
    alloc_count::Stop();
    EXPECT_EQ(alloc_count::Count(), 0);
}

// Each instance is named after its set's Name, so a failure shows which set broke.
INSTANTIATE_TEST_SUITE_P(Sets, FFTKernelTest, ::testing::ValuesIn(RunnableKernels()),
                         [](const auto& info) { return std::string(info.param->Name); });

TEST(FFT, InitRejectsOrdersOutsideOneToThirtyOne)
{
    for (int order : {-1, 0, 32}) {
        EXPECT_EQ(InitRealFFT(order), nullptr) << order;
        EXPECT_EQ(InitComplexFFT(order), nullptr) << order;
    }
}

TEST(FFT, SmallestLengthsWork)
{
    RealTables two(InitRealFFT(1));
    ASSERT_NE(two, nullptr);
    // N is 2^order.
    EXPECT_EQ(two->N, 2u);
    float d2[2] = {3.0f, 5.0f};
    // The DC term is 3 + 5 = 8. The second slot holds 0 because the imaginary DC part is always
    // zero.
    DoRealFFT(two.get(), d2, 1);
    EXPECT_EQ(d2[0], 8.0f);
    EXPECT_EQ(d2[1], 0.0f);

    RealTables four(InitRealFFT(2));
    float d4[4] = {1.0f, 2.0f, 4.0f, 8.0f};
    DoRealFFT(four.get(), d4, 1);
    // X[1] = (x0 - x2) - i(x1 - x3)
    EXPECT_EQ(d4[0], 15.0f);
    // The sum is 1 + 2 + 4 + 8 = 15; X[1] = (1 − 4) − i(2 − 8) = −3 + 6i.
    EXPECT_EQ(d4[1], 0.0f);
    EXPECT_EQ(d4[2], -3.0f);
    EXPECT_EQ(d4[3], 6.0f);

    ComplexTables one(InitComplexFFT(1));
    float c[4] = {1.0f, 2.0f, 3.0f, -4.0f};
    // Two points, (1 + 2i) and (3 − 4i): their sum is 4 − 2i and their difference −2 + 6i.
    DoComplexFFT(one.get(), c, 1);
    EXPECT_EQ(c[0], 4.0f);
    EXPECT_EQ(c[1], -2.0f);
    EXPECT_EQ(c[2], -2.0f);
    EXPECT_EQ(c[3], 6.0f);
}

TEST(FFT, NilTablesOrDataDoNothing)
{
    float d[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Null tables leave the data as they were, and the calls below with null data must return
    // without touching anything.
    DoRealFFT(nullptr, d, 1);
    DoComplexFFT(nullptr, d, 1);
    EXPECT_EQ(d[0], 1.0f);
    EXPECT_EQ(d[7], 8.0f);
    RealTables r(InitRealFFT(3));
    ComplexTables c(InitComplexFFT(2));
    DoRealFFT(r.get(), nullptr, 1);
    DoComplexFFT(c.get(), nullptr, 1);

    PRealFFTTables pr = InitRealFFT(4);
    // Done sets the caller's pointer to null, so the second call receives null.
    DoneRealFFT(pr);
    EXPECT_EQ(pr, nullptr);
    DoneRealFFT(pr);
    PComplexFFTTables pc = InitComplexFFT(4);
    DoneComplexFFT(pc);
    EXPECT_EQ(pc, nullptr);
    DoneComplexFFT(pc);
}

TEST(FFT, TableRecordsHoldLengthsAndFactors)
{
    RealTables r(InitRealFFT(15));
    EXPECT_EQ(r->Order, 15);
    EXPECT_EQ(r->N, 32768u);
    // 1/32768 is a power of two, so it is exact in float and compares equal.
    EXPECT_EQ(r->InvN, 1.0f / 32768);
    // m is N/2, the complex length behind the real transform. Twiddle entry j holds cos a, −sin a,
    // cos 3a and −sin 3a for a = 2π(j + 1)/m, over m/4 entries.
    const size_t m = 16384;
    for (size_t j = 0; j < m / 4; ++j) {
        const double a = 2 * kPi * static_cast<double>(j + 1) / static_cast<double>(m);
        const float* e = r->Twiddles + 4 * j;
        ASSERT_NEAR(e[0], std::cos(a), 1e-6) << j;
        ASSERT_NEAR(e[1], -std::sin(a), 1e-6) << j;
        ASSERT_NEAR(e[2], std::cos(3 * a), 1e-6) << j;
        ASSERT_NEAR(e[3], -std::sin(3 * a), 1e-6) << j;
    }
    for (size_t j = 0; j < 32768 / 4; ++j) {
        const double b = 2 * kPi * static_cast<double>(j + 1) / 32768.0;
        // Pair j holds 0.5·cos b and 0.5 − 0.5·sin b for b = 2π(j + 1)/N, over N/4 pairs.
        ASSERT_NEAR(r->RealTwiddles[2 * j], 0.5 * std::cos(b), 1e-6) << j;
        ASSERT_NEAR(r->RealTwiddles[2 * j + 1], 0.5 - 0.5 * std::sin(b), 1e-6) << j;
    }
    // Bit reversal undoes itself, so applying the table twice must return every index. Index 1
    // reverses to the top bit, m/2.
    for (size_t i = 0; i < m; ++i)
        ASSERT_EQ(r->BitRev[r->BitRev[i]], static_cast<int32_t>(i));
    EXPECT_EQ(r->BitRev[1], static_cast<int32_t>(m / 2));

    ComplexTables c(InitComplexFFT(4));
    EXPECT_EQ(c->M, 16u);
    EXPECT_EQ(c->InvM, 1.0f / 16);
    // With 4 bits, 0001 becomes 1000, which is 8.
    EXPECT_EQ(c->BitRev[1], 8);
}

TEST(FFT, BitReverseTable)
{
    int32_t t3[8];
    BuildBitReverseTable(t3, 3);
    // With 3 bits, 1 = 001 becomes 100 = 4, and 3 = 011 becomes 110 = 6.
    EXPECT_EQ(std::vector<int32_t>(t3, t3 + 8), (std::vector<int32_t>{0, 4, 2, 6, 1, 5, 3, 7}));
    int32_t t0[1] = {99};
    BuildBitReverseTable(t0, 0);
    // Order 0 has a single entry and must overwrite the 99 with 0.
    EXPECT_EQ(t0[0], 0);
    std::vector<int32_t> t13(size_t{1} << 13);
    BuildBitReverseTable(t13.data(), 13);
    // Each entry is compared with the index reversed bit by bit over 13 bits.
    for (uint32_t i = 0; i < t13.size(); ++i) {
        uint32_t r = 0;
        for (int b = 0; b < 13; ++b)
            r |= ((i >> b) & 1u) << (12 - b);
        ASSERT_EQ(t13[i], static_cast<int32_t>(r)) << i;
    }
}

// The tables are read-only during a transform, so threads may share them.
TEST(FFT, ThreadsShareTablesWithoutDisturbingEachOther)
{
    // The expected result is computed once before any thread starts. Each thread then counts only
    // in its own slot, and the result must match exactly, because the input and the code path are
    // the same.
    RealTables t(InitRealFFT(12));
    const std::vector<float> x = RandomSignal(4096, 9);
    std::vector<float> want = x;
    DoRealFFT(t.get(), want.data(), 1);
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            std::vector<float> d(x.size());
            for (int r = 0; r < 50; ++r) {
                d = x;
                DoRealFFT(t.get(), d.data(), 1);
                mismatches[i] += d != want;
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(FFT, PublicRoutinesUseARunnableSet)
{
    // FFTKernels() must return the address of one of the sets found runnable above.
    const TFFTKernels& active = FFTKernels();
    bool found = false;
    for (const TFFTKernels* k : RunnableKernels())
        found = found || k == &active;
    EXPECT_TRUE(found) << active.Name;
}

} // namespace
