/*
 * Checks that the bars of a tone sit where the frequency scale names that tone, and that the
 * scale's ticks and labels are placed and drawn sensibly. Each test calls Configure for every
 * setup it checks, which builds a fresh widget for a stereo 16-bit stream with a Welch window,
 * bars, log amplitude, both scales and the grid, and shows it. StrongestRecord then feeds one sine
 * block of exactly one transform length and picks the strongest column record. The tests compare
 * those records, FrequencyScaleTicks and the rendered image. Peak timers run on manual ticks for
 * the whole suite, so nothing moves between a block and its check.
 */
#include "analysis/MMSpectrum.h"
#include "framework/MMPCMSupport.h"
#include "framework/PeakTimerService.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Users read frequencies off the scale: a tone must be drawn where the scale names its frequency.

namespace {

constexpr double kPi = 3.14159265358979323846;

// Configure copies this table into ScaleLabels. With labels on the linear axis, the k-th tick is
// expected to carry entry k. On the log axis, entries outside the frequency range are expected to
// be left out.
const int32_t kStandardLabels[33] = {20,   25,   31,   40,   50,   63,   80,    100,   125,   160,   200,
                                     250,  315,  400,  500,  630,  800,  1000,  1250,  1600,  2000,  2500,
                                     3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000, 22050, 24000};

// One block of a stereo 16-bit sine at half full scale.
std::vector<int16_t> StereoSine(int Frames, double Freq, int Rate)
{
    // Two samples per frame, left then right, with the same value, so both channels carry the same
    // tone.
    std::vector<int16_t> b(2 * static_cast<size_t>(Frames));
    for (int i = 0; i < Frames; ++i) {
        // 0.5 × 32767 gives a peak of about 16384, half of full scale, so the bars stay well below
        // clipping.
        const auto v = static_cast<int16_t>(std::lround(0.5 * 32767 * std::sin(2 * kPi * Freq * i / Rate)));
        b[2 * i] = v;
        b[2 * i + 1] = v;
    }
    return b;
}

// One display setup. zoom goes to SetFrequencyScale, and useLabels selects ScaleLabels over
// computed tick text.
struct Axis {
    bool logFreq;
    bool useLabels;
    int fftLength;
    int rate;
    int zoom;
};

// Gives the SCOPED_TRACE text, for example "log labels N=2048 44100 Hz zoom 1".
std::string Name(const Axis& s)
{
    return std::string(s.logFreq ? "log" : "linear") + (s.useLabels ? " labels" : " computed") + " N=" +
           std::to_string(s.fftLength) + " " + std::to_string(s.rate) + " Hz zoom " + std::to_string(s.zoom);
}

// The display as the analyzer's main window sets it up.
class SpectrumScale : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PeakTimerService::UseManualTicks(true); }
    static void TearDownTestSuite() { PeakTimerService::UseManualTicks(false); }

    // Replaces the widget on each call so no state from a previous setup carries over. It keeps
    // rate and fftLength for StrongestRecord.
    void Configure(const Axis& s, int Width = 1024, int Height = 400)
    {
        spectrum = std::make_unique<TMMSpectrum>();
        TWaveFormatEx f;
        BuildPCMFormat(f, 16, 2, s.rate);
        spectrum->AssignPCMFormat(&f);
        spectrum->Bevel().SetBevelOuterWidth(1);
        spectrum->resize(Width, Height);
        spectrum->SetFFTLength(s.fftLength);
        spectrum->SetWindow(fwWelch);
        spectrum->SetKind(skBars);
        spectrum->SetLogFreq(s.logFreq);
        spectrum->SetLogAmp(true);
        spectrum->SetFrequencyScale(s.zoom);
        spectrum->SetDrawAmpScale(true);
        spectrum->SetDrawFreqScale(true);
        spectrum->SetDrawGrid(true);
        spectrum->UseScaleLabels = s.useLabels;
        // ScaleLabels must have room for all 33 entries.
        std::copy(std::begin(kStandardLabels), std::end(kStandardLabels), spectrum->ScaleLabels);
        spectrum->show();
        rate = s.rate;
        fftLength = s.fftLength;
    }

    // The column record holding the strongest column after one block of a sine at Freq.
    const TMMSpectrum::TColumnRecord& StrongestRecord(double Freq)
    {
        // One block of exactly fftLength frames, so one ProcessPCMBlock call fills one transform.
        const std::vector<int16_t> block = StereoSine(fftLength, Freq, rate);
        spectrum->ProcessPCMBlock(block.data());
        const TMMSpectrum::TColumnRecord* best = spectrum->ColumnRecords();
        // The record list ends at the record whose X1 is -1. The strict comparison keeps the first
        // of equally strong columns.
        for (const auto* r = spectrum->ColumnRecords(); r->X1 != -1; ++r)
            if (r->Value > best->Value)
                best = r;
        return *best;
    }

    std::unique_ptr<TMMSpectrum> spectrum;
    int rate = 44100;
    int fftLength = 2048;
};

