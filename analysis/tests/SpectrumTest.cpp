/*
 * Tests a single TMMSpectrum: how properties clamp, how a PCM format sets rate, bits, mode and
 * block size, where and how high a sine is drawn, the frequency column map, overflow counting,
 * decay modes, peak hold and value files. SetUp gives each test a fresh widget showing mono 16-bit
 * 44100 Hz input with a 512 × 200 drawing area and a 1024-point rectangular transform, so on the
 * linear axis bin k lands on column k. Feed passes a block to ProcessPCMBlock. Tests then read
 * Values, ColumnRecords or GetPeakInfo. Peak timers move only on explicit PeakTimerService::Tick
 * calls.
 */
#include "analysis/LevelReference.h"
#include "analysis/MMSpectrum.h"
#include "framework/MMPCMSupport.h"
#include "framework/PeakTimerService.h"
#include "platform/AppServices.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// 16-bit mono block of a sine at bin k of an N-point transform, amplitude in full-scale units.
std::vector<int16_t> SineBlock(int N, double Bin, double Amplitude)
{
    // The sine is scaled to full scale and clamped to the int16 range before rounding. Bin may be
    // fractional (37.3 is used below), which puts the tone between two bins.
    std::vector<int16_t> b(N);
    for (int i = 0; i < N; ++i)
        b[i] = static_cast<int16_t>(std::lround(std::clamp(Amplitude * 32767.0 * std::sin(2 * kPi * Bin * i / N), -32768.0, 32767.0)));
    return b;
}

class Spectrum : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PeakTimerService::UseManualTicks(true); }
    static void TearDownTestSuite() { PeakTimerService::UseManualTicks(false); }

    void SetUp() override
    {
        spectrum = std::make_unique<TMMSpectrum>();
        TWaveFormatEx f;
        BuildPCMFormat(f, 16, 1, 44100);
        spectrum->AssignPCMFormat(&f);
        spectrum->Bevel().SetBevelOuterWidth(1);
        // The one-pixel outer bevel takes a pixel on each side, which leaves the 512 × 200 area.
        spectrum->resize(512 + 2, 200 + 2); // drawing area 512 × 200
        spectrum->SetFFTLength(1024);
        spectrum->SetWindow(fwRectangular);
        spectrum->show();
    }

    void Feed(const std::vector<int16_t>& block) { spectrum->ProcessPCMBlock(block.data()); }

    // Value of the column record whose range holds pixel column x.
    int ColumnValue(int x) const
    {
        // Walks the records up to the one whose X1 is -1, with X2 exclusive. It returns -1 when no
        // record holds column x.
        const auto* r = spectrum->ColumnRecords();
        for (; r->X1 != -1; ++r)
            if (x >= r->X1 && x < r->X2)
                return r->Value;
        return -1;
    }

    std::unique_ptr<TMMSpectrum> spectrum;
};

} // namespace

TEST_F(Spectrum, PropertiesClampOrIgnore)
{
    struct Case {
        int in, out;
    };
    // Expected results: above 4096 is clamped to 4096, 100 drops to the power of two below it
    // (64), and 7 rises to 8.
    for (auto c : {Case{5000, 4096}, Case{100, 64}, Case{7, 8}, Case{1024, 1024}}) {
        spectrum->SetFFTLength(c.in);
        EXPECT_EQ(spectrum->FFTLength(), c.out) << c.in;
    }
    // Expected results: the frequency scale drops to a power of two (3 to 2, 17 to 16), and 0
    // rises to 1.
    for (auto c : {Case{3, 2}, Case{17, 16}, Case{0, 1}, Case{8, 8}}) {
        spectrum->SetFrequencyScale(c.in);
        EXPECT_EQ(spectrum->FrequencyScale(), c.out) << c.in;
    }
    spectrum->SetNumPeaks(3);
    // The value 6 is expected to be ignored, so the earlier 3 stays.
    spectrum->SetNumPeaks(6);
    EXPECT_EQ(spectrum->NumPeaks(), 3);
    spectrum->SetVerticalScale(900);
    EXPECT_EQ(spectrum->VerticalScale(), 500);
    spectrum->SetSampleRate(200000);
    EXPECT_EQ(spectrum->SampleRate(), 100000);
    spectrum->SetRefFreq(0);
    EXPECT_EQ(spectrum->RefFreq(), 1);
}

