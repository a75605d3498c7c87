// The SSE2 kernel set: two complex values per register, for processors without AVX2.
#include "analysis/FFTKernelSets.h"
#include "analysis/FFTKernels.h"

#if defined(SONALYX_FFT_X86)
#include "analysis/FFTVectorDriver.h"

#include <emmintrin.h>

namespace {

// Lanes run (even, odd, even, odd); XOR with -0.0f in a lane flips only that lane's sign.
inline __m128 SignMask(float even, float odd)
{
    return _mm_setr_ps(even, odd, even, odd);
}

struct SSE2Ops {
    // Exchanges the real and imaginary singles of each complex value.
    static __m128 Swap(__m128 x) { return _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1)); }

    // x·w with w as duplicated real and imaginary parts; conjugate w for the inverse.
    template <bool Inverse>
    static __m128 Mul(__m128 x, __m128 wr, __m128 wi)
    {
        // Forward, x = (xr, xi): Swap(x)·wi = (xi·wi, xr·wi), the mask makes (-xi·wi, xr·wi), and
        // adding x·wr gives (xr·wr - xi·wi, xi·wr + xr·wi) = x·w; the inverse mask flips the other
        // lane, giving x·conj(w).
        const __m128 xs = _mm_xor_ps(_mm_mul_ps(Swap(x), wi), Inverse ? SignMask(0.0f, -0.0f) : SignMask(-0.0f, 0.0f));
        return _mm_add_ps(_mm_mul_ps(x, wr), xs);
    }

    // Forward -i·v, inverse +i·v.
    template <bool Inverse>
    static __m128 RotateQuarter(__m128 v)
    {
        // Forward: (vr, vi) becomes (vi, -vr), which is -i·v.
        return _mm_xor_ps(Swap(v), Inverse ? SignMask(-0.0f, 0.0f) : SignMask(0.0f, -0.0f));
    }

    template <bool Inverse>
    static void Radix2(float* d, size_t q, const float* tw)
    {
        float* p0 = d;
        float* p1 = d + 2 * q;
        const float* wr = tw;
        const float* wi = tw + 2 * q;
        // Two complex values per step; the factors lie as 2·q real singles at tw, then 2·q
        // imaginary singles, read with aligned loads.
        for (size_t j = 0; j < 2 * q; j += 4) {
            const __m128 x0 = _mm_loadu_ps(p0 + j), x1 = _mm_loadu_ps(p1 + j);
            _mm_storeu_ps(p0 + j, _mm_add_ps(x0, x1));
            _mm_storeu_ps(p1 + j, Mul<Inverse>(_mm_sub_ps(x0, x1), _mm_load_ps(wr + j), _mm_load_ps(wi + j)));
        }
    }

    template <bool Inverse>
    static void Radix4(float* d, size_t q, const float* tw)
    {
        float* p0 = d;
        float* p1 = d + 2 * q;
        float* p2 = d + 4 * q;
        float* p3 = d + 6 * q;
        const size_t s = 2 * q;
        // The factor block is six arrays of s = 2·q singles: real and imaginary parts of w^j, then
        // w^2j, then w^3j, as BuildStageTwiddles writes them.
        for (size_t j = 0; j < s; j += 4) {
            const __m128 x0 = _mm_loadu_ps(p0 + j), x1 = _mm_loadu_ps(p1 + j);
            const __m128 x2 = _mm_loadu_ps(p2 + j), x3 = _mm_loadu_ps(p3 + j);
            const __m128 t0 = _mm_add_ps(x0, x2), t1 = _mm_sub_ps(x0, x2);
            const __m128 t2 = _mm_add_ps(x1, x3), t3 = RotateQuarter<Inverse>(_mm_sub_ps(x1, x3));
            _mm_storeu_ps(p0 + j, _mm_add_ps(t0, t2));
            // Outputs go in bit-reversed slot order: the difference of sums takes w^2j into the
            // second quarter, the two rotated branches take w^j and w^3j into the third and
            // fourth.
            _mm_storeu_ps(p1 + j, Mul<Inverse>(_mm_sub_ps(t0, t2), _mm_load_ps(tw + 2 * s + j), _mm_load_ps(tw + 3 * s + j)));
            _mm_storeu_ps(p2 + j, Mul<Inverse>(_mm_add_ps(t1, t3), _mm_load_ps(tw + j), _mm_load_ps(tw + s + j)));
            _mm_storeu_ps(p3 + j, Mul<Inverse>(_mm_sub_ps(t1, t3), _mm_load_ps(tw + 4 * s + j), _mm_load_ps(tw + 5 * s + j)));
        }
    }

    // The 16-point stage, then the 4-point stage inside each pair of registers.
    template <bool Inverse>
    static void Last16(float* d, size_t count, const float* tw)
    {
        // Negates the upper complex value, so duplicated terms give t0 - t2 and t1 - t3 in the
        // upper half.
        const __m128 upperNegated = _mm_setr_ps(0.0f, 0.0f, -0.0f, -0.0f);
        for (size_t b = 0; b < count; ++b, d += 32) {
            // q = 4 runs the span-16 radix-4 stage of this 32-single block on the 48 singles of
            // the last stage's factors.
            Radix4<Inverse>(d, 4, tw);
            // Each 8 singles are one 4-point transform without factors: a holds points 0 and 1, c
            // points 2 and 3, and the stores give t0 + t2, t0 - t2, t1 + t3, t1 - t3, in
            // bit-reversed order.
            for (float* g = d; g < d + 32; g += 8) {
                const __m128 a = _mm_loadu_ps(g), c = _mm_loadu_ps(g + 4);
                const __m128 s = _mm_add_ps(a, c);  // (t0, t2)
                const __m128 e = _mm_sub_ps(a, c);  // (t1, x1 - x3)
                const __m128 sLo = _mm_movelh_ps(s, s), sHi = _mm_movehl_ps(s, s);
                const __m128 eLo = _mm_movelh_ps(e, e);
                const __m128 t3 = RotateQuarter<Inverse>(_mm_movehl_ps(e, e));
                _mm_storeu_ps(g, _mm_add_ps(sLo, _mm_xor_ps(sHi, upperNegated)));
                _mm_storeu_ps(g + 4, _mm_add_ps(eLo, _mm_xor_ps(t3, upperNegated)));
            }
        }
    }
};

