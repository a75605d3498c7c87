/*
 * Exercises TMMOscope, a widget that turns PCM blocks into a trace, together with the free
 * function MinMaxScan. Each fixture scope is resized to 200 × 200, shown and given a 16-bit mono
 * format before any block is built. The size of every block comes from BlockBytes, which depends
 * on the format, zoom, scroll mode and FFT length, so blocks are sized only after those are set.
 * Tests then check the converted DisplaySamples, the RowOf mapping, the stored PointValues, the
 * events fired or the canvas pixels.
 */
#include "analysis/MMOscope.h"
#include "framework/MMPCMSupport.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <cmath>
#include <vector>

namespace {

TWaveFormatEx Pcm(int bits, int channels, uint32_t rate = 44100)
{
    TWaveFormatEx f{};
    BuildPCMFormat(f, bits, channels, rate);
    return f;
}

// Drops the alpha byte so colours compare equal to canvas pixels, which Pixel masks the same way.
QRgb Rgb(const QColor& c) { return c.rgb() & 0xffffffu; }

// The analyzer's hidden scopes: 200 × 200 with the default 1-pixel bevel, 198 × 198 to draw in.
class Oscope : public ::testing::Test {
protected:
    void SetUp() override
    {
        scope.resize(200, 200);
        scope.show();
        Assign(16, 1);
    }
    void Assign(int bits, int channels)
    {
        const TWaveFormatEx f = Pcm(bits, channels);
        scope.AssignPCMFormat(&f);
    }
    // A 16-bit mono block of the scope's size, one value per frame.
    std::vector<int16_t> Block(int (*fn)(int))
    {
        // BlockBytes / 2 gives 16-bit values, and for mono that is one value per frame, that is
        // one per column of the 198-wide area.
        std::vector<int16_t> b(static_cast<size_t>(scope.BlockBytes()) / 2);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<int16_t>(fn(static_cast<int>(i)));
        return b;
    }
    QRgb Pixel(int x, int y) const { return scope.DIBCanvas().Pixel(x, y) & 0xffffffu; }
    TMMOscope scope;
};

} // namespace

TEST_F(Oscope, BlockBytesFollowZoomAndScroll)
{
    Assign(16, 2);
    ASSERT_EQ(scope.DrawingArea().width(), 198);
    // Stereo 16-bit frames take 4 bytes, so 198 columns need 198 × 4 = 792 bytes.
    EXPECT_EQ(scope.BlockBytes(), 792);
    scope.SetZoom(2);
    // Zoom 2 puts two frames in each column, doubling the block to 1584 bytes.
    EXPECT_EQ(scope.BlockBytes(), 1584);
    scope.SetZoom(-2);
    // 792 / 3 = 264, plus 5 is 269, and the 4-byte frame size brings that down to 268.
    EXPECT_EQ(scope.BlockBytes(), 268); // (792 div 3 + 5) rounded down to a multiple of 4
    scope.SetScroll(true);
    scope.SetFFTLength(256);
    // In scroll mode a block is FFTLength frames, not one per column, so 256 stereo 16-bit frames
    // take 1024 bytes.
    EXPECT_EQ(scope.BlockBytes(), 4 * 256);
    EXPECT_EQ(scope.Mode(), mStereo);

    TWaveFormatEx bad = Pcm(16, 3);
    try {
        // Three channels must be refused with exactly this message, and the test fails if the
        // format is taken.
        scope.AssignPCMFormat(&bad);
        FAIL() << "3 channels were taken";
    } catch (const EMMOscopeError& e) {
        EXPECT_STREQ(e.what(), "Invalid WaveFormat");
    }
}

