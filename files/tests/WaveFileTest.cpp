// The wave file component as a source (pull, loops) and as a recording sink (push), checked with sox.
#include "WaveFixture.h"
#include "files/MMWaveFile.h"
#include "files/MMWaveIO.h"
#include "framework/MMPCMSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/resource.h>

using namespace wavetest;

namespace {

// Owns one block holding the wave header followed by `capacity` data bytes; InitWaveHdr sets up
// the header inside the block and hdr points into it. block is declared before hdr so it is built
// first, and hdr stays valid only while block lives.
struct Buffer {
    explicit Buffer(uint32_t capacity) : block(sizeof(TMMWaveHdr) + capacity), hdr(InitWaveHdr(block.data(), capacity)) {}
    Bytes block;
    PWaveHdr hdr;
    // Only the recorded bytes count, not the whole capacity.
    Bytes Data() const { return Bytes(hdr->lpData(), hdr->lpData() + hdr->dwBytesRecorded); }
};

TWaveFormatEx Pcm(int bits, int channels, uint32_t rate)
{
    TWaveFormatEx f{};
    BuildPCMFormat(f, bits, channels, rate);
    return f;
}

// Pulls until the source says no more; the looped flags are counted.
Bytes PullAll(TMMDSPComponent& source, uint32_t size, int* loops = nullptr, uint32_t loopCount = 0, bool looping = false)
{
    Buffer b(size);
    Bytes all;
    // All bits set marks the header as looping; loop count and loops left start out equal.
    b.hdr->wLooping = looping ? 0xFFFFFFFFu : 0;
    b.hdr->wLoopCount = loopCount;
    b.hdr->wLoopsLeft = loopCount;
    // The guard caps the pulls at 100000, so a source that never reports its end stops the test
    // instead of hanging it.
    for (int guard = 0; guard < 100000; ++guard) {
        // Length, recorded bytes and the looped flag are reset before every pull because the
        // source writes into them. The loop fields are not reset, so the source's countdown of
        // loops left carries over from pull to pull.
        b.hdr->dwBufferLength = size;
        b.hdr->dwBytesRecorded = 0;
        b.hdr->wLooped = 0;
        bool more = false;
        source.BufferLoad(b.hdr, more);
        all.insert(all.end(), b.hdr->lpData(), b.hdr->lpData() + b.hdr->dwBytesRecorded);
        if (loops && b.hdr->wLooped)
            ++*loops;
        // The bytes of the last pull are kept before the loop ends, since one call can both
        // deliver data and report the end.
        if (!more)
            break;
    }
    return all;
}

// Wires a plain DSP component as the input of a wave file that records to `path`, then opens and
// starts both, the source before the file. Push hands one buffer to the source's BufferReady, and
// the tests expect it to reach the file. closes counts the file's OnClose events.
class Recorder {
public:
    Recorder(const std::string& path, const TWaveFormatEx& fmt)
    {
        source.SetWaveFormat(&fmt);
        // The recording file need not exist yet.
        file.Wave().SetFileMustExist(false);
        file.SetFileName(path);
        file.SetInput(&source);
        // The handler holds this, so it is valid only while this Recorder stays at its address.
        file.OnClose = [this](TObject*) { ++closes; };
        source.Opened();
        file.Opened();
        source.Started();
        file.Started();
    }
    void Push(const Bytes& data)
    {
        // The buffer is sized exactly to the data, so the recorded bytes fill its whole capacity.
        Buffer b(uint32_t(data.size()));
        std::copy(data.begin(), data.end(), b.hdr->lpData());
        b.hdr->dwBytesRecorded = uint32_t(data.size());
        source.BufferReady(b.hdr);
        // pushed counts calls, whether or not the file wrote them.
        ++pushed;
    }
    TMMDSPComponent source;
    TMMWaveFile file;
    int closes = 0;
    int pushed = 0;
};

// The file is whole: its sizes match its length, and sox reads exactly `expected` from it.
void ExpectValidFile(const std::string& path, const Bytes& expected)
{
    const Bytes file = ReadFile(path);
    uint32_t riff = 0;
    const auto chunks = Chunks(file, &riff);
    // The RIFF size covers everything after its own 8-byte header.
    EXPECT_EQ(riff, file.size() - 8);
    ASSERT_GE(chunks.size(), 2u);
    EXPECT_EQ(chunks[1].id, "data");
    EXPECT_EQ(chunks[1].size, expected.size());
    // Nothing may follow the data and its pad byte. For 5 data bytes with the header at offset 36,
    // the file must end at 36 + 8 + 5 + 1 = 50.
    EXPECT_EQ(chunks[1].offset + 8 + expected.size() + (expected.size() & 1), file.size());
    EXPECT_EQ(SoxRaw(path), expected);
}

} // namespace

