// Spectrogram frames against sox-made signals, the frequency axis, the history ring and the colour
// maps.
#include "analysis/SpectrogramAnalysis.h"
#include "analysis/SpectrogramAxis.h"
#include "analysis/SpectrogramHistory.h"
#include "analysis/SpectrogramPalette.h"
#include "files/AudioFileReader.h"
#include "files/tests/WaveFixture.h"
#include "platform/testing/AllocationCount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using wavetest::Shell;
using wavetest::TempDir;

struct Frame {
    double centre;
    std::vector<float> levels;
};

// Every frame of a file, fed in odd pieces as a stream delivers them.
std::vector<Frame> Frames(const std::string& Path, int FFTLength = 4096, int Hop = 1024, TMMFFTWindow Window = fwHanning)
{
    TAudioFileReader reader;
    reader.Open(Path);
    TSpectrogramAnalysis a;
    a.Configure(reader.SampleRate(), reader.Channels(), FFTLength, Hop, Window);
    std::vector<Frame> frames;
    a.OnFrame = [&](const float* Levels, double Centre) { frames.push_back({Centre, std::vector<float>(Levels, Levels + a.Bins())}); };
    std::vector<float> buffer(997 * reader.Channels());
    while (const int n = reader.Read(buffer.data(), 997))
        a.Push(buffer.data(), n);
    return frames;
}

int Loudest(const std::vector<float>& Levels)
{
    return static_cast<int>(std::max_element(Levels.begin(), Levels.end()) - Levels.begin());
}

double PowerMean(const std::vector<double>& Db)
{
    double sum = 0.0;
    for (double d : Db)
        sum += std::pow(10.0, d / 10.0);
    return 10.0 * std::log10(sum / Db.size());
}

constexpr double BinHz = 48000.0 / 4096;
constexpr double HopSeconds = 1024.0 / 48000;

} // namespace

// The acceptance figures at 48 kHz, FFT 4096, hop 1024, Hann.
TEST(Spectrogram, SoxSignals)
{
    TempDir dir;
    const std::string sox = "sox -V1 -R -n -r 48000 ";

    // An exponential sweep from 20 Hz to 20 kHz over 10 s passes sqrt(20 · 20000) = 632.5 Hz at 5 s.
    const std::string sweep = dir / "sweep.wav";
    ASSERT_TRUE(Shell(sox + "-b 16 '" + sweep + "' synth 10 sine 20/20000 gain -6"));
    {
        const auto frames = Frames(sweep);
        const auto at5 = std::min_element(frames.begin(), frames.end(), [](const Frame& a, const Frame& b) {
            return std::abs(a.centre - 5.0) < std::abs(b.centre - 5.0);
        });
        EXPECT_NEAR(at5->centre, 5.0, HopSeconds / 2);
        EXPECT_NEAR(Loudest(at5->levels) * BinHz, 632.5, BinHz);
    }

    // Two steady tones 40 dB apart, neither bin-centred, read 40 dB apart.
    const std::string a = dir / "a.wav", b = dir / "b.wav", tones = dir / "tones.wav";
    ASSERT_TRUE(Shell(sox + "-b 32 -e float '" + a + "' synth 3 sine 1000 gain -20"));
    ASSERT_TRUE(Shell(sox + "-b 32 -e float '" + b + "' synth 3 sine 5000 gain -60"));
    ASSERT_TRUE(Shell("sox -V1 -R -m -v 1 '" + a + "' -v 1 '" + b + "' -b 16 '" + tones + "'"));
    {
        const auto frames = Frames(tones);
        ASSERT_GT(frames.size(), 100u);
        const Frame& f = frames[frames.size() / 2];
        auto near = [&](double Hz) {
            const int k = static_cast<int>(std::lround(Hz / BinHz));
            return *std::max_element(f.levels.begin() + k - 1, f.levels.begin() + k + 2);
        };
        EXPECT_NEAR(near(1000) - near(5000), 40.0, 0.5);
    }

    // Dithered silence, then a 2 kHz burst at −60 dBFS from 2.000 s: the first frame 20 dB above
    // the silence is centred within a hop of the start.
    const std::string burst = dir / "burst.wav";
    ASSERT_TRUE(Shell(sox + "-b 16 -c 1 '" + burst + "' synth 1 sine 2000 gain -60 pad 2 0"));
    {
        const auto frames = Frames(burst);
        const int k = static_cast<int>(std::lround(2000 / BinHz));
        std::vector<double> before;
        for (const Frame& f : frames)
            if (f.centre < 1.9)
                before.push_back(f.levels[k]);
        ASSERT_FALSE(before.empty());
        const double silence = PowerMean(before);
        EXPECT_NEAR(silence, -125.0, 3.0);
        const auto first = std::find_if(frames.begin(), frames.end(), [&](const Frame& f) { return f.levels[k] > silence + 20.0; });
        ASSERT_NE(first, frames.end());
        EXPECT_NEAR(first->centre, 2.0, HopSeconds);
    }
}

