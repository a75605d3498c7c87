// The meters and scopes behind a real connector: a probe source pushes generated audio through a
// TMMConnector and the event loop hands the blocks to the displays.
#include "analysis/MMLevel.h"
#include "analysis/MMLevelScale.h"
#include "analysis/MMOscope.h"
#include "framework/MMAllocator.h"
#include "framework/MMConnector.h"
#include "framework/MMPCMSupport.h"
#include "framework/tests/Probes.h"
#include "platform/testing/PumpUntil.h"

#include <QDir>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#ifndef SONALYX_PICTURE_DIR
// Relative to the working directory of the test run.
#define SONALYX_PICTURE_DIR "pictures"
#endif

// The sanitizer runtime calls these hooks on every allocation; a weak declaration keeps the
// test buildable without it (the allocation test then skips).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*)) __attribute__((weak));

namespace {

using test_support::PumpUntil;

// The flag is per thread, so only allocations of the counting thread are counted; the total is
// atomic because the hook runs on every thread.
thread_local bool t_counting = false;
std::atomic<long> g_allocations{0};
void CountMalloc(const volatile void*, size_t)
{
    if (t_counting)
        ++g_allocations;
}
void IgnoreFree(const volatile void*) {}

bool InstallAllocationCounter()
{
    // The hooks are installed once per process. A missing weak symbol is null, which gives false,
    // and a nonzero result counts as installed.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks &&
                                  __sanitizer_install_malloc_and_free_hooks(CountMalloc, IgnoreFree) != 0;
    return installed;
}

// Counts the allocations of the calling thread while it lives.
struct AllocationScope {
    long start;
    // The start count is taken before counting is enabled. The destructor clears the flag
    // outright, so scopes do not nest.
    AllocationScope() : start(g_allocations.load()) { t_counting = true; }
    ~AllocationScope() { t_counting = false; }
    long Count() const { return g_allocations.load() - start; }
};

constexpr double kPi = 3.14159265358979323846;
// -6 dB of full scale: 32767 × 10^-0.3 ≈ 16422.4.
const double kMinus6 = 32767.0 * std::pow(10.0, -6.0 / 20.0);

QString PictureDir()
{
    // Creates the directory with its parents; an existing directory is left as it is.
    QDir().mkpath(SONALYX_PICTURE_DIR);
    return QString(SONALYX_PICTURE_DIR) + "/";
}

// Source (a sound component, as a capture device) → connector → sink, 16-bit stereo at 44.1 kHz
// in 16384-byte buffers; the displays sit on a shown panel.
class MeterChain : public ::testing::Test {
protected:
    void SetUp() override
    {
        source.SetOutput(&connector);
        connector.SetOutput(&sink);
        panel.setAutoFillBackground(true);
        panel.resize(640, 480);
    }
    void TearDown() override
    {
        // Signals stop and close to the connector even when a test ended early, then returns the
        // buffer to the pool.
        source.Stopped();
        source.Closed();
        if (block)
            pool.Free(block);
    }
    void Start(int bufferSize = 16384)
    {
        TWaveFormatEx f{};
        // 16-bit stereo makes 4 bytes per frame, so a 16384-byte buffer holds 4096 frames.
        BuildPCMFormat(f, 16, 2, 44100);
        source.SetWaveFormat(&f);
        source.SetBufferSize(bufferSize);
        source.Opened();
        source.Started();
        ASSERT_TRUE(connector.IsConnectorStarted());
        // A real-time connector must be armed before the first push, or that push would come too
        // early.
        if (connector.RealTime()) {
            ASSERT_TRUE(PumpUntil([&] { return connector.IsArmed(); }));
        }
        // The block is sized from the size the source actually uses, which need not equal the size
        // requested.
        const uint32_t size = static_cast<uint32_t>(source.RealBufferSize());
        block = pool.Alloc(GMEM_ZEROINIT, sizeof(TMMWaveHdr) + size);
        hdr = InitWaveHdr(block, size);
    }
    // Frames of the signal, left and right, continuing where the last buffer ended.
    void Push(const std::function<void(int64_t, int16_t&, int16_t&)>& signal)
    {
        auto* s = reinterpret_cast<int16_t*>(hdr->lpData());
        // Samples are interleaved left, right; frame carries over between calls, so each signal
        // stays continuous across buffers.
        const int frames = static_cast<int>(hdr->dwBufferLength / 4);
        for (int i = 0; i < frames; ++i)
            signal(frame + i, s[2 * i], s[2 * i + 1]);
        frame += frames;
        hdr->dwBytesRecorded = hdr->dwBufferLength;
        source.BufferReady(hdr);
    }
    int PumpPasses(int passes)
    {
        int triggers = 0;
        // The handler captures a local by reference, so it is removed again before returning.
        // PumpUntil may time out, so callers check the returned count.
        connector.OnTrigger = [&](TObject*) { ++triggers; };
        PumpUntil([&] { return triggers >= passes; });
        connector.OnTrigger = nullptr;
        return triggers;
    }
    QWidget panel;
    SoundProbe source{"Src"};
    TMMConnector connector;
    PlainProbe sink{"Sink"};
    TMMAllocator pool;
    void* block = nullptr;
    PWaveHdr hdr = nullptr;
    int64_t frame = 0;
};

// A sine whose period is 40 frames, so every 50-frame block holds a sample at its exact peak.
void PeakSine(int64_t n, int16_t& l, int16_t& r, double amplitude)
{
    // sin(2π·10/40) is exactly 1, so frame n%40 == 10 gives lround(amplitude). Any 50 consecutive
    // frames include such a frame.
    l = r = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * kPi * static_cast<double>(n % 40) / 40.0)));
}

