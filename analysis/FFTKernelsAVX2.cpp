// The AVX2 + FMA kernel set: four complex values per register, interleaved as the data lies.
// This file is compiled for AVX2; it includes no standard-library code, so nothing compiled for
// AVX2 can be merged into code that runs on older processors.
#include "analysis/FFTKernelSets.h"
#include "analysis/FFTKernels.h"

#if defined(SONALYX_FFT_X86)
#include "analysis/FFTVectorDriver.h"

#include <immintrin.h>

namespace {

inline __m256 SignMask(float even, float odd)
{
    return _mm256_setr_ps(even, odd, even, odd, even, odd, even, odd);
}

struct AVX2Ops {
    static __m256 Swap(__m256 x) { return _mm256_permute_ps(x, 0xB1); }

    // x·w with w given as duplicated real and imaginary parts; conjugate w for the inverse.
    template <bool Inverse>
    static __m256 Mul(__m256 x, __m256 wr, __m256 wi)
    {
        const __m256 xs = _mm256_mul_ps(Swap(x), wi);
        return Inverse ? _mm256_fmsubadd_ps(x, wr, xs) : _mm256_fmaddsub_ps(x, wr, xs);
    }

    // Forward -i·v, inverse +i·v.
    template <bool Inverse>
    static __m256 RotateQuarter(__m256 v)
    {
        return _mm256_xor_ps(Swap(v), Inverse ? SignMask(-0.0f, 0.0f) : SignMask(0.0f, -0.0f));
    }

    template <bool Inverse>
    static void Butterfly4(__m256& x0, __m256& x1, __m256& x2, __m256& x3)
    {
        const __m256 t0 = _mm256_add_ps(x0, x2), t1 = _mm256_sub_ps(x0, x2);
        const __m256 t2 = _mm256_add_ps(x1, x3);
        const __m256 t3 = RotateQuarter<Inverse>(_mm256_sub_ps(x1, x3));
        x0 = _mm256_add_ps(t0, t2);
        x1 = _mm256_sub_ps(t0, t2);
        x2 = _mm256_add_ps(t1, t3);
        x3 = _mm256_sub_ps(t1, t3);
    }

    static void Transpose(__m256& r0, __m256& r1, __m256& r2, __m256& r3)
    {
        const __m256d a = _mm256_unpacklo_pd(_mm256_castps_pd(r0), _mm256_castps_pd(r1));
        const __m256d b = _mm256_unpackhi_pd(_mm256_castps_pd(r0), _mm256_castps_pd(r1));
        const __m256d c = _mm256_unpacklo_pd(_mm256_castps_pd(r2), _mm256_castps_pd(r3));
        const __m256d d = _mm256_unpackhi_pd(_mm256_castps_pd(r2), _mm256_castps_pd(r3));
        r0 = _mm256_castpd_ps(_mm256_permute2f128_pd(a, c, 0x20));
        r1 = _mm256_castpd_ps(_mm256_permute2f128_pd(b, d, 0x20));
        r2 = _mm256_castpd_ps(_mm256_permute2f128_pd(a, c, 0x31));
        r3 = _mm256_castpd_ps(_mm256_permute2f128_pd(b, d, 0x31));
    }

    template <bool Inverse>
    static void Radix2(float* d, size_t q, const float* tw)
    {
        float* p0 = d;
        float* p1 = d + 2 * q;
        const float* wr = tw;
        const float* wi = tw + 2 * q;
        for (size_t j = 0; j < 2 * q; j += 8) {
            const __m256 x0 = _mm256_loadu_ps(p0 + j), x1 = _mm256_loadu_ps(p1 + j);
            _mm256_storeu_ps(p0 + j, _mm256_add_ps(x0, x1));
            _mm256_storeu_ps(p1 + j, Mul<Inverse>(_mm256_sub_ps(x0, x1), _mm256_load_ps(wr + j), _mm256_load_ps(wi + j)));
        }
    }

    // One radix-4 stage over one block of 4·q points; outputs go to the slots in bit-reversed
    // order (sums, then the w^2j, w^j and w^3j branches).
    template <bool Inverse>
    static void Radix4(float* d, size_t q, const float* tw)
    {
        float* p0 = d;
        float* p1 = d + 2 * q;
        float* p2 = d + 4 * q;
        float* p3 = d + 6 * q;
        const size_t s = 2 * q;
        for (size_t j = 0; j < s; j += 8) {
            __m256 x0 = _mm256_loadu_ps(p0 + j), x1 = _mm256_loadu_ps(p1 + j);
            __m256 x2 = _mm256_loadu_ps(p2 + j), x3 = _mm256_loadu_ps(p3 + j);
            Butterfly4<Inverse>(x0, x1, x2, x3);
            _mm256_storeu_ps(p0 + j, x0);
            _mm256_storeu_ps(p1 + j, Mul<Inverse>(x1, _mm256_load_ps(tw + 2 * s + j), _mm256_load_ps(tw + 3 * s + j)));
            _mm256_storeu_ps(p2 + j, Mul<Inverse>(x2, _mm256_load_ps(tw + j), _mm256_load_ps(tw + s + j)));
            _mm256_storeu_ps(p3 + j, Mul<Inverse>(x3, _mm256_load_ps(tw + 4 * s + j), _mm256_load_ps(tw + 5 * s + j)));
        }
    }

