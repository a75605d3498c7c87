// MPEG audio files: lame- and twolame-written streams against mpg123's decoding, seeking,
// channel modes, ID3 version 1 tags, bad files and playing through the audio file source.
#include "MpegFixture.h"
#include "files/MMAudioFile.h"
#include "files/MMFileClassRegistry.h"
#include "files/MMMPEGFile.h"
#include "framework/MMPCMSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

using namespace wavetest;
using namespace mpegtest;

namespace {

// One encoded test file with the values its header must report; name, encoder and both option
// strings go to Encode, and layer, version, mode, rate and channels are checked against what
// TMMMpeg reads.
struct Stream {
    const char* name; // the file name, with its extension
    const char* encoder;
    const char* wav;     // sox options of the source
    const char* options; // encoder options
    int layer;
    // The expected MPEG version; only v1 and v2LSF occur in the table below.
    TMpegVersion version;
    TSampleMode mode;
    uint32_t rate;
    int channels;
};

// Nine streams: five written by lame as Layer III and four by twolame as Layer II, covering joint
// stereo, stereo, dual channel and mono at rates from 8000 to 48000 Hz, with CBR and one VBR case.
const Stream Streams[] = {
    {"joint44k.mp3", "lame", "-r 44100 -c 2", "-b 128 -m j", 3, v1, smJointStereo, 44100, 2},
    {"stereo48k.mp3", "lame", "-r 48000 -c 2", "-b 192 -m s", 3, v1, smStereo, 48000, 2},
    {"vbr32k.mp3", "lame", "-r 32000 -c 2", "-V 4 -m j", 3, v1, smJointStereo, 32000, 2},
    {"mono22k.mp3", "lame", "-r 22050 -c 1", "-b 48 -m m", 3, v2LSF, smSingleChannel, 22050, 1},
    {"mono8k.mp3", "lame", "-r 8000 -c 1", "-b 16 -m m", 3, v2LSF, smSingleChannel, 8000, 1},
    {"stereo44k.mp2", "twolame", "-r 44100 -c 2", "-b 192 -m s", 2, v1, smStereo, 44100, 2},
    {"dual48k.mp2", "twolame", "-r 48000 -c 2", "-b 256 -m d", 2, v1, smDualChannel, 48000, 2},
    {"joint22k.mp2", "twolame", "-r 22050 -c 2", "-b 96 -m j", 2, v2LSF, smJointStereo, 22050, 2},
    {"mono32k.mp2", "twolame", "-r 32000 -c 1", "-b 64 -m m", 2, v1, smSingleChannel, 32000, 1},
};

// Reads the open stream to its end in pieces of `piece` bytes.
std::vector<int16_t> ReadAll(TMMMpeg& mpeg, int piece = 5000)
{
    // Decoded samples from every call, in order; a last call that returns 0 bytes adds nothing.
    std::vector<int16_t> all;
    std::vector<uint8_t> buf(static_cast<size_t>(piece));
    // The guard bounds the loop if ReadDecoded never returns 0; the normal exit is the break on an
    // empty read.
    for (int guard = 0; guard < 1000000; ++guard) {
        const int n = mpeg.ReadDecoded(buf.data(), piece);
        const auto s = Samples(Bytes(buf.begin(), buf.begin() + n));
        all.insert(all.end(), s.begin(), s.end());
        if (n == 0)
            break;
    }
    return all;
}

// One ReadDecoded call of up to `bytes` bytes, so a short read near the end gives fewer samples
// rather than waiting for more.
std::vector<int16_t> ReadSome(TMMMpeg& mpeg, int bytes)
{
    std::vector<uint8_t> buf(static_cast<size_t>(bytes));
    const int n = mpeg.ReadDecoded(buf.data(), bytes);
    return Samples(Bytes(buf.begin(), buf.begin() + n));
}

// The first index where two runs differ by more than `tolerance`, or -1; a failure says how far.
long FirstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int tolerance = 0)
{
    // Only the common prefix is compared; the sample-by-sample check stops at the shorter run.
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (std::abs(a[i] - b[i]) > tolerance) {
            // The first mismatch triggers one further scan to the end of the prefix, so the
            // failure message gives the count of bad samples and the largest gap, not just the
            // first.
            int worst = 0;
            size_t count = 0;
            for (size_t j = i; j < n; ++j)
                if (std::abs(a[j] - b[j]) > tolerance) {
                    worst = std::max(worst, std::abs(a[j] - b[j]));
                    ++count;
                }
            ADD_FAILURE() << count << " of " << n << " samples differ from index " << i << ", by up to " << worst;
            return long(i);
        }
    // When the prefix matches but the lengths differ, this returns the shorter length without
    // adding a failure, so callers that expect -1 still fail through their EXPECT_EQ.
    return a.size() == b.size() ? -1 : long(n);
}