// Sixteen setups at zoom 1 cover every mix of axis, labels, length and rate. Four more zoomed
// setups use computed labels with N = 4096 at 44100 Hz, making twenty in all.
std::vector<Axis> AllAxes()
{
    std::vector<Axis> v;
    for (bool logFreq : {true, false})
        for (bool labels : {true, false})
            for (int n : {2048, 4096})
                for (int rate : {44100, 48000})
                    v.push_back({logFreq, labels, n, rate, 1});
    for (bool logFreq : {true, false})
        for (int zoom : {2, 8})
            v.push_back({logFreq, false, 4096, 44100, zoom});
    return v;
}

} // namespace

TEST_F(SpectrumScale, SineLandsUnderTheLabelOfItsFrequency)
{
    for (const Axis& s : AllAxes()) {
        SCOPED_TRACE(Name(s));
        Configure(s);
        // Example: at 44100 Hz with N = 2048 a bin is about 21.53 Hz wide and Nyquist is 22050 Hz.
        const double nyquist = s.rate / 2.0, binWidth = static_cast<double>(s.rate) / s.fftLength;
        int checked = 0;
        for (const auto& tick : spectrum->FrequencyScaleTicks()) {
            if (tick.Text.isEmpty())
                continue;
            // On the linear axis the labels name the owner's band slots, not frequencies; the
            // slots sit where the computed scale puts its ticks, which the other setups check.
            if (s.useLabels && !s.logFreq)
                continue;
            const double f = tick.Text.toDouble();
            if (f < binWidth || f > 0.9 * nyquist)
                continue; // DC and tones near Nyquist cannot be told from their neighbours
            // Example: 1000 Hz / 21.53 ≈ 46.44 bins. The fraction 0.44 is within 0.1 of 0.5, so
            // that label is skipped at this rate and length.
            const double fraction = f / binWidth - std::floor(f / binWidth);
            if (std::abs(fraction - 0.5) < 0.1)
                continue; // halfway between two bins either may be the stronger
            const auto& r = StrongestRecord(f);
            // X2 is one past the last column, so the check allows one column of slack to the left
            // of the bar and one to the right.
            EXPECT_TRUE(r.X1 - 1 <= tick.X && tick.X <= r.X2)
                << f << " Hz is labelled at column " << tick.X << " but drawn at " << r.X1 << ".." << r.X2 - 1;
            ++checked;
        }
        // Every setup except linear-with-labels must have checked at least six labels; that one
        // skips all of them above.
        EXPECT_GE(checked, s.useLabels && !s.logFreq ? 0 : 6);
    }
}

TEST_F(SpectrumScale, LinearLabelsKeepTheComputedTicks)
{
    for (int rate : {44100, 48000}) {
        // A 64-point transform gives few bins, so every tick position can be compared one by one
        // after switching to labels.
        Configure({false, false, 64, rate, 1});
        std::vector<int> computed;
        for (const auto& t : spectrum->FrequencyScaleTicks())
            computed.push_back(t.X);
        // FrequencyScaleTicks is read again after the switch and must report the same positions,
        // now with the table's text.
        spectrum->UseScaleLabels = true;
        const auto& labelled = spectrum->FrequencyScaleTicks();
        ASSERT_EQ(labelled.size(), computed.size());
        for (size_t k = 0; k < labelled.size(); ++k) {
            EXPECT_EQ(labelled[k].X, computed[k]) << k;
            if (!labelled[k].Text.isEmpty()) {
                EXPECT_EQ(labelled[k].Text.toInt(), kStandardLabels[k]) << k;
            }
        }
    }
}