TEST_F(Oscope, PropertyRanges)
{
    scope.SetGain(40);
    // A gain out of range falls back to 0, while zoom and steps are held at their limits, and a
    // zoom of 0 becomes 1.
    EXPECT_EQ(scope.Gain(), 0);
    scope.SetZoom(0);
    EXPECT_EQ(scope.Zoom(), 1);
    scope.SetZoom(-20);
    EXPECT_EQ(scope.Zoom(), -9);
    scope.SetSteps(20);
    EXPECT_EQ(scope.Steps(), 9);
    scope.SetSampleRate(96000);
    EXPECT_EQ(scope.SampleRate(), 88200);
    scope.SetFFTLength(5000);
    // Neither FFT length is kept: 5000 reads back as 4096 and 300 as 256.
    EXPECT_EQ(scope.FFTLength(), 4096);
    scope.SetFFTLength(300);
    EXPECT_EQ(scope.FFTLength(), 256);
    scope.SetDrawAmpScale(true);
    scope.SetDrawTimeScale(true);
    // The amplitude and time scales take room from the area: it starts at x 33 and shrinks to 134
    // × 158.
    EXPECT_EQ(scope.DrawingArea(), QRect(33, 1, 134, 158));
    EXPECT_EQ(scope.minimumSize(), QSize(68, 44));
}

TEST_F(Oscope, ValueToRow)
{
    int pcm = 0, gain = 0;
    scope.OnPcmOverflow = [&](TObject*) { ++pcm; };
    scope.OnGainOverflow = [&](TObject*) { ++gain; };
    // Full scale maps to the top row and fires OnPcmOverflow once, while -32768 and 0 below fire
    // nothing more.
    EXPECT_EQ(scope.RowOf(32767), 0);
    EXPECT_EQ(pcm, 1);
    EXPECT_EQ(scope.RowOf(-32768), 197);
    EXPECT_EQ(scope.RowOf(0), 99) << "silence lies on the middle row";
    EXPECT_EQ(pcm, 1);
    scope.SetGain(8);
    // Gain 8 doubles the value: (40000 + 32767) · 198 / 65535 = 219, and 198 − 219 − 1 gives row
    // −22, above the area, which fires OnGainOverflow.
    EXPECT_EQ(scope.RowOf(20000), 198 - ((20000 * 16 / 8 + 32767) * 198 / 65535) - 1);
    EXPECT_EQ(gain, 1) << "drawn above the area";
    scope.SetGain(0);
    scope.SetKind(okSpikes);
    // 16384 · 198 / 32767 = 99, so the row is 198 − 99 − 1 = 98, and silence drops to the bottom
    // row 197.
    EXPECT_EQ(scope.RowOf(-16384), 198 - 16384 * 198 / 32767 - 1) << "spikes map the magnitude onto the full height";
    EXPECT_EQ(scope.RowOf(0), 197);
}