// After a seek libmpg123's mono synthesis may round a sample the other way than in a decode
// from the start.
int SeekTolerance(const Stream& s) { return s.channels == 1 ? 1 : 0; }

std::vector<int16_t> Slice(const std::vector<int16_t>& v, size_t from, size_t count)
{
    // Both ends are clamped, so an out-of-range request gives a short or empty vector instead of
    // reading past the end; for example, size 10, from 8, count 5 gives elements 8 and 9.
    from = std::min(from, v.size());
    return {v.begin() + long(from), v.begin() + long(std::min(v.size(), from + count))};
}

class MpegStreams : public ::testing::TestWithParam<Stream> {
protected:
    static void SetUpTestSuite()
    {
        // Every stream in the table is encoded once for the whole suite, before any test runs, and
        // each parameterised test reads its own file from this shared directory.
        s_dir = new TempDir;
        for (const Stream& s : Streams)
            Encode(*s_dir, s.name, s.encoder, s.wav, s.options);
    }
    static void TearDownTestSuite()
    {
        // The directory is deleted once the suite ends, and the pointer is reset so it does not
        // dangle.
        delete s_dir;
        s_dir = nullptr;
    }
    std::string Path() const { return *s_dir / GetParam().name; }
    static TempDir* s_dir;
};
TempDir* MpegStreams::s_dir = nullptr;

} // namespace

TEST_P(MpegStreams, InformationAndWholeDecodeMatchTheReference)
{
    const Stream& s = GetParam();
    // mpg123's whole decode of the same file, used as the expected samples.
    const std::vector<int16_t> ref = Reference(Path());
    ASSERT_GT(ref.size(), 1000u);
    TMMMpeg mpeg;
    mpeg.SetFileName(Path());
    ASSERT_FALSE(mpeg.IsEmpty());
    EXPECT_EQ(mpeg.Layer(), s.layer);
    EXPECT_EQ(mpeg.Version(), s.version);
    EXPECT_EQ(mpeg.Mode(), s.mode);
    EXPECT_EQ(mpeg.SampleRate(), s.rate);
    EXPECT_EQ(mpeg.PCMFormat().nChannels, s.channels);
    EXPECT_EQ(mpeg.PCMFormat().wBitsPerSample, 16);
    EXPECT_GT(mpeg.BitRate(), 0);
    // Sample frames: interleaved samples divided by the channel count.
    const int64_t frames = int64_t(ref.size()) / s.channels;
    // The length in milliseconds, rounded; for example, 88200 frames at 44100 Hz gives 2000.
    EXPECT_EQ(mpeg.Time(), std::llround(frames * 1000.0 / s.rate));
    // MPEG-2 LSF Layer III frames hold 576 samples; every other stream here has 1152.
    const int spf = s.layer == 3 && s.version == v2LSF ? 576 : 1152;
    EXPECT_NEAR(mpeg.Info().MsPerFrame, spf * 1000.0 / s.rate, 1e-9);
    // Encoder delay and padding are removed, so the frames hold a little more than the samples.
    EXPECT_GE(mpeg.Frames() * spf, frames);
    // At most three frames of encoder delay and padding are allowed beyond the audible frames.
    EXPECT_LE(mpeg.Frames() * spf, frames + 3 * spf);
    EXPECT_EQ(mpeg.FrameBytes() % 4, 0);

    // Decoding needs OpenDecoder; the information checks above worked from SetFileName alone.
    mpeg.OpenDecoder();
    const std::vector<int16_t> got = ReadAll(mpeg);
    EXPECT_TRUE(mpeg.IsDone());
    EXPECT_EQ(got.size(), ref.size());
    EXPECT_EQ(FirstDifference(got, ref), -1);
}

