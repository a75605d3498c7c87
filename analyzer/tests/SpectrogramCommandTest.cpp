// The spectrogram command, run as the real program on sox-made files.
#include "files/tests/WaveFixture.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using wavetest::Shell;
using wavetest::TempDir;

// Holds the outcome of one run: the exit code, or -1 when the process did not end normally, so a
// crash never matches the codes 0, 1 and 2 the tests expect, plus everything it wrote to stdout
// and stderr.
struct Result {
    int exit;
    std::string out, err;
};

// The program itself, without a display.
Result RunSpectrogram(const QStringList& Args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removing these display variables from the child's environment makes it run as it would on a
    // machine with no display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    p.setProcessEnvironment(env);
    p.start(SONALYX_PROGRAM, QStringList{"spectrogram"} + Args);
    // Waits up to 300 s; a timeout is reported as a failure, but the output read so far is still
    // returned.
    EXPECT_TRUE(p.waitForFinished(300000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().toStdString(),
            p.readAllStandardError().toStdString()};
}

QString Q(const std::string& S)
{
    return QString::fromStdString(S);
}

// The first CSV line splits into header; each later line gives its first column to times and the
// remaining columns, one per FFT bin, to levels.
struct Csv {
    std::vector<std::string> header;
    std::vector<double> times;
    std::vector<std::vector<double>> levels;
};

// Splits on every comma with no quote handling; getline drops a trailing empty field, and an empty
// line yields no fields at all.
std::vector<std::string> Fields(const std::string& Line)
{
    std::vector<std::string> f;
    std::stringstream s(Line);
    std::string item;
    while (std::getline(s, item, ','))
        f.push_back(item);
    return f;
}

// An empty file gives an empty Csv; a non-numeric field makes std::stod throw.
Csv ReadCsv(const std::string& Path)
{
    Csv c;
    std::ifstream in(Path);
    std::string line;
    if (!std::getline(in, line))
        return c;
    c.header = Fields(line);
    while (std::getline(in, line)) {
        const auto f = Fields(line);
        EXPECT_EQ(f.size(), c.header.size()) << "line " << c.times.size() + 2;
        c.times.push_back(std::stod(f[0]));
        std::vector<double> v;
        for (size_t i = 1; i < f.size(); ++i)
            v.push_back(std::stod(f[i]));
        c.levels.push_back(std::move(v));
    }
    return c;
}

// 48000 / 4096 = 11.71875 Hz per bin, so bin 1 is labelled "11.72" and bin 2047 is labelled
// "23988.28".
constexpr double BinHz = 48000.0 / 4096;
constexpr double HopSeconds = 1024.0 / 48000;

// Index of the first maximum; an empty vector gives 0.
int Loudest(const std::vector<double>& L)
{
    return static_cast<int>(std::max_element(L.begin(), L.end()) - L.begin());
}

bool Contains(const std::string& Text, const std::string& Part)
{
    return Text.find(Part) != std::string::npos;
}

} // namespace