// A bin-centred sine (bin 256, 3 kHz) reads its level in every window: the coherent gain is out.
TEST(Spectrogram, BinCentredSineReadsItsLevelInEveryWindow)
{
    TempDir dir;
    const std::string sine = dir / "sine.wav";
    ASSERT_TRUE(Shell("sox -V1 -R -n -r 48000 -b 24 '" + sine + "' synth 2 sine 3000 gain -20"));
    for (TMMFFTWindow w : {fwRectangular, fwHamming, fwHanning, fwBlackman, fwGaussian, fwWelch, fwParzen}) {
        const auto frames = Frames(sine, 4096, 1024, w);
        ASSERT_FALSE(frames.empty());
        const Frame& f = frames[frames.size() / 2];
        EXPECT_EQ(Loudest(f.levels), 256) << int(w);
        EXPECT_NEAR(f.levels[256], -20.0, 0.5) << int(w);
    }
}

// Stereo is measured as the channels' mean: the same sine in both channels reads as in one.
TEST(Spectrogram, StereoReadsTheChannelsMean)
{
    const int n = 4096;
    std::vector<float> stereo(2 * n);
    for (int i = 0; i < n; ++i)
        stereo[2 * i] = stereo[2 * i + 1] = 0.1f * static_cast<float>(std::sin(2 * std::numbers::pi * 256 * i / n));
    TSpectrogramAnalysis a;
    a.Configure(48000, 2, n, n);
    float level = 0;
    a.OnFrame = [&](const float* Levels, double) { level = Levels[256]; };
    a.Push(stereo.data(), n);
    EXPECT_NEAR(level, -20.0, 0.05);
}

// Frames lie a hop apart however the samples arrive; a stream shorter than a frame gives none.
TEST(Spectrogram, FramesAndTheirCentres)
{
    struct Case {
        int fft, hop, samples, piece;
    } cases[] = {
        {256, 256, 2000, 1},
        {256, 100, 2000, 37},
        {1024, 1, 1100, 5000},
        {4096, 1024, 4095, 4095},
        {65536, 65536, 65536 * 2 + 5, 10000},
    };
    for (const Case& c : cases) {
        TSpectrogramAnalysis a;
        a.Configure(1000, 1, c.fft, c.hop);
        std::vector<double> centres;
        a.OnFrame = [&](const float*, double Centre) { centres.push_back(Centre); };
        std::vector<float> samples(c.samples, 0.25f);
        for (int i = 0; i < c.samples; i += c.piece)
            a.Push(samples.data() + i, std::min(c.piece, c.samples - i));
        ASSERT_EQ(int64_t(centres.size()), a.FramesFor(c.samples)) << c.fft << "/" << c.hop;
        for (size_t i = 0; i < centres.size(); ++i)
            ASSERT_DOUBLE_EQ(centres[i], (double(i) * c.hop + c.fft / 2.0) / 1000.0);
    }
    TSpectrogramAnalysis a;
    a.Configure(1000, 1, 4096, 1024);
    EXPECT_EQ(a.FramesFor(4095), 0);
    EXPECT_EQ(a.FramesFor(4096), 1);
    EXPECT_EQ(a.FramesFor(4096 + 1023), 1);
    EXPECT_EQ(a.FramesFor(4096 + 1024), 2);
}