TEST_P(MpegStreams, SeekingToAFrameGivesWhatTheReferenceSkipsTo)
{
    const Stream& s = GetParam();
    TMMMpeg mpeg;
    mpeg.SetFileName(Path());
    mpeg.OpenDecoder();
    // Frame numbers count from 0, so this is the last frame.
    const int64_t last = mpeg.Frames() - 1;
    // Positions at the start, just after it, at an arbitrary frame, in the middle, and one before
    // the last.
    for (int64_t frame : {int64_t(0), int64_t(1), int64_t(2), int64_t(17), last / 2, last - 1}) {
        SCOPED_TRACE(frame);
        // mpg123's -k option skips that many frames, so the reference starts where the seek should
        // land.
        const std::vector<int16_t> ref = Reference(Path(), "-k " + std::to_string(frame));
        mpeg.SetFramePosition(frame);
        EXPECT_EQ(mpeg.GetFramePosition(), frame);
        // Four frames' worth of bytes is enough to compare without decoding the rest.
        const std::vector<int16_t> got = ReadSome(mpeg, 4 * mpeg.FrameBytes());
        ASSERT_FALSE(got.empty());
        // Only the first got.size() samples of the reference are compared, because ReadSome may
        // return fewer than it asked for.
        EXPECT_EQ(FirstDifference(got, Slice(ref, 0, got.size()), SeekTolerance(s)), -1);
    }
}

TEST_P(MpegStreams, ExactPositionsInMillisecondsAreSampleExact)
{
    const Stream& s = GetParam();
    const std::vector<int16_t> ref = Reference(Path());
    TMMMpeg mpeg;
    mpeg.SetFileName(Path());
    mpeg.SetExactposition(true);
    mpeg.SetPositionMs(250); // before opening: kept for the open
    mpeg.OpenDecoder();
    EXPECT_EQ(mpeg.GetPositionMs(), 250);
    // Seeks go back and forth from the position set before the open, including 0, 1 ms and a point
    // 40 ms before the end.
    for (int64_t ms : {int64_t(250), int64_t(0), int64_t(1), int64_t(333), mpeg.Time() - 40, int64_t(100)}) {
        SCOPED_TRACE(ms);
        mpeg.SetPositionMs(ms);
        EXPECT_EQ(mpeg.GetPositionMs(), ms);
        // Halves go to the even neighbour.
        const size_t at = size_t(std::nearbyint(ms * double(s.rate) / 1000.0)) * s.channels;
        const std::vector<int16_t> got = ReadSome(mpeg, 8000);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(FirstDifference(got, Slice(ref, at, got.size()), SeekTolerance(s)), -1);
    }
    // Without it, positions snap to the nearest frame.
    mpeg.SetExactposition(false);
    // Milliseconds per frame, from the stream information.
    const double tpf = mpeg.Info().MsPerFrame;
    // A position 10.4 frames in; it rounds to frame 10, and the reported time is that frame's
    // start.
    mpeg.SetPositionMs(std::llround(10.4 * tpf));
    EXPECT_EQ(mpeg.GetFramePosition(), 10);
    EXPECT_EQ(mpeg.GetPositionMs(), std::llround(10 * tpf));
}