TEST_F(SpectrumScale, LogLabelsOutsideTheAxisAreLeftOutAndTheTopOneEndsIt)
{
    struct Case {
        int rate;
        int top;
        std::vector<int> absent;
    };
    // 20 Hz lies below the first bin (about 21.5 Hz at 44100 Hz and 23.4 Hz at 48000 Hz with N =
    // 2048). 24000 Hz lies above the 22050 Hz Nyquist of 44100 Hz.
    for (const Case& c : {Case{44100, 22050, {20, 24000}}, Case{48000, 24000, {20}}}) {
        Configure({true, true, 2048, c.rate, 1});
        const int w = spectrum->DrawingArea().width();
        bool sawTop = false;
        for (const auto& t : spectrum->FrequencyScaleTicks()) {
            for (int a : c.absent)
                EXPECT_NE(t.Text.toInt(), a) << c.rate;
            if (t.Text.toInt() == c.top) {
                // The top label must fall on the last column of the drawing area.
                EXPECT_EQ(t.X, w - 1) << c.rate;
                sawTop = true;
            }
        }
        EXPECT_TRUE(sawTop) << c.rate;
    }
}

TEST_F(SpectrumScale, LabelsStayWholeAndApartAndTicksAreDrawnWhereListed)
{
    struct Case {
        Axis setup;
        int width;
    };
    const Case cases[] = {
        {{true, true, 2048, 44100, 1}, 1024},  {{true, true, 2048, 48000, 1}, 1024},
        {{true, false, 4096, 44100, 1}, 1024}, {{false, false, 2048, 44100, 1}, 1024},
        {{true, true, 2048, 44100, 1}, 360},   {{true, false, 2048, 44100, 1}, 400},
        {{false, true, 64, 44100, 1}, 1922},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Name(c.setup) + " width " + std::to_string(c.width));
        Configure(c.setup, c.width);
        const QRect area = spectrum->DrawingArea();
        // Labels must fit in a strip 40 pixels high, spanning the area's width plus b on each
        // side. Tick marks are read b + 3 pixels below the area's bottom edge.
        const int b = area.left() - 32;
        const QRect bitmap(0, 0, area.width() + 2 * b, 40);
        const QImage img = spectrum->RenderControl();
        const int scaleTop = area.bottom() + 1 + b + 3;
        const QRect* previous = nullptr;
        int labels = 0;
        for (const auto& t : spectrum->FrequencyScaleTicks()) {
            // Each listed tick must be drawn black there; the mask drops the alpha byte.
            EXPECT_EQ(img.pixel(area.left() + t.X, scaleTop + 2) & 0xffffff, 0u) << "tick at " << t.X;
            if (t.Text.isEmpty())
                continue;
            ++labels;
            EXPECT_TRUE(bitmap.contains(t.TextRect)) << t.Text.toStdString() << " is clipped";
            if (previous) {
                // Neighbouring labels need at least two free pixels between them: the left edge
                // minus the previous right edge, minus one.
                EXPECT_GE(t.TextRect.left() - previous->right() - 1, 2) << t.Text.toStdString() << " touches its neighbour";
            }
            previous = &t.TextRect;
        }
        EXPECT_GE(labels, 8);
    }
}

// The analyzer's display at 1024 × 400 with a 1 kHz sine, for a person to look at.
TEST_F(SpectrumScale, PictureOfAOneKilohertzSine)
{
    // Creates the output folder if it does not exist, then saves one picture with labels and one
    // without.
    const QString dir = QStringLiteral(SONALYX_PICTURE_DIR);
    QDir().mkpath(dir);
    for (bool labels : {true, false}) {
        Configure({true, labels, 2048, 44100, 1});
        spectrum->SetDisplayPeak(true);
        const auto& r = StrongestRecord(1000);
        // The check that the tone showed up runs before the picture is saved.
        EXPECT_GT(r.Value, 0);
        EXPECT_TRUE(spectrum->RenderControl().save(dir + (labels ? "/spectrum_1k_labels.png" : "/spectrum_1k.png")));
    }
}
