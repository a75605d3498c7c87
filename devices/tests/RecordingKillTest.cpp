// A recording killed at random moments leaves a valid wave file holding every committed byte.
#include "files/MMWave.h"
#include "files/MMWaveIO.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Rounds alternate between the two ways of choosing the kill moment, so each way gets half of
// them.
constexpr int Kills = 24;
// A created 16-bit PCM file: RIFF header, 16-byte format chunk, data chunk header.
constexpr int64_t DataOffset = 44;

// Riff stays false when the file is shorter than the header or a chunk id does not match; the
// sizes are then zero.
struct Header {
    bool Riff = false;
    uint32_t RiffSize = 0;
    uint32_t DataSize = 0;
};

// RIFF stores sizes little-endian: the bytes 10 27 00 00 give 0x2710, which is 10000.
uint32_t Le32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

Header ReadHeader(const std::string& File)
{
    Header h;
    std::ifstream in(File, std::ios::binary);
    unsigned char b[DataOffset];
    // A file that does not yet hold 44 bytes returns the default header.
    if (!in.read(reinterpret_cast<char*>(b), DataOffset))
        return h;
    // The ids sit at 0, 8 and 36; "data" at 36 holds only when the format chunk is the 16 bytes
    // assumed above.
    h.Riff = std::string(reinterpret_cast<char*>(b), 4) == "RIFF" && std::string(reinterpret_cast<char*>(b + 8), 4) == "WAVE" &&
             std::string(reinterpret_cast<char*>(b + 36), 4) == "data";
    h.RiffSize = Le32(b + 4);
    h.DataSize = Le32(b + 40);
    return h;
}

// A negative Count reads nothing, and a read past the end is cut to the bytes actually read.
std::vector<uint8_t> FileBytes(const std::string& File, int64_t Offset, int64_t Count)
{
    std::vector<uint8_t> out(size_t(std::max<int64_t>(Count, 0)));
    std::ifstream in(File, std::ios::binary);
    in.seekg(Offset);
    in.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size()));
    out.resize(size_t(in.gcount()));
    return out;
}

// Returns the command's standard output, or "failed" when the command exits with a nonzero status.
std::string Output(const std::string& Command)
{
    std::string out;
    FILE* p = popen(Command.c_str(), "r");
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    if (p && pclose(p) != 0)
        return "failed";
    return out;
}

// sox is optional: its checks are skipped where it is not installed.
bool HaveSox()
{
    return std::system("sox --version >/dev/null 2>&1") == 0;
}

// Reads the whole file back through the wave class, as the player would.
std::vector<uint8_t> ReadBack(const std::string& File, const TWaveFormatEx*& Format, TMMWave& Wave)
{
    Wave.SetFileName(File);
    Wave.OpenFile();
    Format = Wave.WaveFormat();
    std::vector<uint8_t> out;
    std::vector<uint8_t> buf(65536);
    // A zero or negative read ends the loop, so a file shorter than its header claims cannot spin
    // here.
    while (Wave.BytesLeft() > 0) {
        const int64_t n = Wave.ReadData(buf.data(), int64_t(buf.size()));
        if (n <= 0)
            break;
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    Wave.CloseFile();
    return out;
}

} // namespace

TEST(RecordingKill, EveryKilledRecordingIsAValidWaveWithItsCommittedData)
{
    // The process id keeps concurrent runs out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("recording_kill_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const bool sox = HaveSox();
    // The seed goes into every failure message, so a failing sequence of kill moments can be
    // repeated.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SONALYX_AUDIO", "virtual");
    env.insert("SONALYX_VIRTUAL_SPEED", "8");

    for (int round = 0; round < Kills; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string file = (dir / ("kill" + std::to_string(round) + ".wav")).string();
        // Half the kills wait for the header to show a random amount, half for the file to reach
        // one: the first prove that commits happen, the second hit any moment between them.
        const bool byHeader = round % 2 == 0;
        // Up to 1.2 million bytes, rounded down to whole 4-byte frames: 1003 becomes 1000.
        const uint32_t target = std::uniform_int_distribution<uint32_t>(0, 1'200'000)(random) & ~3u;

        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(RECORD_CHILD, {QString::fromStdString(file)});
        ASSERT_TRUE(child.waitForStarted(30000));
        // The child prints "recording" once its file is open; the wait also ends if the child
        // exits first.
        while (!child.canReadLine() && child.state() == QProcess::Running)
            child.waitForReadyRead(100);
        ASSERT_EQ(child.readLine().trimmed().toStdString(), "recording");

        uint32_t seen = 0;
        // At most 3000 polls about 10 ms apart; seen keeps the largest data size the header has
        // shown, which the kill must not undo.
        for (int polls = 0; child.state() == QProcess::Running && polls < 3000; ++polls) {
            const Header h = ReadHeader(file);
            seen = std::max(seen, h.DataSize);
            std::error_code ec;
            const auto size = fs::file_size(file, ec);
            if (byHeader ? h.DataSize >= target : (!ec && size >= uint64_t(target) + DataOffset))
                break;
            child.waitForFinished(10);
        }
        // A child that exited on its own was not interrupted, so the round would prove nothing.
        ASSERT_EQ(child.state(), QProcess::Running) << "the recording ended by itself";
        child.kill();
        ASSERT_TRUE(child.waitForFinished(30000));
        // QProcess::kill sends SIGKILL on Unix, so no handler in the child gets to finish the
        // file.
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

        const Header h = ReadHeader(file);
        const int64_t size = int64_t(fs::file_size(file));
        ASSERT_TRUE(h.Riff) << "no RIFF WAVE header";
        EXPECT_EQ(h.DataSize % 4, 0u) << "whole frames only";
        EXPECT_GE(h.DataSize, seen) << "a committed size was lost";
        if (byHeader) {
            EXPECT_GE(h.DataSize, target);
        }
        // The file may hold more than the header claims, never less.
        EXPECT_LE(DataOffset + int64_t(h.DataSize), size) << "the sizes claim bytes that are not there";
        // The RIFF size counts everything after its own 8-byte preamble: a DataSize of 1000 needs
        // a RiffSize of 1036.
        EXPECT_EQ(int64_t(h.RiffSize) + 8, DataOffset + int64_t(h.DataSize));

        TMMWave wave;
        const TWaveFormatEx* fmt = nullptr;
        const std::vector<uint8_t> data = ReadBack(file, fmt, wave);
        ASSERT_NE(fmt, nullptr);
        EXPECT_EQ(fmt->nSamplesPerSec, 44100u);
        EXPECT_EQ(fmt->nChannels, 2);
        EXPECT_EQ(data.size(), h.DataSize);
        EXPECT_TRUE(data == FileBytes(file, DataOffset, h.DataSize)) << "read back differs from the file's data";

        if (sox) {
            // sox reports samples per channel, one per 4-byte frame.
            EXPECT_EQ(Output("sox --i -s '" + file + "' 2>/dev/null"), std::to_string(h.DataSize / 4) + "\n");
            EXPECT_EQ(Output("sox --i -r '" + file + "' 2>/dev/null"), "44100\n");
        }
    }
    fs::remove_all(dir);
}
