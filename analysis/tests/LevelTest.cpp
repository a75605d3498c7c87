/*
 * Tests the TMMLevel meter and the labels of TMMLevelScale. The fixture shows a default meter fed
 * 16-bit mono in blocks of 8 samples. Feed pushes a padded block through ProcessPCMBlock, while
 * SetLevel sets a level directly and skips the PCM step. The tests cover spot geometry, accepted
 * formats and block sizes, per-channel peaks with DC offsets, the meter-standard curves, dB and
 * linear scales, gain, integration, peak history, peak hold and fall, decay modes, drawing, and
 * disabling.
 */
#include "analysis/MMLevel.h"
#include "analysis/MMLevelScale.h"
#include "framework/MMPCMSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

TWaveFormatEx Pcm(int bits, int channels, uint32_t rate = 44100)
{
    TWaveFormatEx f{};
    BuildPCMFormat(f, bits, channels, rate);
    return f;
}

// A shown 200 × 17 meter (the default size): 99 spots of 1 pixel with 1 pixel between.
class Level : public ::testing::Test {
protected:
    void SetUp() override
    {
        level.show();
        const TWaveFormatEx f = Pcm(16, 1);
        level.AssignPCMFormat(&f);
        level.SetSamples(8);
    }
    void Feed(std::vector<int16_t> samples)
    {
        // Pads the block to Samples() × (Mode() + 1) values by repeating the last sample, or zeros
        // if none is given. Feed({32767}) thus sends eight full-scale samples.
        samples.resize(static_cast<size_t>(level.Samples()) * (level.Mode() + 1), samples.empty() ? 0 : samples.back());
        level.ProcessPCMBlock(samples.data());
    }
    // Spots on the dB scale for a level, from the formula of the scale.
    int DbSpots(double d) const
    {
        // The level is in dB relative to 32767, floored at −120 dB so that zero has a logarithm.
        // Spots = (dB − Sensitivy) · Spots / −Sensitivy, rounded and at least 0. With sensitivity
        // −52, a level at −26 dB lights exactly half the spots.
        const double db = 20.0 * std::log10(std::max(0.000001, d / 32767.0));
        return std::max(0, static_cast<int>(std::nearbyint((db - level.Sensitivy()) * level.Spots() / -level.Sensitivy())));
    }
    TMMLevel level;
};

} // namespace

TEST_F(Level, GeometryOfTheDefaultMeter)
{
    // The 200 × 17 control draws in 198 × 15. With 1-pixel spots and 1-pixel gaps, (198 + 1) div 2
    // = 99.
    EXPECT_EQ(level.DrawingArea().size(), QSize(198, 15));
    EXPECT_EQ(level.Spots(), 99);
    EXPECT_EQ(level.SpotOffset(), 0);
    EXPECT_EQ(level.ZoneLimit1(), 49);
    EXPECT_EQ(level.ZoneLimit2(), 84);
    level.SetSpotWidth(3);
    level.SetSpotSpace(2);
    EXPECT_EQ(level.Spots(), 40);                         // (198 + 2) div 5
    EXPECT_EQ(level.SpotOffset(), (2 + 198 - 200) / 2); // 0
    level.SetSpotWidth(500);
    // 198 / 3 = 66.
    EXPECT_EQ(level.SpotWidth(), 66); // a third of the length
}

TEST_F(Level, FormatAndBlockSize)
{
    const TWaveFormatEx stereo8 = Pcm(8, 2);
    level.AssignPCMFormat(&stereo8);
    EXPECT_EQ(level.BitLength(), b8Bit);
    EXPECT_EQ(level.Mode(), mStereo);
    level.SetSamples(50);
    // 50 frames of 8-bit stereo take 2 bytes each, 100 in all; 16-bit stereo doubles that to 200.
    EXPECT_EQ(level.BlockBytes(), 100);
    const TWaveFormatEx stereo16 = Pcm(16, 2);
    level.AssignPCMFormat(&stereo16);
    EXPECT_EQ(level.BlockBytes(), 200);
    // A count of 0 is raised to 1.
    level.SetSamples(0);
    EXPECT_EQ(level.Samples(), 1);

    TWaveFormatEx bad = Pcm(16, 2);
    bad.wBitsPerSample = 24;
    // A refused format throws EMMLevelError with that message, and so does null. In both cases the
    // previous 16-bit format stays.
    try {
        level.AssignPCMFormat(&bad);
        FAIL() << "24-bit data was taken";
    } catch (const EMMLevelError& e) {
        EXPECT_STREQ(e.what(), "Invalid WaveFormat");
    }
    EXPECT_THROW(level.AssignPCMFormat(nullptr), EMMLevelError);
    EXPECT_EQ(level.BitLength(), b16Bit) << "a refused format changes nothing";
}

