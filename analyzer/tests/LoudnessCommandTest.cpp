// The loudness command, run as the program itself on sox-made files.
#include "files/tests/WaveFixture.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

#include <cstdlib>
#include <string>

namespace {

using wavetest::TempDir;

// Exit holds the process's exit code, or −1 when the process did not end normally. Out and Err
// hold everything it wrote to each stream.
struct TRun {
    int Exit;
    std::string Out, Err;
};

// The child is started without the display variables, so the loudness command must run with no
// display. The wait is five minutes. EXPECT_TRUE rather than ASSERT_TRUE means a timeout still
// returns whatever output was read.
TRun Loudness(const QStringList& Args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    p.setProcessEnvironment(env);
    p.start(SONALYX_PROGRAM, QStringList{"loudness"} + Args);
    EXPECT_TRUE(p.waitForFinished(300000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().toStdString(),
            p.readAllStandardError().toStdString()};
}

QString Signal(const char* Name)
{
    // The static lambda runs the signal script once per process, on the first call. Later calls
    // reuse the folder. A failing script is reported, but the path is still returned.
    static const std::string dir = [] {
        const std::string d = SONALYX_LOUDNESS_SIGNAL_DIR;
        const std::string command = std::string("sh '") + SONALYX_LOUDNESS_SIGNALS + "' '" + d + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return d;
    }();
    return QString::fromStdString(dir + "/" + Name + ".wav");
}

void Sox(const std::string& Args)
{
    // -D turns off dither, so the samples are exactly what synth and vol give. -V1 limits sox to
    // failure messages. The ASSERT_EQ returns only from Sox, not from the calling test.
    const std::string command = "sox -D -V1 " + Args;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> lines;
    // A final newline adds no empty line, because the loop stops once start reaches the end. For
    // example, "a\nb\n" gives {"a", "b"}. An empty text gives no lines. A blank line in the middle
    // gives an empty string.
    for (size_t start = 0, end; start < Text.size(); start = end + 1) {
        end = Text.find('\n', start);
        if (end == std::string::npos)
            end = Text.size();
        lines.push_back(Text.substr(start, end - start));
    }
    return lines;
}

QJsonObject Json(const std::string& Line)
{
    QJsonParseError error{};
    // On a parse error the failure is recorded and doc.object() returns an empty object, so the
    // later lookups fail instead of crashing.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(Line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << Line;
    return doc.object();
}

bool Contains(const std::string& Text, const std::string& Part)
{
    return Text.find(Part) != std::string::npos;
}

TEST(LoudnessCommandTest, JsonGivesEveryFigureOfEachFile)
{
    // The three files each give one JSON line, in the order they were passed. Line in the table
    // below is the index of the file a figure belongs to.
    const TRun r = Loudness({"--json", Signal("tech3341-1"), Signal("tech3342-1"), Signal("true-peak")});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    const auto lines = Lines(r.Out);
    ASSERT_EQ(lines.size(), 3u) << r.Out;
    struct {
        const char* Key;
        double Value, Tolerance;
        int Line;
    } expected[] = {
        {"integrated_lufs", -23.0, 0.1, 0},    {"max_momentary_lufs", -23.0, 0.1, 0}, {"max_short_term_lufs", -23.0, 0.1, 0},
        {"sample_peak_dbfs", -23.0, 0.01, 0}, {"true_peak_dbtp", -23.0, 0.1, 0},     {"lra_lu", 0.0, 0.1, 0},
        {"duration_s", 20.0, 0.0, 0},         {"lra_lu", 10.0, 1.0, 1},              {"max_short_term_lufs", -20.0, 0.1, 1},
        {"duration_s", 40.0, 0.0, 1},         {"true_peak_dbtp", -6.02, 0.3, 2},      {"sample_peak_dbfs", -9.03, 0.05, 2},
    };
    for (const auto& e : expected) {
        const QJsonObject o = Json(lines[size_t(e.Line)]);
        ASSERT_TRUE(o.value(e.Key).isDouble()) << e.Key << " in " << lines[size_t(e.Line)];
        EXPECT_NEAR(o.value(e.Key).toDouble(), e.Value, e.Tolerance) << e.Key << " in " << lines[size_t(e.Line)];
    }
    const QJsonObject first = Json(lines[0]);
    EXPECT_EQ(first.value("file").toString(), Signal("tech3341-1"));
    // QJsonObject::keys() comes back sorted, so this checks the set of keys, not their written
    // order. The raw text check after it shows that duration_s is written last, with two decimals.
    EXPECT_EQ(first.keys(), (QStringList{"duration_s", "file", "integrated_lufs", "lra_lu", "max_momentary_lufs",
                                         "max_short_term_lufs", "sample_peak_dbfs", "true_peak_dbtp"}));
    // Two decimals, as written.
    EXPECT_TRUE(Contains(lines[0], "\"duration_s\": 20.00}")) << lines[0];
}

TEST(LoudnessCommandTest, CsvPlainAndTheGainToATarget)
{
    const QString file = Signal("tech3341-2"); // -33 LUFS
    // --target adds the target_lufs and gain_db columns, giving 10 in all. The gain is target
    // minus integrated: −23 − (−33) = 10 dB. The 0.011 tolerance covers both figures being rounded
    // to two decimals.
    TRun r = Loudness({"--csv", "--target", "-23", file});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    auto lines = Lines(r.Out);
    ASSERT_EQ(lines.size(), 2u) << r.Out;
    EXPECT_EQ(lines[0], "file,integrated_lufs,lra_lu,true_peak_dbtp,sample_peak_dbfs,max_momentary_lufs,"
                        "max_short_term_lufs,duration_s,target_lufs,gain_db");
    const QStringList row = QString::fromStdString(lines[1]).split(',');
    ASSERT_EQ(row.size(), 10) << lines[1];
    EXPECT_EQ(row[0], file);
    EXPECT_NEAR(row[1].toDouble(), -33.0, 0.1);
    EXPECT_EQ(row[7], "20.00");
    EXPECT_EQ(row[8], "-23.00");
    EXPECT_NEAR(row[9].toDouble(), 10.0, 0.1);
    EXPECT_NEAR(row[9].toDouble(), -23.0 - row[1].toDouble(), 0.011);

    // The --target=VALUE form works too. Without --json or --csv, each file gets one plain line
    // ending in the gain: −14 − (−33) = +19 dB.
    r = Loudness({"--target=-14", file});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    lines = Lines(r.Out);
    ASSERT_EQ(lines.size(), 1u) << r.Out;
    const QString line = QString::fromStdString(lines[0]);
    const QRegularExpressionMatch m = QRegularExpression("^(.*): integrated (-[0-9.]+) LUFS, range 0.00 LU, true peak "
                                                         "(-[0-9.]+) dBTP, .*, 20.00 s, gain to -14.00 LUFS \\+([0-9.]+) dB$")
                                          .match(line);
    ASSERT_TRUE(m.hasMatch()) << lines[0];
    EXPECT_EQ(m.captured(1), file);
    EXPECT_NEAR(m.captured(2).toDouble(), -33.0, 0.1);
    EXPECT_NEAR(m.captured(4).toDouble(), 19.0, 0.1);
}

// Each file gets a clear answer, and one that fails does not stop the others.
TEST(LoudnessCommandTest, BadInputAnswersEachFile)
{
    // Seven inputs: mono, digital silence, a 0.2 s tone, six channels, four channels, a text file
    // named .wav and a path that does not exist.
    TempDir dir;
    const std::string mono = dir / "mono.wav", silence = dir / "silence.wav", brief = dir / "brief.wav",
                      six = dir / "six.wav", four = dir / "four.wav", text = dir / "text.wav";
    Sox("-n -r 48000 -b 16 -c 1 '" + mono + "' synth 10 sine 1000 vol -23dB");
    Sox("-n -r 48000 -b 16 -c 2 '" + silence + "' trim 0 10");
    Sox("-n -r 48000 -b 16 -c 2 '" + brief + "' synth 0.2 sine 1000 vol -23dB");
    Sox("-n -r 48000 -b 16 -c 6 '" + six + "' synth 5 sine 1000 vol -23dB");
    Sox("-n -r 48000 -b 16 -c 4 '" + four + "' synth 5 sine 1000 vol -23dB");
    wavetest::WriteFile(text, {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
    const std::string missing = dir / "missing.wav";

    const TRun r = Loudness({"--json", QString::fromStdString(missing), QString::fromStdString(mono),
                             QString::fromStdString(text), QString::fromStdString(silence),
                             QString::fromStdString(six), QString::fromStdString(four), QString::fromStdString(brief)});
    // Exit code 1 says at least one file failed. Only the four files that could be measured print
    // a line, in argument order: mono, silence, six, brief.
    EXPECT_EQ(r.Exit, 1);
    const auto lines = Lines(r.Out);
    ASSERT_EQ(lines.size(), 4u) << r.Out << r.Err;

    // Mono is one channel of weight 1: a -23 dBFS sine reads 3 dB below the same on two channels.
    const QJsonObject m = Json(lines[0]);
    EXPECT_EQ(m.value("file").toString().toStdString(), mono);
    EXPECT_NEAR(m.value("integrated_lufs").toDouble(), -26.01, 0.1);
    const QJsonObject s = Json(lines[1]);
    EXPECT_EQ(s.value("file").toString().toStdString(), silence);
    // 5.1 (L R C LFE Ls Rs): the surrounds weigh +1.5 dB, the LFE nothing, so the same sine in
    // every channel reads 10 log10((3 + 2 x 1.41) / 2) = 4.64 dB above two channels.
    const QJsonObject surround = Json(lines[2]);
    EXPECT_EQ(surround.value("file").toString().toStdString(), six);
    EXPECT_NEAR(surround.value("integrated_lufs").toDouble(), -23.0 + 4.64, 0.1);
    const QJsonObject b = Json(lines[3]);
    EXPECT_EQ(b.value("file").toString().toStdString(), brief);
    // The brief file keeps its duration and sample peak. Its loudness figures are null because it
    // is shorter than the 0.40 s the plain line names.
    EXPECT_NEAR(b.value("duration_s").toDouble(), 0.2, 0.001);
    EXPECT_NEAR(b.value("sample_peak_dbfs").toDouble(), -23.0, 0.01);
    for (const char* key : {"integrated_lufs", "lra_lu", "max_momentary_lufs", "max_short_term_lufs"}) {
        EXPECT_TRUE(s.value(key).isNull()) << key << " " << lines[1];
        EXPECT_TRUE(b.value(key).isNull()) << key << " " << lines[3];
    }
    // Silence has no true peak in JSON; the plain line shows it as −inf dBTP.
    EXPECT_TRUE(s.value("true_peak_dbtp").isNull()) << lines[1];

    for (const std::string& failed : {missing, text, four})
        EXPECT_TRUE(Contains(r.Err, "sonalyx loudness: " + failed + ": ")) << failed << "\n" << r.Err;
    EXPECT_TRUE(Contains(r.Err, missing + ": no such file")) << r.Err;
    EXPECT_TRUE(Contains(r.Err, four + ": 4 channels: loudness is defined for mono, stereo")) << r.Err;

    // The plain line says why a figure is missing.
    const TRun plain = Loudness({QString::fromStdString(silence), QString::fromStdString(brief)});
    // A silent or too-short file does not count as a failure, so this run exits 0.
    EXPECT_EQ(plain.Exit, 0) << plain.Err;
    EXPECT_TRUE(Contains(plain.Out, silence + ": integrated none, range none, true peak -inf dBTP")) << plain.Out;
    EXPECT_TRUE(Contains(plain.Out, "(silent)")) << plain.Out;
    EXPECT_TRUE(Contains(plain.Out, "(too short for loudness: it takes 0.40 s)")) << plain.Out;
}

// Every usage error exits with 2, writes nothing to standard output, and prints its message
// followed by the usage line. A --target value must lie from −70 to 0 LUFS. A --target with
// nothing after it has no value.
TEST(LoudnessCommandTest, UsageErrorsExitWithTwo)
{
    const QString file = Signal("tech3341-1");
    struct {
        QStringList Args;
        const char* Message;
    } cases[] = {
        {{}, "no file given"},
        {{"--json", "--csv", file}, "--json and --csv exclude each other"},
        {{"--target", "loud", file}, "--target takes a loudness from -70 to 0 LUFS"},
        {{"--target=5", file}, "--target takes a loudness from -70 to 0 LUFS"},
        {{file, "--target"}, "--target needs a loudness"},
        {{"--peak", file}, "unknown option --peak"},
    };
    for (const auto& c : cases) {
        const TRun r = Loudness(c.Args);
        EXPECT_EQ(r.Exit, 2) << c.Message;
        EXPECT_EQ(r.Out, "");
        EXPECT_TRUE(Contains(r.Err, c.Message)) << r.Err;
        EXPECT_TRUE(Contains(r.Err, "usage: sonalyx loudness [--json|--csv] [--target LUFS] FILE...")) << r.Err;
    }
}

} // namespace
