// The level command on sox-made files, run as the real program: the meter's figures against
// their known values, calibration from a calibrator recording and a microphone file, the log,
// and every kind of bad input.
#include "../../files/tests/WaveFixture.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using wavetest::Shell;
using wavetest::TempDir;

// The exit code, stdout and stderr of one run of the program.
struct TRun {
    int Exit;
    std::string Out, Err;
};

TRun Level(const QStringList& Args)
{
    QProcess p;
    // waitForFinished allows 300000 ms, that is 5 minutes. A run that does not end normally
    // reports −1, so it matches none of the expected codes 0, 1 or 2.
    p.start(SONALYX_PROGRAM, QStringList{"level"} + Args);
    EXPECT_TRUE(p.waitForFinished(300000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().toStdString(),
            p.readAllStandardError().toStdString()};
}

QJsonObject Json(const TRun& R)
{
    // The whole of stdout must be one JSON object. If it is not, the failure prints both streams,
    // and an empty object is returned, so every figure then reads as 0.
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(R.Out));
    EXPECT_TRUE(d.isObject()) << R.Out << R.Err;
    return d.object();
}

// A 48 kHz 16-bit file made by sox from "synth ..." effects, without dither.
std::string Sox(const TempDir& Dir, const std::string& Name, const std::string& Effects)
{
    const std::string path = Dir / Name;
    // With sox, -n takes no input file, -D turns dithering off and -R makes the output repeatable.
    // The path is single-quoted for the shell.
    const std::string cmd = "sox -V1 -R -D -n -r 48000 -b 16 -c 1 '" + path + "' " + Effects;
    EXPECT_TRUE(Shell(cmd)) << cmd;
    return path;
}

// The first line is the mic's sensitivity of −1.378 dB. The two number lines give 0 dB at 1 kHz
// and 3 dB at 10 kHz. The 5 kHz expectation of 91.90, which is 2.10 below 94, matches 3 ×
// log10(5000/1000) / log10(10000/1000) ≈ 2.10, an interpolation over log frequency.
const char* const MicFile = "\"Sens Factor =-1.378dB, SERNO: 7000123\"\n*1000Hz -40.3\n1000 0\n10000 3\n";

class LevelCommandTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string cal;
    // The calibrator is a 10 s, 1 kHz sine at −20 dBFS. Calibrated() declares it to be 94 dB, so
    // −20 dBFS reads 94 dB SPL, and it asks for JSON output.
    void SetUp() override { cal = Sox(dir, "cal.wav", "synth 10 sine 1000 gain -20"); }
    QStringList Calibrated() const { return {"--cal-tone", QString::fromStdString(cal), "--cal-level", "94", "--json"}; }
};