TEST(WaveFileSource, PlaysTheFileAsSoxDecodesIt)
{
    TempDir dir;
    const std::string path = dir / "in.wav";
    SoxSignal(path, "-r 22050 -b 16 -c 2", 0.5);
    TMMWaveFile file;
    file.SetFileName(path);
    // Half a second of signal reads as 500, so GetTime is expected in milliseconds.
    EXPECT_EQ(file.GetTime(), 500);
    EXPECT_EQ(file.WaveFormat()->nChannels, 2);
    file.Opened();
    file.Started();
    EXPECT_EQ(PullAll(file, 4096), SoxRaw(path));
    file.Stopped();
    file.Closed();

    // Not started: silence, and the stream goes on.
    Buffer b(64);
    bool more = false;
    file.BufferLoad(b.hdr, more);
    EXPECT_TRUE(more);
    EXPECT_EQ(b.Data(), Bytes(64, 0));
}

TEST(WaveFileSource, EightBitSilenceAndPositionInMilliseconds)
{
    TempDir dir;
    const std::string path = dir / "in.wav";
    SoxSignal(path, "-r 8000 -b 8 -c 1", 1.0);
    TMMWaveFile file;
    file.SetFileName(path);
    EXPECT_EQ(file.SilenceValue(), 128);
    file.SetPositionMs(250); // playing starts where the file stood when it was opened
    EXPECT_EQ(file.GetPositionMs(), 250);
    file.Opened();
    file.Started();
    const Bytes all = SoxRaw(path);
    // 8-bit mono at 8000 Hz is 8000 bytes per second, so starting at 250 ms skips the first 2000
    // bytes.
    EXPECT_EQ(PullAll(file, 1000), Bytes(all.begin() + 2000, all.end()));
    // A disabled source is expected to fill with the 8-bit silence value 128, not 0.
    file.SetEnabled(false);
    Buffer b(16);
    bool more = false;
    file.BufferLoad(b.hdr, more);
    EXPECT_EQ(b.Data(), Bytes(16, 128));
}

TEST(WaveFileSource, LoopsAsTheOutputDeviceAsks)
{
    TempDir dir;
    const std::string path = dir / "in.wav";
    SoxSignal(path, "-r 8000 -b 16 -c 1", 0.1);
    const Bytes once = SoxRaw(path);
    TMMWaveFile file;
    file.SetFileName(path);
    int loopingEvents = 0;
    file.OnLooping = [&](TObject*) { ++loopingEvents; };
    file.Opened();
    file.Started();
    int looped = 0;
    // Loop count 2: three plays, the loops left going 2, 1, 0, -1.
    const Bytes played = PullAll(file, 1000, &looped, 2, true);
    // 0.1 s of 16-bit mono at 8000 Hz is 1600 bytes per play, 4800 bytes in all. Since 1600 is not
    // a multiple of the 1000-byte pulls, the loop points fall inside buffers.
    EXPECT_EQ(played.size(), 3 * once.size());
    EXPECT_EQ(Bytes(played.begin() + long(2 * once.size()), played.end()), once);
    EXPECT_EQ(looped, 2);
    EXPECT_EQ(loopingEvents, 2);
}

TEST(WaveFileRecord, StoppedAtAnyPointLeavesAValidFile)
{
    TempDir dir;
    const TWaveFormatEx fmt = Pcm(16, 2, 44100);
    std::mt19937 rng(7);
    // Odd counts (1 and 7) close through the chain before destruction; even counts (0, 2 and 40)
    // leave closing to the destructor.
    for (int stopAfter : {0, 1, 2, 7, 40}) {
        SCOPED_TRACE(stopAfter);
        const std::string path = dir / "rec.wav";
        Bytes expected;
        {
            Recorder rec(path, fmt);
            for (int i = 0; i < stopAfter; ++i) {
                // Each size is a multiple of 4, so every push holds whole 16-bit stereo frames,
                // between 4 and 12000 bytes.
                Bytes data(4 * (1 + rng() % 3000));
                for (auto& x : data)
                    x = uint8_t(rng());
                rec.Push(data);
                expected.insert(expected.end(), data.begin(), data.end());
            }
            if (stopAfter % 2)
                rec.file.Closed(); // closed by the chain; otherwise by its destruction
        }
        if (expected.empty())
            expected = Bytes(4, 0); // a recording without data keeps 4 zero bytes
        ExpectValidFile(path, expected);
    }
}