// The acceptance figures read back from the CSV the program writes (48 kHz, FFT 4096, hop 1024,
// Hann: the defaults).
TEST(SpectrogramCommand, CsvOfSoxSignals)
{
    TempDir dir;
    // -R makes sox repeatable, so the generated files are the same on every run.
    const std::string sox = "sox -V1 -R -n -r 48000 ";
    const std::string sweep = dir / "sweep.wav", a = dir / "a.wav", b = dir / "b.wav", tones = dir / "tones.wav",
                      sine = dir / "sine.wav", burst = dir / "burst.wav";
    ASSERT_TRUE(Shell(sox + "-b 16 '" + sweep + "' synth 10 sine 20/20000 gain -6"));
    ASSERT_TRUE(Shell(sox + "-b 32 -e float '" + a + "' synth 3 sine 1000 gain -20"));
    ASSERT_TRUE(Shell(sox + "-b 32 -e float '" + b + "' synth 3 sine 5000 gain -60"));
    // Mixing a -20 dB 1 kHz tone with a -60 dB 5 kHz tone gives two tones exactly 40 dB apart.
    ASSERT_TRUE(Shell("sox -V1 -R -m -v 1 '" + a + "' -v 1 '" + b + "' -b 16 '" + tones + "'"));
    ASSERT_TRUE(Shell(sox + "-b 24 '" + sine + "' synth 2 sine 3000 gain -20"));
    // One second of 2 kHz tone after 2 s of silence, so the tone starts at 2.0 s.
    ASSERT_TRUE(Shell(sox + "-b 16 -c 1 '" + burst + "' synth 1 sine 2000 gain -60 pad 2 0"));

    // Writes File.csv next to the input and expects a clean run: exit 0 and nothing on stderr.
    auto csvOf = [&](const std::string& File) {
        const std::string out = File + ".csv";
        const Result r = RunSpectrogram({"--csv", Q(out), Q(File)});
        EXPECT_EQ(r.exit, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        return ReadCsv(out);
    };

    // The header: time_s, then the bin centres with two decimals.
    const Csv s = csvOf(sweep);
    // One time column plus 4096 / 2 + 1 = 2049 bins, from 0 Hz to 2048 × 11.71875 = 24000 Hz.
    ASSERT_EQ(s.header.size(), 2049u);
    EXPECT_EQ(s.header[0], "time_s");
    EXPECT_EQ(s.header[1], "0.00");
    EXPECT_EQ(s.header[2], "11.72");
    EXPECT_EQ(s.header[2048], "23988.28");
    // One line per frame, centred a hop apart from half a frame in.
    ASSERT_EQ(s.times.size(), size_t((480000 - 4096) / 1024 + 1));
    EXPECT_NEAR(s.times[0], 2048.0 / 48000, 1e-6);
    EXPECT_NEAR(s.times[1] - s.times[0], HopSeconds, 1e-6);
    const size_t at5 = std::min_element(s.times.begin(), s.times.end(), [](double x, double y) {
                           return std::abs(x - 5.0) < std::abs(y - 5.0);
                       }) - s.times.begin();
    // An exponential sweep is halfway at the geometric mean, sqrt(20 × 20000) ≈ 632.5 Hz, at 5 s;
    // the peak must be within one bin of it.
    EXPECT_NEAR(Loudest(s.levels[at5]) * BinHz, 632.5, BinHz);

    const Csv t = csvOf(tones);
    const auto& mid = t.levels[t.levels.size() / 2];
    // 1000 Hz falls at bin 85.33 and 5000 Hz at bin 426.67, so bins 84–87 and 425–428 bracket each
    // peak however the window spreads it.
    EXPECT_NEAR(*std::max_element(mid.begin() + 84, mid.begin() + 88) - *std::max_element(mid.begin() + 425, mid.begin() + 429),
                40.0, 0.5);

    const Csv c = csvOf(sine);
    // 3000 / 11.71875 is exactly 256, so the tone sits on a bin centre and its level reads
    // unspread.
    EXPECT_NEAR(c.levels[c.levels.size() / 2][256], -20.0, 0.5);
    {
        // As written: two decimals; Hann puts the neighbours of a bin-centred sine 6.02 dB down.
        std::ifstream in(sine + ".csv");
        std::string line;
        for (size_t i = 0; i <= c.levels.size() / 2 + 1; ++i)
            std::getline(in, line);
        const auto f = Fields(line);
        ASSERT_EQ(f.size(), 2049u);
        // Field 0 is time, so field 257 is bin 256.
        EXPECT_EQ(f[257], "-20.00");
        EXPECT_EQ(f[256], "-26.02");
        EXPECT_EQ(f[258], "-26.02");
    }

    const Csv u = csvOf(burst);
    // round(2000 / 11.71875) = round(170.67) = 171.
    const int k = static_cast<int>(std::lround(2000 / BinHz));
    double sum = 0;
    int n = 0;
    // The silent frames are averaged as power, not in dB, so one quiet outlier cannot pull the
    // mean down.
    for (size_t i = 0; i < u.times.size() && u.times[i] < 1.9; ++i, ++n)
        sum += std::pow(10.0, u.levels[i][k] / 10);
    ASSERT_GT(n, 0);
    const double silence = 10 * std::log10(sum / n);
    size_t first = 0;
    // The onset is the first frame whose bin stands more than 20 dB above that silence.
    while (first < u.times.size() && u.levels[first][k] <= silence + 20)
        ++first;
    ASSERT_LT(first, u.times.size());
    EXPECT_NEAR(u.times[first], 2.0, HopSeconds);
}

// The picture: its size, the tone as a bright row at its height, dark elsewhere, and the colour
// scale from the map's top to its bottom.
TEST(SpectrogramCommand, PictureShowsTheToneWhereTheAxisSays)
{
    TempDir dir;
    const std::string tone = dir / "tone.wav", png = dir / "tone.png";
    ASSERT_TRUE(Shell("sox -V1 -R -n -r 48000 -b 16 -c 2 '" + tone + "' synth 4 sine 6000 gain -10"));
    // Grey, with a floor of -120 and a 120 dB range, maps 0 dBFS to white, so brightness can be
    // checked against the level.
    const Result r = RunSpectrogram({"--size", "800x400", "--colormap", "grey", "--floor", "-120", "--range", "120", "--png", Q(png), Q(tone)});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "loudest: -10.")) << r.out;
    const QImage image(Q(png));
    ASSERT_EQ(image.size(), QSize(800, 400));
    // Linear scale, 0 Hz at the plot's bottom: 6 kHz lies a quarter of the way up. The plot is found
    // by its frame; scan the middle column for the brightest pixel.
    const int x = 400;
    int brightest = -1, best = -1;
    for (int y = 0; y < 400; ++y) {
        const int v = qGray(image.pixel(x, y));
        if (v > best) {
            best = v;
            brightest = y;
        }
    }
    EXPECT_GT(best, 200); // -10 dBFS on a 120 dB grey scale from -120: about 234
    // The plot spans from 12 px below the top to 40 px above the bottom (see the layout).
    const double plotTop = 12, plotBottom = 400 - 40 - 1;
    // The axis tops out at bin 2047, not at 24 kHz. 6000 / 23988.28 ≈ 0.2501 of 347 px puts the
    // tone near row 272.
    const double expected = plotBottom - (6000.0 / (2047 * BinHz)) * (plotBottom - plotTop);
    EXPECT_NEAR(brightest, expected, 3);
    // A pixel 30 rows off the bright row must be dark (grey under 100), so the tone is a line
    // rather than a wash.
    EXPECT_LT(qGray(image.pixel(x, (brightest + 20 < plotBottom) ? brightest + 30 : brightest - 30)), 100);
}

