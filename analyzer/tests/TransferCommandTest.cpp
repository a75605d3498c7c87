// `sonalyx transfer` run as the program itself on sox-made recordings of a system: pink noise in,
// the same through sox's peaking equalizer (1 kHz, Q 1, +6 dB) and a 10 ms delay out.
#include "files/tests/WaveFixture.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace {

using wavetest::Shell;
using wavetest::TempDir;

struct Result {
    int exit;
    std::string out, err;
};

// Runs the built program with "transfer" put before Args and gives back its exit code and both
// output streams, read only after it has finished.
Result RunTransfer(const QStringList& Args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without these display variables the run meets no graphical display, as on a machine without
    // a desktop.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    p.setProcessEnvironment(env);
    p.start(SONALYX_PROGRAM, QStringList{"transfer"} + Args);
    // A run longer than 300000 ms (five minutes) fails the test, but whatever output was produced
    // is still returned.
    EXPECT_TRUE(p.waitForFinished(300000));
    // A crash or kill gives -1, which never matches the expected exit codes 0, 1 or 2.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().toStdString(),
            p.readAllStandardError().toStdString()};
}

bool Contains(const std::string& Text, const std::string& Part)
{
    return Text.find(Part) != std::string::npos;
}

// "delay_ms=10.00 delay_samples=480 polarity=normal" as a map.
std::map<std::string, std::string> Fields(const std::string& Line)
{
    std::map<std::string, std::string> m;
    std::istringstream in(Line);
    for (std::string word; in >> word;) {
        // Words without '=' are skipped; a repeated key keeps its last value.
        const size_t eq = word.find('=');
        if (eq != std::string::npos)
            m[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return m;
}

struct CsvRow {
    double hz;
    std::string magnitude, phase, coherence;
};

// Reads the first line into Header and splits each further line on commas into exactly four cells;
// the first cell is parsed as the frequency and the others stay text, so an empty cell stays
// visible.
std::vector<CsvRow> ReadCsv(const std::string& Path, std::string& Header)
{
    std::ifstream f(Path);
    std::getline(f, Header);
    std::vector<CsvRow> rows;
    for (std::string line; std::getline(f, line);) {
        std::vector<std::string> cells;
        std::istringstream in(line);
        for (std::string cell; std::getline(in, cell, ',');)
            cells.push_back(cell);
        // getline drops an empty last field, so "20.5,1.0,2.0," would give three cells; the
        // missing empty coherence cell is added back.
        if (line.back() == ',')
            cells.push_back("");
        // A row with another cell count fails the test, showing the line, and is left out of the
        // result.
        EXPECT_EQ(cells.size(), 4u) << line;
        if (cells.size() == 4)
            rows.push_back({std::stod(cells[0]), cells[1], cells[2], cells[3]});
    }
    return rows;
}

// Linear search for the row whose frequency is closest to Hz; on a tie the earlier row wins, and
// Rows must not be empty.
const CsvRow& Nearest(const std::vector<CsvRow>& Rows, double Hz)
{
    size_t best = 0;
    for (size_t i = 0; i < Rows.size(); ++i)
        if (std::fabs(Rows[i].hz - Hz) < std::fabs(Rows[best].hz - Hz))
            best = i;
    return Rows[best];
}

class TransferCommandTest : public ::testing::Test {
protected:
    // Makes every recording once for the whole suite, all at 48 kHz and 32-bit float unless stated
    // otherwise.
    static void SetUpTestSuite()
    {
        dir = new TempDir;
        const std::string f = " -b 32 -e floating-point ";
        // ASSERT_TRUE returns only from this lambda, so after a failing sox call the following
        // files are still attempted.
        auto sox = [](const std::string& Line) { ASSERT_TRUE(Shell("sox -V1 " + Line)) << Line; };
        // -R makes the noise repeatable, so every run measures the same signal.
        sox("-R -n -r 48000" + f + Path("ref.wav") + " synth 30 pinknoise vol 0.25");
        // At 48 kHz the 10 ms delay is 480 samples, the value the tests expect.
        sox(Path("ref.wav") + f + Path("dut.wav") + " equalizer 1000 1q +6 delay 0.010");
        sox(Path("dut.wav") + f + Path("inverted.wav") + " vol -1");
        // -M merges the two into one stereo file, the reference on the left and the measurement on
        // the right.
        sox("-M " + Path("ref.wav") + " " + Path("dut.wav") + f + Path("pair.wav"));
        sox(Path("dut.wav") + " -r 44100" + f + Path("dut44.wav"));
        // 0.1 s at 48000 Hz is 4800 samples, the count the too-short error message names.
        sox(Path("ref.wav") + f + Path("short.wav") + " trim 0 0.1");
        // -D: no dither, which would make the silence a faint noise.
        sox("-n -r 48000 -b 16 -D " + Path("silent.wav") + " trim 0 2");
        sox(Path("ref.wav") + " -b 16 " + Path("noise16.wav") + " trim 0 2");
        // The same noise generator runs on past the reference: the next 5 s are independent of it.
        sox("-R -n -r 48000" + f + Path("longer.wav") + " synth 35 pinknoise vol 0.25");
        // Seconds 30 to 35 of the longer noise, the same length of signal that is unrelated to
        // ref.wav.
        sox(Path("longer.wav") + f + Path("other.wav") + " trim 30 5");
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    // Quoted for the shell, since the sox calls go through Shell as one command line.
    static std::string Path(const std::string& Name) { return "'" + (*dir / Name) + "'"; }
    // Unquoted, because QProcess passes each argument as it is.
    static QString File(const std::string& Name) { return QString::fromStdString(*dir / Name); }
    // Created in SetUpTestSuite and deleted in TearDownTestSuite; every test reads the files in
    // it.
    static TempDir* dir;
};

TempDir* TransferCommandTest::dir = nullptr;

TEST_F(TransferCommandTest, FindsTheDelayAndPolarityOfEveryKindOfPair)
{
    const struct {
        const char* what;
        QStringList args;
        const char* polarity;
    } cases[] = {
        {"two files", {File("ref.wav"), File("dut.wav")}, "normal"},
        {"one stereo file", {"--stereo", File("pair.wav")}, "normal"},
        {"inverted", {"--fft", "8192", "--average", "32", File("ref.wav"), File("inverted.wav")}, "inverted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = RunTransfer(c.args);
        ASSERT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(r.err, "");
        auto m = Fields(r.out);
        // One sample either way is allowed; one sample at 48 kHz is 0.0208 ms, which is why the
        // delay_ms tolerance is 0.021.
        EXPECT_NEAR(std::stoi(m["delay_samples"]), 480, 1) << r.out;
        EXPECT_NEAR(std::stod(m["delay_ms"]), 10.0, 0.021) << r.out;
        EXPECT_EQ(m["polarity"], c.polarity);
        // The plain text output is a single line.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
}

TEST_F(TransferCommandTest, JsonIsOneObject)
{
    const Result r = RunTransfer({"--json", File("ref.wav"), File("inverted.wav")});
    ASSERT_EQ(r.exit, 0) << r.err;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out;
    const QJsonObject o = doc.object();
    // Exactly three keys: delay_ms, delay_samples and polarity.
    EXPECT_EQ(o.size(), 3);
    EXPECT_NEAR(o["delay_ms"].toDouble(), 10.0, 0.021);
    EXPECT_NEAR(o["delay_samples"].toInt(), 480, 1);
    EXPECT_EQ(o["polarity"].toString(), "inverted");
}

TEST_F(TransferCommandTest, CsvPerBinHoldsTheSystemsResponse)
{
    const std::string csv = *dir / "bins.csv";
    const Result r = RunTransfer({"--csv", QString::fromStdString(csv), File("ref.wav"), File("dut.wav")});
    ASSERT_EQ(r.exit, 0) << r.err;
    std::string header;
    const auto rows = ReadCsv(csv, header);
    EXPECT_EQ(header, "frequency_hz,magnitude_db,phase_deg,coherence");
    // Every bin of a 16384-point FFT but 0 Hz; the Nyquist bin is not kept.
    ASSERT_EQ(rows.size(), 8191u);
    // The first bin lies at 48000 / 16384 = 2.9297 Hz.
    EXPECT_NEAR(rows[0].hz, 2.93, 0.005);
    const struct {
        double hz, magnitude, phase;
    } points[] = {{1000, 6.00, 0.0}, {100, 0.07, 4.0}, {10000, 0.05, -3.4}, {707.1, 3.96, 18.4}, {1414.2, 3.95, -18.4}};
    for (const auto& p : points) {
        SCOPED_TRACE(p.hz);
        const CsvRow& row = Nearest(rows, p.hz);
        EXPECT_NEAR(std::stod(row.magnitude), p.magnitude, 0.3);
        EXPECT_NEAR(std::stod(row.phase), p.phase, 3);
    }
    // From 50 Hz to 20 kHz the noise excites every bin well; the assert stops at the first bin
    // that falls short and names its frequency.
    for (const CsvRow& row : rows) {
        if (row.hz >= 50 && row.hz <= 20000) {
            ASSERT_GE(std::stod(row.coherence), 0.95) << row.hz;
        }
    }
}

TEST_F(TransferCommandTest, SmoothedCsvHasOneLinePerBand)
{
    const std::string csv = *dir / "thirds.csv";
    const Result r = RunTransfer({"--smooth", "1/3", "--csv", QString::fromStdString(csv), "--stereo", File("pair.wav")});
    ASSERT_EQ(r.exit, 0) << r.err;
    std::string header;
    const auto rows = ReadCsv(csv, header);
    EXPECT_EQ(header, "frequency_hz,magnitude_db,phase_deg,coherence");
    // Base-2 third-octave centres on 1 kHz whose bands are at least one 2.93 Hz bin wide:
    // 15.625 Hz (2^-18/3 kHz) to 20.16 kHz.
    ASSERT_EQ(rows.size(), 32u);
    // The lowest centre is 1000 · 2^-6 = 15.625 Hz; the highest is 1000 · 2^(13/3) = 20158.74 Hz,
    // so there are 18 + 13 + 1 = 32 centres.
    EXPECT_NEAR(rows.front().hz, 15.625, 0.006);
    EXPECT_NEAR(rows.back().hz, 20158.74, 0.006);
    for (const CsvRow& row : rows)
        EXPECT_FALSE(row.magnitude.empty()) << row.hz << " Hz: a band without a bin";
    const CsvRow& k1 = Nearest(rows, 1000);
    // 1 kHz is itself a centre, so it must appear exactly.
    EXPECT_EQ(k1.hz, 1000.0);
    // Summed over 891 .. 1122 Hz, where the equalizer falls to +4.90 dB at the edges.
    EXPECT_GT(std::stod(k1.magnitude), 4.9);
    EXPECT_LT(std::stod(k1.magnitude), 5.95);
    EXPECT_GT(std::stod(k1.coherence), 0.99);
}

// Exit 1 is expected for a problem found in the files and exit 2 for a wrong command line.
TEST_F(TransferCommandTest, BadInputIsNamedAndFails)
{
    const struct {
        const char* what;
        QStringList args;
        int exit;
        const char* message;
    } cases[] = {
        {"rates differ", {File("ref.wav"), File("dut44.wav")}, 1, "both must have the same sample rate"},
        {"shorter than one frame", {File("short.wav"), File("short.wav")}, 1, "too short: 4800 samples in common"},
        {"mono with --stereo", {"--stereo", File("ref.wav")}, 1, "has one channel"},
        {"missing file", {File("ref.wav"), File("none.wav")}, 1, "none.wav"},
        {"one file", {File("ref.wav")}, 2, "give the reference and the measurement file"},
        {"both forms", {"--stereo", File("pair.wav"), File("ref.wav")}, 2, "--stereo takes one file"},
        {"FFT length", {"--fft", "5000", File("ref.wav"), File("dut.wav")}, 2, "power of two from 4096 to 65536"},
        {"smoothing", {"--smooth", "1/64", File("ref.wav"), File("dut.wav")}, 2, "from 1/1 to 1/48"},
        {"averages", {"--average", "0", File("ref.wav"), File("dut.wav")}, 2, "averages must be 1 to"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = RunTransfer(c.args);
        EXPECT_EQ(r.exit, c.exit) << r.err;
        // Every message starts with the program's name.
        EXPECT_TRUE(Contains(r.err, "sonalyx transfer: ")) << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        // A failed run writes nothing to standard output.
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(TransferCommandTest, AMeasurementThatDoesNotFollowHasNoDelay)
{
    const Result r = RunTransfer({"--json", File("ref.wav"), File("other.wav")});
    // Finding no delay still succeeds; only a warning goes to standard error.
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "no clear delay")) << r.err;
    EXPECT_EQ(r.out, "{\"delay_ms\":null,\"delay_samples\":null,\"polarity\":null}\n");
}

TEST_F(TransferCommandTest, ASilentReferenceFailsWithUndefinedFiguresNotNaN)
{
    const std::string csv = *dir / "silent.csv";
    // The same CSV path is written in both passes, so the second pass reads its own run's output.
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json);
        QStringList args{"--fft", "4096", "--csv", QString::fromStdString(csv), File("silent.wav"), File("noise16.wav")};
        if (json)
            args.prepend("--json");
        const Result r = RunTransfer(args);
        EXPECT_EQ(r.exit, 1);
        EXPECT_TRUE(Contains(r.err, "the reference is silent")) << r.err;
        EXPECT_EQ(r.out, json ? "{\"delay_ms\":null,\"delay_samples\":null,\"polarity\":null}\n"
                              : "delay_ms=null delay_samples=null polarity=null\n");
        std::string header;
        const auto rows = ReadCsv(csv, header);
        // A 4096-point FFT keeps 4096 / 2 - 1 = 2047 bins, without 0 Hz and Nyquist.
        ASSERT_EQ(rows.size(), 2047u);
        for (const CsvRow& row : rows) {
            ASSERT_EQ(row.magnitude, "");
            ASSERT_EQ(row.phase, "");
            // With no reference energy, magnitude and phase are left empty rather than written as
            // numbers, and coherence is written as zero.
            ASSERT_EQ(row.coherence, "0.00");
        }
    }
}

} // namespace
