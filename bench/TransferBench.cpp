// Times the transfer function's per-sample path (TMMTransferFunction::Process on a stereo stream,
// frames every N/2 samples) against the same work done with FFTW: window both channels, two
// real-to-complex transforms (FFTW_MEASURE, planning excluded) and the averaging of Gxx, Gyy, Gxy.
// One line per FFT length: microseconds per frame and the ratio ours/FFTW.
// Options: --seconds=<s> per length and side (default 0.5).
#include "analysis/FFTWindow.h"
#include "analysis/MMTransferFunction.h"

#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a)
{
    return std::chrono::duration<double>(Clock::now() - a).count();
}

// What one frame of the transfer function costs when FFTW does the transforms.
struct FftwFrame {
    int n;
    std::vector<float> window, x, y;
    fftwf_complex *cx, *cy;
    fftwf_plan px, py;
    std::vector<double> gxx, gyy, gre, gim;

    explicit FftwFrame(int N) : n(N), window(size_t(N)), x(size_t(N)), y(size_t(N)), gxx(size_t(N) / 2 + 1),
                                gyy(gxx.size()), gre(gxx.size()), gim(gxx.size())
    {
        for (int i = 0; i < n; ++i)
            window[size_t(i)] = WindowValue(fwHanning, i, n);
        cx = fftwf_alloc_complex(size_t(n) / 2 + 1);
        cy = fftwf_alloc_complex(size_t(n) / 2 + 1);
        px = fftwf_plan_dft_r2c_1d(n, x.data(), cx, FFTW_MEASURE);
        py = fftwf_plan_dft_r2c_1d(n, y.data(), cy, FFTW_MEASURE);
    }
    ~FftwFrame()
    {
        fftwf_destroy_plan(px);
        fftwf_destroy_plan(py);
        fftwf_free(cx);
        fftwf_free(cy);
    }
    void Run(const float* Ref, const float* Meas, double Weight)
    {
        for (int i = 0; i < n; ++i) {
            x[size_t(i)] = Ref[i] * window[size_t(i)];
            y[size_t(i)] = Meas[i] * window[size_t(i)];
        }
        fftwf_execute(px);
        fftwf_execute(py);
        for (int k = 0; k < n / 2; ++k) {
            const double xr = cx[k][0], xi = cx[k][1], yr = cy[k][0], yi = cy[k][1];
            gxx[size_t(k)] += (xr * xr + xi * xi - gxx[size_t(k)]) * Weight;
            gyy[size_t(k)] += (yr * yr + yi * yi - gyy[size_t(k)]) * Weight;
            gre[size_t(k)] += (xr * yr + xi * yi - gre[size_t(k)]) * Weight;
            gim[size_t(k)] += (xr * yi - xi * yr - gim[size_t(k)]) * Weight;
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    double seconds = 0.5;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            seconds = std::atof(argv[i] + 10);
    std::printf("%8s %14s %14s %8s\n", "fft", "ours us/frame", "fftw us/frame", "ratio");
    for (int n = TMMTransferFunction::MinFFTLength; n <= TMMTransferFunction::MaxFFTLength; n *= 2) {
        const int hop = n / 2;
        std::mt19937 gen(static_cast<unsigned>(n));
        std::normal_distribution<float> noise(0, 0.1f);
        std::vector<float> stereo(2 * size_t(n) * 4);
        for (float& v : stereo)
            v = noise(gen);
        const int frames = int(stereo.size() / 2);

        TMMTransferFunction ours;
        ours.Setup(n, fwHanning, 16, 48000);
        long oursFrames = 0;
        const auto a = Clock::now();
        while (Seconds(a) < seconds) {
            const int64_t before = ours.FramesAveraged();
            ours.Process(stereo.data(), frames, 2, 0, 1);
            oursFrames += long(ours.FramesAveraged() - before);
        }
        const double oursUs = Seconds(a) * 1e6 / double(std::max(1L, oursFrames));

        FftwFrame fftw(n);
        std::vector<float> ref(static_cast<size_t>(n)), meas(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            ref[size_t(i)] = stereo[2 * size_t(i)];
            meas[size_t(i)] = stereo[2 * size_t(i) + 1];
        }
        long fftwFrames = 0;
        const auto b = Clock::now();
        while (Seconds(b) < seconds) {
            // The same per-sample copy into the history that a stream needs.
            for (int k = 0; k < hop; ++k) {
                ref[size_t(k)] = stereo[2 * size_t(k)];
                meas[size_t(k)] = stereo[2 * size_t(k) + 1];
            }
            fftw.Run(ref.data(), meas.data(), 1.0 / 16);
            ++fftwFrames;
        }
        const double fftwUs = Seconds(b) * 1e6 / double(std::max(1L, fftwFrames));
        std::printf("%8d %14.1f %14.1f %8.2f\n", n, oursUs, fftwUs, oursUs / fftwUs);
    }
    return 0;
}