TEST(SpectrogramCommand, BadInputIsNamedAndWritesNothing)
{
    TempDir dir;
    const std::string shortFile = dir / "short.wav", good = dir / "good.wav", text = dir / "notes.wav";
    ASSERT_TRUE(Shell("sox -V1 -n -r 48000 -b 16 '" + shortFile + "' synth 4000s sine 1000"));
    ASSERT_TRUE(Shell("sox -V1 -n -r 48000 -b 16 '" + good + "' synth 0.5 sine 1000"));
    wavetest::WriteFile(text, {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
    const std::string out = dir / "out.csv";
    std::ofstream(out) << "old\n";
    // An empty says matches any text, so the non-audio case checks only the exit code, the prefix
    // and an empty stdout.
    struct Case {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"--csv", Q(out), Q(shortFile)}, "too short for one frame"},
        {{"--csv", Q(out), "--fft", "1000", Q(good)}, "power of two from 256 to 65536"},
        {{"--csv", Q(out), "--fft", "128", Q(good)}, "power of two from 256 to 65536"},
        {{"--csv", Q(out), "--fft", "131072", Q(good)}, "power of two from 256 to 65536"},
        {{"--csv", Q(out), "--fft", "abc", Q(good)}, "power of two"},
        {{"--csv", Q(out), "--hop", "8192", Q(good)}, "not be larger than the FFT length (4096)"},
        {{"--csv", Q(out), "--hop", "0", Q(good)}, "the hop must be"},
        {{"--png", Q(dir / "p.png"), "--size", "0x0", Q(good)}, "the size must be"},
        {{"--png", Q(dir / "p.png"), "--size", "100000x600", Q(good)}, "the size must be"},
        {{"--png", Q(dir / "p.png"), "--size", "800", Q(good)}, "the size must be"},
        {{"--colormap", "jet", Q(good)}, "viridis, magma or grey"},
        {{"--range", "0", Q(good)}, "the range must be"},
        {{"--png", Q(dir / "no-such-folder/p.png"), Q(good)}, "cannot be written"},
        {{"--csv", Q(dir / "no-such-folder/o.csv"), Q(good)}, "cannot be written"},
        {{"--csv", Q(dir.Path().string()), Q(good)}, "is a folder"},
        {{"--csv", Q(out), Q(dir / "missing.wav")}, "no such file"},
        {{"--csv", Q(out), Q(text)}, ""},
    };
    for (const Case& c : cases) {
        const Result r = RunSpectrogram(c.args);
        EXPECT_EQ(r.exit, 1) << c.args.join(' ').toStdString() << "\n" << r.err;
        EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
        EXPECT_TRUE(Contains(r.err, "sonalyx spectrogram: ")) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // The old target is whole and no temporary file was left behind.
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "old");
    // Any file name containing ".sonalyx-" would be a leftover temporary from the runs above.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(e.path().filename().string().find(".sonalyx-"), std::string::npos) << e.path();
    EXPECT_FALSE(std::filesystem::exists(dir / "p.png"));
    // Arguments that make no command are usage errors.
    EXPECT_EQ(RunSpectrogram({"--bogus", Q(good)}).exit, 2);
    EXPECT_EQ(RunSpectrogram({}).exit, 2);
    EXPECT_EQ(RunSpectrogram({"--fft"}).exit, 2);
}
