// A level change redraws only the spots that changed; the canvas must stay exactly what a full
// redraw of the same state paints.
#include "CanvasCompare.h"
#include "analysis/MMLevel.h"
#include "framework/PeakTimerService.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace {


class LevelIncremental : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PeakTimerService::UseManualTicks(true); }
    static void TearDownTestSuite() { PeakTimerService::UseManualTicks(false); }
    void SetUp() override { level.show(); }

    // Random levels (silence among them) with peak-timer passes between, every few levels
    // compared with a full redraw.
    void FeedAndCompare(int Levels)
    {
        for (int n = 0; n < Levels; ++n) {
            const int ticks = std::uniform_int_distribution<int>(0, 12)(rng);
            for (int t = 0; t < ticks; ++t)
                level.PeakTimerTick();
            const bool silent = std::uniform_int_distribution<int>(0, 9)(rng) == 0;
            level.SetLevel(silent ? 0 : std::uniform_int_distribution<int>(0, 32767)(rng));
            if (n % 5 == 2 || n % 13 == 12 || n == Levels - 1) {
                const std::string diff = DifferenceFromFullRedraw(level.DIBCanvas().Image(), [&] { level.DrawBar(); });
                ASSERT_TRUE(diff.empty()) << "after level " << n << ": " << diff;
            }
        }
    }

    std::mt19937 rng{11};
    TMMLevel level;
};

struct LevelCase {
    const char* Name;
    TMMLevelKind Kind;
    TMMLevelDirection Direction;
    bool ActiveDotted, InactiveDotted;
    int SpotWidth, SpotSpace, Peaks, PeakSpeed;
    int Point1 = 50, Point2 = 85;
};

const LevelCase kCases[] = {
    {"horizontal", lkHorizontal, dirNormal, false, false, 1, 1, 1, 0},
    {"horizontal, falling peaks", lkHorizontal, dirNormal, false, false, 2, 1, 3, 1},
    {"reversed, dotted", lkHorizontal, dirReversed, true, true, 3, 0, 2, 2},
    // The five lit spots of a symmetric meter take the colour of the middle one's zone.
    {"symmetric", lkHorizontal, dirSymetric, false, false, 1, 1, 2, 1, 20, 40},
    {"symmetric, dotted", lkHorizontal, dirSymetric, true, false, 2, 2, 5, 0, 30, 45},
    {"vertical", lkVertical, dirNormal, false, false, 1, 1, 1, 0},
    {"vertical, no peaks", lkVertical, dirReversed, false, true, 2, 0, 0, 0},
};

} // namespace

TEST_F(LevelIncremental, LevelsMatchAFullRedrawBitForBit)
{
    for (const LevelCase& c : kCases) {
        SCOPED_TRACE(c.Name);
        level.SetKind(c.Kind);
        level.SetDirection(c.Direction);
        level.SetActiveDoted(c.ActiveDotted);
        level.SetInactiveDoted(c.InactiveDotted);
        level.SetSpotWidth(c.SpotWidth);
        level.SetSpotSpace(c.SpotSpace);
        level.SetNumPeaks(c.Peaks);
        level.SetPeakSpeed(c.PeakSpeed);
        level.SetPeakDelay(1);
        level.SetPoint1(c.Point1);
        level.SetPoint2(c.Point2);
        FeedAndCompare(120);
    }
}

TEST_F(LevelIncremental, ChangedAreaCoversTheSpotsBetweenTheCounts)
{
    level.SetNumPeaks(0);
    level.SetLevel(3000);
    const int from = level.CurrentSpots();
    level.SetLevel(20000);
    const int to = level.CurrentSpots();
    ASSERT_GT(to, from + 2);
    // Spot i of the default meter is the pixel column 2 (i - 1) from the left.
    const QRect changed = level.ChangedArea();
    EXPECT_EQ(changed.left(), level.SpotOffset() + 2 * from);
    EXPECT_EQ(changed.right(), level.SpotOffset() + 2 * (to - 1));
    EXPECT_EQ(changed.height(), level.DrawingArea().height());
    level.SetLevel(3000);
    EXPECT_EQ(level.ChangedArea(), changed) << "falling back darkens the same spots";
}

// A steady signal under a falling peak: only the peak's spots change, step by step, and each step
// must leave exactly what a full redraw paints (random levels would hide a spot left behind).
TEST_F(LevelIncremental, APeakFallingOverASteadyLevelMatchesAFullRedraw)
{
    for (int peaks : {1, 3}) {
        SCOPED_TRACE(peaks);
        level.SetNumPeaks(peaks);
        level.SetPeakSpeed(1);
        level.SetPeakDelay(1);
        level.SetLevel(30000);
        level.SetLevel(3000);
        for (int step = 0; step < 60 && level.PeakSpots() > level.CurrentSpots(); ++step) {
            level.PeakTimerTick();
            level.SetLevel(3000);
            const std::string diff = DifferenceFromFullRedraw(level.DIBCanvas().Image(), [&] { level.DrawBar(); });
            ASSERT_TRUE(diff.empty()) << "step " << step << ": " << diff;
        }
    }
}
