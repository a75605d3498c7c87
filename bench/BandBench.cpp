// What one band-display update costs (the work of each display trigger in a band mode): levels of
// 257 bands from the peak detector's max-hold spectrum, weighting, hold and fall, for the 1/24
// octave (16384-point detector) and the zoom mode (32768 points).
#include "analyzer/bands/TBandLevels.h"
#include "analysis/MMPeakDetect.h"
#include "framework/MMPCMSupport.h"
#include "framework/MMSystem.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

int main()
{
    // 16-bit stereo at 44100 Hz, the format the detector is given below.
    TWaveFormatEx f{};
    BuildPCMFormat(f, 16, 2, 44100);
    // One block holds the wave header followed by 16384 data bytes. InitWaveHdr sets the header up
    // in place and returns it.
    std::vector<uint8_t> block(sizeof(TMMWaveHdr) + 16384);
    PWaveHdr h = InitWaveHdr(block.data(), 16384);
    auto* s = reinterpret_cast<int16_t*>(h->lpData());
    // 4096 frames × 2 channels × 2 bytes fill the 16384 bytes, with the same sample on both
    // channels. The last term runs from -1000 to 999, so the peak magnitude stays below 6000 +
    // 3000 + 1000 = 10000, well inside int16.
    for (int i = 0; i < 4096; ++i)
        s[2 * i] = s[2 * i + 1] =
            static_cast<int16_t>(6000 * std::sin(i * 0.1427) + 3000 * std::sin(i * 0.731) + (i * 7919 % 2000) - 1000);
    h->dwBytesRecorded = 16384;
    struct Case {
        const char* name;
        int fft;
        double from, to;
        bool zoom;
    };
    const Case cases[] = {{"1/24 octave, 16384-point detector", 16384, 20, 24000, false},
                          {"zoom 10..24000 Hz, 32768-point detector", 32768, 10, 24000, true}};
    for (const Case& c : cases) {
        TMMPeakDetect detector;
        detector.SetWaveFormat(&f);
        detector.SetFFTLength(c.fft);
        detector.Opened();
        detector.Started();
        // The detector gets this one buffer once, so every timed update below reads the same
        // max-hold spectrum.
        detector.BufferReady(h);
        auto bands = std::make_unique<TBandLevels>();
        bands->BandCount = 256;
        bands->BuildBandTable(c.from, c.to, 30);
        std::vector<int32_t> display(2048);
        // Each detector case is timed twice, once without weighting (bwOff) and once with A
        // weighting (bwA).
        for (int weighting : {bwOff, bwA}) {
            const int runs = 20000;
            // Each return value of ComputeBandLevels is added to sink, and sink % 7 is printed, so
            // the result of every timed call is used.
            long sink = 0;
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < runs; ++i)
                sink += bands->ComputeBandLevels(detector, weighting, c.zoom, 11, display.data());
            // The microseconds per update are the elapsed steady-clock time divided by the 20000
            // runs.
            const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / runs;
            std::printf("%-42s %-4s %8.2f us per update (%ld)\n", c.name, weighting == bwOff ? "off" : "dBA", us, sink % 7);
        }
    }
    return 0;
}