struct StandardCase {
    int standard;
    const char* name;
    // The curve of the standard, written out from the meter's table: h → shown value.
    std::function<double(double, bool)> curve;
};

// Each curve truncates toward zero. For example, dBFull Scale passes h through unchanged, so 16422
// is shown as 16422.
std::vector<StandardCase> Standards()
{
    return {
        {msNordicN9, "Nordic N9",
         [](double h, bool) { return std::trunc(-7.57611e-6 * h * h + 1.24245 * h + (h >= 230 ? 181.712 : 70.712)); }},
        {msDIN45406, "DIN 45406",
         [](double h, bool) {
             return std::trunc(h < 5820 ? 6.2408e-6 * h * h + 0.083969 * h + 4.92065 : 3.3894e-5 * h * h - 0.121814 * h + 359.222);
         }},
        {msBBC, "BBC Scale",
         [](double h, bool i) { return std::trunc(i ? 3e-5 * h * h + 1.662 * h + 111.2 : 5.3e-5 * h * h + 0.0662 * h + 111.2); }},
        {msEBU, "EBU Scale",
         [](double h, bool i) { return std::trunc(i ? 0.0125575 * std::pow(h, 1.44751) : 0.00451076 * std::pow(h, 1.45118)); }},
        {msDBFullScale, "dBFull Scale", [](double h, bool) { return std::trunc(h); }},
        {msK20, "K-System K-20", [](double h, bool) { return std::trunc(1.2406 * std::pow(h, 0.9855)); }},
        {msK14, "K-System K-14", [](double h, bool i) { return std::trunc((i ? 1.2245 : 1.3245) * std::pow(h, 0.9647)); }},
        {msK12, "K-System K-12", [](double h, bool) { return std::trunc(1.2774 * std::pow(h, 0.9846)); }},
    };
}

int ExpectedSpots(double value, int spots)
{
    // The level is floored at 1e-6 of full scale, then -35..0 dB is mapped linearly onto 0..spots.
    // For example, 16422 is about -6 dB, giving 29/35 × 100 ≈ 82.9, which rounds to 83 spots out
    // of 100.
    const double db = 20.0 * std::log10(std::max(0.000001, value / 32767.0));
    return std::clamp(static_cast<int>(std::nearbyint((db + 35.0) * spots / 35.0)), 0, spots);
}

} // namespace