TEST_F(Spectrum, FormatSetsRateBitsAndModeAndBlockBytes)
{
    TWaveFormatEx f;
    BuildPCMFormat(f, 8, 2, 22050);
    spectrum->SetFFTLength(512);
    spectrum->AssignPCMFormat(&f);
    EXPECT_EQ(spectrum->SampleRate(), 22050);
    EXPECT_EQ(spectrum->BitLength(), b8Bit);
    EXPECT_EQ(spectrum->Mode(), mStereo);
    // Block bytes are bytes per frame times the FFT length: 8-bit stereo is 2 bytes, times 512.
    EXPECT_EQ(spectrum->BlockBytes(), 2 * 512);

    TWaveFormatEx bad = f;
    bad.wBitsPerSample = 24;
    try {
        spectrum->AssignPCMFormat(&bad);
        FAIL();
    } catch (const EMMSpectrumError& e) {
        EXPECT_STREQ(e.what(), "Invalid WaveFormat");
    }
    // A rejected format leaves the earlier rate in place.
    EXPECT_EQ(spectrum->SampleRate(), 22050);
    EXPECT_THROW(spectrum->AssignPCMFormat(nullptr), EMMSpectrumError);

    BuildPCMFormat(f, 16, 4, 48000);
    spectrum->AssignPCMFormat(&f);
    // 16-bit with four channels is 8 bytes per frame, times 512.
    EXPECT_EQ(spectrum->BlockBytes(), 2 * 4 * 512) << "a four-channel frame is consumed whole";
}

TEST_F(Spectrum, SineLandsAtItsColumnAndHeight)
{
    const int h = spectrum->DrawingArea().height();
    struct Case {
        bool logAmp;
        double amplitude;
        int expectedHeight; // ± 2 pixels
    };
    // On the log axis the height covers 60 dB: 0.1 is -20 dB, so 40 of 60 gives two thirds; 0.001
    // is -60 dB and gives nothing.
    const Case cases[] = {
        {false, 1.0, h}, {false, 0.5, h / 2}, {true, 1.0, h}, {true, 0.1, h * 2 / 3}, {true, 0.001, 0},
    };
    for (const auto& c : cases) {
        spectrum->SetLogAmp(c.logAmp);
        Feed(SineBlock(1024, 64, c.amplitude));
        // Linear axis, 512 bins on 512 columns: bin 64 is column 64.
        EXPECT_NEAR(ColumnValue(64), c.expectedHeight, 2) << c.logAmp << " " << c.amplitude;
        EXPECT_LT(ColumnValue(80), 3) << "nothing away from the sine";
        TSpectrumPeakInfo info;
        spectrum->GetPeakInfo(info);
        if (c.expectedHeight > 0) {
            EXPECT_EQ(info.Bin, 64);
            EXPECT_EQ(info.Column, 64);
            EXPECT_NEAR(info.dB, 20 * std::log10(c.amplitude), 0.1);
            // The read-out places the frequency at 64.5 bins, about 2777.8 Hz, while Bin reports
            // 64.
            EXPECT_FLOAT_EQ(info.Freq, 64.5f * 44100 / 1024);
        }
    }
}

TEST_F(Spectrum, SineOnTheLogarithmicAxis)
{
    spectrum->SetLogFreq(true);
    spectrum->SetLogAmp(true);
    const double bin = 100;
    Feed(SineBlock(1024, bin, 1.0));
    TSpectrumPeakInfo info;
    spectrum->GetPeakInfo(info);
    EXPECT_EQ(info.Bin, 100);
    EXPECT_NEAR(info.MaxValue, spectrum->DrawingArea().height(), 2);
    EXPECT_NEAR(info.Freq, 100.0 * 44100 / 1024, 0.01);
    // Column of bin 100 on a log axis from bin 1 (SampleRate/N) at column 0 to bin 512 at 511.
    const double expectedColumn = std::log(bin) / std::log(512.0) * 511;
    EXPECT_NEAR(info.Column, expectedColumn, 1);
    EXPECT_EQ(spectrum->ColumnFirstBin()[info.Column], 100);
}