TEST_F(Oscope, ConversionOfChannelsZoomAndLowPass)
{
    Assign(16, 2);
    scope.SetChannel(chBoth);
    std::vector<int16_t> block(static_cast<size_t>(scope.BlockBytes()) / 2);
    // At frame 5 (index 10) the left value is 10 and the right value is −31, which the checks
    // below use.
    for (size_t i = 0; i < block.size(); i += 2) {
        block[i] = static_cast<int16_t>(i);           // left
        block[i + 1] = static_cast<int16_t>(-3 * i - 1); // right
    }
    scope.ProcessBlock(block.data());
    // chBoth averages the channels with C++ integer division: (0 + −1) / 2 is 0.
    EXPECT_EQ(scope.DisplaySamples()[0], (0 + -1) / 2) << "truncated toward zero";
    EXPECT_EQ(scope.DisplaySamples()[5], (10 + -31) / 2);
    scope.SetChannel(chRight);
    scope.ProcessBlock(block.data());
    EXPECT_EQ(scope.DisplaySamples()[5], -31);

    scope.SetChannel(chLeft);
    scope.SetZoom(3);
    block.assign(static_cast<size_t>(scope.BlockBytes()) / 2, 0);
    for (size_t i = 0; i < block.size(); i += 2)
        block[i] = static_cast<int16_t>(i / 2);
    scope.ProcessBlock(block.data());
    // Left values equal their frame index, so column 7 covers frames 21 to 23 and must read 21.
    EXPECT_EQ(scope.DisplaySamples()[7], 21) << "three frames per column";
    scope.SetZoom(-3);
    scope.ProcessBlock(block.data());
    EXPECT_EQ(scope.DisplaySamples()[7], 1) << "each frame over four columns";
    EXPECT_EQ(scope.DisplaySamples()[8], 2);

    scope.SetZoom(1);
    scope.SetLowPass(true);
    block.assign(static_cast<size_t>(scope.BlockBytes()) / 2, 0);
    // chLeft is still selected, so indices 0 and 2 are the left samples of frames 0 and 1, and the
    // filter starts from a previous input of 0.
    block[0] = 400;
    block[2] = 800;
    scope.ProcessBlock(block.data());
    EXPECT_EQ(scope.DisplaySamples()[0], 300);           // (0 + 3 · 400) div 4
    EXPECT_EQ(scope.DisplaySamples()[1], 700);           // (400 + 3 · 800) div 4, previous unfiltered
    EXPECT_EQ(scope.DisplaySamples()[2], (800 + 0) / 4);

    // 8-bit bytes become 16-bit values around 0.
    Assign(8, 2);
    scope.SetLowPass(false);
    scope.SetChannel(chBoth);
    // For 8-bit data 128 is silence. Frame 0 averages 255 and 0 to 127, and 127 · 256 − 32768 =
    // −256. Frame 1 is 200 on both channels, and 200 · 256 − 32768 = 18432.
    std::vector<uint8_t> bytes(static_cast<size_t>(scope.BlockBytes()), 128);
    bytes[0] = 255;
    bytes[1] = 0;
    bytes[2] = 200;
    bytes[3] = 200;
    scope.ProcessBlock(bytes.data());
    EXPECT_EQ(scope.DisplaySamples()[0], (255 / 2) * 256 - 32768);
    EXPECT_EQ(scope.DisplaySamples()[1], 200 * 256 - 32768);
}

TEST(MinMaxScan, ExtremesInTheirOrder)
{
    // First and Second hold the minimum and maximum in the order they occur, not in the order min
    // then max.
    const TWaveFormatEx mono16 = Pcm(16, 1), stereo16 = Pcm(16, 2), mono8 = Pcm(8, 1);
    TMMMinMaxPair l, r;
    // −500 at index 1 comes before 900 at index 3, so First is −500. The repeated 900 and the
    // later −500 change nothing.
    const int16_t rising[] = {0, -500, 100, 900, 900, -500};
    MinMaxScan(&mono16, rising, sizeof rising, l, r);
    EXPECT_EQ(l.First, -500);
    EXPECT_EQ(l.Second, 900);
    EXPECT_EQ(r.First, -500) << "mono gives both channels the same pair";
    const int16_t falling[] = {7000, 10, -7000, 5};
    MinMaxScan(&mono16, falling, sizeof falling, l, r);
    EXPECT_EQ(l.First, 7000);
    EXPECT_EQ(l.Second, -7000);
    // Left is 1, −9, 5, 1, so −9 comes before 5. Right is 50, 40, −60, 1, so 50 comes before −60.
    const int16_t stereo[] = {1, 50, -9, 40, 5, -60, 1, 1, 99}; // the odd last sample is no frame
    MinMaxScan(&stereo16, stereo, sizeof stereo, l, r);
    EXPECT_EQ(l.First, -9);
    EXPECT_EQ(l.Second, 5);
    EXPECT_EQ(r.First, 50);
    EXPECT_EQ(r.Second, -60);
    const uint8_t bytes[] = {128, 10, 250};
    // 8-bit values come back as raw bytes, not converted to 16-bit.
    MinMaxScan(&mono8, bytes, sizeof bytes, l, r);
    EXPECT_EQ(l.First, 10);
    EXPECT_EQ(l.Second, 250);
    // With no bytes the pair stays at 128, the 8-bit silence value.
    MinMaxScan(&mono8, bytes, 0, l, r);
    EXPECT_EQ(l.First, 128);
    MinMaxScan(&mono16, rising, 1, l, r);
    EXPECT_EQ(l.Second, 0) << "no whole sample";
}

