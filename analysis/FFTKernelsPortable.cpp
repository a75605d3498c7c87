// The portable kernel set: the split-radix transform itself, on plain scalar code with
// double-precision butterflies. It is also the fallback of the vector sets for tiny lengths.
#include "analysis/FFTKernelSets.h"
#include "analysis/FFTKernels.h"

#include <utility>

namespace {

// In-place split-radix decimation in frequency over n points; twiddle k of this size is entry
// k·stride - 1 of the full-size table. Output in bit-reversed order.
void SplitRadix(float* x, size_t n, size_t stride, const float* tw, bool inverse)
{
    // Lengths 0 and 1 are their own transform.
    if (n < 2)
        return;
    // The two-point butterfly needs no factor, so the recursion ends here without reading the
    // table.
    if (n == 2) {
        const double ar = x[0], ai = x[1], br = x[2], bi = x[3];
        x[0] = static_cast<float>(ar + br), x[1] = static_cast<float>(ai + bi);
        x[2] = static_cast<float>(ar - br), x[3] = static_cast<float>(ai - bi);
        return;
    }
    // x0..x3 are the four quarters of the block, n/4 complex values (2·n4 singles) apart.
    const size_t n4 = n / 4;
    float* x0 = x;
    float* x1 = x + 2 * n4;
    float* x2 = x + 4 * n4;
    float* x3 = x + 6 * n4;
    // Forward multiplies the odd-quarter difference by -i, the inverse by +i.
    const double is = inverse ? 1.0 : -1.0;
    for (size_t k = 0; k < n4; ++k) {
        const size_t r = 2 * k;
        const double ar = x0[r], ai = x0[r + 1], br = x1[r], bi = x1[r + 1];
        const double cr = x2[r], ci = x2[r + 1], dr = x3[r], di = x3[r + 1];
        // The sums of opposite quarters fill the first half, which becomes the n/2-point transform
        // giving the even-indexed outputs.
        x0[r] = static_cast<float>(ar + cr), x0[r + 1] = static_cast<float>(ai + ci);
        x1[r] = static_cast<float>(br + dr), x1[r + 1] = static_cast<float>(bi + di);
        const double ur = ar - cr, ui = ai - ci, vr = br - dr, vi = bi - di;
        // u + is·i·v and u - is·i·v
        double pr = ur - is * vi, pi = ui + is * vr;
        double qr = ur + is * vi, qi = ui - is * vr;
        // k = 0 has factor 1 and would index entry -1, so it is skipped. Example M = 16: at n =
        // 16, stride 1, k = 1 reads entry 0 (angle 2·pi/16); at n = 8, stride 2, k = 1 reads entry
        // 1, e^(-2·pi·i/8), the first factor of size 8.
        if (k != 0) {
            const float* e = tw + 4 * (k * stride - 1);
            // The inverse conjugates both factors.
            const double w1r = e[0], w1i = inverse ? -e[1] : e[1];
            const double w3r = e[2], w3i = inverse ? -e[3] : e[3];
            const double tr = pr * w1r - pi * w1i, ti = pr * w1i + pi * w1r;
            const double sr = qr * w3r - qi * w3i, si = qr * w3i + qi * w3r;
            pr = tr, pi = ti, qr = sr, qi = si;
        }
        x2[r] = static_cast<float>(pr), x2[r + 1] = static_cast<float>(pi);
        x3[r] = static_cast<float>(qr), x3[r + 1] = static_cast<float>(qi);
    }
    // The half runs at twice the stride and each odd quarter at four times, so every level reads
    // the full-size table.
    SplitRadix(x, n / 2, stride * 2, tw, inverse);
    SplitRadix(x2, n4, stride * 4, tw, inverse);
    SplitRadix(x3, n4, stride * 4, tw, inverse);
}

void RealSplit(float* data, size_t n, const float* realTwiddles, const float*)
{
    const size_t quarter = n / 4;
    const size_t half = n / 2;
    // Each step reads Z[k] and Z[N/2-k] before writing either, so the pair is updated in place;
    // entry k-1 holds (h, g) for b = 2·pi·k/N.
    for (size_t k = 1; k < quarter; ++k) {
        float* a = data + 2 * k;
        float* b = data + 2 * (half - k);
        const double h = realTwiddles[2 * (k - 1)], g = realTwiddles[2 * (k - 1) + 1];
        const double ar = a[0], ai = a[1], br = b[0], bi = b[1];
        const double s = ai + bi, t = ar - br;
        const double m = t * g + s * h, q = s * g - h * t;
        a[0] = static_cast<float>(br + m), a[1] = static_cast<float>(q - bi);
        b[0] = static_cast<float>(ar - m), b[1] = static_cast<float>(q - ai);
    }
    // k = N/4 is its own partner; only the sign of its imaginary part changes.
    if (quarter >= 1)
        data[2 * quarter + 1] = -data[2 * quarter + 1];
}

void ScaleSingles(float* data, size_t count, float factor)
{
    for (size_t i = 0; i < count; ++i)
        data[i] *= factor;
}

const TFFTKernels kPortable{"portable", PortableSplitRadixFFT, PortableBitReversePermute, RealSplit, ScaleSingles};

} // namespace

void PortableSplitRadixFFT(float* Data, const TFFTCore& Core, int Sign)
{
    SplitRadix(Data, Core.M, 1, Core.Twiddles, Sign == -1);
}

void PortableBitReversePermute(float* Data, const TFFTCore& Core)
{
    for (size_t i = 0; i < Core.M; ++i) {
        const auto r = static_cast<size_t>(Core.BitRev[i]);
        // Swapping only when i < r moves each pair once and leaves fixed points alone.
        if (i < r) {
            std::swap(Data[2 * i], Data[2 * r]);
            std::swap(Data[2 * i + 1], Data[2 * r + 1]);
        }
    }
}

const TFFTKernels* PortableFFTKernels()
{
    return &kPortable;
}
