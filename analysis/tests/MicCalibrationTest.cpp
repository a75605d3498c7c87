// Response files in their common shapes and faults, and the checks on a calibrator recording.
#include "analysis/MicCalibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>

namespace {

TEST(MicResponseTest, ReadsTheCommonShapes)
{
    struct Case {
        const char* What;
        std::string Text;
    };
    const Case cases[] = {
        {"spaces", "1000 0\n10000 3\n"},
        {"tabs and phase", "1000\t0\t-12.5\n10000\t3\t4\n"},
        {"comma", "1000,0\n10000,3\n"},
        {"comma and space", "1000, 0, 0\n10000, 3, 0\n"},
        {"semicolon, CRLF", "1000;0\r\n10000;3\r\n"},
        {"headers", "\"Sens Factor =-1.378dB, SERNO: 7000123\"\n*1000Hz -40.3\nFreq Gain\n\n  1000 0\n10000 3"},
        {"byte order mark", "\xEF\xBB\xBF" "1000 0\n10000 3\n"},
    };
    for (const Case& c : cases) {
        const TMicResponse r = TMicResponse::Parse(c.Text, "mic.txt");
        ASSERT_EQ(r.Points().size(), 2u) << c.What;
        // Each case writes the same two points, 0 dB at 1 kHz and 3 dB at 10 kHz, with a different
        // separator, line ending, header or leading bytes. Every shape must yield exactly those
        // two points.
        EXPECT_DOUBLE_EQ(r.GainDb(10000), 3) << c.What;
    }
    // cases[5] is the header case, and its quoted first line carries the −1.378 dB sensitivity the
    // parser must pick out.
    const TMicResponse r = TMicResponse::Parse(cases[5].Text, "mic.txt");
    ASSERT_TRUE(r.SensitivityDb());
    EXPECT_DOUBLE_EQ(*r.SensitivityDb(), -1.378);
}

TEST(MicResponseTest, InterpolatesInDbOverLogFrequencyAndHoldsTheEnds)
{
    const TMicResponse r = TMicResponse::Parse("100 -2\n1000 0\n10000 3\n", "mic.txt");
    // Outside the table the gain holds at the nearest end: −2 dB below 100 Hz and 3 dB above 10
    // kHz.
    EXPECT_DOUBLE_EQ(r.GainDb(20), -2);
    EXPECT_DOUBLE_EQ(r.GainDb(20000), 3);
    // 5000 Hz lies log10(5) ≈ 0.699 of the way from 1 kHz to 10 kHz in log frequency, so the gain
    // is 3 · 0.699 ≈ 2.097 dB.
    EXPECT_NEAR(r.GainDb(5000), 3 * std::log10(5.0), 1e-12);
    // About 316 Hz lies halfway between 100 and 1000 Hz in log frequency, so the gain is halfway
    // between −2 and 0 dB.
    EXPECT_NEAR(r.GainDb(std::sqrt(10.0) * 100), -1, 1e-12);
}

TEST(MicResponseTest, BadFilesNameTheFileAndLine)
{
    struct Case {
        std::string Text;
        std::string Message;
    };
    std::string million;
    // No line is longer than 10 bytes, so 12 MiB holds all million lines without regrowing the
    // string.
    million.reserve(12 << 20);
    for (int i = 1; i <= 1000000; ++i)
        million += std::to_string(i) + " 0\n";
    const Case cases[] = {
        {"Freq Gain\n\"just text\"\n", "mic.txt: no line of frequency and gain (2 lines read)"},
        {"100 0\n1000 1\n500 2\n", "mic.txt: line 3: the frequencies must rise (500 Hz after 1000.00 Hz)"},
        {"100 0\n1000 1\n1000 2\n", "mic.txt: line 3: the frequencies must rise"},
        {"100 0\n200 abc\n", "mic.txt: line 2: \"abc\" is not a number"},
        {"100 0\n200 1 x\n", "mic.txt: line 2: \"x\" is not a number"},
        {"100 0\n200\n", "mic.txt: line 2: a frequency without a gain"},
        {"0 0\n", "mic.txt: line 1: the frequency must be above 0 Hz"},
        {"100 nan\n", "mic.txt: line 1: \"nan\" is not a number"},
        {"100 1e999\n", "mic.txt: line 1: \"1e999\" is not a number"},
        {million, "mic.txt: line 100001: more than 100000 points"},
    };
    for (const Case& c : cases) {
        try {
            TMicResponse::Parse(c.Text, "mic.txt");
            ADD_FAILURE() << c.Message;
        } catch (const ECalibrationError& e) {
            EXPECT_EQ(std::string(e.what()).substr(0, c.Message.size()), c.Message);
        }
    }
}

TEST(MicResponseTest, ReadsFilesAndRefusesWhatIsNoResponseFile)
{
    // The random suffix gives each run its own directory.
    const auto dir = std::filesystem::temp_directory_path() / ("mic-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    const std::string good = (dir / "good.frd").string();
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before Read opens it.
    std::ofstream(good) << "* header\n20 -1\n1000 0\n20000 2\n";
    EXPECT_EQ(TMicResponse::Read(good).Points().size(), 3u);
    EXPECT_EQ(TMicResponse::Read(good).Name(), good);
    EXPECT_THROW(TMicResponse::Read((dir / "missing.txt").string()), ECalibrationError);
    // A directory is refused just like a missing file.
    EXPECT_THROW(TMicResponse::Read(dir.string()), ECalibrationError);
    std::filesystem::remove_all(dir);
}

std::vector<float> Tone(double Frequency, double PeakDb, double Seconds, double Rate = 48000)
{
    std::vector<float> s(size_t(Seconds * Rate));
    // The peak is given in dB below full scale: −20 gives an amplitude of 0.1.
    const double a = std::pow(10.0, PeakDb / 20);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = float(a * std::sin(2 * std::numbers::pi * Frequency * double(i) / Rate));
    return s;
}

TEST(CalibratorTest, MeasuresASteadyToneAndRefusesTheRest)
{
    EXPECT_NEAR(MeasureCalibratorDbfs(Tone(1000, -20, 4).data(), 4 * 48000, 48000), -20, 0.01);
    // A calibrator a little off 1 kHz is still a calibrator.
    EXPECT_NEAR(MeasureCalibratorDbfs(Tone(1020, -6, 3, 44100).data(), 3 * 44100, 44100), -6, 0.01);

    std::vector<float> clipped = Tone(1000, 6, 4);
    for (float& x : clipped)
        x = std::clamp(x, -1.0f, 1.0f);
    std::vector<float> stepped = Tone(1000, -20, 4);
    for (size_t i = stepped.size() / 2; i < stepped.size(); ++i)
        stepped[i] *= 0.8f; // -1.9 dB
    std::vector<float> noise(4 * 48000);
    std::mt19937 random(1);
    // The fixed seed makes the noise the same on every run.
    std::normal_distribution<float> gauss(0, 0.05f);
    for (float& x : noise)
        x = gauss(random);
    struct Case {
        const char* What;
        std::vector<float> Signal;
        const char* Message;
    };
    const Case cases[] = {
        {"silence", std::vector<float>(4 * 48000, 0.0f), "silent"},
        {"clipped", clipped, "clipped"},
        {"a level step", stepped, "not steady"},
        {"noise", noise, "not a tone near 1 kHz"},
        {"250 Hz", Tone(250, -20, 4), "not a tone near 1 kHz"},
        {"two seconds", Tone(1000, -20, 2), "shorter than 3 s"},
    };
    for (const Case& c : cases) {
        try {
            // Every signal here is built at 48000 Hz, so its length in seconds holds. The
            // two-second tone is 96000 samples.
            MeasureCalibratorDbfs(c.Signal.data(), (long long)c.Signal.size(), 48000);
            ADD_FAILURE() << c.What << " was taken";
        } catch (const ECalibrationError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << c.What << ": " << e.what();
        }
    }
}

TEST(CalibratorTest, DescribesItselfAndCorrectsRelativeTo1kHz)
{
    TLevelCalibration c;
    c.MicFile = "umic.txt";
    EXPECT_EQ(c.Describe(), "dBFS (uncalibrated), mic file umic.txt");
    c.Calibrated = true;
    c.OffsetDb = 114;
    c.Date = "2026-12-14";
    c.ReferenceLevel = 94;
    c.MicFile = "umic.txt";
    c.Response = TMicResponse::Parse("100 1\n1000 0.5\n10000 3.5\n", "umic.txt");
    EXPECT_EQ(c.Describe(), "dB SPL, calibrated 2026-12-14 at 94.0 dB, mic file umic.txt");
    // The correction is taken relative to the 1 kHz gain: 3.5 − 0.5 = 3.0 dB at 10 kHz.
    EXPECT_DOUBLE_EQ(c.CorrectionDb(10000), 3.0);
    // The level is the dBFS value plus the offset: −20 + 114 = 94.
    EXPECT_DOUBLE_EQ(c.Level(-20), 94);
    // The peak is about 3.01 dB above the level, which is 20 · log10(√2), the peak-to-RMS ratio of
    // a sine.
    EXPECT_NEAR(c.Peak(-20), 97.01, 0.005);
    c.FromSensitivity = true;
    // Calibrating from the sensitivity drops the 1 kHz reference, so the file's full 3.5 dB
    // applies.
    EXPECT_DOUBLE_EQ(c.CorrectionDb(10000), 3.5);
}

} // namespace