TEST_F(Level, PeakOfEachChannelChoice)
{
    const TWaveFormatEx stereo = Pcm(16, 2);
    level.AssignPCMFormat(&stereo);
    level.SetSamples(2);
    level.MeterStandard = msDBFullScale;
    struct Case {
        TMMChannel channel;
        int offL, offR;
        int expected;
    } cases[] = {
        {chLeft, 0, 0, 1000}, {chRight, 0, 0, 3000}, {chBoth, 0, 0, 2000}, // (-1000 + -3000) div 2
        {chLeft, 100, 0, 1100}, {chBoth, 100, -200, 1950},                 // ((-1100) + (-2800)) div 2
    };
    const int16_t block[4] = {-1000, -3000, 200, 2000};
    for (const Case& c : cases) {
        level.SetChannel(c.channel);
        // Offsets are subtracted before the peak is taken: left −1000 − 100 = −1100 gives 1100.
        level.DCOffsetL = c.offL;
        level.DCOffsetR = c.offR;
        level.ProcessPCMBlock(block);
        // With msDBFullScale the conversion leaves the value unchanged, so PeakHistory[0] is the
        // raw peak of this block.
        EXPECT_EQ(level.PeakHistory[0], c.expected) << c.channel << " " << c.offL << " " << c.offR;
    }

    // 8-bit samples are centred on 128 and scaled to 16 bits.
    const TWaveFormatEx mono8 = Pcm(8, 1);
    level.AssignPCMFormat(&mono8);
    level.DCOffsetL = 0;
    const uint8_t bytes[2] = {128, 28};
    // 28 − 128 = −100, scaled by 256, gives 25600. The byte 128 is silence.
    level.ProcessPCMBlock(bytes);
    EXPECT_EQ(level.PeakHistory[0], 100 * 256);
}

// A loud last frame after a silent block, in every sample size and channel count: the peak is
// found however the block is walked. Mono reads its one channel whatever the choice.
TEST_F(Level, PeakInTheLastFrameOfALongBlock)
{
    level.MeterStandard = msDBFullScale;
    level.DCOffsetL = level.DCOffsetR = 0;
    constexpr int Frames = 37;
    struct Case {
        int bits, channels;
        TMMChannel channel;
        int expected;
    } cases[] = {
        {16, 1, chRight, 1000}, {16, 2, chLeft, 1000}, {16, 2, chRight, 3000}, {16, 2, chBoth, 2000},
        {16, 4, chLeft, 1000},  {16, 4, chRight, 3000}, {16, 4, chBoth, 2000},
        {8, 1, chBoth, 100 * 256}, {8, 2, chLeft, 100 * 256}, {8, 2, chRight, 50 * 256}, {8, 2, chBoth, 75 * 256},
        {8, 4, chRight, 50 * 256},
    };
    for (const Case& c : cases) {
        const TWaveFormatEx f = Pcm(c.bits, c.channels);
        level.AssignPCMFormat(&f);
        level.SetSamples(Frames);
        level.SetChannel(c.channel);
        const size_t samples = static_cast<size_t>(Frames) * c.channels;
        // Fills the block with each size's silence, 128 for 8-bit and 0 for 16-bit. last is the
        // byte offset of the final frame.
        std::vector<uint8_t> block(samples * c.bits / 8, c.bits == 8 ? 128 : 0);
        const size_t last = (samples - c.channels) * c.bits / 8;
        if (c.bits == 16) {
            const int16_t loud[2] = {-1000, -3000};
            // With four channels only the first two samples of the last frame are loud, so left
            // and right read channels 1 and 2. For 8-bit, 28 and 78 give −100·256 and −50·256, and
            // their mean gives 75·256.
            std::memcpy(&block[last], loud, std::min<size_t>(c.channels, 2) * 2);
        } else {
            block[last] = 28;
            if (c.channels > 1)
                block[last + 1] = 78;
        }
        level.ProcessPCMBlock(block.data());
        EXPECT_EQ(level.PeakHistory[0], c.expected) << c.bits << " bits, " << c.channels << " channels, choice " << c.channel;
    }
}

