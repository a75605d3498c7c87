// The command line: the dispatcher in-process, and the real program without a display.
#include "ScanTestSupport.h"
#include "MainWindowSession.h"
#include "ToolTestSupport.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/app/Registry.h"
#include "analyzer/app/TShellOpen.h"
#include "analyzer/cli/CommandLine.h"
#include "analyzer/main/TFrmMain.h"
#include "analyzer/panels/TPanAverage.h"
#include "analyzer/scan/TAmplitudeScan.h"
#include "analyzer/tools/ToolErrors.h"
#include "analysis/MMSpectrum.h"
#include "analyzer/chain/TAnalyzerDisplays.h"
#include "analyzer/controls/TMMSpinButton.h"
#include "analyzer/windows/TfDrvIn.h"
#include "analyzer/windows/TfDrvOut.h"
#include "analyzer/app/UserMessage.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include "SonalyxVersion.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace {

using namespace tooltest;
using wavetest::TempDir;

// Holds one run's exit code and the text it wrote to standard output and standard error.
struct Result {
    int exit;
    std::string out, err;
};

// Runs the dispatcher in this process with string streams for its output, so tests can compare the
// exact text without starting a process.
Result RunCli(const std::vector<std::string>& Args)
{
    std::ostringstream out, err;
    const int exit = ExecuteCommandLine(Args, out, err, false);
    return {exit, out.str(), err.str()};
}

// The program itself, with no display of any kind in its environment.
Result RunProgram(const QStringList& Args, const QString& Shell = {})
{
    // The child inherits this process's environment minus the display variables, so it must either
    // work headless or report that it cannot.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // XDG_RUNTIME_DIR missing too, as in a service or a container: Qt warns of that on its own.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
        env.remove(name);
    p.setProcessEnvironment(env);
    // With an empty Shell the program starts directly. Otherwise bash runs Shell followed by the
    // program, with "$0" as the program path and "$@" as the arguments. For example, "ulimit -f
    // 256; trap '' XFSZ; exec" ends with exec replacing the shell by the program under that limit.
    if (Shell.isEmpty()) {
        p.start(SONALYX_PROGRAM, Args);
    } else {
        // A shell line that ends by running the program with the arguments.
        p.start("bash", QStringList{"-c", Shell + " \"$0\" \"$@\"", SONALYX_PROGRAM} + Args);
    }
    // Waits up to 120000 ms. A timeout fails the test, but whatever was read is still returned.
    EXPECT_TRUE(p.waitForFinished(120000));
    // A crash or kill is reported as exit -1, so no test expecting 0, 1 or 2 can pass on an
    // abnormal end.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().toStdString(),
            p.readAllStandardError().toStdString()};
}

// Substring check for messages whose remainder depends on paths or on system error text.
bool Contains(const std::string& Text, const std::string& Part)
{
    return Text.find(Part) != std::string::npos;
}

// The cases show that a Qt option missing its value, such as a bare -platform, counts as a command
// line. So do Qt options followed by an option that is not Qt's. Both therefore reach the usage
// error instead of the window.
TEST(CommandLineTest, WhatCountsAsACommand)
{
    // Only arguments that are all Qt's own options start the window; anything else is ours,
    // and an option we do not know is a usage error rather than a window.
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{}, false},
        {{"-platform", "offscreen"}, false},
        {{"--platform", "offscreen", "-reverse"}, false},
        {{"-style", "fusion"}, false},
        {{"-style=fusion"}, false},
        {{"split", "a.wav"}, true},
        {{"--version"}, true},
        {{"--data", "/tmp/x", "swap"}, true},
        {{"spilt"}, true},
        {{"--bogus"}, true},
        {{"-bogus"}, true},
        {{"-platform"}, true},
        {{"-platform", "offscreen", "--bogus"}, true},
    };
    // The joined arguments label a failing case in the test output.
    for (const auto& [args, command] : cases) {
        std::string line;
        for (const std::string& a : args)
            line += a + " ";
        EXPECT_EQ(IsCommandLine(args), command) << line;
    }
}