    // The 16-point stage and the final 4-point stage of `count` consecutive 16-point blocks,
    // without leaving the registers.
    template <bool Inverse>
    static void Last16(float* d, size_t count, const float* tw)
    {
        const __m256 w1r = _mm256_load_ps(tw), w1i = _mm256_load_ps(tw + 8);
        const __m256 w2r = _mm256_load_ps(tw + 16), w2i = _mm256_load_ps(tw + 24);
        const __m256 w3r = _mm256_load_ps(tw + 32), w3i = _mm256_load_ps(tw + 40);
        for (size_t b = 0; b < count; ++b, d += 32) {
            __m256 r0 = _mm256_loadu_ps(d), r1 = _mm256_loadu_ps(d + 8);
            __m256 r2 = _mm256_loadu_ps(d + 16), r3 = _mm256_loadu_ps(d + 24);
            Butterfly4<Inverse>(r0, r1, r2, r3);
            r1 = Mul<Inverse>(r1, w2r, w2i);
            r2 = Mul<Inverse>(r2, w1r, w1i);
            r3 = Mul<Inverse>(r3, w3r, w3i);
            Transpose(r0, r1, r2, r3);
            Butterfly4<Inverse>(r0, r1, r2, r3);
            Transpose(r0, r1, r2, r3);
            _mm256_storeu_ps(d, r0);
            _mm256_storeu_ps(d + 8, r1);
            _mm256_storeu_ps(d + 16, r2);
            _mm256_storeu_ps(d + 24, r3);
        }
    }
};

void SplitRadixFFT(float* data, const TFFTCore& core, int sign)
{
    if (core.M < 16) {
        PortableSplitRadixFFT(data, core, sign);
        return;
    }
    if (sign == -1)
        RunStages<AVX2Ops, true>(data, core.M, core.Order, core.StageTwiddles);
    else
        RunStages<AVX2Ops, false>(data, core.M, core.Order, core.StageTwiddles);
}

// Tiles of 4 × 4 points: index a·M/4 + 4·b + c goes to rev(c)·M/4 + 4·rev(b) + rev(a), so
// tile b and tile rev(b) swap, each transposed with its rows and columns in 2-bit reversed order.
inline void PermuteTile(__m256& r0, __m256& r1, __m256& r2, __m256& r3)
{
    __m256 p0 = r0, p1 = r2, p2 = r1, p3 = r3;
    AVX2Ops::Transpose(p0, p1, p2, p3);
    r0 = p0, r1 = p2, r2 = p1, r3 = p3;
}

// Tiles of 8 × 8 points, a whole cache line per row, for the larger transforms: index
// a·M/8 + 8·b + c goes to rev(c)·M/8 + 8·rev(b) + rev(a). Reads the tile at From (rows Row
// singles apart) and writes it permuted to To (rows ToRow apart); the two must not overlap.
inline void PermuteTile8(const float* from, size_t row, float* to, size_t toRow)
{
    // Rows 0, 4, 2, 6 (+1) fill the destination's left (right) halves; the columns of each half of
    // the source land in destination rows 0, 4, 2, 6 (+1).
    constexpr size_t order[4] = {0, 4, 2, 6};
    for (size_t h = 0; h < 2; ++h)
        for (size_t half = 0; half < 2; ++half) {
            const float* f = from + 8 * half;
            __m256 r[4];
            for (size_t j = 0; j < 4; ++j)
                r[j] = _mm256_loadu_ps(f + (order[j] + h) * row);
            AVX2Ops::Transpose(r[0], r[1], r[2], r[3]);
            for (size_t j = 0; j < 4; ++j)
                _mm256_storeu_ps(to + (order[j] + half) * toRow + 8 * h, r[j]);
        }
}

// Past this many points a 4 × 4 tile uses half of each cache line it touches, and the line's
// other half is needed again only much later: the 8 × 8 tiles read every line once.
constexpr size_t kWideTilePoints = 4096;

void BitReversePermuteWide(float* data, const TFFTCore& core)
{
    const size_t m = core.M;
    const size_t row = 2 * (m / 8);
    const size_t tiles = m / 64;
    alignas(32) float held[8 * 16];
    for (size_t b = 0; b < tiles; ++b) {
        const auto b2 = static_cast<size_t>(core.BitRev[8 * b]) >> 3;
        if (b2 < b)
            continue;
        float* t = data + 16 * b;
        float* u = data + 16 * b2;
        PermuteTile8(t, row, held, 16);
        if (b2 != b)
            PermuteTile8(u, row, t, row);
        for (size_t a = 0; a < 8; ++a) {
            _mm256_storeu_ps(u + a * row, _mm256_load_ps(held + 16 * a));
            _mm256_storeu_ps(u + a * row + 8, _mm256_load_ps(held + 16 * a + 8));
        }
    }
}

void BitReversePermute(float* data, const TFFTCore& core)
{
    const size_t m = core.M;
    if (m < 16) {
        PortableBitReversePermute(data, core);
        return;
    }
    if (m >= kWideTilePoints) {
        BitReversePermuteWide(data, core);
        return;
    }
    const size_t row = 2 * (m / 4);
    const size_t tiles = m / 16;
    for (size_t b = 0; b < tiles; ++b) {
        const auto b2 = static_cast<size_t>(core.BitRev[4 * b]) >> 2;
        if (b2 < b)
            continue;
        float* t = data + 8 * b;
        __m256 a0 = _mm256_loadu_ps(t), a1 = _mm256_loadu_ps(t + row);
        __m256 a2 = _mm256_loadu_ps(t + 2 * row), a3 = _mm256_loadu_ps(t + 3 * row);
        PermuteTile(a0, a1, a2, a3);
        float* u = data + 8 * b2;
        if (b2 != b) {
            __m256 c0 = _mm256_loadu_ps(u), c1 = _mm256_loadu_ps(u + row);
            __m256 c2 = _mm256_loadu_ps(u + 2 * row), c3 = _mm256_loadu_ps(u + 3 * row);
            PermuteTile(c0, c1, c2, c3);
            _mm256_storeu_ps(t, c0);
            _mm256_storeu_ps(t + row, c1);
            _mm256_storeu_ps(t + 2 * row, c2);
            _mm256_storeu_ps(t + 3 * row, c3);
        }
        _mm256_storeu_ps(u, a0);
        _mm256_storeu_ps(u + row, a1);
        _mm256_storeu_ps(u + 2 * row, a2);
        _mm256_storeu_ps(u + 3 * row, a3);
    }
}

inline __m256 ReversePairs(__m256 x)
{
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(x), 0x1B));
}