TEST_F(Spectrum, LogColumnMapCoversTheFirstToTheTopBin)
{
    // 700 columns with N = 2048 gives 1024 bins. A first bin of -1 marks a column merged into its
    // left neighbour.
    spectrum->resize(700 + 2, 202);
    spectrum->SetFFTLength(2048);
    spectrum->SetLogFreq(true);
    const int32_t* first = spectrum->ColumnFirstBin();
    const int32_t* end = spectrum->ColumnEndBin();
    EXPECT_EQ(first[0], 1) << "the axis starts at SampleRate/N; DC has no place on it";
    int last = 699;
    while (first[last] == -1)
        --last;
    // The last bin covered by the final real column is its end minus one, or its first bin when
    // end reads 0; either way it must reach bin 1023.
    EXPECT_EQ(end[last] == 0 ? first[last] : end[last] - 1, 1023);
    int merged = 0;
    for (int i = 0; i < 100; ++i)
        merged += first[i] == -1;
    EXPECT_GT(merged, 10) << "low columns repeat bins and are merged";
    // Skipping merged columns, each real column must start at a higher bin than the real column
    // before it.
    for (int i = 1; i < 700; ++i)
        if (first[i] != -1) {
            int j = i - 1;
            while (first[j] == -1)
                --j;
            EXPECT_GT(first[i], first[j]);
        }
}

TEST_F(Spectrum, OverflowFiresPerPositiveFullScaleSample)
{
    int overflows = 0;
    spectrum->OnPcmOverflow = [&](TObject*) { ++overflows; };
    std::vector<int16_t> b(1024, 0);
    // The two 32767 samples are expected to fire the overflow handler; the -32768 sample is not.
    b[3] = 32767;
    b[10] = 32767;
    b[20] = -32768;
    Feed(b);
    EXPECT_EQ(overflows, 2);
}

TEST_F(Spectrum, DecayFactorsAndAverageLengths)
{
    struct Case {
        int decay;
        float factor;
        int average;
    };
    // The expected decay factor and averaging length for each decay setting.
    for (auto c : {Case{2, 0.1f, 2}, Case{4, 0.5623f, 6}, Case{7, 0.9306f, 12}, Case{16, 0.99986f, 30}, Case{1, 0.01f, 1}}) {
        spectrum->SetDecay(c.decay);
        EXPECT_NEAR(spectrum->DecayFactor(), c.factor, 1e-4) << c.decay;
        EXPECT_EQ(spectrum->AverageLength(), c.average) << c.decay;
    }
}

TEST_F(Spectrum, DecayModesBehaveAsStated)
{
    const auto loud = SineBlock(1024, 64, 0.5);
    const std::vector<int16_t> silent(1024, 0);
    spectrum->SetDecay(4);
    const float f = spectrum->DecayFactor();

    spectrum->SetDecayMode(dmNone);
    Feed(loud);
    const int h = spectrum->Values()[64];
    // The stored value is expected to be 16 times the sine's peak sample, 16 × 16383.
    EXPECT_NEAR(h, 16 * 16383, 16 * 3);
    Feed(silent);
    EXPECT_EQ(spectrum->Values()[64], 0) << "no decay: silence at once";

    spectrum->SetDecayMode(dmStepUp);
    Feed(loud);
    EXPECT_EQ(spectrum->Values()[64], h) << "rises at once";
    Feed(silent);
    // Step-up mode: each silent block multiplies the value by f.
    EXPECT_NEAR(spectrum->Values()[64], h * f, 2);
    Feed(silent);
    EXPECT_NEAR(spectrum->Values()[64], h * f * f, 2);

    spectrum->SetDecayMode(dmExponential);
    Feed(loud);
    // Exponential mode: v = f·v + (1 − f)·new. From 0 that gives (1 − f)h, then f(1 − f)h + (1 −
    // f)h = (1 − f)h(1 + f).
    EXPECT_NEAR(spectrum->Values()[64], (1 - f) * h, 2);
    Feed(loud);
    EXPECT_NEAR(spectrum->Values()[64], (1 - f) * h * (1 + f), 2);

    spectrum->SetDecay(7); // 12 blocks
    // Uniform mode with decay 7 is expected to average the last 12 blocks. After 12 loud blocks
    // the value is h, after 6 silent ones h/2, and after 12 silent ones 0.
    spectrum->SetDecayMode(dmUniform);
    spectrum->ClearData();
    Feed(loud);
    EXPECT_EQ(spectrum->Values()[64], h) << "the first block after a clear shows its own value";
    for (int i = 0; i < 11; ++i)
        Feed(loud);
    EXPECT_EQ(spectrum->Values()[64], h);
    for (int i = 0; i < 6; ++i)
        Feed(silent);
    EXPECT_NEAR(spectrum->Values()[64], h / 2, 1);
    for (int i = 0; i < 6; ++i)
        Feed(silent);
    EXPECT_EQ(spectrum->Values()[64], 0);
}

