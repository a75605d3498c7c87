/*
 * Tests TFaderSlider by drawing it off screen and reading the pixels. The fixture sets the range
 * to -12..12 with a page step of 3, and a black background so that the bright cap is the only wide
 * light shape. FindCap finds the rows the cap covers. The tests then check where the cap stands,
 * how clicks step the value, and that an end piece with a scale takes no input.
 */
#include "bandfit/TFaderSlider.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The fader cap is the only wide bright thing on a fader; find the rows it covers by their pixels.
struct TCapRows
{
    int top = -1;
    int bottom = -1;
    int Centre() const { return (top + bottom) / 2; }
};

// A row counts as cap when at least half of its pixels have a gray value above 150. At width 27
// that means 13 or more pixels (27 / 2). If no row qualifies, top stays -1.
TCapRows FindCap(const QImage& image)
{
    TCapRows rows;
    for (int y = 0; y < image.height(); ++y) {
        int bright = 0;
        for (int x = 0; x < image.width(); ++x)
            bright += qGray(image.pixel(x, y)) > 150 ? 1 : 0;
        if (bright >= image.width() / 2) {
            if (rows.top < 0)
                rows.top = y;
            rows.bottom = y;
        }
    }
    return rows;
}

class TFaderSliderTest : public ::testing::Test
{
protected:
    // Without the autofilled black Window colour, a bright style background could make every row
    // count as cap.
    TFaderSliderTest()
    {
        FSlider.setRange(-12, 12);
        FSlider.setPageStep(3);
        FSlider.resize(27, 270);
        FSlider.setAutoFillBackground(true);
        QPalette palette = FSlider.palette();
        palette.setColor(QPalette::Window, Qt::black);
        FSlider.setPalette(palette);
    }

    TCapRows CapAt(int value)
    {
        FSlider.setValue(value);
        return FindCap(FSlider.grab().toImage());
    }

    TFaderSlider FSlider;
};

TEST_F(TFaderSliderTest, CapStandsAtTopForMaximumAndAtBottomForMinimum)
{
    const TCapRows top = CapAt(12);
    const TCapRows middle = CapAt(0);
    const TCapRows bottom = CapAt(-12);
    ASSERT_GE(top.top, 0);
    ASSERT_GE(middle.top, 0);
    ASSERT_GE(bottom.top, 0);
    EXPECT_LT(top.Centre(), 20);
    // Value 0 lies halfway through -12..12, so the cap should be centred near row 135 of the
    // 270-row slider.
    EXPECT_NEAR(middle.Centre(), 135, 3);
    EXPECT_GT(bottom.Centre(), 250);
    // Each step moves the cap by the same amount, so equal steps read as equal distances.
    const TCapRows half = CapAt(6);
    // From 12 to 6 and from 6 to 0 are both 6 steps, so the two distances may differ by at most
    // one pixel of rounding.
    EXPECT_NEAR(top.Centre() - half.Centre(), half.Centre() - middle.Centre(), 1);
    EXPECT_GE(top.bottom - top.top, 6) << "a cap, not a hairline";
}

TEST_F(TFaderSliderTest, ClickBesideTheCapStepsTowardTheClick)
{
    FSlider.setValue(0);
    // A click above the cap moves the value by the page step of 3, from 0 to 3. The two clicks
    // near the bottom then go 3 to 0 to -3.
    QTest::mouseClick(&FSlider, Qt::LeftButton, {}, QPoint(13, 10));
    EXPECT_EQ(FSlider.value(), 3);
    QTest::mouseClick(&FSlider, Qt::LeftButton, {}, QPoint(13, 265));
    QTest::mouseClick(&FSlider, Qt::LeftButton, {}, QPoint(13, 265));
    EXPECT_EQ(FSlider.value(), -3);
}

TEST_F(TFaderSliderTest, EndPieceTakesNoInputAndDrawsItsScale)
{
    FSlider.SetScale(TFaderSlider::TScale::Left);
    FSlider.resize(34, 270);
    FSlider.setValue(0);
    QTest::mouseClick(&FSlider, Qt::LeftButton, {}, QPoint(17, 10));
    EXPECT_EQ(FSlider.value(), 0);
    EXPECT_EQ(FSlider.focusPolicy(), Qt::NoFocus);
    const QImage image = FSlider.grab().toImage();
    EXPECT_EQ(FindCap(image).top, -1) << "no cap on an end piece";
    // Only x below width - 10 is counted (24 of 34 columns), leaving out the tick strip, so the
    // lit pixels must come from the numbers.
    int lit = 0; // in the strip left of the ticks, where the numbers stand
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width() - 10; ++x)
            lit += qGray(image.pixel(x, y)) > 100 ? 1 : 0;
    EXPECT_GT(lit, 40) << "scale numbers are drawn";
}

} // namespace