// With A = Z[k], B = Z[N/2-k] and w = (g, -h): p = (A - conj B)·w, X[k] = conj B + p,
// X[N/2-k] = conj(A - p).
void RealSplit(float* data, size_t n, const float* realTwiddles, const float* /*splitTwiddles*/)
{
    const size_t quarter = n / 4;
    const size_t half = n / 2;
    const __m256 conj = SignMask(0.0f, -0.0f);
    const __m256 negate = _mm256_set1_ps(-0.0f);
    size_t k = 1;
    for (; k + 3 < quarter; k += 4) {
        float* pa = data + 2 * k;
        float* pb = data + 2 * (half - k - 3);
        const __m256 a = _mm256_loadu_ps(pa);
        const __m256 bc = _mm256_xor_ps(ReversePairs(_mm256_loadu_ps(pb)), conj);
        // The pairs (h, g) of k..k+3, half the bytes of the duplicated tables.
        const __m256 hg = _mm256_loadu_ps(realTwiddles + 2 * (k - 1));
        const __m256 wr = _mm256_movehdup_ps(hg), wi = _mm256_xor_ps(_mm256_moveldup_ps(hg), negate);
        const __m256 p = AVX2Ops::Mul<false>(_mm256_sub_ps(a, bc), wr, wi);
        _mm256_storeu_ps(pa, _mm256_add_ps(bc, p));
        _mm256_storeu_ps(pb, ReversePairs(_mm256_xor_ps(_mm256_sub_ps(a, p), conj)));
    }
    for (; k < quarter; ++k) {
        float* a = data + 2 * k;
        float* b = data + 2 * (half - k);
        const float h = realTwiddles[2 * (k - 1)], g = realTwiddles[2 * (k - 1) + 1];
        const float ar = a[0], ai = a[1], br = b[0], bi = b[1];
        const float s = ai + bi, t = ar - br;
        const float m = t * g + s * h, q = s * g - h * t;
        a[0] = br + m, a[1] = q - bi;
        b[0] = ar - m, b[1] = q - ai;
    }
    if (quarter >= 1)
        data[2 * quarter + 1] = -data[2 * quarter + 1];
}

void ScaleSingles(float* data, size_t count, float factor)
{
    const __m256 f = _mm256_set1_ps(factor);
    size_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(data + i, _mm256_mul_ps(_mm256_loadu_ps(data + i), f));
    for (; i < count; ++i)
        data[i] *= factor;
}

} // namespace

// Data only: nothing compiled for AVX2 runs before the processor check.
extern const TFFTKernels kAVX2FFTKernels{"avx2", SplitRadixFFT, BitReversePermute, RealSplit, ScaleSingles};

#endif