TEST_F(LevelCommandTest, AcceptanceFigures)
{
    {
        std::ofstream(dir / "mic.txt") << MicFile;
    }
    const std::string high = Sox(dir, "high.wav", "synth 10 sine 1000 gain -20");
    const std::string low = Sox(dir, "low.wav", "synth 10 sine 1000 gain -30");
    // sox concatenates the inputs, giving 10 s at −20 dBFS followed by 10 s at −30 dBFS.
    ASSERT_TRUE(Shell("sox '" + high + "' '" + low + "' '" + (dir / "step.wav") + "'"));
    const std::string steady4k = Sox(dir, "steady4k.wav", "synth 10 sine 4000 gain -20");
    struct Case {
        std::string What, File;
        QStringList Extra;
        std::map<std::string, std::pair<double, double>> Expected; // figure: value, tolerance
        bool Uncalibrated = false;
    };
    const std::string mic = dir / "mic.txt";
    const std::vector<Case> cases = {
        {"the calibrator itself", cal, {}, {{"LZeq", {94.00, 0.05}}}},
        {"10 s at -20 then -30 dBFS", dir / "step.wav", {}, {{"LAeq", {91.40, 0.1}}, {"LAFmax", {94.0, 0.1}}, {"LAFmin", {84.0, 0.2}}}},
        {"100 Hz", Sox(dir, "100.wav", "synth 10 sine 100 gain -20"), {},
         {{"LAeq", {74.86, 0.3}}, {"LCeq", {93.70, 0.3}}, {"LZeq", {94.00, 0.1}}}},
        {"mic file at 10 kHz", Sox(dir, "10k.wav", "synth 3 sine 10000 gain -20"), {"--mic-cal", QString::fromStdString(mic)},
         {{"LZeq", {91.00, 0.1}}}},
        {"mic file at 5 kHz", Sox(dir, "5k.wav", "synth 3 sine 5000 gain -20"), {"--mic-cal", QString::fromStdString(mic)},
         {{"LZeq", {91.90, 0.1}}}},
        {"uncalibrated", high, {"--json"}, {{"LZeq", {-20.00, 0.05}}}, true},
    };
    for (const Case& c : cases) {
        // Arguments come in the order calibration options, extra options, file. The uncalibrated
        // case brings its own --json because it skips Calibrated().
        const TRun r = Level((c.Uncalibrated ? QStringList{} : Calibrated()) + c.Extra + QStringList{QString::fromStdString(c.File)});
        ASSERT_EQ(r.Exit, 0) << c.What << ": " << r.Err;
        const QJsonObject o = Json(r);
        EXPECT_EQ(o["calibrated"].toBool(), !c.Uncalibrated) << c.What;
        EXPECT_EQ(o["unit"].toString().toStdString(), c.Uncalibrated ? "dBFS" : "dB SPL") << c.What;
        for (const auto& [figure, expected] : c.Expected)
            EXPECT_NEAR(o[QString::fromStdString(figure)].toDouble(), expected.first, expected.second) << c.What << ": " << figure;
    }
}

TEST_F(LevelCommandTest, PeaksAndTimeWeightingAgainstTheSteadySine)
{
    // The peak of a sine lies 3.01 dB above its level; fading in keeps the C filter's start-up out.
    const TRun faded = Level(Calibrated() << QString::fromStdString(Sox(dir, "faded.wav", "synth 10 sine 1000 gain -20 fade 0.1 10 0.1")));
    ASSERT_EQ(faded.Exit, 0) << faded.Err;
    EXPECT_NEAR(Json(faded)["LCpeak"].toDouble() - Json(faded)["LCeq"].toDouble(), 3.01, 0.2);

    const QJsonObject steady = Json(Level(Calibrated() << QString::fromStdString(Sox(dir, "steady.wav", "synth 10 sine 4000 gain -20"))));
    struct Case {
        const char* Length;
        const char* Figure;
        double Expected, Tolerance;
    };
    // Each burst is padded with 1 s before and 2 s after it. Its maximum is compared with that of
    // a steady tone of the same level: the shorter the burst, the lower the Fast reading, and a
    // 0.2 s burst is read lower by Slow (−7.4) than by Fast (−1.0).
    const Case cases[] = {{"0.2", "LAFmax", -1.0, 0.3}, {"0.002", "LAFmax", -18.0, 0.5}, {"0.00025", "LAFmax", -27.0, 1.0}, {"0.2", "LASmax", -7.4, 0.3}};
    for (const Case& c : cases) {
        const std::string burst = Sox(dir, std::string("burst") + c.Length + ".wav", std::string("synth ") + c.Length + " sine 4000 gain -20 pad 1 2");
        const TRun r = Level(Calibrated() << QString::fromStdString(burst));
        ASSERT_EQ(r.Exit, 0) << r.Err;
        EXPECT_NEAR(Json(r)[c.Figure].toDouble() - steady[c.Figure].toDouble(), c.Expected, c.Tolerance) << c.Length << " s " << c.Figure;
    }
}

