// The arithmetic of the level column, the correlation meter and the note display, without widgets.
#include "analyzer/panels/LevelMath.h"
#include "analyzer/panels/TCorrelationState.h"
#include "analyzer/panels/TNoteDisplay.h"
#include "analysis/MMLevel.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <random>

// The history array holds TMMLevel::HistoryLength peaks, but the RMS is taken over only the newest
// RmsHistoryLength of them; the value planted at index 72 shows that later entries are left out.
TEST(RmsBars, RmsOfThePeakHistoryMatchesTheComputedRms)
{
    // The 72 newest peaks of a slowly swept sine envelope: the RMS bar shows their root mean square.
    int32_t history[TMMLevel::HistoryLength] = {};
    double sum = 0;
    for (int i = 0; i < RmsHistoryLength; ++i) {
        // The envelope repeats every 24 entries, so the 72 averaged entries are three whole
        // periods and their RMS is close to 20000 / √2 ≈ 14142. The tolerance of 150 covers the
        // truncation to int32_t and the abs().
        history[i] = static_cast<int32_t>(std::abs(20000 * std::sin(0.1 + i * 2 * M_PI / 24)));
        sum += double(history[i]) * history[i];
    }
    history[72] = 32768; // beyond the averaged entries
    // The result must equal the truncated square root of the mean square, not a rounded one.
    EXPECT_EQ(RmsOfPeakHistory(history), static_cast<int>(std::sqrt(sum / 72)));
    EXPECT_NEAR(RmsOfPeakHistory(history), 20000 / std::sqrt(2.0), 150);

    struct Case {
        int32_t value;
        int rms;
    } cases[] = {{0, 1}, {1000, 1000}, {32768, 32768}, {-5, 5}, {INT32_MIN, 32768}};
    for (const Case& c : cases) {
        std::fill(std::begin(history), std::end(history), c.value);
        EXPECT_EQ(RmsOfPeakHistory(history), c.rms) << c.value;
    }
}

// Each case gives a raw peak, a meter standard, the reference flag and the expected text. 16384 is
// half of 32768, so dBFS reads 20·log10(0.5) = −6.02. Level 0 reads as if it were 1, giving
// −90.31. A negative level reads like its magnitude. Level 1000 is −30.31 dBFS, so the EBU case
// expects a 12 dB shift.
TEST(PeakReadouts, FormatFollowsTheMeterStandardAndReference)
{
    struct Case {
        int level, standard;
        bool ref18;
        const char* text;
    } cases[] = {
        {16384, msDBFullScale, false, "-6.02"}, {32767, msK20, false, "-0.00"}, {0, msDBFullScale, false, "-90.31"},
        {-16384, msK12, false, "-6.02"},        {0, msNordicN9, false, "-78.27"}, {0, msNordicN9, true, "-78.50"},
        {32767, msDIN45406, false, "  4.97"},   {32767, msBBC, true, "  6.99"},  {1000, msEBU, false, "-18.31"},
    };
    for (const Case& c : cases) {
        const QString text = FormatMeterLevel(c.level, c.standard, c.ref18);
        // The text is compared after trimming, so leading padding such as "  4.97" does not matter
        // here; the width is checked separately below.
        EXPECT_EQ(text.trimmed(), QString(c.text).trimmed()) << c.level << " std " << c.standard;
        if (c.standard <= msEBU) {
            EXPECT_GE(text.size(), 7) << "padded to seven places";
        }
    }
}