TEST_F(Oscope, ReadOuts)
{
    scope.SetKind(okConLines);
    const QRect a = scope.DrawingArea();
    // The top row reads +1 and the bottom row −1 for connected lines, while for spikes the bottom
    // row reads 0.
    EXPECT_FLOAT_EQ(scope.AmplitudeAt(a.left() + 5, a.top()), 1.0f);
    EXPECT_FLOAT_EQ(scope.AmplitudeAt(a.left() + 5, a.bottom()), -1.0f);
    EXPECT_FLOAT_EQ(scope.AmplitudeAt(0, 0), 0.0f) << "the bevel is outside";
    scope.SetKind(okSpikes);
    EXPECT_FLOAT_EQ(scope.AmplitudeAt(a.left(), a.top()), 1.0f);
    EXPECT_FLOAT_EQ(scope.AmplitudeAt(a.left(), a.bottom()), 0.0f);
    // 198 frames of 16-bit mono at 44100 Hz last 4.4898 ms.
    EXPECT_NEAR(scope.TimeAt(a.right(), a.top()), 198 * 1000.0 / 44100, 1e-3);
    // The left column reads one frame's time, 1000 / 44100 ms, so column x reads x − left + 1
    // frames.
    EXPECT_NEAR(scope.TimeAt(a.left(), a.top()), 1000.0 / 44100, 1e-4);
    // The number of divisions follows the widget size: 10 and 16 at 200 × 200, but only 2 and 4 at
    // 60 × 40.
    EXPECT_EQ(scope.AmpDivisions(), 10);
    EXPECT_EQ(scope.TimeDivisions(), 16);
    scope.resize(60, 40);
    EXPECT_EQ(scope.AmpDivisions(), 2);
    EXPECT_EQ(scope.TimeDivisions(), 4);
}

TEST_F(Oscope, PointValuesOfTheConnectedLines)
{
    scope.SetKind(okConLines);
    int fresh = 0, stored = 0;
    scope.OnArrayNew = [&](TObject*) { ++fresh; };
    scope.OnArrayFull = [&](TObject*) { ++stored; };
    // Only frame 10 is at +full scale and frame 20 at −full scale, and the rest is silence.
    // OnArrayNew must fire once per block and OnArrayFull 197 times.
    auto block = Block([](int i) { return i == 10 ? 32767 : (i == 20 ? -32768 : 0); });
    scope.ProcessPCMBlock(block.data());
    EXPECT_EQ(fresh, 1);
    EXPECT_EQ(stored, 197);
    EXPECT_TRUE(scope.PointValuesStored());
    EXPECT_FLOAT_EQ(static_cast<float>(scope.PointValues[10]), 1.0f) << "a full-scale point reads its own row";
    EXPECT_FLOAT_EQ(static_cast<float>(scope.PointValues[20]), -1.0f);
    // Silence lands on row 99, which is not the exact centre of 198 rows, so it reads within 0.011
    // of 0 rather than exactly 0.
    EXPECT_NEAR(scope.PointValues[30], 0.0, 0.011);
    // Columns 0, 198 and 199 lie outside the drawn points and stay 0.
    EXPECT_EQ(scope.PointValues[0], 0.0);
    EXPECT_EQ(scope.PointValues[198], 0.0);
    EXPECT_EQ(scope.PointValues[199], 0.0);

    // Only every Steps-th column is a point.
    scope.SetSteps(4);
    block = Block([](int) { return 16000; });
    scope.ProcessPCMBlock(block.data());
    // A constant 16000 reaches column 8, a multiple of 4, but column 10 keeps the full-scale value
    // stored by the previous block.
    EXPECT_GT(scope.PointValues[8], 0.4);
    EXPECT_FLOAT_EQ(static_cast<float>(scope.PointValues[10]), 1.0f) << "column 10 is not drawn any more";
}