TEST_F(LevelCommandTest, ReadableBlockPeriodsAndOtherFormats)
{
    const std::string wav = Sox(dir, "tone.wav", "synth 4 sine 1000 gain -20");
    ASSERT_TRUE(Shell("lame --quiet -b 192 '" + wav + "' '" + (dir / "tone.mp3") + "'"));
    // The 4 s file fills the 1 s period but not the 60 s one, and it is also too short for LASmin.
    const TRun r = Level({"--period", "1", "--period", "60", QString::fromStdString(wav)});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_NE(r.Out.find("unit       dBFS (uncalibrated)"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("LASmin     -- (the file is too short)"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("last 1.00 s: LAeq -20.0"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("last 60.00 s: LAeq -- (the file is too short)"), std::string::npos) << r.Out;

    // One line per file, each a JSON object; what the file is too short for is null.
    const TRun two = Level({"--json", "--period", "60", QString::fromStdString(wav), QString::fromStdString(dir / "tone.mp3")});
    ASSERT_EQ(two.Exit, 0) << two.Err;
    std::istringstream lines(two.Out);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        // The encoder takes about 0.3 dB off this tone (mpg123 and sox read the same).
        EXPECT_NEAR(o["LZeq"].toDouble(), -20, count == 0 ? 0.02 : 0.5) << line;
        EXPECT_NEAR(o["duration_s"].toDouble(), 4, 0.1) << line;
        EXPECT_TRUE(o["LASmin"].isNull()) << line;
        EXPECT_TRUE(o["periods"].toArray()[0].toObject()["LAeq"].isNull()) << line;
        EXPECT_NE(line.find("\"LZeq\":-20."), std::string::npos) << line;
        // The key "LZeq": is 7 characters and -20. is 4 more, so two decimals put ,"LAeq" exactly
        // 13 characters after the start of the key.
        EXPECT_EQ(line.find("\"LZeq\":-20.") + 13, line.find(",\"LAeq\"")) << "two decimals: " << line;
    }
    EXPECT_EQ(count, 2);
}

TEST_F(LevelCommandTest, MicFileSensitivityStandsInForACalibrator)
{
    // "Sens Factor" S dB: a 94 dB SPL tone reads S dBFS, so -20 dBFS reads 94 + 1.378 - 20 dB SPL.
    std::ofstream(dir / "mic.txt") << MicFile;
    // No calibrator is given, so only the mic file's sensitivity calibrates. The calibrator
    // recording is the file being measured here.
    const TRun r = Level({"--json", "--mic-cal", QString::fromStdString(dir / "mic.txt"), QString::fromStdString(cal)});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    const QJsonObject o = Json(r);
    EXPECT_TRUE(o["calibrated"].toBool());
    EXPECT_NEAR(o["LZeq"].toDouble(), 75.38, 0.03);
    EXPECT_TRUE(o["calibration"].toString().contains("from the mic file's sensitivity, mic file mic.txt")) << r.Out;
}

TEST_F(LevelCommandTest, IntervalLogAsCsv)
{
    const std::string high = Sox(dir, "high.wav", "synth 3 sine 1000 gain -20");
    const std::string low = Sox(dir, "low.wav", "synth 2 sine 1000 gain -30");
    ASSERT_TRUE(Shell("sox '" + high + "' '" + low + "' '" + (dir / "step.wav") + "'"));
    const std::string csv = dir / "log.csv";
    // A 5 s step file, 3 s at −20 and 2 s at −30 dBFS, logged at a 1 s interval.
    const TRun r = Level(Calibrated() << "--interval" << "1" << "--csv" << QString::fromStdString(csv) << QString::fromStdString(dir / "step.wav"));
    ASSERT_EQ(r.Exit, 0) << r.Err;
    std::ifstream in(csv);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(0, line.find('\r')));
    // Seven header lines, ending in the column names, are followed by one row per second of the 5
    // s file.
    ASSERT_EQ(lines.size(), 7u + 5u);
    EXPECT_EQ(lines[0], "Device,\"step.wav\"");
    EXPECT_EQ(lines[2], "Sample rate (Hz),48000");
    EXPECT_EQ(lines[3].rfind("Calibration,\"dB SPL, calibrated ", 0), 0u) << lines[3];
    EXPECT_NE(lines[3].find(" at 94.0 dB\""), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4].rfind("Start,20", 0), 0u) << lines[4];
    EXPECT_EQ(lines[6], "Time (s),LAeq,LAFmax,LAFmin,LCpeak,LZeq");
    // The row at 1.00 falls in the 94 dB part of the file, and the row at 4.00 in the 84 dB part.
    EXPECT_EQ(lines[8].rfind("1.00,94.0", 0), 0u) << lines[8];
    EXPECT_EQ(lines[11].rfind("4.00,84.0", 0), 0u) << lines[11];
    // After the run no file with the ".part" suffix may be left next to the log.
    EXPECT_FALSE(std::filesystem::exists(csv + ".part"));
}

