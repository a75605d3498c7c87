// The bars and peaks kinds draw only what changed since the last frame; the canvas must stay
// exactly what a full redraw of the same state paints.
#include "CanvasCompare.h"
#include "analysis/MMSpectrum.h"
#include "framework/MMPCMSupport.h"
#include "framework/PeakTimerService.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPaintEvent>
#include <QPixmap>
#include <QScreen>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;


class SpectrumIncremental : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PeakTimerService::UseManualTicks(true); }
    static void TearDownTestSuite() { PeakTimerService::UseManualTicks(false); }

    void SetUp() override
    {
        TWaveFormatEx f;
        BuildPCMFormat(f, 16, 1, 44100);
        spectrum.AssignPCMFormat(&f);
        spectrum.resize(202, 89);
        spectrum.SetFFTLength(512);
        spectrum.SetWindow(fwRectangular);
    }

    // A few sines of random bins and levels, sometimes silence, so bars rise, fall and vanish.
    std::vector<int16_t> RandomBlock()
    {
        std::vector<double> s(512, 0.0);
        const int tones = std::uniform_int_distribution<int>(0, 4)(rng);
        for (int t = 0; t < tones; ++t) {
            const double bin = std::uniform_real_distribution<double>(1, 250)(rng);
            const double amp = std::uniform_real_distribution<double>(0.001, 0.25)(rng);
            for (int i = 0; i < 512; ++i)
                s[i] += amp * std::sin(2 * kPi * bin * i / 512);
        }
        std::vector<int16_t> b(512);
        for (int i = 0; i < 512; ++i)
            b[i] = static_cast<int16_t>(std::lround(std::clamp(s[i], -1.0, 1.0) * 32767));
        return b;
    }

    // Feeds Blocks random blocks with peak-timer ticks between them and, every few blocks,
    // compares the canvas with a full redraw of the same state.
    void FeedAndCompare(int Blocks, const std::function<void(int)>& Between = {})
    {
        for (int n = 0; n < Blocks; ++n) {
            if (Between)
                Between(n);
            // The peaks fall between frames, not between a frame and its check.
            const int ticks = std::uniform_int_distribution<int>(0, 30)(rng);
            for (int t = 0; t < ticks; ++t)
                PeakTimerService::Tick();
            spectrum.ProcessBlock(RandomBlock().data());
            // Irregular gaps, so the incremental frames build on each other between checks.
            if (n % 7 == 3 || n % 11 == 10 || n == Blocks - 1) {
                const std::string diff = DifferenceFromFullRedraw(spectrum.DIBCanvas().Image(), [&] { spectrum.DrawFrame(true); });
                ASSERT_TRUE(diff.empty()) << "after block " << n << ": " << diff;
            }
        }
    }

    std::mt19937 rng{7};
    TMMSpectrum spectrum;
};

struct DrawCase {
    const char* Name;
    TMMSpectrumKind Kind;
    bool Inactive, Grid, ActiveDotted;
    int SpotHeight, SpotSpace, Space, Peaks, PeakSpeed;
};

const DrawCase kCases[] = {
    {"bars", skBars, true, false, false, 1, 1, 1, 1, 0},
    {"bars, falling peaks", skBars, true, false, false, 1, 1, 1, 3, 1},
    {"bars on the grid", skBars, true, true, false, 2, 1, 2, 2, 2},
    {"bars, no inactive spots", skBars, false, false, true, 3, 0, 0, 1, 0},
    {"bars, no inactive spots, grid", skBars, false, true, false, 1, 2, 3, 0, 0},
    {"peaks", skPeaks, true, false, false, 1, 1, 1, 1, 0},
    {"peaks, falling, dotted", skPeaks, true, false, true, 2, 2, 1, 4, 1},
    {"peaks on the grid", skPeaks, false, true, false, 1, 0, 1, 2, 3},
};

} // namespace

TEST_F(SpectrumIncremental, FramesMatchAFullRedrawBitForBit)
{
    for (const DrawCase& c : kCases) {
        SCOPED_TRACE(c.Name);
        spectrum.SetKind(c.Kind);
        spectrum.SetDrawInactive(c.Inactive);
        spectrum.SetDrawGrid(c.Grid);
        spectrum.SetActiveDoted(c.ActiveDotted);
        spectrum.SetSpotHeight(c.SpotHeight);
        spectrum.SetSpotSpace(c.SpotSpace);
        spectrum.SetSpace(c.Space);
        spectrum.SetNumPeaks(c.Peaks);
        spectrum.SetPeakSpeed(c.PeakSpeed);
        spectrum.PeakFall = c.PeakSpeed > 0;
        spectrum.SetPeakDelay(2);
        spectrum.DrawFrame(true);
        FeedAndCompare(60);
    }
}

TEST_F(SpectrumIncremental, ChangesBetweenFramesRedrawThePictureWhole)
{
    spectrum.SetNumPeaks(2);
    spectrum.SetPeakDelay(2);
    spectrum.DrawFrame(true);
    // No paint runs between the change and the next block.
    FeedAndCompare(80, [&](int n) {
        switch (n) {
        case 10: spectrum.SetColors(scBar2, QColor(10, 200, 30)); break;
        case 20: spectrum.SetColors(scInactive1, QColor(90, 0, 90)); break;
        case 30: spectrum.SetColor(QColor(0, 0, 70)); break;
        case 40: spectrum.SetDrawGrid(true); break;
        case 50: spectrum.SetActiveDoted(true); break;
        case 60: spectrum.SetLogAmp(true); break;
        case 70: spectrum.SetDrawInactive(false); break;
        default: break;
        }
    });
}