TEST_F(Level, ReferenceFactors)
{
    // In these cases each true flag multiplies in its own 0.707-scaled term, and full scale stays
    // 1 whatever the flags.
    EXPECT_DOUBLE_EQ(TMMLevel::ReferenceFactor(msNordicN9, false, false), 1.0);
    EXPECT_DOUBLE_EQ(TMMLevel::ReferenceFactor(msNordicN9, true, false), 0.707 * 2.81765);
    EXPECT_DOUBLE_EQ(TMMLevel::ReferenceFactor(msK12, false, true), 0.707 * 3.7638);
    EXPECT_DOUBLE_EQ(TMMLevel::ReferenceFactor(msEBU, true, true), 0.707 * 2.8038 * 0.707 * 3.6284);
    EXPECT_DOUBLE_EQ(TMMLevel::ReferenceFactor(msDBFullScale, true, true), 1.0);
}

TEST(LevelCurves, SegmentsAndColumns)
{
    struct Case {
        int standard;
        double h;
        bool integrating;
        double expected;
    } cases[] = {
        {msNordicN9, 32, false, 32}, // below the first segment: unchanged
        {msNordicN9, 33, false, std::trunc(-7.57611e-6 * 33 * 33 + 1.24245 * 33 + 70.712)},
        {msNordicN9, 229.9, false, std::trunc(-7.57611e-6 * 229.9 * 229.9 + 1.24245 * 229.9 + 70.712)},
        {msNordicN9, 230, true, std::trunc(-7.57611e-6 * 230 * 230 + 1.24245 * 230 + 181.712)},
        {msDIN45406, 5819, false, std::trunc(6.2408e-6 * 5819.0 * 5819 + 0.083969 * 5819 + 4.92065)},
        {msDIN45406, 5820, false, std::trunc(3.3894e-5 * 5820.0 * 5820 - 0.121814 * 5820 + 359.222)},
        {msBBC, 0.5, false, 0.5},
        {msBBC, 1000, false, std::trunc(5.3e-5 * 1e6 + 0.0662 * 1000 + 111.2)},
        {msBBC, 1000, true, std::trunc(3e-5 * 1e6 + 1.662 * 1000 + 111.2)},
        {msEBU, 16000, false, std::trunc(0.00451076 * std::pow(16000.0, 1.45118))},
        {msEBU, 16000, true, std::trunc(0.0125575 * std::pow(16000.0, 1.44751))},
        {msDBFullScale, 12345.6, false, 12345.6},
        {msK20, 213, false, std::trunc(3.9908 * std::pow(213.0, 0.7747))},
        {msK20, 214, false, std::trunc(1.2406 * std::pow(214.0, 0.9855))},
        {msK14, 405, false, std::trunc(1.3245 * std::pow(405.0, 0.9647))},
        {msK14, 405, true, std::trunc(1.2245 * std::pow(405.0, 0.9647))},
        {msK14, 404, true, std::trunc(5.8385 * std::pow(404.0, 0.7043))},
        {msK12, 518, false, std::trunc(6.4599 * std::pow(518.0, 0.7303))},
        {msK12, 519, false, std::trunc(1.2774 * std::pow(519.0, 0.9846))},
    };
    // Each curve is piecewise and truncated. The pairs 229.9/230, 5819/5820, 213/214, 404/405 and
    // 518/519 sit on either side of a segment boundary, the integrating flag picks other
    // coefficients, and levels below the first segment pass through unchanged.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(TMMLevel::ConvertLevel(c.standard, c.h, c.integrating), c.expected)
            << "standard " << c.standard << " h " << c.h << (c.integrating ? " integrating" : "");
}

