// What one refresh of each meter and scope kind costs: the display handed a block directly, as
// the connector does once per displayed frame. Prints CPU microseconds per block.
#include "analysis/MMLevel.h"
#include "analysis/MMOscope.h"
#include "framework/MMPCMSupport.h"

#include <QApplication>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Thread CPU time, not wall time, so time spent in other threads or waiting while the display
// works is not counted in the result.
double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

} // namespace

int main(int argc, char** argv)
{
    // The platform is read when the QApplication is built, so it must be set first. Offscreen lets
    // the benchmark run without a real screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QWidget panel;
    panel.resize(640, 480);
    // Each display has the panel as parent but is owned here. Because keep is declared after
    // panel, it is destroyed first, and each display is deleted before its parent.
    std::vector<std::unique_ptr<QWidget>> keep;
    auto level = [&](bool integrate) {
        auto* m = new TMMLevel(&panel);
        m->Integrate = integrate;
        m->IntegrationBlocks = 20;
        m->SetDecayMode(dmExponential);
        keep.emplace_back(m);
        return m;
    };
    auto scope = [&](TMMOscopeKind kind, bool scroll) {
        auto* s = new TMMOscope(&panel);
        s->resize(200, 200);
        s->SetKind(kind);
        s->SetScroll(scroll);
        s->SetDrawGrid(!scroll);
        keep.emplace_back(s);
        return s;
    };
    struct Setup {
        const char* what;
        std::function<IMMDisplay*()> make;
    };
    // Each entry builds its display only when the loop below reaches it, so only the display being
    // timed has received blocks at that point.
    const Setup setups[] = {
        {"level meter 200x17", [&] { return level(false); }},
        {"level meter 200x17, integrating", [&] { return level(true); }},
        {"oscilloscope 200x200 dots", [&] { return scope(okDots, false); }},
        {"oscilloscope 200x200 connected lines", [&] { return scope(okConLines, false); }},
        {"oscilloscope 200x200 vertical lines", [&] { return scope(okVertLines, false); }},
        {"oscilloscope 200x200 mirrored lines", [&] { return scope(okMirLines, false); }},
        {"oscilloscope 200x200 spikes", [&] { return scope(okSpikes, false); }},
        {"oscilloscope 200x200 scrolling", [&] { return scope(okConLines, true); }},
    };
    panel.show();
    // Two blocks of different loudness, so that the meters redraw on every block.
    std::vector<uint8_t> data(792 * 4);
    // The buffer holds 3168 bytes of little-endian 16-bit samples, low byte first. The first 1584
    // bytes are loud (amplitude 15000) and the rest quiet (5000), which matches the two block
    // offsets used below.
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        const double amplitude = i < data.size() / 2 ? 15000 : 5000;
        const auto v = static_cast<int16_t>(amplitude * std::sin(double(i) / 37.0));
        data[i] = static_cast<uint8_t>(v & 0xff);
        data[i + 1] = static_cast<uint8_t>((v >> 8) & 0xff);
    }
    TWaveFormatEx f{};
    BuildPCMFormat(f, 16, 2, 44100);
    for (const Setup& s : setups) {
        IMMDisplay* d = s.make();
        // keep.back() is the display that s.make() just created, shown so that it actually paints.
        static_cast<QWidget*>(keep.back().get())->show();
        // The format must be assigned before any block arrives: 16-bit, 2 channels, 44100 Hz, the
        // same for every display.
        d->AssignPCMFormat(&f);
        const int n = 2000;
        const double t0 = CpuSeconds();
        for (int i = 0; i < n; ++i)
            d->ProcessPCMBlock(data.data() + (i & 1) * 792 * 2);
        // For example, 0.02 s of CPU over 2000 blocks prints 10.0 us per block.
        std::printf("refresh cost: %-40s %8.1f us cpu per block\n", s.what, (CpuSeconds() - t0) / n * 1e6);
    }
    return 0;
}
