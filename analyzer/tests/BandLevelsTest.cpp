// Band tables, A/B/C weighting and band levels of generated tones through the real peak detector.
#include "analyzer/bands/TBandLevels.h"
#include "analysis/LevelReference.h"
#include "analysis/MMPeakDetect.h"
#include "framework/MMPCMSupport.h"
#include "framework/MMSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

namespace {

// The weighting curves as the sound level meter standard defines them, at their pole frequencies
// 20.6, 107.7, 737.9, 158.5 and 12194 Hz, normalised to 0 dB at 1 kHz.
double Reference(TBandWeighting w, double f)
{
    const double f2 = f * f;
    const double p1 = 20.6 * 20.6, p2 = 107.7 * 107.7, p3 = 737.9 * 737.9, p4 = 12194.0 * 12194.0, pb = 158.5 * 158.5;
    auto ra = [&](double x2) { return p4 * x2 * x2 / ((x2 + p1) * std::sqrt((x2 + p2) * (x2 + p3)) * (x2 + p4)); };
    auto rb = [&](double x2) { return p4 * x2 * std::sqrt(x2) / ((x2 + p1) * std::sqrt(x2 + pb) * (x2 + p4)); };
    auto rc = [&](double x2) { return p4 * x2 / ((x2 + p1) * (x2 + p4)); };
    switch (w) {
    case bwA: return 20 * std::log10(ra(f2) / ra(1e6));
    case bwB: return 20 * std::log10(rb(f2) / rb(1e6));
    case bwC: return 20 * std::log10(rc(f2) / rc(1e6));
    default: return 0;
    }
}

TEST(BandWeighting, FollowsTheStandardCurves)
{
    struct Case {
        TBandWeighting w;
        double hz, table; // the standard's tabled value, rounded to 0.1 dB
    };
    const Case cases[] = {
        {bwA, 10, -70.4},   {bwA, 31.5, -39.4}, {bwA, 100, -19.1}, {bwA, 250, -8.6},  {bwA, 1000, 0.0},  {bwA, 2000, 1.2},
        {bwA, 4000, 1.0},   {bwA, 8000, -1.1},  {bwA, 16000, -6.6}, {bwB, 31.5, -17.1}, {bwB, 100, -5.6}, {bwB, 1000, 0.0},
        {bwB, 8000, -2.9},  {bwC, 31.5, -3.0},  {bwC, 100, -0.3},  {bwC, 1000, 0.0},  {bwC, 8000, -3.0}, {bwC, 16000, -8.5},
    };
    for (const Case& c : cases) {
        const double w = TBandLevels::WeightingDb(c.w, c.hz);
        EXPECT_NEAR(w, c.table, 0.15) << "weighting " << c.w << " at " << c.hz << " Hz";
        // Close to the exact curve everywhere; the small offsets come from rounded constants.
        EXPECT_NEAR(w, Reference(c.w, c.hz), 0.12) << "weighting " << c.w << " at " << c.hz << " Hz";
    }
    EXPECT_EQ(TBandLevels::WeightingDb(bwOff, 100), 0.0);
    EXPECT_NEAR(TBandLevels::WeightingDb(bwA, 1000), 0.0, 0.001);
    EXPECT_EQ(TBandLevels::WeightingDb(bwA, 0), -200.0) << "no logarithm of 0";
}

TEST(BandWeighting, WeightedLevelQuantisesToStepsOf60Over31Db)
{
    EXPECT_EQ(TBandLevels::WeightedLevel(10000, -50), 10000) << "0 dB at 1 kHz";
    // 100 Hz with A: -19.1 dB lands on the step k = 21, -19.35 dB.
    const double w100 = TBandLevels::WeightingDb(bwA, 100);
    EXPECT_EQ(TBandLevels::WeightedLevel(100000, w100 - 50), std::lrint(100000 * std::pow(10.0, (-60 + 60.0 * 21 / 31) / 20)));
    // Neighbouring steps differ by 60/31 dB, whatever lies between them.
    for (double w = -40; w < 10; w += 0.37) {
        const int v = TBandLevels::WeightedLevel(1e6, w - 50);
        const double db = 20 * std::log10(v / 1e6);
        const double k = (db + 60) * 31 / 60;
        EXPECT_NEAR(k, std::round(k), 1e-3) << w;
        EXPECT_LE(std::abs(db - w), 60.0 / 31 / 2 + 1e-6) << w;
    }
    EXPECT_EQ(TBandLevels::WeightedLevel(0, -30), 0);
}

TEST(BandTable, ThirdOctaveCentresStartAt20AndReach24000)
{
    TBandLevels b;
    b.BandCount = 32;
    b.BuildBandTable(20, 24000, 2);
    const int first[] = {20, 25, 31, 39, 49, 62};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(b.BandCenter[i], first[i]) << i;
    EXPECT_NEAR(b.BandCenter[31], 24000, 1);
    EXPECT_GT(b.BandCenter[32], 24000) << "one band lies above the top";
    // Band 17, whose standard label is 1000, is the one nearest 1 kHz.
    EXPECT_GT(b.BandCenter[17], 950);
    EXPECT_LT(b.BandCenter[18], 1250);
}

TEST(BandTable, EdgesAreLogSymmetricAndLeaveGaps)
{
    struct Case {
        int n;
        double extra;
    };
    for (const Case c : {Case{32, 2}, Case{64, 2}, Case{128, 8}, Case{256, 30}}) {
        TBandLevels b;
        b.BandCount = c.n;
        b.BuildBandTable(20, 24000, c.extra);
        const double k = (c.n - 1) / std::log2(24000.0 / 20);
        for (int i = 0; i <= c.n; ++i) {
            const int lo = b.BandLow[i], mid = b.BandCenter[i], hi = b.BandHigh[i];
            ASSERT_LE(lo, mid) << c.n << " band " << i;
            ASSERT_GE(hi, mid) << c.n << " band " << i;
            // Width = centre / (k + extra), within the rounding of both edges.
            EXPECT_NEAR(hi - lo, mid / (k + c.extra), 1.0) << c.n << " band " << i;
            EXPECT_NEAR(double(lo) * hi, double(mid) * mid, mid * 1.0 + 1) << "geometric centre, band " << i;
            // Narrower than their spacing, so neighbours leave gaps; the sixth-octave bands
            // are the exception and overlap by up to two percent of the centre.
            if (i > 0 && b.BandCenter[i - 1] > 200) {
                if (c.n == 64)
                    EXPECT_LE(b.BandHigh[i - 1] - lo, mid * 0.02) << "bands " << i - 1 << " and " << i;
                else
                    EXPECT_LT(b.BandHigh[i - 1], lo) << c.n << ": bands " << i - 1 << " and " << i << " do not overlap";
            }
        }
    }
}

TEST(BandTable, DownwardZoomRangeGivesInvertedEdges)
{
    TBandLevels b;
    b.BandCount = 256;
    b.BuildBandTable(1100, 900, 30);
    EXPECT_EQ(b.BandCenter[0], 1100);
    EXPECT_NEAR(b.BandCenter[255], 900, 1);
    for (int i = 0; i <= 256; ++i)
        EXPECT_LE(b.BandHigh[i], b.BandLow[i]) << i;
    // A range of one frequency: all bands on it, one bin wide.
    b.BuildBandTable(1000, 1000, 30);
    EXPECT_EQ(b.BandCenter[100], 1000);
    EXPECT_EQ(b.BandLow[100], 1000);
    EXPECT_EQ(b.BandHigh[100], 1000);
}

// A stereo 16-bit buffer of sines (Hz, amplitude) through a real detector as the main window's.
class BandLevels : public ::testing::Test {
protected:
    void SetUp() override
    {
        BuildPCMFormat(format, 16, 2, 44100);
        detector.SetWaveFormat(&format);
        detector.SetFFTLength(16384);
        detector.SetWindow(fwWelch);
        detector.Opened();
        detector.Started();
    }
    void Feed(std::initializer_list<std::pair<double, double>> tones)
    {
        std::vector<double> v(4096);
        for (int i = 0; i < 4096; ++i)
            for (auto [hz, amp] : tones)
                v[i] += amp * std::sin(2 * std::numbers::pi * hz * (i + phase) / 44100);
        phase += 4096;
        FeedSamples(v);
    }
    // One buffer of the main window's size (4096 stereo frames), full scale 1.0, both channels.
    void FeedSamples(const std::vector<double>& v)
    {
        const int frames = static_cast<int>(v.size());
        std::vector<uint8_t> block(sizeof(TMMWaveHdr) + frames * 4);
        PWaveHdr h = InitWaveHdr(block.data(), frames * 4);
        auto* s = reinterpret_cast<int16_t*>(h->lpData());
        for (int i = 0; i < frames; ++i)
            s[2 * i] = s[2 * i + 1] = static_cast<int16_t>(std::lrint(std::clamp(v[i] * 32767, -32768.0, 32767.0)));
        h->dwBytesRecorded = frames * 4;
        detector.BufferReady(h);
    }
    int Strongest(const int32_t* v, int n)
    {
        int t = 0;
        for (int i = 1; i < n; ++i)
            if (v[i] > v[t])
                t = i;
        return t;
    }
    TWaveFormatEx format{};
    TMMPeakDetect detector;
    TBandLevels bands;
    int32_t display[4096] = {};
    long phase = 0;
};

TEST_F(BandLevels, ToneLandsInTheBandNearestItsFrequency)
{
    struct Case {
        int n;
        double extra, hz;
    };
    for (const Case c : {Case{32, 2, 1000}, Case{32, 2, 100}, Case{64, 2, 440}, Case{128, 8, 3000}, Case{256, 30, 1000}}) {
        bands.BandCount = c.n;
        bands.BuildOctaveBandTable(c.extra);
        bands.ClearHold();
        Feed({{c.hz, 0.5}});
        const int t = bands.ComputeBandLevels(detector, bwOff, false, 11, display);
        int nearest = 0;
        for (int i = 0; i < c.n; ++i)
            if (std::abs(std::log(bands.BandCenter[i] / c.hz)) < std::abs(std::log(bands.BandCenter[nearest] / c.hz)))
                nearest = i;
        EXPECT_EQ(t, nearest) << c.n << " bands, " << c.hz << " Hz";
        EXPECT_EQ(t, Strongest(display, c.n));
        EXPECT_NEAR(TBandLevels::LevelDb(display[t]), -6.02, 1) << c.n << " bands, " << c.hz << " Hz";
    }
    bands.BandCount = 32;
    EXPECT_EQ(bands.PeakFrequency(17, TBandLevels::StandardLabels), 1000.0f) << "the standard label of the band";
}

// A 1 kHz sine at -20 dBFS reads -20 dBFS in its band in every band mode, in the display's
// linear values and in its logarithmic units alike.
TEST_F(BandLevels, ASineReadsItsLevelInEveryBandMode)
{
    struct Case {
        const char* mode;
        int n;
        double extra;
        bool zoom;
    };
    const Case cases[] = {{"1/3", 32, 2, false}, {"1/6", 64, 2, false}, {"1/12", 128, 8, false}, {"1/24", 256, 30, false},
                          {"zoom 900-1100", 256, 30, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        detector.SetFFTLength(c.zoom ? 32768 : 16384);
        bands.BandCount = c.n;
        if (c.zoom)
            bands.BuildBandTable(900, 1100, c.extra);
        else
            bands.BuildOctaveBandTable(c.extra);
        for (const bool logUnits : {false, true}) {
            bands.ClearHold();
            Feed({{1000, 0.1}});
            const int t = bands.ComputeBandLevels(detector, bwOff, c.zoom, 11, display, logUnits);
            EXPECT_NEAR(bands.BandCenter[t], 1000, 0.03 * 1000);
            const double shown = logUnits ? LevelReference::SpectrumUnitsToDbfs(display[t]) : TBandLevels::LevelDb(display[t]);
            EXPECT_NEAR(shown, -20, 1) << (logUnits ? "log units" : "linear");
        }
    }
}

// Pink noise has the same power in every third octave: the bands from 50 Hz to 10 kHz read level.
TEST_F(BandLevels, PinkNoiseGivesEqualThirdOctaves)
{
    bands.BandCount = 32;
    bands.BuildOctaveBandTable(2);
    // White noise through a filter of -3 dB per octave within 0.05 dB from 10 Hz up at 44.1 kHz.
    uint32_t seed = 12345;
    auto white = [&] {
        double sum = 0; // about Gaussian
        for (int k = 0; k < 4; ++k) {
            seed = seed * 1664525u + 1013904223u;
            sum += (seed >> 8) / double(1 << 24) - 0.5;
        }
        return sum;
    };
    double b[7] = {};
    std::vector<double> power(33, 0.0);
    const int buffers = 300;
    std::vector<double> v(4096);
    for (int n = 0; n < buffers; ++n) {
        for (double& x : v) {
            const double w = white();
            b[0] = 0.99886 * b[0] + w * 0.0555179;
            b[1] = 0.99332 * b[1] + w * 0.0750759;
            b[2] = 0.96900 * b[2] + w * 0.1538520;
            b[3] = 0.86650 * b[3] + w * 0.3104856;
            b[4] = 0.55000 * b[4] + w * 0.5329522;
            b[5] = -0.7616 * b[5] - w * 0.0168980;
            x = (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362) * 0.05;
            b[6] = w * 0.115926;
        }
        FeedSamples(v);
        bands.ComputeBandLevels(detector, bwOff, false, 11, display);
        for (int j = 0; j < 32; ++j)
            power[j] += std::pow(10.0, TBandLevels::LevelDb(bands.BandLevel[j]) / 10) / buffers;
    }
    std::vector<double> db;
    for (int j = 0; j < 32; ++j)
        if (bands.BandCenter[j] >= 50 && bands.BandCenter[j] <= 10100) {
            db.push_back(10 * std::log10(power[j]));
            RecordProperty("band" + std::to_string(bands.BandCenter[j]), std::to_string(db.back()));
        }
    std::vector<double> sorted = db;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    for (size_t i = 0; i < db.size(); ++i)
        EXPECT_NEAR(db[i], median, 1.5) << "band " << i << " from 50 Hz";
}

// Every scale label stands at the start of the bars of its own frequency: 440 Hz lights a bar
// between the labels 400 and 500 in every octave mode.
TEST_F(BandLevels, BarsStandUnderTheLabelsOfTheirFrequency)
{
    for (const int n : {32, 64, 128, 256}) {
        bands.BandCount = n;
        bands.BuildOctaveBandTable(2);
        const int perLabel = n / 32;
        for (int k = 0; k <= 30; ++k) {
            const double label = TBandLevels::StandardLabels[k];
            // The centres are whole hertz: 39 for the label 40.
            EXPECT_NEAR(std::log2(bands.BandCenter[k * perLabel] / label), 0, 0.04) << n << " bands, label " << label;
        }
        bands.ClearHold();
        Feed({{440, 0.5}});
        const int t = bands.ComputeBandLevels(detector, bwOff, false, 11, display);
        EXPECT_GE(t, 13 * perLabel) << n << " bands: right of the label 400";
        EXPECT_LT(t, 14 * perLabel) << n << " bands: left of the label 500";
    }
}

TEST_F(BandLevels, AWeightingLowers100HzByItsStep)
{
    bands.BandCount = 32;
    bands.BuildBandTable(20, 24000, 2);
    Feed({{100, 0.5}});
    bands.ComputeBandLevels(detector, bwOff, false, 11, display);
    const int band = Strongest(display, 32);
    const double off = bands.BandLevel[band];
    bands.ClearHold();
    bands.ComputeBandLevels(detector, bwA, false, 11, display);
    const double a = bands.BandLevel[band];
    const double step = -60 + 60.0 * std::lrint((TBandLevels::WeightingDb(bwA, bands.BandCenter[band]) + 60) * 31 / 60) / 31;
    EXPECT_NEAR(20 * std::log10(a / off), step, 0.01);
    EXPECT_NEAR(20 * std::log10(a / off), -19.4, 1.0) << "about -19 dB";
}

TEST_F(BandLevels, HeldBandsFallByAShareOfTheirValuePerUpdate)
{
    bands.BandCount = 32;
    bands.BuildBandTable(20, 24000, 2);
    Feed({{1000, 0.5}});
    const int t = bands.ComputeBandLevels(detector, bwOff, false, 11, display);
    int held = display[t];
    ASSERT_GT(held, 0);
    // Silence: the band falls by 1/110 of its held value per update with a decay of 11.
    Feed({});
    for (int i = 0; i < 20; ++i) {
        bands.ComputeBandLevels(detector, bwOff, false, 11, display);
        EXPECT_EQ(display[t], held) << "shows the hold, then lowers it";
        held -= held / 110;
        EXPECT_EQ(bands.BandHold[t], held);
    }
    // A new tone rises at once.
    Feed({{1000, 0.9}});
    bands.ComputeBandLevels(detector, bwOff, false, 11, display);
    EXPECT_GT(display[t], held);
    EXPECT_EQ(bands.BandHold[t], display[t]);
}

TEST_F(BandLevels, EdgesAboveTheDetectorReadZeroAndInvertedBandsStayZero)
{
    // Zoom range up to 24000 Hz: bands wholly past 22050 Hz (their lower edge half a band step
    // below the centre) have no bins and read 0.
    bands.BandCount = 256;
    bands.BuildBandTable(10, 24000, 30);
    Feed({{21000, 0.5}, {1000, 0.5}});
    bands.ComputeBandLevels(detector, bwOff, true, 11, display);
    const double halfStep = std::pow(2400.0, 0.5 / 255);
    int above = 0;
    for (int i = 0; i <= 256; ++i)
        if (bands.BandCenter[i] / halfStep > 22050) {
            EXPECT_EQ(bands.BandLevel[i], 0) << i;
            ++above;
        }
    EXPECT_GT(above, 0);
    bands.BuildBandTable(1500, 500, 30);
    bands.ClearHold();
    bands.ComputeBandLevels(detector, bwOff, true, 11, display);
    for (int i = 0; i <= 256; ++i)
        EXPECT_EQ(bands.BandLevel[i], 0) << i;
}

} // namespace

// An update between two buffers reuses the levels it took from the same maxima; every change of
// what they are taken from must show as a fresh computation would show it.
TEST_F(BandLevels, KeptLevelsFollowEveryChangeOfWhatTheyWereTakenFrom)
{
    bands.BandCount = 32;
    bands.BuildBandTable(20, 24000, 2);
    Feed({{100, 0.4}, {1000, 0.2}, {6000, 0.1}});
    int weighting = bwOff;
    bool zoom = false;
    struct Table {
        double from, to, extra;
    } table{20, 24000, 2};
    const std::function<void()> changes[] = {
        [] {},
        [&] { weighting = bwA; },
        [&] { weighting = bwC; },
        [&] { zoom = true; },
        [&] { table = {20, 30000, 4}; },
        [&] { table = {200, 2000, 4}; },
        [&] { bands.BandCenter[5] += 10; weighting = bwA; }, // the weighting of band 5 follows
        [&] { bands.BandCount = 64; table = {20, 24000, 2}; },
        [&] { Feed({{2000, 0.5}}); },
        [&] { detector.SetFFTLength(4096); },
        [&] { Feed({{300, 0.3}}); },
        [&] { detector.ResetMaxHold(); },
    };
    int n = 0;
    for (const auto& change : changes) {
        const Table before = table;
        change();
        if (table.from != before.from || table.to != before.to || table.extra != before.extra)
            bands.BuildBandTable(table.from, table.to, table.extra);
        bands.ComputeBandLevels(detector, weighting, zoom, 11, display);
        TBandLevels fresh;
        fresh.BandCount = bands.BandCount;
        fresh.BuildBandTable(table.from, table.to, table.extra);
        std::copy(std::begin(bands.BandCenter), std::end(bands.BandCenter), fresh.BandCenter);
        int32_t freshDisplay[TBandLevels::MaxBands + 1] = {};
        fresh.ComputeBandLevels(detector, weighting, zoom, 11, freshDisplay);
        for (int j = 0; j <= bands.BandCount; ++j)
            ASSERT_EQ(bands.BandLevel[j], fresh.BandLevel[j]) << "change " << n << ", band " << j;
        ++n;
    }
}