TEST_F(LevelCommandTest, BadInput)
{
    std::string million;
    for (int i = 1; i <= 1000000; ++i)
        million += std::to_string(i) + "\t0\n";
    const std::map<std::string, std::string> micFiles = {
        {"text.txt", "Frequency Gain\n\"no numbers\"\n"},
        {"falling.txt", "100 0\n1000 1\n500 2\n"},
        {"word.txt", "100 0\n200 loud\n"},
        {"million.txt", million},
    };
    for (const auto& [name, text] : micFiles)
        std::ofstream(dir / name) << text;
    const std::string tone = Sox(dir, "tone.wav", "synth 4 sine 1000 gain -20");
    struct Case {
        const char* What;
        QStringList Args;
        int Exit;
        std::string Message;
    };
    auto path = [&](const std::string& n) { return QString::fromStdString(dir / n); };
    const std::string prefix = "sonalyx level: ";
    // Exit code 1 is expected for bad files and signals, and 2 for misused options. The silent,
    // clipped, noise and 250 Hz calibrators each fail a different check of the calibrator
    // recording.
    const std::vector<Case> cases = {
        {"no number lines", {"--mic-cal", path("text.txt"), path("tone.wav")}, 1, prefix + (dir / "text.txt") + ": no line of frequency and gain"},
        {"falling frequencies", {"--mic-cal", path("falling.txt"), path("tone.wav")}, 1, prefix + (dir / "falling.txt") + ": line 3: the frequencies must rise"},
        {"text in a number column", {"--mic-cal", path("word.txt"), path("tone.wav")}, 1, prefix + (dir / "word.txt") + ": line 2: \"loud\" is not a number"},
        {"a million lines", {"--mic-cal", path("million.txt"), path("tone.wav")}, 1, prefix + (dir / "million.txt") + ": line 100001: more than 100000 points"},
        {"no mic file", {"--mic-cal", path("none.txt"), path("tone.wav")}, 1, prefix + (dir / "none.txt") + ": cannot be opened"},
        {"silent calibrator", {"--cal-tone", QString::fromStdString(Sox(dir, "silent.wav", "synth 5 sine 1000 gain -200")), "--cal-level", "94", path("tone.wav")}, 1, "is silent"},
        {"clipped calibrator", {"--cal-tone", QString::fromStdString(Sox(dir, "clip.wav", "synth 5 sine 1000 gain 6")), "--cal-level", "94", path("tone.wav")}, 1, "is clipped"},
        {"noise as calibrator", {"--cal-tone", QString::fromStdString(Sox(dir, "noise.wav", "synth 5 pinknoise gain -20")), "--cal-level", "94", path("tone.wav")}, 1, "is not steady"},
        {"250 Hz as calibrator", {"--cal-tone", QString::fromStdString(Sox(dir, "250.wav", "synth 5 sine 250 gain -20")), "--cal-level", "94", path("tone.wav")}, 1, "not a tone near 1 kHz"},
        {"missing source", {path("none.wav")}, 1, prefix + (dir / "none.wav") + ": "},
        {"not audio", {path("text.txt")}, 1, prefix + (dir / "text.txt") + ": "},
        {"cal tone without level", {"--cal-tone", path("tone.wav"), path("tone.wav")}, 2, "--cal-tone and --cal-level go together"},
        {"interval without csv", {"--interval", "1", path("tone.wav")}, 2, "--interval needs --csv"},
        {"five periods", {"--period", "1", "--period", "2", "--period", "3", "--period", "4", "--period", "5", path("tone.wav")}, 2, "at most four periods"},
        {"a channel the file lacks", {"--channel", "2", path("tone.wav")}, 1, "has no channel 2"},
        {"no file", {"--json"}, 2, "give at least one file"},
    };
    for (const Case& c : cases) {
        const TRun r = Level(c.Args);
        EXPECT_EQ(r.Exit, c.Exit) << c.What << ": " << r.Err;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << c.What << ": " << r.Err;
        // Every failure must leave stdout empty and write its message only to stderr.
        EXPECT_EQ(r.Out, "") << c.What;
    }
}

} // namespace