void SplitRadixFFT(float* data, const TFFTCore& core, int sign)
{
    // Below 16 points the stage table is empty, so the portable code runs the whole transform.
    if (core.M < 16) {
        PortableSplitRadixFFT(data, core, sign);
        return;
    }
    // Only -1 selects the inverse stages.
    if (sign == -1)
        RunStages<SSE2Ops, true>(data, core.M, core.Order, core.StageTwiddles);
    else
        RunStages<SSE2Ops, false>(data, core.M, core.Order, core.StageTwiddles);
}

// Tiles of 2 × 2 points: index a·M/2 + 2·b + c goes to c·M/2 + 2·rev(b) + a.
void BitReversePermute(float* data, const TFFTCore& core)
{
    const size_t m = core.M;
    if (m < 16) {
        PortableBitReversePermute(data, core);
        return;
    }
    // Tile b takes points 2·b and 2·b+1 from each half of the data, one register per half.
    const size_t row = m;  // M/2 points = M singles
    const size_t tiles = m / 4;
    for (size_t b = 0; b < tiles; ++b) {
        // BitRev[2·b] is rev(b) shifted up by one, so b2 = rev(b); tiles with b2 < b were swapped
        // when the loop reached b2. Example M = 16: tiles 1 and 2 swap, tiles 0 and 3 stay, only
        // transposed.
        const auto b2 = static_cast<size_t>(core.BitRev[2 * b]) >> 1;
        if (b2 < b)
            continue;
        float* t = data + 4 * b;
        const __m128 a0 = _mm_loadu_ps(t), a1 = _mm_loadu_ps(t + row);
        // A 2 × 2 transpose: n0 gets point c = 0 of both halves, n1 point c = 1, as the rows of
        // tile rev(b).
        const __m128 n0 = _mm_movelh_ps(a0, a1), n1 = _mm_shuffle_ps(a0, a1, _MM_SHUFFLE(3, 2, 3, 2));
        float* u = data + 4 * b2;
        // Tile b2 is read and written into tile b while tile b's values wait in n0 and n1; with b2
        // == b only the transpose is stored.
        if (b2 != b) {
            const __m128 c0 = _mm_loadu_ps(u), c1 = _mm_loadu_ps(u + row);
            _mm_storeu_ps(t, _mm_movelh_ps(c0, c1));
            _mm_storeu_ps(t + row, _mm_shuffle_ps(c0, c1, _MM_SHUFFLE(3, 2, 3, 2)));
        }
        _mm_storeu_ps(u, n0);
        _mm_storeu_ps(u + row, n1);
    }
}