// The correlation meter's scopes lie outside their strip: they keep their points but draw
// nothing until they come into view, and then show what a drawn scope shows. Without a listener
// for the overflow events the points come from a pass of their own.
TEST(OscopeUnseen, KeepsPointsWithoutDrawingAndDrawsWhenSeen)
{
    struct Case {
        int Gain, Steps;
        bool OverflowListener;
    };
    // Gains 16 and 8 push the full-scale sine past the area, so the overflow paths are exercised;
    // 0 and −4 stay inside.
    for (const Case c : {Case{16, 1, true}, Case{16, 1, false}, Case{0, 1, false}, Case{-4, 3, false}, Case{8, 9, false}}) {
        SCOPED_TRACE(testing::Message() << "gain " << c.Gain << ", steps " << c.Steps << ", listener " << c.OverflowListener);
        QWidget strip;
        strip.resize(300, 40);
        // hidden is a child of the 300 × 40 strip, and drawn is a top-level widget fed the same
        // block.
        TMMOscope hidden(&strip), drawn;
        for (TMMOscope* o : {&hidden, &drawn}) {
            o->resize(200, 200);
            o->SetKind(okConLines);
            const TWaveFormatEx f = Pcm(16, 1);
            o->AssignPCMFormat(&f);
            o->SetGain(c.Gain);
            o->SetSteps(c.Steps);
        }
        // Moving it up by its full height puts it wholly outside the strip.
        hidden.move(0, -200);
        strip.show();
        drawn.show();
        // The copy is taken before any block, so it records the untouched canvas.
        const QImage blank = hidden.DIBCanvas().Image().copy();
        int gainOverflows = 0;
        if (c.OverflowListener)
            hidden.OnGainOverflow = [&](TObject*) { ++gainOverflows; };

        std::vector<int16_t> block(static_cast<size_t>(drawn.BlockBytes()) / 2);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<int16_t>(32767 * std::sin(static_cast<double>(i) * 0.1));
        hidden.ProcessPCMBlock(block.data());
        drawn.ProcessPCMBlock(block.data());

        EXPECT_TRUE(hidden.PointValuesStored());
        for (int x = 0; x < TMMOscope::PointCount; ++x)
            ASSERT_EQ(hidden.PointValues[x], drawn.PointValues[x]) << "column " << x;
        if (c.OverflowListener) {
            EXPECT_GT(gainOverflows, 0) << "overflow events fire without drawing";
        }
        EXPECT_EQ(hidden.DIBCanvas().Image(), blank) << "nobody sees it: nothing drawn";

        hidden.move(0, 0);
        const QRect area = drawn.DrawingArea();
        // Once moved into the strip, the drawing area must render pixel for pixel like the scope
        // that drew all along.
        EXPECT_EQ(hidden.RenderControl().copy(area), drawn.RenderControl().copy(area)) << "drawn on coming into view";
    }
}

