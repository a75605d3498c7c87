// The command line: the dispatcher in-process, and the real program without a display.
#include "ToolTestSupport.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/cli/CommandLine.h"
#include "analyzer/tools/ToolErrors.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>
#include <sstream>

namespace {

using namespace tooltest;
using wavetest::TempDir;

struct Result {
    int exit;
    std::string out, err;
};

Result RunCli(const std::vector<std::string>& Args)
{
    std::ostringstream out, err;
    const int exit = ExecuteCommandLine(Args, out, err, false);
    return {exit, out.str(), err.str()};
}

// The program itself, with no display of any kind in its environment.
Result RunProgram(const QStringList& Args, const QString& Shell = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    p.setProcessEnvironment(env);
    if (Shell.isEmpty()) {
        p.start(SONALYX_PROGRAM, Args);
    } else {
        // A shell line that ends by running the program with the arguments.
        p.start("bash", QStringList{"-c", Shell + " \"$0\" \"$@\"", SONALYX_PROGRAM} + Args);
    }
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().toStdString(),
            p.readAllStandardError().toStdString()};
}

bool Contains(const std::string& Text, const std::string& Part)
{
    return Text.find(Part) != std::string::npos;
}

TEST(CommandLineTest, WhatCountsAsACommand)
{
    EXPECT_FALSE(IsCommandLine({}));
    EXPECT_FALSE(IsCommandLine({"-platform", "offscreen"}));
    EXPECT_FALSE(IsCommandLine({"-style", "fusion"}));
    EXPECT_TRUE(IsCommandLine({"split", "a.wav"}));
    EXPECT_TRUE(IsCommandLine({"--version"}));
    EXPECT_TRUE(IsCommandLine({"--data", "/tmp/x", "swap"}));
    EXPECT_TRUE(IsCommandLine({"spilt"}));
}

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
    };
    for (const auto& args : cases) {
        const Result r = RunCli(args);
        EXPECT_EQ(r.exit, 2) << args.front();
        EXPECT_TRUE(Contains(r.err, "usage")) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(CommandLineTest, HelpAndVersion)
{
    Result r = RunCli({"--help"});
    EXPECT_EQ(r.exit, 0);
    for (const char* command : {"mp3-to-wav", "wav-to-mp3", "normalize", "split", "swap", "--data", "--version"})
        EXPECT_TRUE(Contains(r.out, command)) << command;
    r = RunCli({"--version"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, "Sonalyx 4.6\n");
    r = RunCli({"wav-to-mp3", "--help"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_TRUE(Contains(r.out, "usage: sonalyx wav-to-mp3 [--bitrate KBITS] [--quality 0-9] SOURCE..."));
}

TEST(CommandLineTest, EveryToolRuns)
{
    TempDir dir;
    wavetest::SoxSignal(dir / "a.wav", "-r 44100 -c 2 -b 16", 1.5);
    wavetest::SoxSignal(dir / "b.wav", "-r 22050 -c 2 -b 16", 1.0);
    const std::string mp3 = mpegtest::Encode(dir, "c.mp3", "lame", "-r 44100 -c 2", "-b 160", 1.2);

    Result r = RunCli({"mp3-to-wav", mp3, dir / "c.wav"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, (dir / "c.wav") + "\n");
    EXPECT_TRUE(Int16Samples(WavData(dir / "c.wav")) == mpegtest::Reference(mp3));

    r = RunCli({"wav-to-mp3", "--bitrate", "96", "--quality=7", dir / "a.wav", dir / "b.wav"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, (dir / "a.Mp3") + "\n" + (dir / "b.Mp3") + "\n");
    EXPECT_EQ(mpegtest::Reference(dir / "a.Mp3").size(), WavData(dir / "a.wav").size() / 2);
    EXPECT_NEAR(double(std::filesystem::file_size(dir / "a.Mp3")), 96000 / 8 * 1.5, 2500);

    r = RunCli({"normalize", dir / "a.wav", dir / "n.wav"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto peak = [](const std::vector<int16_t>& s) {
        int m = 0;
        for (int16_t v : s)
            m = std::max(m, std::abs(int(v)));
        return m;
    };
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
    WriteWav(dir / "full.wav", 1, 8000, 16, Int16Bytes({5, -32768, 7}));
    const Result r = RunCli({"normalize", dir / "full.wav", dir / "out.wav"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_TRUE(Contains(r.err, "no gain needed")) << r.err;
    EXPECT_TRUE(WavData(dir / "out.wav") == WavData(dir / "full.wav"));
}

TEST(CommandLineTest, BadInputExitsWithOneAndTheMessage)
{
    TempDir dir;
    wavetest::SoxSignal(dir / "good.wav", "-r 44100 -c 2 -b 16", 0.5);
    wavetest::SoxSignal(dir / "mono.wav", "-r 44100 -c 1 -b 16", 0.5);
    wavetest::WriteFile(dir / "empty.wav", {});
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"split", dir / "mono.wav"}, "sonalyx split: " + (dir / "mono.wav") + ": This is not a valid input file!"},
        {{"swap", dir / "missing.wav"}, "Error reading wave file"},
        {{"swap", dir / "empty.wav"}, "Invalid wave file..."},
        {{"mp3-to-wav", dir / "empty.wav", dir / "x.wav"}, "This is not a valid Audiofile"},
        {{"mp3-to-wav", dir / "good.wav", (dir / "none") + "/x.wav"}, "Unable to create wave file (" + (dir / "none") + "/x.wav)"},
        {{"normalize", dir / "good.wav", (dir / "none") + "/x.wav"}, "Unable to create wave file"},
        {{"wav-to-mp3", dir / "mono.wav", dir / "empty.wav"}, "Invalid wave file..."},
    };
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
    EXPECT_EQ(Listing(dir.Path().string()),
              (std::vector<std::string>{"empty.wav", "good.wav", "good_Swap.wav", "mono.Mp3", "mono.wav"}));
}

TEST(CommandLineTest, DataFolderOption)
{
    TempDir dir;
    const Result r = RunCli({"--data", dir / "data", "--version"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(AppFolders::DataRoot().toStdString(), dir / "data");
    AppFolders::OverrideProgramFolder({});
}

TEST(CommandLineTest, ProgramRunsWithoutADisplay)
{
    TempDir dir;
    const std::string mp3 = mpegtest::Encode(dir, "c.mp3", "lame", "-r 44100 -c 2", "-b 128", 2.0);
    Result r = RunProgram({"mp3-to-wav", QString::fromStdString(mp3), QString::fromStdString(dir / "c.wav")});
    EXPECT_EQ(r.exit, 0) << r.err;
    // Not a terminal: no progress.
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Int16Samples(WavData(dir / "c.wav")) == mpegtest::Reference(mp3));
    r = RunProgram({"--version"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, "Sonalyx 4.6\n");
    EXPECT_EQ(RunProgram({"frobnicate"}).exit, 2);
    EXPECT_EQ(RunProgram({"split", QString::fromStdString(dir / "none.wav")}).exit, 1);
}

// Files may not grow past a limit, as on a full disk: no target and no temporary file remain.
TEST(CommandLineTest, FileSizeLimitLeavesNoTarget)
{
    TempDir dir;
    wavetest::SoxSignal(dir / "song.wav", "-r 44100 -c 2 -b 16", 3.0); // 529 kB
    const QString limit = "ulimit -f 256; trap '' XFSZ; exec";           // 256 kB
    const QString song = QString::fromStdString(dir / "song.wav");
    for (const QStringList& args : {QStringList{"swap", song}, QStringList{"split", song},
                                    QStringList{"normalize", song, QString::fromStdString(dir / "n.wav")},
                                    QStringList{"mp3-to-wav", song, QString::fromStdString(dir / "c.wav")}}) {
        const Result r = RunProgram(args, limit);
        EXPECT_EQ(r.exit, 1) << args.join(' ').toStdString() << ": " << r.err;
        EXPECT_TRUE(Contains(r.err, STargetNotWritten)) << r.err;
        EXPECT_EQ(Listing(dir.Path().string()), (std::vector<std::string>{"song.wav"}));
    }
}

} // namespace