// The loop walks the standards from msNordicN9 to msK12 as consecutive values. Each is drawn at
// two heights to check that the ticks stretch with the column.
TEST(LevelScalePicture, EveryStandardDrawsTicksInTheLineColourAndStretches)
{
    for (int standard = msNordicN9; standard <= msK12; ++standard) {
        for (int height : {300, 700}) {
            QImage img(38, height, QImage::Format_RGB32);
            DrawLevelScalePicture(img, standard, Qt::white);
            int lineRows = 0, lowest = 0;
            bool red = false;
            for (int y = 0; y < img.height(); ++y) {
                int white = 0;
                for (int x = 0; x < img.width(); ++x) {
                    white += img.pixel(x, y) == qRgb(255, 255, 255);
                    red = red || img.pixel(x, y) == qRgb(255, 0, 0);
                }
                // A row with at least 10 pixels in the line colour counts as a tick line. Its y is
                // kept, so lowest ends as the last such row.
                if (white >= 10) {
                    ++lineRows;
                    lowest = y;
                }
            }
            if (standard == msDBFullScale) {
                EXPECT_EQ(lineRows, 0) << "the numeric scale stands in for it";
                continue;
            }
            EXPECT_GE(lineRows, 9) << "standard " << standard << " height " << height;
            EXPECT_GT(lowest, height / 2) << "the ticks run down the column, standard " << standard;
            // Pure red pixels may appear only for msNordicN9 and msDIN45406, and must appear for
            // both.
            EXPECT_EQ(red, standard == msNordicN9 || standard == msDIN45406) << "overload band, standard " << standard;
        }
    }
}

namespace {

// Fills the first 200 entries only; the rest of the caller's array keeps its values. A nonzero
// seed gives standard normal noise and ignores gain and phase. Seed 0 gives a sine of the given
// gain and phase.
void Wave(double* out, double gain, double phase, uint32_t noiseSeed = 0)
{
    std::mt19937 rng(noiseSeed);
    std::normal_distribution<double> noise(0, 1);
    for (int i = 0; i < 200; ++i)
        out[i] = noiseSeed ? noise(rng) : gain * std::sin(i * 0.13 + phase);
}

} // namespace

// The coefficient does not depend on gain: a −0.3 copy of a 0.8 sine gives exactly −1. A silent
// channel, a constant channel and a channel holding a NaN must all give 0, not an undefined value.
TEST(Correlation, CoefficientOfIdenticalInvertedSilentAndIndependentChannels)
{
    double l[601] = {}, r[601] = {};
    Wave(l, 0.8, 0);
    Wave(r, 0.8, 0);
    EXPECT_NEAR(double(TCorrelationState::Coefficient(l, r)), 1.0, 1e-12);
    Wave(r, -0.3, 0);
    EXPECT_NEAR(double(TCorrelationState::Coefficient(l, r)), -1.0, 1e-12);
    Wave(r, 0, 0); // silent
    EXPECT_EQ(TCorrelationState::Coefficient(l, r), 0);
    // This fills all 601 entries of r, including those that Wave never writes.
    std::fill(std::begin(r), std::end(r), 0.5); // DC
    EXPECT_EQ(TCorrelationState::Coefficient(l, r), 0);
    Wave(l, 0, 0, 7);
    Wave(r, 0, 0, 8);
    EXPECT_LT(std::abs(double(TCorrelationState::Coefficient(l, r))), 0.2) << "independent noise";
    r[5] = std::nan("");
    EXPECT_EQ(TCorrelationState::Coefficient(l, r), 0) << "a broken sample draws nothing undefined";
}

// CoefficientOfChanged keeps a coefficient between calls. After a change at FirstPoint, LastPoint
// or inside the range, it must equal a full recomputation exactly. A change at l[0] or at
// LastPoint + 1 must leave the kept value untouched, so l[0] lies before FirstPoint.
TEST(Correlation, TheKeptCoefficientFollowsAChangeOfAnyComparedPoint)
{
    double l[601] = {}, r[601] = {};
    Wave(l, 0.8, 0);
    Wave(r, 0.5, 0.3);
    TCorrelationState state;
    EXPECT_EQ(state.CoefficientOfChanged(l, r), TCorrelationState::Coefficient(l, r));
    struct Change {
        double* wave;
        int point;
    } changes[] = {{l, TCorrelationState::FirstPoint}, {r, TCorrelationState::LastPoint}, {r, 100}, {l, 50}};
    for (const Change& c : changes) {
        c.wave[c.point] += 0.25;
        EXPECT_EQ(state.CoefficientOfChanged(l, r), TCorrelationState::Coefficient(l, r)) << "point " << c.point;
    }
    const long double kept = state.CoefficientOfChanged(l, r);
    l[0] = r[TCorrelationState::LastPoint + 1] = 0.9; // outside the compared points
    EXPECT_EQ(state.CoefficientOfChanged(l, r), kept);
}