TEST_F(Level, DbAndLinearScales)
{
    level.MeterStandard = msDBFullScale;
    int overflows = 0;
    level.OnPcmOverflow = [&](TObject*) { ++overflows; };
    // One full-scale block raises OnPcmOverflow once, lights every spot and reads as 100 percent.
    Feed({32767});
    EXPECT_EQ(overflows, 1);
    EXPECT_EQ(level.CurrentSpots(), level.Spots()) << "full scale lights every spot";
    EXPECT_EQ(level.Value(), 100);

    level.ResetView();
    level.SetSensitivy(-52);
    level.SetSpotSpace(0);
    // An even count lets −26 dB, half of −52, fall exactly on Spots/2.
    ASSERT_EQ(level.Spots() % 2, 0);
    level.SetLevel(static_cast<int>(32767 * std::pow(10.0, -26.0 / 20.0)));
    EXPECT_EQ(level.CurrentSpots(), level.Spots() / 2);

    // Gain 8 doubles the level before the scale.
    level.ResetView();
    level.SetGain(8);
    EXPECT_EQ(level.Gain(), 8);
    level.SetGain(33);
    EXPECT_EQ(level.Gain(), 8) << "out of range is ignored";
    level.SetLevel(4000);
    EXPECT_EQ(level.CurrentSpots(), DbSpots(8000));

    // Linear scale: the floor lies at Sensitivy dB.
    level.ResetView();
    level.SetGain(0);
    level.SetLogAmp(false);
    // The linear floor is 32767 / 10^(52/20) ≈ 82.4. Spots = (level − floor) · Spots / (32767 −
    // floor), so 50 lies below the floor.
    const double l0 = 32767 / std::pow(10.0, 52 / 20.0);
    level.SetLevel(16384);
    EXPECT_EQ(level.CurrentSpots(), static_cast<int>(std::nearbyint((16384 - l0) * level.Spots() / (32767 - l0))));
    // Value is the percentage of spots lit, rounded.
    EXPECT_EQ(level.Value(), static_cast<int>(std::nearbyint(level.CurrentSpots() * 100.0 / level.Spots())));
    level.SetLevel(50);
    EXPECT_EQ(level.CurrentSpots(), 0) << "below the floor";
}

TEST_F(Level, ValueRoundTripsOnTheDbScale)
{
    level.SetSpotSpace(0);
    for (int v : {10, 25, 50, 100}) {
        // SetValue maps a percentage back to a level. Whole spots quantise the result, hence the
        // margin of 3.
        level.SetValue(v);
        EXPECT_NEAR(level.Value(), v, 3) << v;
    }
    level.SetValue(250);
    EXPECT_EQ(level.CurrentSpots(), level.Spots()) << "clamped to 100 %";
}

TEST_F(Level, GainOverflowCapsTheBar)
{
    int overflows = 0;
    level.OnGainOverflow = [&](TObject*) { ++overflows; };
    // A level above 32767 raises OnGainOverflow once and lights every spot.
    level.SetLevel(60000);
    EXPECT_EQ(overflows, 1);
    EXPECT_EQ(level.CurrentSpots(), level.Spots());
}

TEST_F(Level, SetLevelZeroOnAnEmptyMeterDoesNothing)
{
    int paints = 0;
    level.OnPaint = [&](TObject*) { ++paints; };
    // Setting 0 on a meter that shows nothing paints nothing.
    level.SetLevel(0);
    EXPECT_EQ(paints, 0);
    level.SetLevel(20000);
    EXPECT_GE(paints, 1);
    level.SetLevel(1000);
    const int before = paints;
    level.SetLevel(1000);
    EXPECT_EQ(paints, before) << "an unchanged bar below its peak is not drawn again";
}

TEST_F(Level, IntegrationAveragesOverTheBlocks)
{
    level.MeterStandard = msDBFullScale;
    level.Integrate = true;
    level.IntegrationBlocks = 5;
    const int peaks[] = {1000, 2000, 3000, 4000, 5000, 6000, 7000};
    // During the first five blocks the sum of the buffer counts the unwritten entries as 0;
    // buffer[0] always holds the newest value and buffer[f] the value of block f.
    std::vector<int> buffer(6, 0);
    int fill = 0;
    for (int p : peaks) {
        Feed({static_cast<int16_t>(p)});
        if (fill < 5) {
            buffer[fill] = p;
            ++fill;
        } else {
            // Once five blocks are in, the entries shift up one before the newest is written.
            // Traced: after the second block the buffer is 2000, 2000, 0, 0, 0, which gives 800.
            for (int i = 5; i >= 1; --i)
                buffer[i] = buffer[i - 1];
        }
        buffer[0] = p;
        const int expected = (buffer[0] + buffer[1] + buffer[2] + buffer[3] + buffer[4]) / 5;
        EXPECT_EQ(level.LastValue(), expected) << "block of peak " << p;
    }
    EXPECT_EQ(level.PeakHistory[0], 0) << "the history is kept only without integration";

    // A zero block count would divide by zero; it integrates over one block instead.
    level.ResetView();
    // A count of 0 makes the last value simply the newest block's.
    level.IntegrationBlocks = 0;
    Feed({1234});
    Feed({2345});
    EXPECT_EQ(level.LastValue(), 2345);
}