TEST_F(MeterChain, MinusSixDbSineOnEveryMeterStandard)
{
    connector.Synchronize = false; // one block per group and pass, as fast as the loop runs
    TMMLevel plain(&panel), integrating(&panel);
    plain.move(10, 10);
    integrating.move(10, 40);
    // 50 stereo frames make the 200-byte block checked below.
    plain.SetSamples(50);
    integrating.SetSamples(50);
    integrating.Integrate = true;
    integrating.IntegrationBlocks = 5;
    connector.SetLevel1(&plain);
    connector.SetLevel2(&integrating);
    panel.show();
    Start();
    ASSERT_EQ(plain.BlockBytes(), 200);
    // The peak sample is 16422, matching what PeakSine writes at its crest.
    const double h = std::lround(kMinus6); // the block's peak sample
    for (const StandardCase& c : Standards()) {
        plain.MeterStandard = integrating.MeterStandard = static_cast<int16_t>(c.standard);
        // Clears what the previous standard left behind, so each standard is judged on its own
        // blocks.
        plain.ResetView();
        integrating.ResetView();
        Push([](int64_t n, int16_t& l, int16_t& r) { PeakSine(n, l, r, kMinus6); });
        ASSERT_GE(PumpPasses(30), 30);
        const double shown = c.curve(h, false), shownIntegrated = c.curve(h, true);
        // The peak history holds the shown value capped at 32768.
        EXPECT_EQ(plain.PeakHistory[0], std::min(shown, 32768.0)) << c.name;
        EXPECT_EQ(plain.CurrentSpots(), ExpectedSpots(shown, plain.Spots())) << c.name;
        EXPECT_EQ(integrating.LastValue(), shownIntegrated) << c.name << ", integrated over 5 blocks";
        EXPECT_EQ(integrating.CurrentSpots(), ExpectedSpots(shownIntegrated, integrating.Spots())) << c.name;
    }
}

TEST_F(MeterChain, ScopesReceiveBlocksAlignedToTheRisingCrossing)
{
    connector.Synchronize = false;
    connector.TriggerMode = tmUpFlank;
    connector.TriggerLevel = 0;
    TMMOscope left(&panel), right(&panel);
    left.resize(200, 200);
    right.resize(200, 200);
    right.move(210, 0);
    left.SetKind(okConLines);
    right.SetKind(okConLines);
    left.SetChannel(chLeft);
    right.SetChannel(chRight);
    connector.SetOscope1(&left);
    connector.SetOscope2(&right);
    panel.show();
    Start();
    // 792 bytes is 198 stereo frames per scope block.
    ASSERT_EQ(left.BlockBytes(), 792);
    // A period of 40.3 frames puts the crossings between frames at ever other places. The right
    // channel is the left one at half the level, so both cross in the same frame.
    auto signal = [](int64_t n, int16_t& l, int16_t& r) {
        // A period of 40.3 frames is not a whole number, so the crossing falls at a different
        // fraction of a frame in each cycle; 0.7 offsets the start phase.
        const double v = 20000 * std::sin(2 * kPi * static_cast<double>(n) / 40.3 + 0.7);
        l = static_cast<int16_t>(std::lround(v));
        // Integer halving truncates, which the ±1 tolerance below absorbs.
        r = static_cast<int16_t>(l / 2);
    };
    struct Seen {
        int s0, s1;
    };
    std::vector<Seen> seen;
    seen.reserve(256);
    left.OnPostPaint = [&](TObject*) { seen.push_back({left.DisplaySamples()[0], left.DisplaySamples()[1]}); };
    int rightBlocks = 0, halved = 0;
    right.OnPostPaint = [&](TObject*) {
        ++rightBlocks;
        halved += std::abs(right.DisplaySamples()[0] - left.DisplaySamples()[0] / 2) <= 1;
    };
    for (int b = 0; b < 3; ++b) {
        seen.clear();
        Push(signal);
        ASSERT_GE(PumpPasses(12), 12);
        ASSERT_GE(seen.size(), 5u) << "buffer " << b;
        // The largest rise between samples at the crossing is 20000 × sin(2π/40.3) ≈ 3106, so the
        // first sample lies between 0 and about 3106.
        const double step = 20000 * std::sin(2 * kPi / 40.3);
        for (const Seen& s : seen) {
            EXPECT_GE(s.s0, 0) << "the block starts at the first sample at or above the level";
            EXPECT_LE(s.s0, step + 1);
            EXPECT_GT(s.s1, s.s0) << "on the rising side";
        }
        // What is shown: the trace starts on the middle row and its second point is read back.
        const int row0 = left.RowOf(left.DisplaySamples()[0]);
        // A first sample of at most about 3106 sits roughly 9 to 10 rows from the middle row 99 of
        // the 200-pixel scope, within the tolerance of 13.
        EXPECT_LE(std::abs(row0 - 99), 13);
        // The alpha byte is masked off before comparing colours.
        EXPECT_EQ(left.DIBCanvas().Pixel(0, row0) & 0xffffffu, left.ForegroundColor().rgb() & 0xffffffu);
        // PointValues are the samples scaled by 1/32768.
        EXPECT_NEAR(left.PointValues[1], left.DisplaySamples()[1] / 32768.0, 0.02);
    }
    EXPECT_GT(rightBlocks, 0);
    EXPECT_EQ(halved, rightBlocks) << "the right scope shows the right channel of the same block";
}