// With speed item 0 the averaging length is 10. Frames 9 and 10 each draw two values; every other
// frame draws one.
TEST(Correlation, FastAveragingFillsTenFramesThenShowsTheNewestEleven)
{
    TCorrelationState s;
    s.SelectSpeed(0);
    ASSERT_EQ(s.CorrLength, 10);
    // Frames k = 1, 2, ... carry the coefficient k / 100.
    for (int k = 1; k <= 30; ++k) {
        const long double c = k / 100.0L;
        const TCorrelationState::TFrame f = s.Frame(c);
        const int expectedDraws = (k == 9 || k == 10) ? 2 : 1;
        EXPECT_EQ(f.Draws, expectedDraws) << "frame " << k;
        if (k <= 8) {
            // Fill step: the mean of the frames so far.
            EXPECT_NEAR(f.Values[0], (k + 1) / 2.0 / 100 * 1000, 1) << "frame " << k;
        }
        // From frame 19 on, the newest drawn value is the mean of frames k − 10 … k. For k = 19
        // the mean of 9 … 19 is 14, giving 0.14 · 1000 = 140.
        if (k >= 19) {
            long double mean = 0;
            for (int j = k - 10; j <= k; ++j)
                mean += j / 100.0L;
            mean /= 11;
            EXPECT_NEAR(f.Values[f.Draws - 1], double(mean * 1000), 1) << "frame " << k;
        }
    }
    EXPECT_EQ(s.CorrFill, 11);
    EXPECT_GT(s.CorrMax, 0);
    EXPECT_EQ(s.CorrMin, 0) << "only averages below zero lower the minimum";
}

// Tick gives the percentage of averages at or above zero. Twenty frames at −0.5 give 0. Twenty
// more at +0.5 bring it to half, 50. Right after ResetStatistics it reads 100 and the minimum is
// back at 0.
TEST(Correlation, PercentagesCountNonNegativeAveragesAndReset)
{
    TCorrelationState s;
    s.SelectSpeed(0);
    for (int k = 0; k < 20; ++k)
        s.Frame(-0.5L);
    EXPECT_EQ(s.Tick(), 0);
    EXPECT_EQ(s.CorrMin, -0.5L);
    for (int k = 0; k < 20; ++k)
        s.Frame(0.5L);
    EXPECT_EQ(s.Tick(), 50);
    s.ResetStatistics();
    EXPECT_EQ(s.CorrMin, 0);
    EXPECT_EQ(s.Tick(), 100);
    // A speed item that does not exist leaves the averaging length as it was.
    s.SelectSpeed(7); // no such item
    EXPECT_EQ(s.CorrLength, 10);
}

// Frequencies from 439 to 441 Hz name A4, while 442 Hz names nothing. Frequencies below the lowest
// note (30, 0, −5) and above the highest (7904) give an empty name.
TEST(NoteDisplay, NamesTheNoteWithinOneHertz)
{
    struct Case {
        int f;
        const char* name;
    } cases[] = {{441, "A4"}, {440, "A4"}, {439, "A4"}, {442, ""},   {33, "C#1"}, {31, "C1"},  {32, "C1"},
                 {30, ""},    {0, ""},     {7901, "B8"}, {7903, "B8"}, {7904, ""}, {261, "C4"}, {-5, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(TNoteDisplay::NoteName(c.f), QString(c.name)) << c.f << " Hz";
}