TEST_F(Level, PeakHistoryKeepsTheNewestFirst)
{
    level.MeterStandard = msDBFullScale;
    // Entry k holds block 80 − k, so entry 72 holds block 8 at 800.
    for (int i = 1; i <= 80; ++i)
        Feed({static_cast<int16_t>(i * 100)});
    EXPECT_EQ(level.PeakHistory[0], 8000);
    EXPECT_EQ(level.PeakHistory[72], 800);
    // A converted value beyond full scale is capped at 32768.
    level.MeterStandard = msBBC;
    // The BBC curve takes 30000 past full scale, which is capped to 32768, and the earlier 8000
    // moves to entry 1.
    Feed({30000});
    EXPECT_EQ(level.PeakHistory[0], 32768);
    EXPECT_EQ(level.PeakHistory[1], 8000);
}

TEST_F(Level, PeaksHoldThenFall)
{
    level.SetLevel(32767);
    const int top = level.CurrentSpots();
    EXPECT_EQ(level.PeakSpots(), top);
    EXPECT_EQ(level.PeakCounter(), 41); // 2 · PeakDelay + 1 ticks: 1025 ms
    level.SetLevel(3000);
    ASSERT_LT(level.CurrentSpots(), top);
    // The peak holds for 40 ticks, and the 41st clears it when PeakSpeed is 0.
    for (int i = 0; i < 40; ++i)
        level.PeakTimerTick();
    EXPECT_EQ(level.PeakSpots(), top);
    level.PeakTimerTick();
    EXPECT_EQ(level.PeakSpots(), 0) << "PeakSpeed 0 clears the peak at once";

    level.SetPeakSpeed(2);
    level.SetLevel(32767);
    level.SetLevel(3000);
    // With PeakSpeed 2 the peak has dropped one spot after the 41 ticks, and one more after every
    // two ticks that follow.
    for (int i = 0; i < 41; ++i)
        level.PeakTimerTick();
    EXPECT_EQ(level.PeakSpots(), top - 1);
    level.PeakTimerTick();
    level.PeakTimerTick();
    EXPECT_EQ(level.PeakSpots(), top - 2) << "then one spot every PeakSpeed ticks";

    level.SetNumPeaks(0);
    EXPECT_EQ(level.PeakSpots(), 0);
    level.SetLevel(32767);
    EXPECT_EQ(level.PeakSpots(), 0) << "no peaks are held";
}

TEST_F(Level, DecayModes)
{
    level.MeterStandard = msDBFullScale;
    level.SetDecay(4);
    EXPECT_NEAR(level.DecayFactor(), 0.562, 0.001);
    EXPECT_EQ(level.AverageLength(), 6);

    level.SetDecayMode(dmStepUp);
    level.SetLevel(20000);
    level.SetLevel(0);
    // In step-up mode a drop to 0 falls only to the previous level times the factor: 20000 · 0.562
    // ≈ 11246, truncated.
    EXPECT_EQ(level.CurrentSpots(), DbSpots(std::trunc(20000 * level.DecayFactor())));

    level.ResetView();
    level.SetDecayMode(dmUniform);
    for (int v : {6000, 0, 0})
        level.SetLevel(v);
    EXPECT_EQ(level.CurrentSpots(), DbSpots(2000)) << "moving average over the values so far";
}

TEST_F(Level, SymmetricMeterLightsFiveSpotsAroundTheMiddle)
{
    level.SetDirection(dirSymetric);
    level.SetLevel(32767);
    // At full scale a symmetric meter reports half the spots, 49 of 99.
    const int c = level.Spots() / 2;
    EXPECT_EQ(level.CurrentSpots(), c);
    level.DrawBar();
    const TMMDIBCanvas& dib = level.DIBCanvas();
    // The bar colour's alpha is forced to opaque so that it compares with canvas pixels.
    const QRgb lit = level.Bar1Color().rgb() | 0xff000000u;
    int litSpots = 0;
    for (int i = 1; i <= level.Spots(); ++i) {
        // Symmetric meters run from the right; spot i's pixel lies at W + 1 - 2i.
        const int x = level.DrawingArea().width() + 1 - 2 * i;
        if (dib.Pixel(x, 5) == lit) {
            ++litSpots;
            EXPECT_LE(std::abs(i - c), 2) << i;
        }
    }
    EXPECT_EQ(litSpots, 5);
}