TEST(Spectrogram, RefusesWhatMakesNoFrames)
{
    struct Case {
        int rate, channels, fft, hop;
        const char* says;
    } cases[] = {
        {48000, 1, 1000, 100, "power of two"}, {48000, 1, 128, 64, "power of two"},
        {48000, 1, 131072, 1024, "power of two"}, {48000, 1, 4096, 4097, "hop"},
        {48000, 1, 4096, 0, "hop"},           {0, 1, 4096, 1024, "sample rate"},
        {48000, 0, 4096, 1024, "channels"},
    };
    for (const Case& c : cases) {
        TSpectrogramAnalysis a;
        try {
            a.Configure(c.rate, c.channels, c.fft, c.hop);
            ADD_FAILURE() << "accepted " << c.fft << "/" << c.hop;
        } catch (const EMMSpectrogramError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(TSpectrogramAnalysis::ValidFFTLength(256));
    EXPECT_TRUE(TSpectrogramAnalysis::ValidFFTLength(65536));
}

// Silence reads as the floor value, never as minus infinity or NaN.
TEST(Spectrogram, DigitalSilenceReadsTheSilenceLevel)
{
    TSpectrogramAnalysis a;
    a.Configure(48000, 1, 256, 256);
    std::vector<float> zeros(256, 0.0f), levels;
    a.OnFrame = [&](const float* Levels, double) { levels.assign(Levels, Levels + 128); };
    a.Push(zeros.data(), 256);
    ASSERT_EQ(levels.size(), 128u);
    for (float l : levels)
        EXPECT_EQ(l, TSpectrogramAnalysis::SilenceDb);
}

TEST(Spectrogram, PushingAndGatheringAllocateNothing)
{
    TSpectrogramAnalysis a;
    a.Configure(48000, 2, 4096, 512);
    TSpectrogramAxis axis;
    axis.Configure(a.Bins(), a.BinHz(), 300, true);
    TSpectrogramHistory history;
    history.Configure(1000, axis.Rows(), 3);
    std::vector<float> rows(axis.Rows());
    a.OnFrame = [&](const float* Levels, double Centre) {
        axis.Reduce(Levels, rows.data());
        history.AddFrame(rows.data(), Centre);
    };
    std::vector<float> block(2 * 48000);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = 0.5f * static_cast<float>(std::sin(0.05 * double(i / 2)));
    a.Push(block.data(), 4096); // the first frame sizes nothing, but let it pass outside the count
    alloc_count::Start();
    a.Push(block.data(), 48000);
    alloc_count::Stop();
    EXPECT_EQ(alloc_count::Count(), 0);
    EXPECT_GT(history.Completed(), 20);
}

// The fast logarithm agrees with the library's over every power a frame can hold.
TEST(Spectrogram, PowerDbMatchesTheLogarithm)
{
    double worst = 0;
    for (double p = 1e-30; p < 1e12; p *= 1.0137)
        worst = std::max(worst, std::abs(TSpectrogramAnalysis::PowerDb(float(p)) - 10.0 * std::log10(double(float(p)))));
    EXPECT_LT(worst, 1e-4);

    // The same in bulk, odd counts included, with the floor at silence and NaN read as silence.
    std::vector<float> powers;
    for (double p = 1e-12; p < 1e12; p *= 1.37)
        powers.push_back(float(p));
    powers.push_back(0.0f);
    powers.push_back(std::numeric_limits<float>::quiet_NaN());
    std::vector<float> levels = powers;
    TSpectrogramAnalysis::PowersToLevels(levels.data(), int(levels.size()), -6.0f);
    for (size_t i = 0; i + 2 < powers.size(); ++i)
        ASSERT_NEAR(levels[i], std::max(10.0 * std::log10(double(powers[i])) - 6.0, -200.0), 1e-4) << powers[i];
    EXPECT_EQ(levels[levels.size() - 2], TSpectrogramAnalysis::SilenceDb);
    EXPECT_EQ(levels.back(), TSpectrogramAnalysis::SilenceDb);
}

// Every bin reaches some row, on both scales and with more or fewer rows than bins, and a row
// shows the loudest of its bins.
TEST(SpectrogramAxis, EveryBinReachesARow)
{
    struct Case {
        int bins, rows;
        bool log;
    } cases[] = {{2048, 300, false}, {2048, 300, true}, {128, 1000, false}, {128, 1000, true}, {8192, 64, true}};
    for (const Case& c : cases) {
        const double binHz = 24000.0 / c.bins;
        TSpectrogramAxis axis;
        axis.Configure(c.bins, binHz, c.rows, c.log);
        std::vector<float> bins(c.bins, -150.0f), rows(c.rows);
        // On the logarithmic scale the bins below its bottom (20 Hz or the first bin) are left out.
        const int firstShown = c.log ? static_cast<int>(std::ceil(axis.LowHz() / binHz - 1e-9)) : 0;
        for (int k = firstShown; k < c.bins; ++k) {
            bins[k] = -10.0f;
            axis.Reduce(bins.data(), rows.data());
            const auto top = std::max_element(rows.begin(), rows.end());
            ASSERT_EQ(*top, -10.0f) << c.bins << "/" << c.rows << (c.log ? " log" : " lin") << " bin " << k;
            // The row that shows it lies where the bin's frequency is on the axis.
            const double at = axis.Position(k * binHz) * c.rows;
            const int row = static_cast<int>(top - rows.begin());
            const double rowsPerBin = (axis.Position((k + 0.5) * binHz) - axis.Position(std::max(k - 0.5, 0.01) * binHz)) * c.rows;
            ASSERT_LE(std::abs(row + 0.5 - at), std::max(1.0, rowsPerBin) + 0.5) << "bin " << k;
            bins[k] = -150.0f;
        }
    }
}

TEST(SpectrogramAxis, PositionsAndFrequencies)
{
    TSpectrogramAxis axis;
    axis.Configure(2048, BinHz, 400, true, 20.0);
    EXPECT_NEAR(axis.LowHz(), 20.0, 1e-9);
    EXPECT_NEAR(axis.HighHz(), 2047 * BinHz, 1e-9);
    for (double hz : {20.0, 100.0, 1000.0, 15000.0})
        EXPECT_NEAR(axis.Frequency(axis.Position(hz)), hz, hz * 1e-9);
    // A decade takes the same height anywhere on the logarithmic scale.
    EXPECT_NEAR(axis.Position(1000) - axis.Position(100), axis.Position(10000) - axis.Position(1000), 1e-9);
    axis.Configure(2048, BinHz, 400, false);
    EXPECT_NEAR(axis.Position(12000), 12000 / (2047 * BinHz), 1e-12);
}

// The ring keeps its newest columns in order, each the loudest of its frames, and never grows.
TEST(SpectrogramHistory, KeepsTheNewestColumns)
{
    TSpectrogramHistory h;
    h.Configure(4, 2, 3);
    int completed = 0;
    for (int f = 0; f < 30; ++f) {
        const float rows[2] = {float(f), float(f % 3 == 1 ? 100 : -f)};
        if (h.AddFrame(rows, f * 0.5))
            ++completed;
    }
    EXPECT_EQ(completed, 10);
    EXPECT_EQ(h.Completed(), 10);
    ASSERT_EQ(h.Count(), 4);
    for (int age = 0; age < 4; ++age) {
        const int lastFrame = 29 - 3 * age;
        EXPECT_EQ(h.Column(age)[0], float(lastFrame)) << age;
        EXPECT_EQ(h.Column(age)[1], 100.0f) << age;
        EXPECT_DOUBLE_EQ(h.ColumnTime(age), lastFrame * 0.5);
    }
    h.Clear();
    EXPECT_EQ(h.Count(), 0);
}

TEST(SpectrogramPalette, NamesAndEnds)
{
    struct Case {
        const char* name;
        TSpectrogramPalette palette;
        uint32_t low, high; // the published maps' end colours
    } cases[] = {
        {"viridis", spViridis, 0xFF440154, 0xFFFDE725},
        {"Magma", spMagma, 0xFF000004, 0xFFFCFDBF},
        {"grey", spGrey, 0xFF000000, 0xFFFFFFFF},
        {"gray", spGrey, 0xFF000000, 0xFFFFFFFF},
    };
    auto close = [](uint32_t a, uint32_t b) {
        for (int shift : {0, 8, 16})
            if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > 8)
                return false;
        return (a >> 24) == (b >> 24);
    };
    for (const Case& c : cases) {
        TSpectrogramPalette p{};
        ASSERT_TRUE(PaletteByName(c.name, p)) << c.name;
        EXPECT_EQ(p, c.palette);
        EXPECT_TRUE(close(PaletteTable(p)[0], c.low)) << c.name << std::hex << " " << PaletteTable(p)[0];
        EXPECT_TRUE(close(PaletteTable(p)[255], c.high)) << c.name << std::hex << " " << PaletteTable(p)[255];
    }
    TSpectrogramPalette p{};
    EXPECT_FALSE(PaletteByName("jet", p));
    EXPECT_FALSE(PaletteByName("", p));
    // Brightness rises along the perceptual maps, so louder always looks brighter.
    for (TSpectrogramPalette q : {spViridis, spMagma, spGrey}) {
        const uint32_t* t = PaletteTable(q);
        auto luma = [](uint32_t c) { return 0.2126 * ((c >> 16) & 255) + 0.7152 * ((c >> 8) & 255) + 0.0722 * (c & 255); };
        for (int i = 8; i < 256; i += 8)
            EXPECT_GT(luma(t[i]), luma(t[i - 8])) << PaletteName(q) << " " << i;
    }
    EXPECT_EQ(PaletteIndex(-130.0f, -120.0f, 100.0f), 0);
    EXPECT_EQ(PaletteIndex(-20.0f, -120.0f, 100.0f), 255);
    EXPECT_EQ(PaletteIndex(-70.0f, -120.0f, 100.0f), 128);
}