TEST(WaveFileRecord, KeepsWritingAfterTheChainStopsAndStartsAgain)
{
    TempDir dir;
    const std::string path = dir / "rec.wav";
    Recorder rec(path, Pcm(8, 1, 8000));
    rec.Push(Bytes(101, 1));
    // Expect 101 ones followed by 33 twos; the 50 nines pushed while stopped must be missing.
    rec.file.Stopped();
    rec.Push(Bytes(50, 9)); // not started: not recorded
    rec.file.Started();
    rec.Push(Bytes(33, 2));
    rec.file.Closed();
    // A single Closed call must raise exactly one OnClose.
    EXPECT_EQ(rec.closes, 1);
    Bytes expected(101, 1);
    expected.resize(134, 2);
    ExpectValidFile(path, expected);
}

TEST(WaveFileRecord, AFailingWriteEndsTheRecordingWithAValidFile)
{
    TempDir dir;
    const std::string path = dir / "rec.wav";
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // With SIGXFSZ ignored, a write past the size limit fails with an error instead of killing the
    // test process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old;
    limit.rlim_cur = 100000; // the disk "fills up" at 100000 bytes
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    Bytes pushed;
    {
        Recorder rec(path, Pcm(16, 2, 44100));
        for (int i = 0; i < 100; ++i) {
            Bytes data(4096, uint8_t(i));
            rec.Push(data);
            pushed.insert(pushed.end(), data.begin(), data.end());
        }
        EXPECT_EQ(rec.closes, 1); // it closed itself
        EXPECT_EQ(rec.pushed, 100); // and the chain kept running
    }
    // The limit and the handler are restored only after the Recorder is destroyed, so its closing
    // writes still run under the limit.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    TMMWave wave;
    wave.SetFileName(path);
    // DataSize counts frames; 4 bytes per 16-bit stereo frame turn it back into bytes.
    const int64_t bytes = wave.DataSize() * 4;
    // More than 60000 bytes must have been kept, so the recording did not stop far short of the
    // limit.
    EXPECT_GT(bytes, 60000);
    // 44 bytes of RIFF, fmt and data headers plus the data must stay within the 100000-byte limit.
    EXPECT_LE(bytes + 44, 100000);
    ExpectValidFile(path, Bytes(pushed.begin(), pushed.begin() + bytes));
}

TEST(WaveFileRecord, StopsBeforeTheDiskIsFull)
{
    TempDir dir;
    const std::string mount = dir / "small";
    std::filesystem::create_directory(mount);
    // Mounting needs privileges; where the mount fails, the test is skipped.
    if (!Shell("mount -t tmpfs -o size=512k tmpfs '" + mount + "'"))
        GTEST_SKIP() << "cannot mount a small file system here";
    const std::string path = mount + "/rec.wav";
    Bytes pushed;
    {
        Recorder rec(path, Pcm(16, 2, 44100));
        for (int i = 0; i < 200; ++i) {
            Bytes data(8192, uint8_t(i));
            rec.Push(data);
            pushed.insert(pushed.end(), data.begin(), data.end());
        }
        EXPECT_EQ(rec.closes, 1);
    }
    TMMWave wave;
    wave.SetFileName(path);
    const int64_t bytes = wave.DataSize() * 4;
    // The check leaves room for what the I/O buffer still holds, the next buffer and 10 KiB.
    EXPECT_GT(bytes, 400000);
    // 512 KiB minus one 8192-byte buffer and 10 KiB of headroom.
    EXPECT_LT(bytes, 512 * 1024 - 8192 - 10240);
    ExpectValidFile(path, Bytes(pushed.begin(), pushed.begin() + bytes));
    wave.Clear();
    Shell("umount '" + mount + "'");
}

TEST(WaveFileRecord, AppendsWhenNotOverwriting)
{
    TempDir dir;
    const std::string path = dir / "rec.wav";
    const TWaveFormatEx fmt = Pcm(16, 1, 8000);
    {
        Recorder rec(path, fmt);
        rec.Push(Bytes(100, 1));
    }
    TMMWaveFile file;
    TMMDSPComponent source;
    source.SetWaveFormat(&fmt);
    file.SetFileName(path);
    file.SetOverwriteExisting(false);
    file.SetInput(&source);
    file.Wave().SetPosition(50); // behind the existing data
    source.Opened();
    file.Opened();
    file.Started();
    Buffer b(40);
    std::fill(b.hdr->lpData(), b.hdr->lpData() + 40, 2);
    b.hdr->dwBytesRecorded = 40;
    // The 40 bytes pass through the source to the file, which is expected to append them after the
    // existing 100.
    source.BufferReady(b.hdr);
    file.Closed();
    Bytes expected(100, 1);
    expected.resize(140, 2);
    ExpectValidFile(path, expected);
}