TEST_F(MeterChain, SteadyStateAllocatesNothing)
{
    if (!InstallAllocationCounter())
        GTEST_SKIP() << "needs the sanitizer runtime's allocation hooks";
    // Refreshes run in the pushing call here, so the count covers the copy, every pass and the
    // displays' drawing and screen copies, without the event loop's own allocations.
    ASSERT_NO_THROW(connector.SetRealTime(false));
    connector.Synchronize = false;
    TMMLevel l1(&panel), l2(&panel);
    TMMOscope scope(&panel), recorder(&panel);
    l2.move(0, 20);
    scope.move(0, 40);
    recorder.move(210, 40);
    scope.resize(200, 200);
    recorder.resize(200, 200);
    l1.SetDecayMode(dmExponential);
    l2.Integrate = true;
    l2.IntegrationBlocks = 20;
    scope.SetKind(okConLines);
    scope.SetDrawGrid(true);
    scope.SetLowPass(true);
    recorder.SetScroll(true);
    recorder.SetKind(okConLines);
    recorder.SetFFTLength(128);
    connector.SetLevel1(&l1);
    connector.SetLevel2(&l2);
    connector.SetOscope1(&recorder);
    connector.SetOscope2(&scope);
    connector.TriggerMode = tmUpFlank;
    panel.show();
    Start();
    auto signal = [](int64_t n, int16_t& l, int16_t& r) {
        l = r = static_cast<int16_t>(std::lround(12000 * std::sin(2 * kPi * static_cast<double>(n) / 93.0)));
    };
    // The warm-up lets the recorder fill all 198 columns and start scrolling, so any one-time
    // allocations happen before counting begins.
    for (int b = 0; b < 300; ++b) { // warm up: the recorder fills its area and starts to move
        Push(signal);
        for (int p = 0; p < 20; ++p)
            connector.RefreshDisplays();
    }
    ASSERT_EQ(recorder.ScrollColumns(), 198);
    long count;
    {
        // Only the 50 buffers and 1000 refresh passes below are counted; Count is read before the
        // scope ends and disables counting.
        AllocationScope counter;
        for (int b = 0; b < 50; ++b) {
            Push(signal);
            for (int p = 0; p < 20; ++p)
                connector.RefreshDisplays();
        }
        count = counter.Count();
    }
    EXPECT_EQ(count, 0) << "allocations in 50 buffers and 1000 refresh passes";
    EXPECT_GT(l1.CurrentSpots(), 0);
}