TEST_F(Level, DrawsZonesPeaksAndInactiveSpots)
{
    level.SetNumPeaks(2);
    level.SetLevel(32767);
    // The level drops from full scale to −30 dB, so the two peak spots stay at the top while the
    // bar falls.
    level.SetLevel(static_cast<int>(32767 * std::pow(10.0, -30.0 / 20.0)));
    level.DrawBar();
    const TMMDIBCanvas& dib = level.DIBCanvas();
    // With 1-pixel spots and gaps, spot i is column 2(i − 1). Row 7 is the middle of the 15 rows,
    // and alpha is masked off.
    auto spotColor = [&](int i) { return dib.Pixel(2 * (i - 1), 7) & 0xffffffu; };
    const int c = level.CurrentSpots();
    ASSERT_GT(c, 0);
    EXPECT_EQ(spotColor(1), level.Bar1Color().rgb() & 0xffffffu);
    EXPECT_EQ(spotColor(c + 1), level.Inactive1Color().rgb() & 0xffffffu);
    EXPECT_EQ(spotColor(level.Spots()), level.Bar3Color().rgb() & 0xffffffu) << "the held peak";
    EXPECT_EQ(spotColor(level.Spots() - 1), level.Bar3Color().rgb() & 0xffffffu) << "two peak spots";
    EXPECT_EQ(spotColor(level.Spots() - 2), level.Inactive3Color().rgb() & 0xffffffu);
    // Column 1 is the gap between spots 1 and 2.
    EXPECT_EQ(dib.Pixel(1, 7) & 0xffffffu, 0u) << "the space between spots shows the background";

    // Vertical meters rise from the bottom.
    level.SetKind(lkVertical);
    // A vertical meter swaps its size to 17 × 200.
    EXPECT_EQ(level.size(), QSize(17, 200));
    level.SetLevel(32767);
    level.DrawBar();
    // The bottom row is the first spot, so it shows the first zone's colour.
    EXPECT_EQ(dib.Pixel(7, level.DrawingArea().height() - 1) & 0xffffffu, level.Bar1Color().rgb() & 0xffffffu);
}

TEST_F(Level, DrawBarHandlerReplacesTheSpots)
{
    int calls = 0, spots = -1;
    QRect rect;
    // The handler receives the canvas, the drawing rectangle and the spot count. It must be called
    // with the whole 198 × 15 area and Spots().
    level.SetOnDrawBar([&](TObject*, TMMDIBCanvas&, const QRect& r, int n, int) {
        ++calls;
        spots = n;
        rect = r;
    });
    level.SetLevel(32767);
    EXPECT_GE(calls, 1);
    EXPECT_EQ(spots, level.Spots());
    EXPECT_EQ(rect, QRect(0, 0, 198, 15));
}

TEST_F(Level, DisabledMeterIsClearedAndTakesNoBlocks)
{
    level.MeterStandard = msDBFullScale;
    Feed({20000});
    ASSERT_GT(level.CurrentSpots(), 0);
    // Disabling clears the current and the peak spots, and blocks fed while disabled light
    // nothing.
    level.SetEnabled(false);
    EXPECT_EQ(level.CurrentSpots(), 0);
    EXPECT_EQ(level.PeakSpots(), 0);
    Feed({20000});
    EXPECT_EQ(level.CurrentSpots(), 0);
    level.SetEnabled(true);
    Feed({20000});
    EXPECT_GT(level.CurrentSpots(), 0);
}

TEST(LevelScale, LabelTexts)
{
    TMMLevelScale scale;
    EXPECT_EQ(scale.LabelText(0), "-35");
    EXPECT_EQ(scale.LabelText(7), "0");
    // Label k is MulDiv(7 − k, −35, 7) over seven ticks from −35 dB to 0.
    EXPECT_EQ(scale.LabelText(2), "-25"); // MulDiv(5, -35, 7) = -25
    scale.SetLogAmp(false);
    EXPECT_EQ(scale.LabelText(7), "0");
    EXPECT_EQ(scale.LabelText(0), "-35");
    // Half way on the linear scale is about -6 dB.
    scale.SetScaleTicks(3);
    // Half of full scale is 20·log10(0.5) ≈ −6.02 dB, shown as −6.
    EXPECT_EQ(scale.LabelText(1), "-6");
    scale.SetSensitivy(-200);
    // A sensitivity below −90 is clamped to −90.
    EXPECT_EQ(scale.Sensitivy(), -90);
}
