// Times DoRealFFT against FFTW's single-precision real-to-complex transform (FFTW_MEASURE,
// planning excluded) and KissFFT's real transform, N = 256 ... 32768, runs interleaved.
// One line per length on stdout; the kernel set and a result check go to stderr.
// Options: --seconds=<s> per library and length (default 0.3).
#include "analysis/FFT.h"
#include "analysis/FFTKernels.h"

#include <fftw3.h>
#include <kiss_fftr.h>

#include <algorithm>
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

double Median(std::vector<double>& v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Cost of reading the clock twice, taken off every sample.
double TimerOverheadUs()
{
    std::vector<double> t(20000);
    for (double& x : t) {
        const auto a = Clock::now();
        const auto b = Clock::now();
        x = std::chrono::duration<double, std::micro>(b - a).count();
    }
    return Median(t);
}

template <class F>
double TimeOne(F&& f)
{
    const auto a = Clock::now();
    f();
    const auto b = Clock::now();
    return std::chrono::duration<double, std::micro>(b - a).count();
}

struct Result {
    double ours, fftw, kiss, maxRelError;
};

Result Measure(int order, double seconds, double overhead)
{
    const size_t n = size_t{1} << order;
    std::mt19937 gen(static_cast<unsigned>(order));
    std::uniform_real_distribution<float> dist(-32768.0f, 32767.0f);

    float* src = fftwf_alloc_real(n);
    float* work = fftwf_alloc_real(n);
    float* in = fftwf_alloc_real(n);
    fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
    // Planning may overwrite the input, so the signal goes in afterwards.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_MEASURE);
    for (size_t i = 0; i < n; ++i)
        src[i] = dist(gen);
    std::memcpy(in, src, n * sizeof(float));

    kiss_fftr_cfg kiss = kiss_fftr_alloc(static_cast<int>(n), 0, nullptr, nullptr);
    std::vector<kiss_fft_cpx> kout(n / 2 + 1);

    PRealFFTTables tables = InitRealFFT(order);

    std::memcpy(work, src, n * sizeof(float));
    DoRealFFT(tables, work, 1);
    fftwf_execute(plan);
    double maxErr = 0, peak = 0;
    for (size_t k = 0; k < n / 2; ++k) {
        peak = std::max(peak, std::hypot(double(out[k][0]), double(out[k][1])));
        maxErr = std::max(maxErr, std::hypot(double(work[2 * k]) - out[k][0], double(work[2 * k + 1]) - out[k][1]));
    }

    std::vector<double> ours, fftw, kissT;
    const auto end = Clock::now() + std::chrono::duration<double>(3 * seconds);
    // Rounds of a few calls each, the libraries taking turns, so drifts in clock speed or
    // machine load hit all three alike.
    const int perRound = std::max(1, static_cast<int>(65536 / n));
    while (Clock::now() < end) {
        for (int i = 0; i < perRound; ++i) {
            std::memcpy(work, src, n * sizeof(float));
            ours.push_back(TimeOne([&] { DoRealFFT(tables, work, 1); }) - overhead);
        }
        for (int i = 0; i < perRound; ++i)
            fftw.push_back(TimeOne([&] { fftwf_execute(plan); }) - overhead);
        for (int i = 0; i < perRound; ++i)
            kissT.push_back(TimeOne([&] { kiss_fftr(kiss, in, kout.data()); }) - overhead);
    }

    DoneRealFFT(tables);
    kiss_fftr_free(kiss);
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
    fftwf_free(work);
    fftwf_free(src);
    return {Median(ours), Median(fftw), Median(kissT), maxErr / peak};
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 0.3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--seconds=", 0) == 0) {
            seconds = std::atof(a.c_str() + 10);
        } else {
            std::fprintf(stderr, "usage: bench_fft [--seconds=<s>]\n");
            return 2;
        }
    }
    const double overhead = TimerOverheadUs();
    std::fprintf(stderr, "# kernel set %s, timer overhead %.3f us subtracted, medians of single calls\n",
                 FFTKernels().Name, overhead);
    for (int order = 8; order <= 15; ++order) {
        const Result r = Measure(order, seconds, overhead);
        std::printf("fft N=%d ours_us=%.3f fftw_us=%.3f kiss_us=%.3f ratio_fftw=%.3f\n", 1 << order, r.ours, r.fftw,
                    r.kiss, r.ours / r.fftw);
        std::fflush(stdout);
        if (r.maxRelError > 1e-5)
            std::fprintf(stderr, "# N=%d: result differs from FFTW by %.2e of the peak\n", 1 << order, r.maxRelError);
    }
    return 0;
}