TEST_F(MeterChain, PicturesOfEveryMeterStandard)
{
    connector.Synchronize = false;
    panel.resize(360, 110);
    TMMLevel left(&panel), right(&panel);
    TMMLevelScale scale(&panel);
    // Both meters get the same geometry and 512 frames per block, so only their channels differ.
    for (TMMLevel* m : {&left, &right}) {
        m->resize(320, 14);
        m->SetSpotWidth(2);
        m->SetSpotSpace(1);
        m->SetSamples(512);
        m->SetNumPeaks(1);
    }
    left.SetChannel(chLeft);
    right.SetChannel(chRight);
    left.move(20, 34);
    scale.move(20, 50);
    right.move(20, 72);
    scale.resize(320, 18);
    TMMScale ticks;
    ticks.Visible = true;
    ticks.TickCount = 36;
    ticks.EnlargeEvery = 5;
    ticks.Size = 2;
    scale.SetScale(ticks);
    QFont f("Arial");
    f.setPixelSize(9);
    scale.setFont(f);
    connector.SetLevel1(&left);
    connector.SetLevel2(&right);
    panel.show();
    Start();
    // Left at -6 dBFS, right at -20 dBFS.
    auto signal = [](int64_t n, int16_t& l, int16_t& r) {
        const double s = std::sin(2 * kPi * static_cast<double>(n % 40) / 40.0);
        l = static_cast<int16_t>(std::lround(kMinus6 * s));
        // 3277 is about a tenth of full scale, which is -20 dBFS.
        r = static_cast<int16_t>(std::lround(3277 * s));
    };
    const QString dir = PictureDir();
    for (const StandardCase& c : Standards()) {
        left.MeterStandard = right.MeterStandard = static_cast<int16_t>(c.standard);
        left.ResetView();
        right.ResetView();
        Push(signal);
        PumpPasses(8);
        QImage img(panel.size(), QImage::Format_RGB32);
        img.fill(panel.palette().color(QPalette::Window));
        panel.render(&img);
        QPainter p(&img);
        QFont caption("Arial");
        caption.setPixelSize(12);
        caption.setBold(true);
        p.setFont(caption);
        p.setPen(Qt::black);
        p.drawText(QRect(20, 6, 320, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QString("%1   L -6 dBFS   R -20 dBFS sine").arg(c.name));
        QFont small("Arial");
        small.setPixelSize(10);
        p.setFont(small);
        p.drawText(QRect(4, 34, 14, 14), Qt::AlignCenter, "L");
        p.drawText(QRect(4, 72, 14, 14), Qt::AlignCenter, "R");
        p.end();
        // "K-System K-20", for example, becomes meter_k_system_k_20.png.
        QString file = QString("meter_%1.png").arg(c.name).toLower().replace(' ', '_').replace('-', '_');
        ASSERT_TRUE(img.save(dir + file)) << file.toStdString();
        // A -6 dBFS signal must light more spots than a -20 dBFS one on every standard.
        EXPECT_GT(left.CurrentSpots(), right.CurrentSpots()) << c.name;
    }
    EXPECT_GE(scale.RenderControl().width(), 320);
}

TEST_F(MeterChain, PicturesOfEveryOscilloscopeKind)
{
    connector.Synchronize = false;
    connector.TriggerMode = tmUpFlank;
    panel.resize(400, 240);
    TMMOscope scope(&panel);
    scope.resize(400, 240);
    scope.SetDrawAmpScale(true);
    scope.SetDrawTimeScale(true);
    scope.SetDrawGrid(true);
    scope.SetDrawMidLine(true);
    scope.SetChannel(chLeft);
    connector.SetOscope1(&scope);
    panel.show();
    Start();
    // 1 kHz with a third harmonic and a touch of noise, left only.
    auto signal = [](int64_t n, int16_t& l, int16_t& r) {
        const double t = static_cast<double>(n) / 44100.0;
        const double v = 14000 * std::sin(2 * kPi * 1000 * t) + 5000 * std::sin(2 * kPi * 3000 * t) +
                         300 * std::sin(2 * kPi * 17321 * t);
        l = static_cast<int16_t>(std::lround(v));
        r = 0;
    };
    const QString dir = PictureDir();
    const std::pair<TMMOscopeKind, const char*> kinds[] = {
        {okDots, "dots"}, {okConLines, "conlines"}, {okVertLines, "vertlines"}, {okMirLines, "mirlines"}, {okSpikes, "spikes"},
    };
    for (const auto& [kind, name] : kinds) {
        scope.SetKind(kind);
        // The peak effect is only set for vertical lines.
        scope.SetEffect(kind == okVertLines ? efPeak : efNone);
        Push(signal);
        PumpPasses(4);
        ASSERT_TRUE(scope.RenderControl().save(dir + QString("oscope_%1.png").arg(name)));
    }
    // The recorder: one column per block of 256 frames, a rising and falling tone burst.
    scope.SetEffect(efNone);
    scope.SetKind(okMirLines);
    scope.SetDrawTimeScale(false);
    scope.SetScroll(true);
    scope.SetFFTLength(256);
    // Without a trigger mode, each block is shown as it arrives, with no wait for a crossing.
    connector.TriggerMode = tmNone;
    auto burst = [](int64_t n, int16_t& l, int16_t& r) {
        // A raised-cosine envelope rises from 0 to 1 at frame 20000 of every 40000 and falls back.
        // 20 buffers of 4096 frames cover about two bursts.
        const double env = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(n % 40000) / 40000.0);
        l = static_cast<int16_t>(std::lround(30000 * env * std::sin(2 * kPi * static_cast<double>(n) / 50.0)));
        r = 0;
    };
    for (int b = 0; b < 20; ++b) {
        Push(burst);
        PumpPasses(16);
    }
    // 20 buffers must have advanced the recorder by more than 100 columns.
    EXPECT_GT(scope.ScrollColumns(), 100);
    ASSERT_TRUE(scope.RenderControl().save(dir + "oscope_scroll.png"));
}
