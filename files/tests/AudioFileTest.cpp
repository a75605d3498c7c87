// The audio file source: choosing the file class, decoding, the envelope, looping and the end of a stream.
#include "WaveFixture.h"
#include "files/MMAudioFile.h"
#include "files/MMFileClassRegistry.h"
#include "files/MMFileErrors.h"
#include "files/MMWaveFile.h"
#include "framework/MMPCMSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace wavetest;

namespace {

// What PullAll gathered: every recorded byte in order, the number of BufferLoad calls, how many of
// them set wLooped, and the byte count of each pull.
struct Pull {
    Bytes data;
    int pulls = 0;
    int looped = 0;
    std::vector<uint32_t> sizes;
};

// Pulls like an output device until MoreBuffers is false.
Pull PullAll(TMMAudioFile& file, uint32_t size, bool looping = false, uint32_t loopCount = 0, int maxPulls = 100000)
{
    // One block holds the header followed by its data area of size bytes, and InitWaveHdr lays the
    // header out at its start.
    Bytes block(sizeof(TMMWaveHdr) + size);
    PWaveHdr h = InitWaveHdr(block.data(), size);
    // The loop fields are set only once, before the loop, so the file sees one header whose loop
    // state carries over from pull to pull; looping with a count of 0 is what the endless case
    // below uses.
    h->wLooping = looping ? 0xFFFFFFFFu : 0;
    h->wLoopCount = h->wLoopsLeft = loopCount;
    Pull p;
    for (; p.pulls < maxPulls;) {
        // These three are reset before every call, so each pull asks for the full size and counts
        // only its own loop.
        h->dwBufferLength = size;
        h->dwBytesRecorded = 0;
        h->wLooped = 0;
        bool more = false;
        file.BufferLoad(h, more);
        ++p.pulls;
        p.data.insert(p.data.end(), h->lpData(), h->lpData() + h->dwBytesRecorded);
        p.sizes.push_back(h->dwBytesRecorded);
        if (h->wLooped)
            ++p.looped;
        // maxPulls bounds an endless loop; otherwise the loop ends as soon as the file reports no
        // more buffers.
        if (!more)
            break;
    }
    return p;
}

// Opening must come before starting, and bufferSize is the size the stream is opened with.
void Start(TMMAudioFile& file, int bufferSize = 4096)
{
    file.OpenStream(bufferSize);
    file.StartStream();
}

// Joins byte pairs little-endian into signed 16-bit samples; the halving drops a trailing odd
// byte.
std::vector<int16_t> S16(const Bytes& b)
{
    std::vector<int16_t> s(b.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t(uint16_t(b[2 * i] | (b[2 * i + 1] << 8)));
    return s;
}

// A 16-bit stereo file of constant samples (left, right), `ms` long at 8000 Hz.
std::string ConstantFile(const TempDir& dir, int16_t left, int16_t right, int ms)
{
    // 8 frames per millisecond at 8000 Hz, 4 bytes each, so 200 ms gives 1600 frames and 6400
    // bytes.
    Bytes data;
    for (int i = 0; i < 8 * ms; ++i) {
        PutLe16(data, uint16_t(left));
        PutLe16(data, uint16_t(right));
    }
    const std::string path = dir / ("const" + std::to_string(left) + "_" + std::to_string(ms) + ".wav");
    WriteFile(path, Riff(Cat({Chunk("fmt ", PcmFormat(2, 8000, 16)), Chunk("data", data)})));
    return path;
}

} // namespace

TEST(AudioFileRegistry, OrderAndFilter)
{
    // The last entry must be the wave class with priority 5, and registering it again with
    // priority 0 leaves that priority as it was.
    const auto& list = RegisteredFileClasses();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back().FileClass, &TMMWaveFile::Class());
    RegisterFileClass(TMMWaveFile::Class(), 0); // a second registration is ignored
    EXPECT_EQ(list.back().Priority, 5);
    TMMAudioFile file;
    // The filter string is checked only when the wave class is the sole entry.
    if (list.size() == 1) {
        EXPECT_EQ(file.GetFilter(), "Wave Files(*.wav)|*.wav");
    }
}

