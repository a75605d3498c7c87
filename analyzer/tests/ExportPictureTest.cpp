// The comparison picture that the JPEG exports write: its scale labels are readable on their
// margin and none is cut at the edge of its strip.
#include "analyzer/scan/TSlotRecord.h"
#include "analyzer/scan/TSpectrumRenderer.h"
#include "analysis/MMSpectrum.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <vector>

namespace {

// Rows of the left scale strip (x 0 .. 26, above the frequency scale) that hold text: runs of
// rows with a pixel far from the margin colour, one run per label.
std::vector<std::pair<int, int>> LabelRuns(const QImage& Picture, int StripHeight, QRgb Margin)
{
    std::vector<std::pair<int, int>> runs;
    bool inside = false;
    for (int y = 0; y < StripHeight; ++y) {
        bool ink = false;
        for (int x = 0; x < 27 && !ink; ++x)
            ink = std::abs(qGray(Picture.pixel(x, y)) - qGray(Margin)) > 60;
        if (ink && !inside)
            runs.push_back({y, y});
        if (ink)
            runs.back().second = y;
        inside = ink;
    }
    return runs;
}

} // namespace

TEST(ExportPicture, ScaleLabelsAreReadableAndWhole)
{
    TMMSpectrum look;
    look.resize(800, 400);
    look.SetLogFreq(true);
    look.SetLogAmp(true);
    look.SetDrawAmpScale(true);
    look.SetDrawFreqScale(true);
    TSlotCurve a{std::vector<int64_t>(1024, 2000), TSlotRecord::Of(look)};
    TSlotCurve b{std::vector<int64_t>(1024, 4000), TSlotRecord::Of(look)};
    TSpectrumRenderer renderer;
    const QImage picture = renderer.ComparePicture(look, a, Qt::red, b, Qt::green);
    ASSERT_EQ(picture.size(), QSize(800, 400));
    picture.save(QString(SONALYX_SHOT_DIR) + "/export_picture.png");

    const QRgb margin = picture.pixel(2, 2);
    const int strip = 400 - 40;
    const auto runs = LabelRuns(picture, strip, margin);
    ASSERT_EQ(runs.size(), 7u) << "the labels 0 .. -60, each readable on the margin";
    const int height = runs[3].second - runs[3].first; // "-30", in the middle
    EXPECT_GE(height, 5);
    for (const auto& [top, bottom] : runs) {
        // Glyphs differ by a pixel at most; a label cut at the strip's edge loses half its height.
        EXPECT_LE(std::abs(bottom - top - height), 1) << "a label at rows " << top << " .. " << bottom << " is cut";
        EXPECT_GT(top, 0);
        EXPECT_LT(bottom, strip - 1);
    }
}
