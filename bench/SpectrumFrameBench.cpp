// What one spectrum frame costs on a 1920-pixel-wide display: transform, values, column map
// lookup and drawing into the canvas, and the same plus the copy to the screen.
#include "analysis/MMSpectrum.h"
#include "framework/MMPCMSupport.h"

#include <QApplication>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    // The offscreen platform is used only when the caller has not chosen one, so the run can also
    // be made on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TMMSpectrum s;
    TWaveFormatEx f;
    BuildPCMFormat(f, 16, 2, 44100);
    s.AssignPCMFormat(&f);
    s.resize(1920 + 64 + 2, 600);
    s.SetFFTLength(4096);
    s.SetLogFreq(true);
    s.SetLogAmp(true);
    s.SetDrawAmpScale(true);
    s.SetDrawFreqScale(true);
    s.SetDrawGrid(true);
    s.SetDisplayPeak(true);
    s.SetDecayMode(dmExponential);
    s.show();
    // 4096 interleaved stereo frames, one FFT length. i / 2 gives both channels the same sine, and
    // the added term ranges from -1000 to 999, keeping samples within ±9000.
    std::vector<int16_t> block(2 * 4096);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<int16_t>(8000 * std::sin(0.1427 * static_cast<double>(i / 2)) + (static_cast<int>(i * 7919) % 2000) - 1000);
    // names[kind] in the printf indexes this array by the kind's value, so the entries must follow
    // the values of the kinds.
    const char* names[] = {"dots", "lines", "vlines", "bars", "peaks", "scroll"};
    const int frames = 300;
    for (auto kind : {skDots, skLines, skVLines, skBars, skPeaks, skScroll}) {
        s.SetKind(kind);
        // Warm-up blocks through the full path let decay and peak state settle, so first-call
        // costs stay out of the timing.
        for (int i = 0; i < 20; ++i)
            s.ProcessPCMBlock(block.data());
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i)
            s.ProcessBlock(block.data());
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i)
            s.ProcessPCMBlock(block.data());
        auto t2 = std::chrono::steady_clock::now();
        const double canvas = std::chrono::duration<double, std::micro>(t1 - t0).count() / frames;
        const double screen = std::chrono::duration<double, std::micro>(t2 - t1).count() / frames;
        // The budget of 16667 us is one frame at 60 Hz (1e6 / 60).
        std::printf("spectrum_frame kind=%s width=%d fft=4096 canvas_us=%.1f with_screen_us=%.1f budget_us=16667\n",
                    names[kind], s.DrawingArea().width(), canvas, screen);
    }
    return 0;
}