TEST_F(Spectrum, SineAtRefFreqKeepsItsHeightForEveryGain)
{
    spectrum->SetLogAmp(true);
    // 1000 Hz at 44100 Hz with N = 1024 lies near bin 23.2; choose RefFreq on bin 23's centre.
    const double bin = 23;
    // 23 × 44100 / 1024 ≈ 990.5, so RefFreq becomes 991.
    spectrum->SetRefFreq(static_cast<int>(std::lround(bin * 44100.0 / 1024)));
    std::vector<int> heights;
    for (auto g : {sgNone, sg3db, sg6db, sg9db, sg12db}) {
        spectrum->SetGain(g);
        Feed(SineBlock(1024, bin, 0.25));
        TSpectrumPeakInfo info;
        spectrum->GetPeakInfo(info);
        heights.push_back(info.MaxValue);
        // -12.04 dB is expected for every gain; gain must not move a tone at RefFreq.
        EXPECT_NEAR(info.dB, 20 * std::log10(0.25), 0.6) << g;
    }
    for (int v : heights)
        EXPECT_NEAR(v, heights[0], 3);
}

TEST_F(Spectrum, SilentFrameReadsAsNothing)
{
    Feed(std::vector<int16_t>(1024, 0));
    TSpectrumPeakInfo info;
    spectrum->GetPeakInfo(info);
    EXPECT_EQ(info.Amplitude, 0);
    // Silence reads as -100 dB, the floor, with frequency 0.
    EXPECT_EQ(info.dB, -100);
    EXPECT_EQ(info.Freq, 0);
}

TEST_F(Spectrum, PeaksHoldThenVanishOrFall)
{
    spectrum->SetKind(skBars);
    spectrum->SetPeakDelay(2); // held for 5 ticks
    Feed(SineBlock(1024, 64, 1.0));
    Feed(std::vector<int16_t>(1024, 0));
    auto peakAt = [&] {
        const auto* r = spectrum->ColumnRecords();
        for (; r->X1 != -1; ++r)
            if (r->X1 == 64)
                return r->Peak.load();
        return -1;
    };
    const int held = peakAt();
    // A full-scale sine holds its peak on the top spot.
    EXPECT_EQ(held, spectrum->Spots());
    for (int i = 0; i < 4; ++i)
        PeakTimerService::Tick();
    EXPECT_EQ(peakAt(), held);
    PeakTimerService::Tick();
    // The fifth tick ends the hold.
    EXPECT_EQ(peakAt(), 0) << "PeakSpeed 0: the peak vanishes";

    spectrum->SetPeakSpeed(1);
    spectrum->PeakFall = true;
    Feed(SineBlock(1024, 64, 1.0));
    for (int i = 0; i < 5; ++i)
        PeakTimerService::Tick();
    // With PeakSpeed 1 and PeakFall set, the peak drops one spot on each tick after the hold.
    EXPECT_EQ(peakAt(), held - 1);
    PeakTimerService::Tick();
    EXPECT_EQ(peakAt(), held - 2);

    spectrum->SetNumPeaks(0);
    Feed(SineBlock(1024, 64, 1.0));
    EXPECT_EQ(peakAt(), 0) << "no peaks are held without NumPeaks";
}