TEST_F(SpectrumIncremental, ChangedAreaCoversOnlyTheColumnsThatChanged)
{
    std::vector<int16_t> tone(512);
    for (int i = 0; i < 512; ++i)
        tone[i] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * kPi * 64 * i / 512)));
    spectrum.SetNumPeaks(0);
    spectrum.ProcessBlock(tone.data());
    EXPECT_EQ(spectrum.ChangedArea(), QRect(0, 0, spectrum.DrawingArea().width(), spectrum.DrawingArea().height()))
        << "the first frame is drawn whole";
    spectrum.ProcessBlock(tone.data());
    EXPECT_TRUE(spectrum.ChangedArea().isEmpty()) << "the same block changes nothing";
    const std::vector<int16_t> silence(512, 0);
    spectrum.ProcessBlock(silence.data());
    const QRect dark = spectrum.ChangedArea();
    ASSERT_FALSE(dark.isEmpty());
    EXPECT_LT(dark.width(), spectrum.DrawingArea().width() / 4) << "only the columns around the tone";
    int x = 0;
    while (spectrum.ColumnFirstBin()[x + 1] <= 64)
        ++x;
    EXPECT_TRUE(dark.contains(x, dark.center().y())) << "the tone's column went dark";
}

namespace {

// Records the region of every paint the spectrum receives.
class PaintRecorder : public QObject {
public:
    bool eventFilter(QObject*, QEvent* Event) override
    {
        if (Event->type() == QEvent::Paint) {
            const QRegion& r = static_cast<QPaintEvent*>(Event)->region();
            ++paints;
            for (const QRect& rect : r)
                area += static_cast<long>(rect.width()) * rect.height();
            bounding += static_cast<long>(r.boundingRect().width()) * r.boundingRect().height();
        }
        return false;
    }
    int paints = 0;
    long area = 0, bounding = 0;
};

} // namespace

// The paced screen copy asks only for the rows of the bars that moved; the screen then shows
// exactly what a whole repaint shows.
TEST_F(SpectrumIncremental, ScreenCopiesOnlyTheMovedBarsAndShowsTheFullPicture)
{
    spectrum.SetNumPeaks(1);
    spectrum.SetPeakDelay(2);
    spectrum.show();
    PaintRecorder recorder;
    auto pumpUntilPainted = [&](int before) {
        const QDeadlineTimer deadline(10000);
        while (recorder.paints == before && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return recorder.paints > before;
    };
    spectrum.ProcessPCMBlock(RandomBlock().data());
    spectrum.installEventFilter(&recorder);
    ASSERT_TRUE(pumpUntilPainted(0)) << "the first frame is copied";
    recorder.area = recorder.bounding = 0;
    for (int n = 0; n < 20; ++n) {
        for (int t = std::uniform_int_distribution<int>(0, 30)(rng); t > 0; --t)
            PeakTimerService::Tick();
        const int before = recorder.paints;
        spectrum.ProcessPCMBlock(RandomBlock().data());
        if (!spectrum.ChangedArea().isEmpty()) {
            ASSERT_TRUE(pumpUntilPainted(before)) << "block " << n;
        }
    }
    EXPECT_LT(recorder.area * 2, recorder.bounding) << "thin spans, not their bounding rectangles";

    const QRect area = spectrum.DrawingArea();
    const QImage screen = spectrum.screen()->grabWindow(spectrum.winId()).toImage().convertToFormat(QImage::Format_RGB32).copy(area);
    spectrum.removeEventFilter(&recorder);
    const QImage full = spectrum.RenderControl().copy(area);
    const std::string diff = FirstDifference(screen, full);
    EXPECT_TRUE(diff.empty()) << diff;
}

// The band modes set the label's frequency themselves; a new text of the same length at the same
// place must reach the screen too.
TEST_F(SpectrumIncremental, ALabelChangedInPlaceReachesTheScreen)
{
    spectrum.SetKind(skBars); // drawn incrementally: only what changed is copied
    spectrum.SetDisplayPeak(true);
    spectrum.show();
    const QRect area = spectrum.DrawingArea();
    auto screen = [&] {
        return spectrum.screen()->grabWindow(spectrum.winId()).toImage().convertToFormat(QImage::Format_RGB32).copy(area);
    };
    auto pumpUntil = [](const std::function<bool()>& done) {
        const QDeadlineTimer deadline(10000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    };
    std::fill(spectrum.Values(), spectrum.Values() + 256, 0);
    spectrum.Values()[40] = 400000; // about two thirds of the height
    spectrum.UsePeakFreq = true;
    QImage before = screen();
    // The bar stays; from the second frame on only the label's text changes, at the same place.
    for (const float hz : {1000.0f, 2000.0f, 3000.0f}) {
        spectrum.PeakFreq = hz;
        spectrum.DrawValues();
        ASSERT_EQ(spectrum.PeakText, QString::asprintf("%.1f Hz", hz).toStdString());
        ASSERT_TRUE(pumpUntil([&] { return screen() != before; })) << hz << " Hz never reached the screen";
        before = screen();
    }
    // A whole repaint places the label anew from PeakFreq, which the last frame handed over.
    spectrum.PeakFreq = 3000.0f;
    EXPECT_EQ(before, spectrum.RenderControl().copy(area));
}
