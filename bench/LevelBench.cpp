// What the sound level meter costs per second of 48 kHz audio, as a multiple of real time, against
// the floor of one pass over the samples (a sum of squares) measured in the same run; with and
// without a microphone correction.
#include "analysis/SoundLevelMeter.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

int main()
{
    const double rate = 48000;
    const int seconds = 20;
    std::vector<float> signal(size_t(rate * seconds));
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = float(0.3 * std::sin(0.131 * double(i)) + 0.05 * std::sin(0.0071 * double(i)));
    auto timed = [](auto&& Work) {
        const auto t0 = std::chrono::steady_clock::now();
        Work();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    double sink = 0;
    const double floor = timed([&] {
        for (int r = 0; r < 10; ++r)
            for (float x : signal)
                sink += double(x) * x;
    }) / 10;
    std::printf("%-36s %10.0f x real time\n", "one pass over the samples", seconds / floor);
    for (bool correction : {false, true}) {
        TSoundLevelMeter::TSetup setup;
        setup.SampleRate = rate;
        setup.Periods = {60, 900, 3600};
        if (correction) {
            setup.CorrectionFrequencies = {20, 100, 1000, 10000, 20000};
            setup.CorrectionDb = {-3, -0.5, 0, 2, 4};
        }
        TSoundLevelMeter meter;
        meter.Prepare(setup);
        const double t = timed([&] {
            for (size_t at = 0; at < signal.size(); at += 1024)
                meter.Process(signal.data() + at, (long long)std::min<size_t>(1024, signal.size() - at));
        });
        std::printf("%-36s %10.0f x real time (%.1f x the pass; LZeq %.2f)\n",
                    correction ? "meter with mic correction" : "meter", seconds / t, t / floor, meter.Leq(wtZ));
    }
    return sink > 0 ? 0 : 1;
}