TEST(AudioFileNames, LoadingAndRefusing)
{
    TempDir dir;
    const std::string path = dir / "a.wav";
    SoxSignal(path, "-r 44100 -b 16 -c 2", 0.5);
    TMMAudioFile file;
    int loading = 0, loaded = 0;
    file.OnFileLoading = [&](TObject*) { ++loading; };
    file.OnFileLoaded = [&](TObject*) { ++loaded; };
    // A 0.5 s file gives a total time of 500 ms and reports the file's own rate.
    file.SetFileName(path);
    EXPECT_EQ(file.FileType(), ftWave);
    EXPECT_EQ(file.TotalTime(), 500);
    EXPECT_EQ(file.SampleRate(), 44100u);
    EXPECT_FALSE(file.IsEmpty());
    file.SetFileName(path); // the same name: no reload
    EXPECT_EQ(loaded, 1);

    // A missing file empties the component without an exception and without firing OnFileLoading,
    // as the final count of 1 shows.
    file.SetFileName(dir / "missing.wav"); // silently empty
    EXPECT_TRUE(file.IsEmpty());
    EXPECT_EQ(file.FileType(), ftNone);

    const std::string bad = dir / "bad.wav";
    // A 12-byte RIFF whose size field covers only the WAVE tag, so it has neither fmt nor data
    // chunk; loading it throws, leaves the file empty and fires no OnFileLoading.
    WriteFile(bad, Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
    try {
        file.SetFileName(bad);
        ADD_FAILURE();
    } catch (const EMMAudioError& e) {
        EXPECT_STREQ(e.what(), "This is not a valid Audiofile");
    }
    EXPECT_TRUE(file.IsEmpty());
    EXPECT_EQ(loading, 1);
}

TEST(AudioFileNames, FormatsWithoutADecoderAreRefusedWhenLoaded)
{
    TempDir dir;
    Bytes gsm;
    // After the tag come one channel, 8000 Hz, 1625 average bytes per second, a block align of 65,
    // 0 bits and no extra bytes; the 650 data bytes are ten such blocks.
    PutLe16(gsm, 0x31); // GSM 6.10
    PutLe16(gsm, 1);
    PutLe32(gsm, 8000);
    PutLe32(gsm, 1625);
    PutLe16(gsm, 65);
    PutLe16(gsm, 0);
    PutLe16(gsm, 0);
    const std::string path = dir / "gsm.wav";
    WriteFile(path, Riff(Cat({Chunk("fmt ", gsm), Chunk("data", Bytes(650, 0))})));
    TMMAudioFile file;
    // The format is refused while loading, not at playback, and the error carries a non-empty
    // detail.
    try {
        file.SetFileName(path);
        ADD_FAILURE();
    } catch (const EMMAudioError& e) {
        EXPECT_STREQ(e.what(), "Unable to convert to destination format");
        EXPECT_FALSE(e.Detail().empty());
    }
    EXPECT_TRUE(file.IsEmpty());
}

TEST(AudioFilePlay, PcmPassesBitForBitBetweenTheFades)
{
    TempDir dir;
    const std::string path = dir / "a.wav";
    SoxSignal(path, "-r 8000 -b 16 -c 2", 1.0);
    const Bytes sox = SoxRaw(path);
    TMMAudioFile file;
    file.SetFileName(path);
    // One second at 8000 Hz stereo 16-bit is 32000 bytes, all of which must arrive through
    // 1000-byte pulls.
    Start(file, 1000);
    const Pull p = PullAll(file, 1000);
    ASSERT_EQ(p.data.size(), sox.size());
    // The first and the last millisecond (8 frames of 4 bytes) fade; the rest is the file.
    EXPECT_EQ(Bytes(p.data.begin() + 32, p.data.end() - 32), Bytes(sox.begin() + 32, sox.end() - 32));
    // The last frame is faded fully to zero and the first byte is zero; PositionMs then reports
    // the whole second.
    EXPECT_EQ(Bytes(p.data.end() - 4, p.data.end()), Bytes(4, 0));
    EXPECT_EQ(p.data[0], 0);
    EXPECT_EQ(file.PositionMs(), 1000);
    // Pulls beyond the end get the short silence once, then nothing.
    EXPECT_EQ(PullAll(file, 1000).data, Bytes(4, 0));
    EXPECT_EQ(PullAll(file, 1000).data.size(), 0u);
}

TEST(AudioFilePlay, CompressedAndWideFormatsComeOutAs16BitPcm)
{
    TempDir dir;
    struct Case {
        const char* name;
        const char* options;
        int tolerance; // against sox's own 16-bit conversion
    };
    // A tolerance of 1 allows rounding differences for float and wide PCM, while the compressed
    // formats must match sox's decode exactly.
    for (const Case c : {Case{"float32", "-e floating-point -b 32", 1}, Case{"float64", "-e floating-point -b 64", 1},
                         Case{"pcm24", "-b 24", 1}, Case{"pcm32", "-b 32 -t wavpcm", 1}, Case{"mu-law", "-e mu-law", 0},
                         Case{"ima", "-e ima-adpcm", 0}, Case{"ms-adpcm", "-e ms-adpcm", 0}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / (std::string(c.name) + ".wav");
        SoxSignal(path, std::string("-r 8000 -c 2 ") + c.options, 0.5);
        const std::string ref = dir / "ref.wav";
        // -D turns off sox's dithering, so the reference is a plain 16-bit conversion.
        ASSERT_TRUE(Shell("sox -V1 -D '" + path + "' -b 16 -e signed-integer '" + ref + "'"));
        const std::vector<int16_t> expected = S16(SoxRaw(ref));
        TMMAudioFile file;
        file.SetFileName(path);
        ASSERT_NE(file.WaveFormat(), nullptr);
        EXPECT_EQ(file.WaveFormat()->wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(file.WaveFormat()->wBitsPerSample, 16);
        Start(file, 2048);
        const std::vector<int16_t> got = S16(PullAll(file, 2048).data);
        // The decode may fall short of the reference by up to 64 samples, and 64 samples are
        // skipped at each end, which covers the 16-sample fades.
        ASSERT_GE(got.size(), expected.size() - 64);
        int worst = 0;
        for (size_t i = 64; i + 64 < std::min(got.size(), expected.size()); ++i)
            worst = std::max(worst, std::abs(got[i] - expected[i]));
        EXPECT_LE(worst, c.tolerance);
    }
}

TEST(AudioFileEnvelope, VolumeAndPanning)
{
    TempDir dir;
    const std::string path = ConstantFile(dir, 20000, -12000, 200);
    struct Case {
        int volume, panning;
        int16_t left, right;
    };
    // The cases treat 16384 as unity: volume 8192 halves 20000 to 10000 and -12000 to -6000, 32768
    // doubles and clips the left at 32767, panning 16384 halves only the left, and panning -32768
    // silences only the right.
    for (const Case c : {Case{8192, 0, 10000, -6000}, Case{32768, 0, 32767, -24000}, Case{16384, 16384, 10000, -12000},
                         Case{16384, -32768, 20000, 0}, Case{0, 0, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.volume) + " " + std::to_string(c.panning));
        TMMAudioFile file;
        file.SetFileName(path);
        file.SetVolume(c.volume);
        file.SetPanning(c.panning);
        Start(file);
        const std::vector<int16_t> s = S16(PullAll(file, 4096).data);
        // 200 ms is 1600 stereo frames, 3200 samples; indices 1000 and 1001 are the left and right
        // of frame 500, long past the 1 ms rise.
        ASSERT_EQ(s.size(), 200u * 8 * 2);
        EXPECT_EQ(s[1000], c.left);
        EXPECT_EQ(s[1001], c.right);
    }
}

TEST(AudioFileEnvelope, FadesRiseAndFallLinearly)
{
    TempDir dir;
    const std::string path = ConstantFile(dir, 16000, 16000, 1000);
    TMMAudioFile file;
    file.SetFileName(path);
    // With these fades the level rises over the first 100 ms and falls over the last 200 ms, so it
    // is at half at 50 ms and again at 900 ms.
    file.SetFades(100, 200, 0);
    Start(file);
    const std::vector<int16_t> s = S16(PullAll(file, 4096).data);
    // Each millisecond is 8 frames of 2 samples, hence the factor 16.
    auto at = [&](int ms) { return s[size_t(ms) * 16]; }; // left sample at that millisecond
    EXPECT_EQ(at(0), 0);
    EXPECT_NEAR(at(50), 8000, 200);
    EXPECT_EQ(at(150), 16000);
    EXPECT_EQ(at(799), 16000);
    EXPECT_NEAR(at(900), 8000, 200);
    EXPECT_LE(std::abs(at(999)), 100);
}

TEST(AudioFileEnd, SeekingRestartsTheRise)
{
    TempDir dir;
    const std::string path = ConstantFile(dir, 10000, 10000, 500);
    TMMAudioFile file;
    file.SetFileName(path);
    Start(file);
    // Two 800-byte pulls play 400 frames, 50 ms, before the seek.
    PullAll(file, 800, false, 0, 2);
    file.SetPositionMs(250);
    EXPECT_EQ(file.PositionMs(), 250);
    // Seeking to 250 ms leaves 250 ms, 4000 samples; index 32 is frame 16, past the 8-frame rise.
    const std::vector<int16_t> s = S16(PullAll(file, 800).data);
    ASSERT_EQ(s.size(), 250u * 16);
    EXPECT_EQ(s[0], 0);        // rises from silence again
    EXPECT_EQ(s[16 * 2], 10000); // full after a millisecond
}

TEST(AudioFileEnd, LoopingForTheOutputDevice)
{
    TempDir dir;
    const std::string path = ConstantFile(dir, 1000, 1000, 100);
    // 100 ms is 800 frames of 4 bytes, 3200 bytes per play.
    const size_t once = 100 * 8 * 4;
    TMMAudioFile file;
    file.SetFileName(path);
    Start(file);
    // Loop count 2: three plays in all.
    Pull p = PullAll(file, 1000, true, 2);
    EXPECT_EQ(p.data.size(), 3 * once);
    EXPECT_EQ(p.looped, 2);
    file.StopStream();
    file.StartStream();
    // Endless: it goes on starting over.
    p = PullAll(file, 1000, true, 0, 20);
    EXPECT_EQ(p.pulls, 20);
    EXPECT_GE(p.looped, 5);
}

// A compressed file loops as a plain one does, with its decoding stage between the file and the
// device.
TEST(AudioFileEnd, LoopingThroughTheDecodingStage)
{
    TempDir dir;
    for (const char* options : {"-e mu-law", "-e ima-adpcm"}) {
        SCOPED_TRACE(options);
        const std::string path = dir / "compressed.wav";
        SoxSignal(path, std::string("-r 8000 -c 2 ") + options, 0.25);
        TMMAudioFile file;
        file.SetFileName(path);
        Start(file, 2048);
        // The length of one unlooped play through the decoding stage is the unit for the looped
        // run.
        const size_t once = PullAll(file, 1000).data.size();
        ASSERT_GT(once, 0u);
        file.StopStream();
        file.StartStream();
        // Loop count 2: three plays in all.
        const Pull p = PullAll(file, 1000, true, 2);
        EXPECT_EQ(p.looped, 2);
        EXPECT_EQ(p.data.size(), 3 * once);
    }
}

TEST(AudioFileEnd, FadeOutAndStopEndsEvenWhenLooping)
{
    TempDir dir;
    const std::string path = ConstantFile(dir, 8000, 8000, 5000);
    TMMAudioFile file;
    file.SetFileName(path);
    Start(file);
    // Play to two seconds before the end... then fade over one second.
    PullAll(file, 32000, true, 0, 3);
    ASSERT_EQ(file.PositionMs(), 3000);
    file.FadeOutAndStop(1000);
    // About 1000 ms, 32000 bytes, must come out, within one 3200-byte pull plus the 4-byte closing
    // silence, and no loop is taken though looping is still asked for.
    const Pull p = PullAll(file, 3200, true, 0, 1000);
    EXPECT_EQ(p.looped, 0);
    EXPECT_NEAR(double(p.data.size()), 1000 * 32.0, 3200 + 4);
    const std::vector<int16_t> s = S16(p.data);
    // At the middle of the fade the level is near half of 8000, and the end is near zero.
    EXPECT_NEAR(s[500 * 16], 4000, 200);
    EXPECT_LE(std::abs(s[s.size() - 4]), 20);
}

TEST(AudioFileEnd, AnEmptyEndIsAShortSilence)
{
    TempDir dir;
    // 8 ms at 8 kHz stereo 16-bit: 256 bytes, one buffer exactly.
    const std::string path = ConstantFile(dir, 500, 500, 8);
    TMMAudioFile file;
    file.SetFileName(path);
    Start(file, 256);
    Bytes block(sizeof(TMMWaveHdr) + 256);
    PWaveHdr h = InitWaveHdr(block.data(), 256);
    bool more = false;
    file.BufferLoad(h, more);
    EXPECT_EQ(h->dwBytesRecorded, 256u);
    EXPECT_FALSE(more);
    // A puller that asks again gets 4 bytes of silence, never an empty answer first.
    h->dwBytesRecorded = 0;
    file.BufferLoad(h, more);
    EXPECT_EQ(h->dwBytesRecorded, 4u);
    EXPECT_EQ(Bytes(h->lpData(), h->lpData() + 4), Bytes(4, 0));
    EXPECT_FALSE(more);
    // A third call after the silence returns no bytes.
    h->dwBytesRecorded = 0;
    file.BufferLoad(h, more);
    EXPECT_EQ(h->dwBytesRecorded, 0u);
}