// Each case must exit 2, mention "usage" on stderr and print nothing on stdout. The cases cover
// unknown commands and options, missing or extra operands, values the parser rejects, and options
// given to a command that does not take them.
TEST(CommandLineTest, UsageErrorsExitWithTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {"bogus"},
        {"--bogus"},
        {"--data"},
        {"--data", "/tmp"},
        {"split"},
        {"swap", "--frob", "a.wav"},
        {"mp3-to-wav", "a.mp3"},
        {"normalize", "a.wav", "b.wav", "c.wav"},
        {"wav-to-mp3"},
        {"wav-to-mp3", "--bitrate"},
        {"wav-to-mp3", "--bitrate", "100", "a.wav"},
        {"wav-to-mp3", "--bitrate=12x", "a.wav"},
        {"wav-to-mp3", "--quality", "10", "a.wav"},
        {"split", "--bitrate", "128", "a.wav"},
        {"scan", "a.wav"},
        {"scan", "--slot", "7", "a.wav"},
        {"scan", "--slot", "1"},
        {"scan", "--slot", "1", "a.wav", "b.wav"},
        {"scan", "--slot", "1", "--fft", "3000", "a.wav"},
        {"scan", "--slot", "1", "--fft=8192", "a.wav"},
        {"scan", "--slot"},
        {"export", "--csv"},
        {"export", "--pair", "4", "--csv"},
        {"export", "--pair", "1"},
        {"export", "--pair", "1", "--csv", "x.csv"},
        {"export", "--pair=2", "--png"},
    };
    for (const auto& args : cases) {
        const Result r = RunCli(args);
        EXPECT_EQ(r.exit, 2) << args.front();
        EXPECT_TRUE(Contains(r.err, "usage")) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// The general --help must name every command and the two global options. A command's own --help
// prints that command's usage line and exits 0, not 2.
TEST(CommandLineTest, HelpAndVersion)
{
    Result r = RunCli({"--help"});
    EXPECT_EQ(r.exit, 0);
    for (const char* command : {"mp3-to-wav", "wav-to-mp3", "normalize", "split", "swap", "scan", "export", "--data", "--version"})
        EXPECT_TRUE(Contains(r.out, command)) << command;
    r = RunCli({"--version"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, "Sonalyx " SONALYX_VERSION "\n");
    r = RunCli({"wav-to-mp3", "--help"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_TRUE(Contains(r.out, "usage: sonalyx wav-to-mp3 [--bitrate KBITS] [--quality 0-9] SOURCE..."));
}

// Every successful tool run prints the path of each file it wrote, one per line and in argument
// order. The checks compare against that output.
TEST(CommandLineTest, EveryToolRuns)
{
    TempDir dir;
    wavetest::SoxSignal(dir / "a.wav", "-r 44100 -c 2 -b 16", 1.5);
    wavetest::SoxSignal(dir / "b.wav", "-r 22050 -c 2 -b 16", 1.0);
    const std::string mp3 = mpegtest::Encode(dir, "c.mp3", "lame", "-r 44100 -c 2", "-b 160", 1.2);

    Result r = RunCli({"mp3-to-wav", mp3, dir / "c.wav"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, (dir / "c.wav") + "\n");
    // The decoded samples must equal the reference decoding of the same MP3 exactly, not
    // approximately.
    EXPECT_TRUE(Int16Samples(WavData(dir / "c.wav")) == mpegtest::Reference(mp3));

    r = RunCli({"wav-to-mp3", "--bitrate", "96", "--quality=7", dir / "a.wav", dir / "b.wav"});
    EXPECT_EQ(r.exit, 0) << r.err;
    // Targets keep the source name with the extension ".Mp3", capital M as compared here.
    EXPECT_EQ(r.out, (dir / "a.Mp3") + "\n" + (dir / "b.Mp3") + "\n");
    // Reference returns int16 samples while WavData returns bytes, 2 per sample. Equal counts mean
    // the MP3 decodes to as many samples as the source holds.
    EXPECT_EQ(mpegtest::Reference(dir / "a.Mp3").size(), WavData(dir / "a.wav").size() / 2);
    // 96 kbit/s over 1.5 s gives 96000 / 8 * 1.5 = 18000 bytes. A tolerance of 2500 bytes allows
    // for framing and header overhead.
    EXPECT_NEAR(double(std::filesystem::file_size(dir / "a.Mp3")), 96000 / 8 * 1.5, 2500);

    r = RunCli({"normalize", dir / "a.wav", dir / "n.wav"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Largest absolute sample, computed in int, where -32768 has magnitude 32768 instead of
    // overflowing int16.
    auto peak = [](const std::vector<int16_t>& s) {
        int m = 0;
        for (int16_t v : s)
            m = std::max(m, std::abs(int(v)));
        return m;
    };
    // After normalizing, the largest magnitude is exactly 32767, full scale for 16-bit samples.
    EXPECT_EQ(peak(Int16Samples(WavData(dir / "n.wav"))), 32767);

    r = RunCli({"split", dir / "a.wav", dir / "b.wav"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, (dir / "a_L.wav") + "\n" + (dir / "a_R.wav") + "\n" + (dir / "b_L.wav") + "\n" + (dir / "b_R.wav") + "\n");
    r = RunCli({"swap", dir / "a.wav"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "a_Swap.wav"));
}

// A normalized file needs no gain: the target is a copy, and the run says so.
TEST(CommandLineTest, NormalizeWithoutGainCopies)
{
    TempDir dir;
    // The samples already reach -32768, so no gain can raise the peak. The test therefore expects
    // the target's data to equal the source's byte for byte.
    WriteWav(dir / "full.wav", 1, 8000, 16, Int16Bytes({5, -32768, 7}));
    const Result r = RunCli({"normalize", dir / "full.wav", dir / "out.wav"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_TRUE(Contains(r.err, "no gain needed")) << r.err;
    EXPECT_TRUE(WavData(dir / "out.wav") == WavData(dir / "full.wav"));
}

// Failures while running a tool exit 1, kept apart from usage errors (2). Each message is matched
// as a substring of stderr.
TEST(CommandLineTest, BadInputExitsWithOneAndTheMessage)
{
    TempDir dir;
    wavetest::SoxSignal(dir / "good.wav", "-r 44100 -c 2 -b 16", 0.5);
    wavetest::SoxSignal(dir / "mono.wav", "-r 44100 -c 1 -b 16", 0.5);
    // A zero-byte file, rejected both as a wave source and as an MP3 source in the cases below.
    wavetest::WriteFile(dir / "empty.wav", {});
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"split", dir / "mono.wav"}, "sonalyx split: " + (dir / "mono.wav") + ": This is not a valid input file!"},
        {{"swap", dir / "missing.wav"}, "sonalyx swap: " + (dir / "missing.wav") + ": no such file"},
        {{"swap", dir / "empty.wav"}, "Invalid wave file..."},
        {{"mp3-to-wav", dir / "empty.wav", dir / "x.wav"}, "This is not a valid Audiofile"},
        {{"mp3-to-wav", dir / "good.wav", (dir / "none") + "/x.wav"},
         "Unable to create wave file (" + (dir / "none") + "/x.wav: No such file or directory)"},
        {{"normalize", dir / "good.wav", (dir / "none") + "/x.wav"},
         "Unable to create wave file (" + (dir / "none") + "/x.wav: No such file or directory)"},
        {{"wav-to-mp3", dir / "mono.wav", dir / "empty.wav"}, "Invalid wave file..."},
    };
    // The first two arguments identify the failing case.
    for (const Case& c : cases) {
        const Result r = RunCli(c.args);
        EXPECT_EQ(r.exit, 1) << c.args[0] << " " << c.args[1];
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    }
    // The mono source is encoded; only the empty one failed.
    EXPECT_TRUE(std::filesystem::exists(dir / "mono.Mp3"));
    // One bad source among good ones: the good ones are done all the same.
    const Result r = RunCli({"swap", dir / "mono.wav", dir / "good.wav"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(std::filesystem::exists(dir / "good_Swap.wav"));
    // The listing proves that the failed runs left nothing behind, including nothing for the
    // targets in the missing "none" folder. Only the sources and the two successful targets
    // remain.
    EXPECT_EQ(Listing(dir.Path().string()),
              (std::vector<std::string>{"empty.wav", "good.wav", "good_Swap.wav", "mono.Mp3", "mono.wav"}));
}

// --data changes the data root for the rest of the process, as DataRoot shows after the run has
// returned.
TEST(CommandLineTest, DataFolderOption)
{
    TempDir dir;
    const Result r = RunCli({"--data", dir / "data", "--version"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(AppFolders::DataRoot().toStdString(), dir / "data");
    // Clears the program folder override so that later tests do not start from this test's data
    // root.
    AppFolders::OverrideProgramFolder({});
}

// A data folder that cannot be written is an error, not the user's own data folder in its place.
// Root writes anywhere a mode allows nothing: a path under a plain file and /proc refuse everyone.
TEST(CommandLineTest, UnwritableDataFolderIsAnError)
{
    TempDir dir;
    wavetest::WriteFile(dir / "plain", Bytes(3, 0));
    // "plain" is a file, so a folder below it cannot be created (not a directory). /proc exists
    // but refuses writes.
    const std::pair<std::string, std::string> cases[] = {
        {(dir / "plain") + "/data", "the data folder cannot be created: Not a directory"},
        {"/proc", "the data folder is not writable: "},
    };
    const QString before = AppFolders::DataRoot();
    for (const auto& [folder, problem] : cases) {
        // The source is the plain file, yet the expected message concerns the data folder. The
        // folder is therefore checked before the source is read.
        const Result r = RunCli({"--data", folder, "scan", "--slot", "1", dir / "plain"});
        EXPECT_EQ(r.exit, 1) << folder;
        EXPECT_TRUE(Contains(r.err, "sonalyx: " + folder + ": " + problem)) << r.err;
        EXPECT_EQ(r.out, "");
        // A rejected --data leaves the data root it found unchanged.
        EXPECT_EQ(AppFolders::DataRoot(), before);
    }
}

// Each source is checked before a tool reads it, and the message says what is wrong with it.
TEST(CommandLineTest, SourcesThatCannotBeReadAreNamed)
{
    TempDir dir;
    // A directory named like a wave file, so its extension cannot make it pass as audio.
    std::filesystem::create_directory(dir / "folder.wav");
    // Write-only for everyone, root included.
    const std::string unreadable = "/proc/sys/vm/drop_caches";
    const std::string sourceProblems[][2] = {
        {dir / "missing.wav", "no such file"},
        {dir / "folder.wav", "is a folder, not an audio file"},
        {unreadable, "cannot be read: Permission denied"},
    };
    // Where the system lets this file be read (some sandboxes), the case has nothing to show.
    std::FILE* probe = std::fopen(unreadable.c_str(), "rb");
    // errno is only read when fopen failed. Any other failure, or a successful open, skips the
    // unreadable case.
    const bool refused = !probe && errno == EACCES;
    if (probe)
        std::fclose(probe);
    for (const auto& [source, problem] : sourceProblems) {
        if (source == unreadable && !refused)
            continue;
        // The six runs, one per tool, must each report the same problem in the same "sonalyx TOOL:
        // SOURCE: problem" line, exit 1 and print nothing on stdout.
        const std::vector<std::vector<std::string>> runs = {
            {"scan", "--slot", "1", source}, {"mp3-to-wav", source, dir / "out.wav"}, {"normalize", source, dir / "out.wav"},
            {"wav-to-mp3", source},          {"split", source},                      {"swap", source},
        };
        for (const auto& args : runs) {
            const Result r = RunCli(args);
            EXPECT_EQ(r.exit, 1) << args[0] << " " << source;
            EXPECT_EQ(r.err, "sonalyx " + args[0] + ": " + source + ": " + problem + "\n");
            EXPECT_EQ(r.out, "");
        }
    }
    // Only the folder made above remains: no tool wrote any target for a bad source.
    EXPECT_EQ(Listing(dir.Path().string()), (std::vector<std::string>{"folder.wav"}));
}

// A wave file cut short (its data chunk promises more than the file holds) is read as far as it
// goes, with a warning that names it.
TEST(CommandLineTest, WaveFileCutShortIsReadWithAWarning)
{
    TempDir dir;
    wavetest::SoxSignal(dir / "whole.wav", "-r 44100 -c 2 -b 16", 1.0);
    Bytes bytes = wavetest::ReadFile(dir / "whole.wav");
    // Skips the 4-byte "data" tag and the 4-byte size field to reach the first sample byte.
    const size_t body = std::string(bytes.begin(), bytes.end()).find("data") + 8;
    // 1.0 s at 44100 Hz with 2 channels of 2 bytes is 44100 * 4 = 176400 bytes of samples.
    ASSERT_EQ(bytes.size(), body + 176400);
    // 88200 bytes is 0.5 s. The 3 extra bytes stop mid-frame, so the warning counts 88203 bytes
    // while the output keeps only whole frames, 88200 bytes.
    bytes.resize(body + 88200 + 3); // cut inside a sample frame
    wavetest::WriteFile(dir / "cut.wav", bytes);
    const Result r = RunCli({"normalize", dir / "cut.wav", dir / "out.wav"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.err, "sonalyx normalize: " + (dir / "cut.wav") +
                         ": warning: the file is cut short: its data chunk holds 88203 of the 176400 bytes it "
                         "announces (0.50 s of 1.00 s); what is there is used\n");
    EXPECT_EQ(WavData(dir / "out.wav").size(), 88200u);
    // A whole file, and one whose writer streamed it (no size known), say nothing.
    bytes = wavetest::ReadFile(dir / "whole.wav");
    // The four bytes before the samples are the data chunk's size field. Setting them all to 0xFF
    // must raise no warning.
    for (size_t i = body - 4; i < body; ++i)
        bytes[i] = 0xFF;
    wavetest::WriteFile(dir / "streamed.wav", bytes);
    for (const char* name : {"whole.wav", "streamed.wav"}) {
        const Result quiet = RunCli({"normalize", dir / name, dir / "out.wav"});
        EXPECT_EQ(quiet.exit, 0) << name;
        EXPECT_EQ(quiet.err, "") << name;
    }
}

TEST(CommandLineTest, ProgramRunsWithoutADisplay)
{
    TempDir dir;
    // 2.0 s at 128 kbit/s, decoded by the headless program and compared against the reference
    // decoding.
    const std::string mp3 = mpegtest::Encode(dir, "c.mp3", "lame", "-r 44100 -c 2", "-b 128", 2.0);
    Result r = RunProgram({"mp3-to-wav", QString::fromStdString(mp3), QString::fromStdString(dir / "c.wav")});
    EXPECT_EQ(r.exit, 0) << r.err;
    // Not a terminal: no progress.
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Int16Samples(WavData(dir / "c.wav")) == mpegtest::Reference(mp3));
    r = RunProgram({"--version"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, "Sonalyx " SONALYX_VERSION "\n");
    // Exit codes match the in-process runs: 2 for an unknown command, 1 for a missing source.
    EXPECT_EQ(RunProgram({"frobnicate"}).exit, 2);
    EXPECT_EQ(RunProgram({"split", QString::fromStdString(dir / "none.wav")}).exit, 1);
}

// The window program without a display, and arguments that are no command: one clear line each,
// never Qt's abort or a window.
TEST(CommandLineTest, WindowWithoutADisplayAndUnknownOptions)
{
    struct Case {
        QStringList args;
        int exit;
        std::string err;
    };
    // RunProgram removes DISPLAY and WAYLAND_DISPLAY. No arguments, or only Qt options, would
    // start the window, so these must end with this one line and exit 1.
    const std::string noDisplay = "sonalyx: the analyzer window needs a display: no display is set (DISPLAY and "
                                  "WAYLAND_DISPLAY are empty); the commands run without one (sonalyx --help)\n";
    const Case cases[] = {
        {{}, 1, noDisplay},
        {{"-style", "fusion"}, 1, noDisplay},
        {{"--bogus"}, 2, "sonalyx: unknown option --bogus\nusage: sonalyx [--data DIR] COMMAND [ARGUMENTS]; see sonalyx --help\n"},
        {{"-platform"}, 2, "sonalyx: unknown option -platform\nusage: sonalyx [--data DIR] COMMAND [ARGUMENTS]; see sonalyx --help\n"},
    };
    for (const Case& c : cases) {
        const Result r = RunProgram(c.args);
        EXPECT_EQ(r.exit, c.exit) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    // --help needs no display and writes only to stdout.
    const Result help = RunProgram({"--help"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_TRUE(Contains(help.out, "usage: sonalyx")) << help.out;
    EXPECT_EQ(help.err, "");
}

// An MP3 whose tail is junk: the good part is decoded, as mpg123 decodes it, with a warning of the
// damage and no word of the decoding library's own on stderr.
TEST(CommandLineTest, Mp3WithADamagedTailGivesTheGoodPart)
{
    TempDir dir;
    const std::string mp3 = mpegtest::Encode(dir, "whole.mp3", "lame", "-r 44100 -c 2", "-b 128", 8.0);
    Bytes bytes = wavetest::ReadFile(mp3);
    // A fixed-seed linear congruential generator fills the tail, so the damage is the same on
    // every run. Each byte takes bits 16 to 23 of the state.
    uint32_t noise = 12345;
    // Damage starts at 78% of the file size. For 8 s that is about 6.2 s in, so more than the 6 s
    // checked below stays intact.
    for (size_t i = bytes.size() * 78 / 100; i < bytes.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        bytes[i] = uint8_t(noise >> 16);
    }
    wavetest::WriteFile(dir / "damaged.mp3", bytes);
    const Result r = RunProgram({"mp3-to-wav", QString::fromStdString(dir / "damaged.mp3"), QString::fromStdString(dir / "good.wav")});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, (dir / "good.wav") + "\n");
    EXPECT_TRUE(r.err.rfind("sonalyx mp3-to-wav: " + (dir / "damaged.mp3") + ": warning: the MPEG data is damaged after ", 0) == 0)
        << r.err;
    // stderr holds exactly one line, the program's warning, so the decoding library printed
    // nothing of its own.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    const std::vector<int16_t> reference = mpegtest::Reference(dir / "damaged.mp3");
    const std::vector<int16_t> got = Int16Samples(WavData(dir / "good.wav"));
    // 2 * 44100 * 6 samples is 6 s of stereo. The reference must decode at least that much of the
    // good part.
    ASSERT_GT(reference.size(), 2u * 44100 * 6);
    // Samples divided by 2 gives frames per channel. They may differ by up to 1152, one MPEG layer
    // III frame.
    EXPECT_NEAR(double(got.size()) / 2, double(reference.size()) / 2, 1152) << "within one frame of mpg123";
    const size_t common = std::min(got.size(), reference.size());
    ASSERT_GT(common, 4 * 1152u);
    // The last two frames' worth of the common length is left out. Everything before must match
    // the reference exactly.
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + long(common) - 2 * 1152, reference.begin()));
}

// Files may not grow past a limit, as on a full disk: no target and no temporary file remain.
TEST(CommandLineTest, FileSizeLimitLeavesNoTarget)
{
    TempDir dir;
    // 3 s at 176400 bytes/s is 529200 bytes, about twice the limit below.
    wavetest::SoxSignal(dir / "song.wav", "-r 44100 -c 2 -b 16", 3.0); // 529 kB
    // bash's ulimit -f counts 1024-byte blocks, so 256 is 256 kB. trap '' XFSZ ignores the signal,
    // so a write past the limit fails with an error instead of killing the process.
    const QString limit = "ulimit -f 256; trap '' XFSZ; exec";           // 256 kB
    const QString song = QString::fromStdString(dir / "song.wav");
    for (const QStringList& args : {QStringList{"swap", song}, QStringList{"split", song},
                                    QStringList{"normalize", song, QString::fromStdString(dir / "n.wav")},
                                    QStringList{"mp3-to-wav", song, QString::fromStdString(dir / "c.wav")}}) {
        const Result r = RunProgram(args, limit);
        EXPECT_EQ(r.exit, 1) << args.join(' ').toStdString() << ": " << r.err;
        // Each tool reports the shared message from ToolErrors for a target that could not be
        // written.
        EXPECT_TRUE(Contains(r.err, STargetNotWritten)) << r.err;
        // Checked after every run: only the source is left, with no partial target and no
        // temporary file.
        EXPECT_EQ(Listing(dir.Path().string()), (std::vector<std::string>{"song.wav"}));
    }
}

// Returns an empty array for a missing or unreadable file. Tests that need content check for
// emptiness separately.
QByteArray FileBytes(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The scan and the exports of the command line against those of the average panel: the same
// files from the same sources.
class ScanCommandLine : public MainWindowFixture {
protected:
    // Points the program folder at the fixture's folder, creates the data folders there, and
    // replaces both shell hooks with ones that do nothing and report success.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        AppFolders::OverrideProgramFolder(folder.path());
        AppFolders::EnsureDataFolders();
        TShellOpen::OpenDocument = [](const QString&) { return true; };
        TShellOpen::StartProgram = [](const QString&) { return true; };
    }
    // Undoes SetUp in reverse: the override is cleared and the hooks report failure before the
    // base fixture tears down.
    void TearDown() override
    {
        AppFolders::OverrideProgramFolder(QString());
        TShellOpen::OpenDocument = [](const QString&) { return false; };
        TShellOpen::StartProgram = [](const QString&) { return false; };
        MainWindowFixture::TearDown();
    }
    // Source files live in their own temporary directory, apart from the data folders the tools
    // write into.
    QString Path(const QString& Name) const { return files.filePath(Name); }
    // Resolved on each call, so the path follows whatever program folder is in force at that
    // moment.
    static QString Peak(const QString& Name) { return QDir(AppFolders::DataFolder(AppFolders::PeakData)).filePath(Name); }
    static QString Excel(const QString& Name)
    {
        return QDir(AppFolders::DataFolder(AppFolders::ExcelExport)).filePath(Name);
    }

    QTemporaryDir files;
};

TEST_F(ScanCommandLine, ScanAndExportWriteWhatTheAveragePanelWrites)
{
    using scantest::PumpUntil;
    ASSERT_TRUE(scantest::SoxWav(Path("pink.wav"), "pinknoise", 6.0, "gain -10"));
    ASSERT_TRUE(scantest::Shell(QString("sox -q '%1' '%2' equalizer 1000 1q -12").arg(Path("pink.wav"), Path("eq.wav"))));

    // The window path: both files scanned through the load buttons after the average menu.
    QMap<QString, QByteArray> window;
    {
        TFrmMain main;
        // The fixture takes the two device windows, created with main as their parent.
        main.SetDeviceWindows(new TfDrvIn(&main), new TfDrvOut(&main));
        main.resize(1280, 900);
        main.show();
        // Waits up to 20000 ms for input to run before any panel is used.
        ASSERT_TRUE(PumpUntil([&] { return main.InputRunning(); }, 20000));
        auto* pan = main.findChild<TPanAverage*>("PanAverage");
        ASSERT_NE(pan, nullptr);
        main.PanelButtonClick("btn_average");
        main.Action("File121Click")->trigger();
        // Analysis choices of the user's own, saved as default: the command line takes them too.
        main.findChild<TMMSpinButton*>("MMSpinButton3")->SetValue(fwHanning);
        main.findChild<TMMSpinButton*>("MMSpinButton4")->SetValue(dmExponential);
        main.Action("SaveasDefault1Click")->trigger();
        // Saving must raise exactly this message. Clearing it lets the check after the bandfit
        // click see only messages from the buttons.
        ASSERT_EQ(dialogs.messages.value(0), ProgramCaption() + "|All settings are saved as default!");
        dialogs.messages.clear();
        ASSERT_EQ(main.Displays().MMSpectrum1->Window(), fwHanning);
        // Slots 1 and 4 are the two slots that pair 1 exports later (File1_File4).
        for (const auto& [slot, file] : {std::pair{1, QString("pink.wav")}, std::pair{4, QString("eq.wav")}}) {
            // The stubbed open dialog returns this path. Each scan must end before the next slot
            // is loaded.
            dialogs.openAnswer = Path(file);
            pan->LoadButtons[slot - 1]->click();
            ASSERT_TRUE(PumpUntil([&] { return !pan->Scan().Running(); })) << "the scan ends";
        }
        dialogs.saveAnswer = Path("window.csv");
        pan->CsvButtons[0]->click();
        // Writes an executable shell script named bandfit into the fixture's folder before the
        // bandfit button is clicked. StartProgram is stubbed, so the script never runs.
        QFile fake(folder.filePath("bandfit"));
        ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
        fake.write("#!/bin/sh\n");
        fake.close();
        fake.setPermissions(fake.permissions() | QFile::ExeOwner);
        pan->BandfitButtons[0]->click();
        ASSERT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join("\n").toStdString();
        // The window's files are kept in memory, then deleted. The command line must write them
        // anew for the comparisons below to mean anything.
        for (const char* name : {"File1_avg_amp.sav", "File1_hi_amp.sav", "File4_avg_amp.sav", "File4_hi_amp.sav",
                                 "bandfit_q.sav", "bandfit_n.sav"}) {
            window[name] = FileBytes(Peak(name));
            ASSERT_FALSE(window[name].isEmpty()) << name;
            QFile::remove(Peak(name));
        }
        main.close();
    }

    // Each scan prints its slot's average file and then its highest file.
    for (const auto& [slot, file] : {std::pair{1, QString("pink.wav")}, std::pair{4, QString("eq.wav")}}) {
        const Result r = RunCli({"scan", "--slot", std::to_string(slot), Path(file).toStdString()});
        ASSERT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, Peak(QString("File%1_avg_amp.sav").arg(slot)).toStdString() + "\n" +
                             Peak(QString("File%1_hi_amp.sav").arg(slot)).toStdString() + "\n");
    }
    // Byte-for-byte the same files the window wrote, so the command line used the settings saved
    // as default.
    for (const char* name : {"File1_avg_amp.sav", "File1_hi_amp.sav", "File4_avg_amp.sav", "File4_hi_amp.sav"})
        EXPECT_EQ(FileBytes(Peak(name)), window[name]) << name;

    // The order of the printed paths follows the order of the options: csv, jpg, then the two
    // bandfit files.
    const Result r = RunCli({"export", "--pair", "1", "--csv", "--jpg", "--bandfit-files"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, Excel("File1_File4_avg.csv").toStdString() + "\n" + Excel("File1_File4_avg.jpg").toStdString() +
                         "\n" + Peak("bandfit_q.sav").toStdString() + "\n" + Peak("bandfit_n.sav").toStdString() + "\n");
    // The csv equals the one the panel's CSV button saved through the dialog.
    EXPECT_EQ(FileBytes(Excel("File1_File4_avg.csv")), FileBytes(Path("window.csv")));
    EXPECT_EQ(FileBytes(Peak("bandfit_q.sav")), window["bandfit_q.sav"]);
    EXPECT_EQ(FileBytes(Peak("bandfit_n.sav")), window["bandfit_n.sav"]);
    QImageReader jpg(Excel("File1_File4_avg.jpg"));
    EXPECT_EQ(jpg.format(), "jpeg");
    const QImage picture = jpg.read();
    EXPECT_EQ(picture.size(), QSize(1024, 560));
    // A copy goes to the screenshot folder as PNG for viewing.
    picture.save(QString(SONALYX_SHOT_DIR) + "/cli_export_pair.png");
    EXPECT_TRUE(QFile::exists(QDir(AppFolders::DataRoot()).filePath("analyzer.bmp")));

    // The highest curves go to files of their own; nothing else is touched.
    const QByteArray csv = FileBytes(Excel("File1_File4_avg.csv"));
    // --highest writes the _hi files, and the _avg csv from before stays byte-for-byte the same.
    EXPECT_EQ(RunCli({"export", "--pair=1", "--highest", "--csv"}).exit, 0);
    EXPECT_EQ(FileBytes(Excel("File1_File4_avg.csv")), csv);
    const QList<QByteArray> lines = FileBytes(Excel("File1_File4_hi.csv")).split('\n');
    EXPECT_EQ(lines.size(), 1024) << "1023 lines and the empty rest";
}

TEST_F(ScanCommandLine, FftLengthSetsTheLinesOfTheSlotFiles)
{
    ASSERT_TRUE(scantest::SoxWav(Path("tone.wav"), "sine 1000", 1.0, "gain -6"));
    for (const auto& [fft, lines] : {std::pair{2048, 1024u}, std::pair{4096, 2048u}}) {
        const Result r = RunCli({"scan", "--slot", "3", "--fft", std::to_string(fft), Path("tone.wav").toStdString()});
        ASSERT_EQ(r.exit, 0) << r.err;
        const auto mean = scantest::ReadSav(TAmplitudeScan::MeanFileName(3));
        ASSERT_EQ(mean.size(), lines);
        EXPECT_NEAR(scantest::ArgMax(mean), 1000.0 * fft / 44100, 1) << "the tone's line";
    }
}

TEST_F(ScanCommandLine, BadInputLeavesTheSlotFilesAlone)
{
    ASSERT_TRUE(scantest::SoxWav(Path("tone.wav"), "sine 1000", 1.0, "gain -6"));
    // Slot 2 gets real files first, so the cases below can show that failures leave them alone.
    ASSERT_EQ(RunCli({"scan", "--slot", "2", Path("tone.wav").toStdString()}).exit, 0);
    const QByteArray mean = FileBytes(TAmplitudeScan::MeanFileName(2));
    QFile text(Path("notes.wav"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("these are notes, not audio\n");
    text.close();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"scan", "--slot", "2", Path("missing.wav").toStdString()}, Path("missing.wav").toStdString() + ": no such file"},
        {{"scan", "--slot", "2", Path("notes.wav").toStdString()}, "notes.wav"},
        {{"export", "--pair", "2", "--csv"}, "File5_avg_amp.sav: no such slot file; scan the slot first"},
    };
    for (const Case& c : cases) {
        const Result r = RunCli(c.args);
        EXPECT_EQ(r.exit, 1) << c.args.back();
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(FileBytes(TAmplitudeScan::MeanFileName(2)), mean) << "the slot keeps its files";
    }

    // A slot file edited into garbage: the message names it; no export is written.
    QFile bad(TAmplitudeScan::MeanFileName(5));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("12\r\nabc\r\n");
    bad.close();
    const Result r = RunCli({"export", "--pair", "2", "--csv", "--bandfit-files"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(Contains(r.err, "File5_avg_amp.sav")) << r.err;
    // The failed export leaves the export folder empty and writes no bandfit file.
    EXPECT_TRUE(QDir(AppFolders::DataFolder(AppFolders::ExcelExport)).isEmpty());
    EXPECT_FALSE(QFile::exists(Peak("bandfit_q.sav")));
}

// A file too short for one spectrum gives no curve: an error. A wave file cut short is scanned as
// far as it goes, with a warning.
TEST_F(ScanCommandLine, TooShortAndCutShortFiles)
{
    ASSERT_TRUE(scantest::SoxWav(Path("tone.wav"), "sine 1000", 1.0, "gain -6"));
    ASSERT_EQ(RunCli({"scan", "--slot", "2", Path("tone.wav").toStdString()}).exit, 0);
    const QByteArray mean = FileBytes(TAmplitudeScan::MeanFileName(2));
    // 0.01 s is 10 ms, shorter than one 2048-sample spectrum at 44100 Hz.
    ASSERT_TRUE(scantest::SoxWav(Path("click.wav"), "sine 1000", 0.01, "gain -6"));
    Result r = RunCli({"scan", "--slot", "2", Path("click.wav").toStdString()});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "sonalyx scan: " + Path("click.wav").toStdString() +
                         ": too short to scan: it holds 10 ms of audio, and one spectrum of 2048 samples takes 47 ms "
                         "at 44100 Hz\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(FileBytes(TAmplitudeScan::MeanFileName(2)), mean) << "the slot keeps its files";

    // Keeping half the bytes keeps the header, so the data chunk announces more bytes than the
    // file holds.
    QByteArray cut = FileBytes(Path("tone.wav"));
    cut.truncate(cut.size() / 2);
    QFile file(Path("cut.wav"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(cut);
    file.close();
    r = RunCli({"scan", "--slot", "2", Path("cut.wav").toStdString()});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "sonalyx scan: " + Path("cut.wav").toStdString() + ": warning: the file is cut short")) << r.err;
    EXPECT_NE(FileBytes(TAmplitudeScan::MeanFileName(2)), mean) << "what is there is scanned";
}

// The program itself, without a display: scan and export into a data folder of the user's choice.
TEST(CommandLineTest, ScanAndExportRunWithoutADisplay)
{
    TempDir dir;
    const QString tone = QString::fromStdString(dir / "tone.wav");
    ASSERT_TRUE(scantest::SoxWav(tone, "sine 2000", 1.0, "gain -6"));
    const QString mp3 = QString::fromStdString(dir / "tone.mp3");
    ASSERT_TRUE(scantest::LameMp3(tone, mp3));
    const QString data = QString::fromStdString(dir / "data");
    // The same tone as a wave file in slot 2 and as an MP3 in slot 5. The MP3 path is scanned too.
    for (const auto& [slot, file] : {std::pair{2, tone}, std::pair{5, mp3}}) {
        const Result r = RunProgram({"--data", data, "scan", "--slot", QString::number(slot), file});
        EXPECT_EQ(r.exit, 0) << r.err;
        // No progress when stderr is not a terminal, and no warning of Qt's.
        EXPECT_EQ(r.err, "");
    }
    const auto high = scantest::ReadSav(data + "/Analyzer Peak Data/File5_hi_amp.sav");
    ASSERT_EQ(high.size(), 1024u);
    EXPECT_NEAR(scantest::ArgMax(high), 2000.0 * 2048 / 44100, 1);
    // Pair 2 exports slots 2 and 5, both scanned above into the chosen data folder.
    const Result r = RunProgram({"--data", data, "export", "--pair", "2", "--highest", "--jpg", "--bandfit-files"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(QImageReader(data + "/Analyzer Excel export/File2_File5_hi.jpg").canRead());
    EXPECT_EQ(scantest::ReadSav(data + "/Analyzer Peak Data/bandfit_n.sav").size(), 31u);
    EXPECT_EQ(RunProgram({"--data", data, "export", "--pair", "3", "--csv"}).exit, 1) << "slots 3 and 6 never scanned";
    // Slot 9 is rejected as a usage error (exit 2) without a data folder option.
    EXPECT_EQ(RunProgram({"scan", "--slot", "9", tone}).exit, 2);
}

} // namespace