// As the AVX2 set: p = (A - conj B)·(g, -h), X[k] = conj B + p, X[N/2-k] = conj(A - p).
void RealSplit(float* data, size_t n, const float* realTwiddles, const float* splitTwiddles)
{
    const size_t quarter = n / 4;
    const size_t half = n / 2;
    // g_k duplicated, then -h_k duplicated from N/2 singles on; for N = 2 the table is null, but
    // quarter is 0 and neither loop reads it.
    const float* wr = splitTwiddles;
    const float* wi = splitTwiddles + half;
    const __m128 conj = SignMask(0.0f, -0.0f);
    size_t k = 1;
    // Two pairs per step, k and k + 1; the bound keeps both below N/4, so the A and B registers
    // never overlap.
    for (; k + 1 < quarter; k += 2) {
        float* pa = data + 2 * k;
        float* pb = data + 2 * (half - k - 1);
        const __m128 a = _mm_loadu_ps(pa);
        const __m128 braw = _mm_loadu_ps(pb);
        // pb holds Z[N/2-k-1] then Z[N/2-k]; swapping the two complex values lines Z[N/2-k] up
        // with Z[k], and the mask conjugates.
        const __m128 bc = _mm_xor_ps(_mm_shuffle_ps(braw, braw, _MM_SHUFFLE(1, 0, 3, 2)), conj);
        const __m128 p = SSE2Ops::Mul<false>(_mm_sub_ps(a, bc), _mm_loadu_ps(wr + 2 * k), _mm_loadu_ps(wi + 2 * k));
        const __m128 xb = _mm_xor_ps(_mm_sub_ps(a, p), conj);
        _mm_storeu_ps(pa, _mm_add_ps(bc, p));
        // The same swap puts X[N/2-k] back at the higher address.
        _mm_storeu_ps(pb, _mm_shuffle_ps(xb, xb, _MM_SHUFFLE(1, 0, 3, 2)));
    }
    // At most one pair is left, worked in single precision from the (h, g) table.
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
    // The self-paired entry k = N/4 only has its imaginary part negated.
    if (quarter >= 1)
        data[2 * quarter + 1] = -data[2 * quarter + 1];
}

void ScaleSingles(float* data, size_t count, float factor)
{
    const __m128 f = _mm_set1_ps(factor);
    size_t i = 0;
    // Four singles per step; a count not divisible by four finishes in the scalar loop.
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(data + i, _mm_mul_ps(_mm_loadu_ps(data + i), f));
    for (; i < count; ++i)
        data[i] *= factor;
}

} // namespace

// Constant data with external linkage, which FFTKernelSet returns for TFFTKernelKind::SSE2.
extern const TFFTKernels kSSE2FFTKernels{"sse2", SplitRadixFFT, BitReversePermute, RealSplit, ScaleSingles};

#endif