// One instantiation runs every test above over each Streams row.
INSTANTIATE_TEST_SUITE_P(LameAndTwolame, MpegStreams, ::testing::ValuesIn(Streams),
                         [](const auto& info) {
                             // gtest names allow only letters, digits and underscores, so
                             // "joint44k.mp3" becomes "joint44k_mp3".
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

TEST(MpegFile, FrameBytesAndChannelModes)
{
    TempDir dir;
    const std::string path = Encode(dir, "j.mp3", "lame", "-r 44100 -c 2", "-b 128 -m j", 1.0);
    TMMMPEGFile file;
    file.SetFileName(path);
    // One frame of 1152 samples, times 2 channels, times 2 bytes, gives 4608.
    EXPECT_EQ(file.GetBlockAlign(), 4608);
    ASSERT_NE(file.WaveFormat(), nullptr);
    EXPECT_EQ(file.WaveFormat()->nChannels, 2); // cmBoth on joint stereo

    struct Case {
        TChannelMode mode;
        const char* reference;
    };
    // Each channel mode is paired with the mpg123 options giving the same output: -0 left only, -1
    // right only, -m mixed to mono, none for both.
    for (const Case c : {Case{cmLeft, "-0"}, Case{cmRight, "-1"}, Case{cmDownMix, "-m"}, Case{cmBoth, ""}}) {
        SCOPED_TRACE(c.reference);
        file.SetChannelMode(c.mode);
        // Every mode except cmBoth gives mono, so the block alignment halves to 2304 bytes.
        const int channels = c.mode == cmBoth ? 2 : 1;
        ASSERT_NE(file.WaveFormat(), nullptr);
        EXPECT_EQ(file.WaveFormat()->nChannels, channels);
        EXPECT_EQ(file.GetBlockAlign(), 2304 * channels);
        file.Mpeg().OpenDecoder();
        // The channel mode cannot change while the decoder is open; CloseDecoder below makes the
        // next iteration's SetChannelMode legal again.
        EXPECT_THROW(file.SetChannelMode(cmLeft), EMMMpegError);
        const std::vector<int16_t> got = ReadAll(file.Mpeg());
        file.Mpeg().CloseDecoder();
        const std::vector<int16_t> ref = Reference(path, c.reference);
        EXPECT_EQ(got.size(), ref.size());
        EXPECT_EQ(FirstDifference(got, ref), -1);
    }
}

TEST(MpegFile, ID3v1TagsAndTheGenreTable)
{
    TempDir dir;
    // lame writes only a version 1 tag with these fields, track 7 and genre 17.
    const std::string path = Encode(dir, "t.mp3", "lame", "-r 44100 -c 2",
                                    "-b 128 --id3v1-only --tt 'Room Sweep' --ta 'The Analysts' --tl 'Measurements' "
                                    "--ty 2004 --tc 'pink noise' --tn 7 --tg 17",
                                    0.5);
    TMMMpeg mpeg;
    mpeg.SetFileName(path);
    TMMID3Tag tag;
    ASSERT_TRUE(mpeg.ReadID3Tag(tag));
    EXPECT_EQ(tag.Title, "Room Sweep");
    EXPECT_EQ(tag.Artist, "The Analysts");
    EXPECT_EQ(tag.Album, "Measurements");
    EXPECT_EQ(tag.Year, "2004");
    EXPECT_EQ(tag.Comment, "pink noise");
    EXPECT_EQ(tag.Track, 7);
    EXPECT_EQ(tag.Genre, 17);
    EXPECT_EQ(tag.GenreName, "Rock");
    // The tag is not audio.
    mpeg.OpenDecoder();
    // The decode must match mpg123's from the start to the end, so the 128 tag bytes are not
    // decoded as audio.
    EXPECT_EQ(FirstDifference(ReadAll(mpeg), Reference(path)), -1);

    // A version 1.0 tag appended by hand: a 30-character comment, Latin-1 text, genre 125.
    const std::string plain = dir / "plain.mp3";
    Encode(dir, "plain.mp3", "lame", "-r 44100 -c 1", "-b 64", 0.3);
    TMMMpeg untagged;
    untagged.SetFileName(plain);
    // The file has no tag yet, so reading one must fail.
    EXPECT_FALSE(untagged.ReadID3Tag(tag));
    Bytes bytes = ReadFile(plain);
    // The ID3v1 layout is 128 bytes: "TAG", a 30-byte title at offset 3, a 30-byte comment at
    // offset 97, and the genre in the last byte; unused bytes stay zero.
    Bytes t(128, 0);
    std::memcpy(t.data(), "TAG", 3);
    // The title is Latin-1 with trailing spaces; the read expects UTF-8 with the spaces trimmed.
    std::memcpy(t.data() + 3, "Caf\xE9   ", 7);
    // A comment that fills all 30 bytes leaves no room for a track byte, so the track reads as 0.
    std::memcpy(t.data() + 97, "a comment of exactly thirty ch", 30);
    t[127] = 125;
    bytes.insert(bytes.end(), t.begin(), t.end());
    WriteFile(plain, bytes);
    untagged.SetFileName(plain);
    ASSERT_TRUE(untagged.ReadID3Tag(tag));
    EXPECT_EQ(tag.Title, "Caf\xC3\xA9");
    EXPECT_EQ(tag.Comment, "a comment of exactly thirty ch");
    EXPECT_EQ(tag.Track, 0);
    EXPECT_EQ(tag.GenreName, "Dance Hall");
    t[127] = 200;
    // The tag just appended is overwritten in place, so the file still has one tag, now with genre
    // 200.
    std::memcpy(bytes.data() + bytes.size() - 128, t.data(), 128);
    WriteFile(plain, bytes);
    untagged.SetFileName(plain);
    ASSERT_TRUE(untagged.ReadID3Tag(tag));
    EXPECT_EQ(tag.Genre, 200);
    // A genre number outside the table keeps its number but has an empty name.
    EXPECT_EQ(tag.GenreName, "");

    // The genre table against lame's list, which spells four names its own way.
    const std::string list = dir / "genres.txt";
    // Both of lame's output streams go into the file, so the list is captured whichever stream
    // lame prints it on.
    ASSERT_TRUE(Shell("sh -c 'lame --genre-list 2>&1' > '" + list + "'"));
    const Bytes text = ReadFile(list);
    std::map<int, std::string> lame;
    std::string line;
    // Each line is split into its leading number and the rest, starting at the first character
    // that is not a digit or a space.
    for (uint8_t c : text) {
        if (c != '\n') {
            line += char(c);
            continue;
        }
        const int n = std::atoi(line.c_str());
        const size_t name = line.find_first_not_of(" 0123456789");
        // Lines with no name after the number are skipped; a last line with no newline is never
        // parsed.
        if (name != std::string::npos)
            lame[n] = line.substr(name);
        line.clear();
    }
    // Four indexes whose names in the table differ from lame's spelling; here the expected value
    // is the table's own spelling.
    const std::map<int, std::string> spelledOtherwise = {
        {40, "AlternRock"}, {64, "Native American"}, {67, "Psychadelic"}, {123, "A capella"}};
    // Every index in the table is compared, so a missing or shifted name shows as a failure.
    for (int i = 0; i < MpegGenreCount; ++i) {
        SCOPED_TRACE(i);
        const auto other = spelledOtherwise.find(i);
        EXPECT_EQ(MpegGenreName(i), other != spelledOtherwise.end() ? other->second : lame[i]);
    }
    EXPECT_STREQ(MpegGenreName(0), "Blues");
    EXPECT_STREQ(MpegGenreName(79), "Hard Rock");
    EXPECT_STREQ(MpegGenreName(80), "Folk");
    // Indexes outside the table give an empty name, not an error.
    EXPECT_STREQ(MpegGenreName(126), "");
    EXPECT_STREQ(MpegGenreName(-1), "");
}

TEST(MpegFile, BadFilesAreRefusedWhenOpened)
{
    TempDir dir;
    const std::string good = Encode(dir, "good.mp3", "lame", "-r 44100 -c 2", "-b 128", 0.5);
    const Bytes mp3 = ReadFile(good);
    Bytes noise(20000);
    // A fixed seed and a linear congruential step make the same noise bytes on every run; only the
    // top byte of each state is used.
    uint32_t x = 12345;
    for (uint8_t& b : noise) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    // A directory whose name looks like an MPEG file.
    std::filesystem::create_directory(dir / "folder.mp3");
    // Valid PCM wave data under an .mp3 name.
    SoxSignal(dir / "pcm.mp3", "-t wav -r 8000 -c 1 -b 16", 0.2);
    struct Case {
        const char* name;
        Bytes content; // none: the file is made otherwise
    };
    const Case cases[] = {
        {"empty.mp3", Bytes{}},
        {"header-only.mp3", Bytes(mp3.begin(), mp3.begin() + 100)},
        {"text.mp3", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}},
        {"noise.mp3", noise},
        {"folder.mp3", {}},
        {"pcm.mp3", {}},
        {"missing.mp3", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        // empty.mp3 has no content but must still exist; folder.mp3 and pcm.mp3 were made above,
        // and missing.mp3 is never written.
        if (!c.content.empty() || std::string(c.name) == "empty.mp3")
            WriteFile(path, c.content);
        EXPECT_FALSE(TMMMPEGFile::FileIsValid(path));
        TMMMPEGFile file;
        // SetFileName must throw; reaching the next line means the file was accepted.
        try {
            file.SetFileName(path);
            ADD_FAILURE() << "accepted";
        } catch (const EMMMpegError& e) {
            EXPECT_GT(std::strlen(e.what()), 10u);
            // The error's detail carries the rejected path.
            EXPECT_EQ(e.Detail(), path);
        }
        // A refused name leaves the file empty, with no format.
        EXPECT_TRUE(file.IsEmpty());
        EXPECT_EQ(file.WaveFormat(), nullptr);
        TMMAudioFile audio;
        if (std::string(c.name) != "missing.mp3") {
            EXPECT_THROW(audio.SetFileName(path), EMMAudioError);
        }
        EXPECT_TRUE(audio.IsEmpty());
    }
}

TEST(MpegFile, ACutShortFilePlaysItsWholeFrames)
{
    TempDir dir;
    const std::string good = Encode(dir, "long.mp3", "lame", "-r 44100 -c 2", "-b 128", 1.0);
    Bytes mp3 = ReadFile(good);
    // 3/5 of the size plus 7 bytes cuts through a frame, leaving a partial frame at the end.
    mp3.resize(mp3.size() * 3 / 5 + 7); // in the middle of a frame
    const std::string cut = dir / "cut.mp3";
    WriteFile(cut, mp3);
    TMMMpeg mpeg;
    mpeg.SetFileName(cut);
    mpeg.OpenDecoder();
    const std::vector<int16_t> ref = Reference(cut);
    const std::vector<int16_t> got = ReadAll(mpeg);
    // Enough audio must remain to make the comparison mean something.
    ASSERT_GT(ref.size(), 40000u);
    EXPECT_EQ(got.size(), ref.size());
    EXPECT_EQ(FirstDifference(got, ref), -1);
}

TEST(MpegFile, DamageInTheMiddleLosesOnlyTheDamagedFrames)
{
    TempDir dir;
    const std::string good = Encode(dir, "whole.mp3", "lame", "-r 44100 -c 2", "-b 128", 3.0);
    Bytes mp3 = ReadFile(good);
    const size_t at = mp3.size() / 2;
    // 3000 zero bytes in the middle wipe out a run of frames.
    std::fill(mp3.begin() + long(at), mp3.begin() + long(at + 3000), 0);
    const std::string damaged = dir / "damaged.mp3";
    WriteFile(damaged, mp3);
    // mpg123 stops at the damage by default; told to search on, it resumes behind it.
    const std::vector<int16_t> before = Reference(damaged);
    const std::vector<int16_t> resumed = Reference(damaged, "--resync-limit -1");
    // 88200 samples is one second of 44.1 kHz stereo, so resuming must recover more than that.
    ASSERT_GT(resumed.size(), before.size() + 88200) << "the reference did not resume";

    // A small and a large read size, so a resync inside one read and one across reads are both
    // covered.
    for (int piece : {5000, 65536}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        TMMMpeg mpeg;
        mpeg.SetFileName(damaged);
        mpeg.OpenDecoder();
        const std::vector<int16_t> got = ReadAll(mpeg, piece);
        // Everything mpg123 decoded before the damage must come out unchanged.
        ASSERT_GE(got.size(), before.size()) << "audio before the damage was lost";
        EXPECT_EQ(FirstDifference(Slice(got, 0, before.size()), before), -1);
        // Within two frames of what mpg123 makes of the damage.
        EXPECT_NEAR(double(got.size()), double(resumed.size()), 2 * 1152 * 2);
    }
}

// Junk behind the audio (a download cut off and padded, bytes appended) ends the stream where
// mpg123 ends it, and the stream says where: no error that loses the good part.
TEST(MpegFile, JunkTailEndsTheStreamWhereMpg123Does)
{
    TempDir dir;
    const std::string good = Encode(dir, "whole.mp3", "lame", "-r 44100 -c 2", "-b 128", 4.0);
    Bytes mp3 = ReadFile(good);
    uint32_t noise = 777;
    // The last quarter of the file is overwritten with pseudo-random bytes from a fixed seed.
    for (size_t i = mp3.size() * 3 / 4; i < mp3.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        mp3[i] = uint8_t(noise >> 16);
    }
    const std::string damaged = dir / "junk.mp3";
    WriteFile(damaged, mp3);
    const std::vector<int16_t> ref = Reference(damaged);
    // At least two seconds of stereo audio must come before the junk.
    ASSERT_GT(ref.size(), 2u * 44100 * 2);
    for (const std::string& file : {good, damaged}) {
        SCOPED_TRACE(file);
        TMMMpeg mpeg;
        mpeg.SetFileName(file);
        mpeg.OpenDecoder();
        const std::vector<int16_t> got = ReadAll(mpeg);
        if (file == good) {
            EXPECT_EQ(mpeg.DamagedAt(), -1);
            continue;
        }
        // Compared in sample frames (interleaved count divided by 2), within one frame of 1152
        // samples.
        EXPECT_NEAR(double(got.size()) / 2, double(ref.size()) / 2, 1152);
        // DamagedAt gives, in sample frames, where the stream ended; for the good file it stays
        // -1.
        EXPECT_EQ(mpeg.DamagedAt(), int64_t(got.size() / 2));
        // Only the samples both runs have are compared.
        EXPECT_EQ(FirstDifference(Slice(got, 0, std::min(got.size(), ref.size())), Slice(ref, 0, std::min(got.size(), ref.size()))), -1);
    }
}

TEST(MpegFile, MpegInsideRiffAndTheTrailingBlock)
{
    TempDir dir;
    const std::string mp3 = Encode(dir, "in.mp3", "lame", "-r 44100 -c 2", "-b 128", 0.5);
    const Bytes data = ReadFile(mp3);
    const Bytes fmt = Layer3StereoFormat();
    // The MPEG data sits in a RIFF wrapper's data chunk, followed by a chunk of 0xFF bytes that
    // must not be decoded.
    const Bytes riff = Riff(Cat({Chunk("fmt ", fmt), Chunk("data", data), Chunk("junk", Bytes(300, 0xFF))}));
    const std::vector<int16_t> ref = Reference(mp3);
    // The RIFF-wrapped stream is accepted both with an .mp3 extension and with none.
    for (const char* name : {"riff.mp3", "riff"}) {
        SCOPED_TRACE(name);
        WriteFile(dir / name, riff);
        EXPECT_TRUE(TMMMPEGFile::FileIsValid(dir / name));
        TMMMpeg mpeg;
        mpeg.SetFileName(dir / name);
        mpeg.OpenDecoder();
        EXPECT_EQ(FirstDifference(ReadAll(mpeg), ref), -1);
    }
    WriteFile(dir / "riff.wav", riff);
    EXPECT_FALSE(TMMMPEGFile::FileIsValid(dir / "riff.wav")); // for the wave class

    // A trailing block of foreign bytes is left out when its size is given.
    Bytes trailing = data;
    // 999 bytes that are not MPEG, appended after the audio.
    const Bytes tail(999, 0x5A);
    trailing.insert(trailing.end(), tail.begin(), tail.end());
    WriteFile(dir / "trailing.mp3", trailing);
    TMMMPEGFile file;
    file.SetFileName(dir / "trailing.mp3");
    // Tells the file to leave out the last 999 bytes, so the decode matches the original file
    // exactly.
    file.SetTrailingHeader(999);
    EXPECT_EQ(file.GetTrailingHeader(), 999);
    file.Mpeg().OpenDecoder();
    EXPECT_EQ(FirstDifference(ReadAll(file.Mpeg()), ref), -1);
}

namespace {

// The samples collected by PullAll, and how many buffers came back marked as looped.
struct Pulled {
    std::vector<int16_t> samples;
    int looped = 0;
};

// Pulls like an output device until MoreBuffers is false.
template <class Source> Pulled PullAll(Source& source, uint32_t size, uint32_t looping = 0, uint32_t loops = 0)
{
    // One block holds a TMMWaveHdr followed by `size` data bytes.
    Bytes block(sizeof(TMMWaveHdr) + size);
    PWaveHdr h = InitWaveHdr(block.data(), size);
    h->wLooping = looping;
    h->wLoopCount = h->wLoopsLeft = loops;
    Pulled p;
    for (int guard = 0; guard < 100000; ++guard) {
        // BufferLoad writes these fields, so they are reset before each pull.
        h->dwBufferLength = size;
        h->dwBytesRecorded = 0;
        h->wLooped = 0;
        bool more = false;
        source.BufferLoad(h, more);
        const auto s = Samples(Bytes(h->lpData(), h->lpData() + h->dwBytesRecorded));
        p.samples.insert(p.samples.end(), s.begin(), s.end());
        if (h->wLooped)
            ++p.looped;
        // The source's `more` flag ends the pull; the guard only bounds a source that never clears
        // it.
        if (!more)
            break;
    }
    return p;
}

} // namespace

TEST(MpegFile, InAChainItPlaysFromItsPositionAndLoops)
{
    TempDir dir;
    const std::string path = Encode(dir, "c.mp2", "twolame", "-r 32000 -c 2", "-b 192", 0.6);
    const std::vector<int16_t> ref = Reference(path);
    TMMMPEGFile file;
    file.SetFileName(path);
    file.SetExactposition(true);
    // An exact start 100 ms in, set before Opened.
    file.SetPositionMs(100);
    file.SetBufferSize(4000);
    file.Opened();
    // Before the start the file gives silence.
    Bytes block(sizeof(TMMWaveHdr) + 64, 0xEE);
    PWaveHdr h = InitWaveHdr(block.data(), 64);
    bool more = false;
    file.BufferLoad(h, more);
    EXPECT_TRUE(more);
    EXPECT_EQ(h->dwBytesRecorded, 64u);
    EXPECT_EQ(Bytes(h->lpData(), h->lpData() + 64), Bytes(64, 0));
    file.Started();
    const Pulled once = PullAll(file, 4000);
    // 100 ms at 32000 Hz is 3200 frames, so 6400 interleaved samples are skipped in the reference.
    EXPECT_EQ(FirstDifference(once.samples, Slice(ref, 3200 * 2, ref.size())), -1);
    // A second start plays from the same place; a loop count of 1 plays it twice.
    file.Stopped();
    file.Started();
    // All bits set in wLooping, with a loop count of 1.
    const Pulled twice = PullAll(file, 4000, 0xFFFFFFFFu, 1);
    EXPECT_EQ(twice.looped, 1);
    std::vector<int16_t> expected = once.samples;
    // The first pass starts at the 100 ms position; the loop then goes back to the start of the
    // file, so the whole reference follows.
    expected.insert(expected.end(), ref.begin(), ref.end());
    EXPECT_EQ(FirstDifference(twice.samples, expected), -1);
    file.Closed();
    // Closed releases the decoder.
    EXPECT_FALSE(file.Mpeg().IsOpen());
}

TEST(MpegFile, TheAudioFileSourcePlaysMpegFiles)
{
    const auto& list = RegisteredFileClasses();
    ASSERT_FALSE(list.empty());
    // The MPEG class must be the first registered file class.
    EXPECT_EQ(list.front().FileClass, &TMMMPEGFile::Class());
    TMMAudioFile probe;
    // The audio file's file filter must list all three MPEG extensions.
    EXPECT_NE(probe.GetFilter().find("*.mp2;*.mp3;*.atx"), std::string::npos);

    TempDir dir;
    for (const char* name : {"a.mp3", "b.mp2", "c.atx"}) {
        SCOPED_TRACE(name);
        // a.mp3 is written by lame; b.mp2 and c.atx by twolame, so .atx holds Layer II data.
        const bool layer2 = std::string(name) != "a.mp3";
        const std::string path = layer2 ? Encode(dir, name, "twolame", "-r 44100 -c 2", "-b 192", 1.0)
                                        : Encode(dir, name, "lame", "-r 44100 -c 2", "-b 160 -m j", 1.0);
        const std::vector<int16_t> ref = Reference(path);
        TMMAudioFile file;
        file.SetFileName(path);
        ASSERT_EQ(file.FileType(), ftMpeg);
        // Interleaved samples divided by 2 give frames, converted to ms and rounded.
        EXPECT_EQ(file.TotalTime(), std::llround(ref.size() / 2 * 1000.0 / 44100));
        EXPECT_EQ(file.SampleRate(), 44100u);
        ASSERT_NE(file.WaveFormat(), nullptr);
        EXPECT_EQ(file.WaveFormat()->wBitsPerSample, 16);
        EXPECT_EQ(file.WaveFormat()->nChannels, 2);
        file.OpenStream(4608);
        file.StartStream();
        Bytes block(sizeof(TMMWaveHdr) + 4608);
        std::vector<int16_t> got;
        bool ended = false;
        for (int guard = 0; guard < 10000 && !ended; ++guard) {
            PWaveHdr h = InitWaveHdr(block.data(), 4608);
            bool more = false;
            file.BufferLoad(h, more);
            const auto s = Samples(Bytes(h->lpData(), h->lpData() + h->dwBytesRecorded));
            got.insert(got.end(), s.begin(), s.end());
            // The stream's end shows as a last buffer with `more` false that holds exactly one
            // stereo sample of zeros.
            ended = !more && s.size() == 2 && s[0] == 0 && s[1] == 0;
        }
        EXPECT_TRUE(ended);
        EXPECT_EQ(file.PositionMs(), file.TotalTime());
        // The first and last millisecond fade; a short silence follows the end.
        ASSERT_EQ(got.size(), ref.size() + 2);
        // 45 frames is about 1 ms at 44100 Hz; times 2 channels, 90 samples are skipped at each
        // end because of the fade.
        const size_t edge = 2 * 45;
        // Only the middle, between the faded edges, must match the reference exactly.
        EXPECT_EQ(FirstDifference(Slice(got, edge, ref.size() - 2 * edge), Slice(ref, edge, ref.size() - 2 * edge)), -1);
        file.CloseStream();
    }
}