TEST_F(Spectrum, SavedValuesLoadBackIdentically)
{
    const std::string dir = QDir::tempPath().toStdString() + "/spectrum_values";
    std::filesystem::create_directories(dir);
    spectrum->SetLogAmp(true);
    Feed(SineBlock(1024, 37.3, 0.7));
    // Only the first 512 values are compared, one per bin of the 1024-point transform.
    std::vector<int32_t> saved(spectrum->Values(), spectrum->Values() + 512);
    spectrum->SaveValues(dir + "/a.sav");
    EXPECT_TRUE(spectrum->FileOK());
    spectrum->ClearData();
    spectrum->LoadValues(dir + "/a.sav");
    EXPECT_TRUE(spectrum->FileOK());
    EXPECT_EQ(std::vector<int32_t>(spectrum->Values(), spectrum->Values() + 512), saved);

    std::ifstream in(dir + "/a.sav", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    // The file is expected to hold one line per value, with CRLF line endings.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 512);
    EXPECT_NE(all.find("\r\n"), std::string::npos);

    // A short file overwrites only its own entries.
    std::ofstream(dir + "/short.sav") << "5\r\n-6\r\n";
    spectrum->LoadValues(dir + "/short.sav");
    EXPECT_EQ(spectrum->Values()[0], 5);
    EXPECT_EQ(spectrum->Values()[1], -6);
    EXPECT_EQ(spectrum->Values()[2], saved[2]) << "entries beyond the file stay";
}

TEST_F(Spectrum, BadValueFilesAreReportedNotThrown)
{
    std::vector<std::string> boxes;
    platform::SetMessageBoxHandler([&](const std::string& caption, const std::string& text) { boxes.push_back(caption + "|" + text); });
    const std::string dir = QDir::tempPath().toStdString() + "/spectrum_values";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/bad.sav") << "1\n2\nabc\n4\n";
    spectrum->LoadValues(dir + "/bad.sav");
    EXPECT_FALSE(spectrum->FileOK());
    ASSERT_EQ(boxes.size(), 1u);
    // Loading a bad file raises exactly one message box; values before the bad line are expected
    // to be loaded.
    EXPECT_EQ(boxes[0], "code|sp 5039");
    EXPECT_EQ(spectrum->Values()[1], 2);
    EXPECT_EQ(spectrum->Values()[3], 0);

    spectrum->LoadValues(dir + "/missing.sav");
    EXPECT_TRUE(spectrum->FileOK()) << "a missing file reads as empty";

    // A failed save clears FileOK without raising another box, so the count stays at one.
    spectrum->SaveValues(dir + "/no/such/folder/x.sav");
    EXPECT_FALSE(spectrum->FileOK()) << "a file that was not written is not reported as saved";
    EXPECT_EQ(boxes.size(), 1u);
    // Clears the handler so later tests do not write into this test's vector after it is gone.
    platform::SetMessageBoxHandler(nullptr);
}

// A bin-centred sine at L dBFS reads L in every window: in the stored values, the read-out of the
// strongest bin and the height drawn on the 60 dB axis, with and without decay.
TEST_F(Spectrum, BinCentredSineReadsItsLevelInEveryWindow)
{
    const double levels[] = {-6, -20, -40};
    const TMMFFTWindow windows[] = {fwRectangular, fwHamming, fwHanning, fwBlackman, fwGaussian, fwWelch, fwParzen};
    const int h = spectrum->DrawingArea().height();
    spectrum->SetLogAmp(true);
    spectrum->SetDecay(7);
    for (const TMMDecayMode mode : {dmNone, dmStepUp}) {
        spectrum->SetDecayMode(mode);
        for (const TMMFFTWindow w : windows) {
            spectrum->SetWindow(w);
            for (const double level : levels) {
                SCOPED_TRACE(testing::Message() << "window " << int(w) << ", " << level << " dBFS, decay " << int(mode));
                spectrum->ClearData();
                Feed(SineBlock(1024, 64, std::pow(10.0, level / 20)));
                const int32_t v = spectrum->Values()[64];
                // With dmNone the stored value is in spectrum units; step-up stores linear values,
                // so each mode uses its own conversion.
                const double stored = mode == dmNone ? LevelReference::SpectrumUnitsToDbfs(v) : LevelReference::SpectrumLinearToDbfs(v);
                EXPECT_NEAR(stored, level, 0.5);
                TSpectrumPeakInfo info;
                spectrum->GetPeakInfo(info);
                EXPECT_EQ(info.Bin, 64);
                EXPECT_NEAR(info.dB, level, 0.5);
                // The bar height maps onto the 60 dB axis, where h is 0 dBFS and 0 is -60 dBFS.
                // For example, -20 dBFS is 2/3 of 200, about 133 pixels.
                EXPECT_NEAR(ColumnValue(64) * 60.0 / h - 60, level, 0.5) << "the bar's height on the dB axis";
            }
        }
    }
}

// On the volt axis a bin-centred half-scale sine reaches half the height in every window.
TEST_F(Spectrum, VoltAxisShowsTheAmplitudeInEveryWindow)
{
    const int h = spectrum->DrawingArea().height();
    for (const TMMFFTWindow w : {fwRectangular, fwHanning, fwBlackman, fwWelch}) {
        spectrum->SetWindow(w);
        Feed(SineBlock(1024, 64, 0.5));
        // A half-scale sine should reach h / 2 = 100 pixels with each window, so every window's
        // loss must be made up.
        EXPECT_NEAR(ColumnValue(64), h / 2, 2) << int(w);
    }
}