TEST_F(Oscope, KindsDrawTheirShapes)
{
    const QRgb fg = Rgb(scope.ForegroundColor());
    auto block = Block([](int i) { return i == 50 ? 16384 : -16384; });
    // Every frame is −16384 except frame 50, which is +16384, and 99 is the row of silence.
    const int up = scope.RowOf(16384), down = scope.RowOf(-16384), mid = 99;
    struct Case {
        TMMOscopeKind kind;
        int column, row;
        bool lit;
    } cases[] = {
        {okDots, 50, up, true},           {okDots, 50, mid, false},         {okDots, 49, down, true},
        {okVertLines, 50, (up + mid) / 2, true}, {okVertLines, 49, (down + mid) / 2, true}, {okVertLines, 49, up, false},
        {okMirLines, 50, scope.RowOf(-16384) - 1, true}, {okMirLines, 50, 5, false},
        {okSpikes, 49, 197, true},
        {okConLines, 50, (up + mid) / 2, true},
    };
    for (const Case& c : cases) {
        scope.SetKind(c.kind);
        scope.ProcessBlock(block.data());
        // A pixel counts as lit only when it has exactly the foreground colour.
        EXPECT_EQ(Pixel(c.column, c.row) == fg, c.lit) << "kind " << c.kind << " at " << c.column << "," << c.row;
    }
    scope.SetKind(okSpikes);
    scope.ProcessBlock(block.data());
    // Spikes fill from the bottom up to the value's row, so the row just above stays black.
    EXPECT_EQ(Pixel(49, scope.RowOf(-16384) - 1), 0u) << "above the spike stays dark";

    // Outside the effect zone points take the effect colour.
    scope.SetKind(okDots);
    scope.SetEffect(efPeak);
    block = Block([](int i) { return i == 60 ? 30000 : 0; });
    scope.ProcessBlock(block.data());
    // Under efPeak the 30000 point takes the effect colour, while the silent neighbour keeps the
    // foreground colour.
    EXPECT_EQ(Pixel(60, scope.RowOf(30000)), Rgb(scope.ColorByIndex(ocEffect)));
    EXPECT_EQ(Pixel(61, mid), fg);

    scope.SetEnabled(false);
    scope.ProcessBlock(block.data());
    EXPECT_EQ(Pixel(60, scope.RowOf(30000)), 0u);
    // When disabled, the trace is gone and only a short centre line is drawn: it reaches column 5
    // but not column 2.
    EXPECT_EQ(Pixel(5, mid), Rgb(scope.ColorByIndex(ocDisabled))) << "only the short centre line";
    EXPECT_EQ(Pixel(2, mid), 0u);
}

TEST_F(Oscope, ScrollModeAddsOneColumnPerBlock)
{
    // With FFT length 64 a block is 64 mono frames, and each block adds one column.
    scope.SetScroll(true);
    scope.SetFFTLength(64);
    scope.SetKind(okDots);
    std::vector<int16_t> block(64, 0);
    block[3] = 20000;
    block[40] = -20000;
    for (int i = 0; i < 10; ++i)
        scope.ProcessBlock(block.data());
    EXPECT_EQ(scope.ScrollColumns(), 10);
    // The column holds both extremes, and 20000 at frame 3 comes before −20000 at frame 40.
    EXPECT_EQ(scope.DisplaySamples()[0], 20000) << "the earlier extreme first";
    EXPECT_EQ(scope.DisplaySamples()[1], -20000);
    const QRgb fg = Rgb(scope.ForegroundColor());
    EXPECT_EQ(Pixel(9, scope.RowOf(20000)), fg);
    EXPECT_EQ(Pixel(9, scope.RowOf(-20000)), fg);
    EXPECT_EQ(Pixel(11, 50), Rgb(scope.ColorByIndex(ocBar))) << "the bar follows the write position";

    // Once the area is full the picture moves left by one column per block.
    block[3] = 0;
    // That makes 200 blocks for 198 columns, so the count stops at 198 and the picture has moved
    // two columns.
    for (int i = 0; i < 190; ++i)
        scope.ProcessBlock(block.data());
    EXPECT_EQ(scope.ScrollColumns(), 198);
    // Block 10 was drawn in column 9, so after the two-column move it sits in column 7.
    EXPECT_EQ(Pixel(7, scope.RowOf(20000)), fg) << "block 10 has moved two columns left";
    EXPECT_EQ(Pixel(8, scope.RowOf(20000)), 0u);
    EXPECT_EQ(Pixel(197, scope.RowOf(-20000)), fg);

    // A restart of one recorder restarts the others at their next block.
    TMMOscope other;
    other.resize(200, 200);
    other.SetScroll(true);
    other.SetFFTLength(64);
    other.ProcessBlock(block.data());
    other.ProcessBlock(block.data());
    // ResetView on scope must reach other, which has already written two columns, so other starts
    // over at one column.
    scope.ResetView();
    other.ProcessBlock(block.data());
    EXPECT_EQ(other.ScrollColumns(), 1);
}
