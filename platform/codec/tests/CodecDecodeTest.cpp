// Decoding checked sample by sample against sox's own decoding of the same files.
#include "RiffFixture.h"

#include "platform/codec/CodecService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace platform;
using namespace codectest;

namespace {

// One sox encoding under test; its name also forms the test's name.
struct DecodeCase {
    const char* name;
    const char* encoding;     // sox output options
    bool extensible = false;  // rewrite the record as WAVE_FORMAT_EXTENSIBLE (sox never does for float)
};

// The instantiation below runs each case with 1, 2 and 3 channels.
const DecodeCase Cases[] = {
    {"u8", "-e unsigned-integer -b 8"}, {"s16", "-e signed-integer -b 16"}, {"s24", "-e signed-integer -b 24"},
    {"s32", "-e signed-integer -b 32"}, {"f32", "-e floating-point -b 32"}, {"f64", "-e floating-point -b 64"},
    {"alaw", "-e a-law"},               {"ulaw", "-e u-law"},               {"ima", "-e ima-adpcm"},
    {"msadpcm", "-e ms-adpcm"},         {"f32ext", "-e floating-point -b 32", true},
    {"f64ext", "-e floating-point -b 64", true},
};

// One tone, noise and a square wave: the noise and the steps drive the ADPCM step sizes hard.
std::string Synth(unsigned channels) {
    // Voices are cycled by channel, so three channels carry three different signals.
    const char* voices[] = {"sine 440", "whitenoise", "square 1000"};
    std::string s = "synth 0.6";
    for (unsigned c = 0; c < channels; ++c)
        s += std::string(" ") + voices[c % 3];
    return s + " vol 0.9";
}

// Block align is 2 bytes per channel and byte rate is rate × block align, e.g. 4 and 176400 for
// stereo at 44100.
TWaveFormatEx Pcm16(unsigned channels, unsigned rate) {
    TWaveFormatEx f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = uint16_t(channels);
    f.nSamplesPerSec = rate;
    f.nBlockAlign = uint16_t(2 * channels);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    f.wBitsPerSample = 16;
    return f;
}

// The same samples described by a WAVE_FORMAT_EXTENSIBLE record with the original tag as sub-format.
std::vector<uint8_t> AsExtensible(const std::vector<uint8_t>& plain) {
    // Keeps the 16-byte base record; only its tag changes.
    std::vector<uint8_t> f(plain.begin(), plain.begin() + 16);
    const uint16_t tag = uint16_t(plain[0] | plain[1] << 8);
    // Writes the extensible tag, low byte first.
    f[0] = 0xFE;
    f[1] = 0xFF;
    // The extension's size comes first, then valid bits copied from the base record's bits per
    // sample (bytes 14 and 15), a zero channel mask, and the sub-format, whose first two bytes are
    // the original tag.
    const uint8_t extra[] = {22, 0, f[14], f[15], 0, 0, 0, 0, uint8_t(tag), uint8_t(tag >> 8), 0, 0,
                             0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    f.insert(f.end(), std::begin(extra), std::end(extra));
    return f;
}

uint16_t TagOf(const std::vector<uint8_t>& format) {
    return uint16_t(format[0] | format[1] << 8);
}

// ours may run longer than the reference by up to slack samples; mismatches are counted over the
// reference's length.
void ExpectSameSamples(const std::vector<int16_t>& ours, const std::vector<int16_t>& ref, size_t slack) {
    ASSERT_FALSE(ref.empty());
    // Block formats decode whole final blocks; sox stops at the stored sample count.
    ASSERT_GE(ours.size(), ref.size());
    EXPECT_LE(ours.size() - ref.size(), slack);
    size_t mismatches = 0, first = 0;
    for (size_t i = 0; i < ref.size(); ++i)
        if (ours[i] != ref[i] && mismatches++ == 0)
            first = i;
    EXPECT_EQ(mismatches, 0u) << "first at sample " << first << ": " << ours[first] << " instead of " << ref[first];
}

class DecodeAgainstSox : public ::testing::TestWithParam<std::tuple<DecodeCase, unsigned>> {};

TEST_P(DecodeAgainstSox, MatchesSampleBySample) {
    const auto [c, channels] = GetParam();
    TempDir dir;
    const auto wav = dir / "in.wav", raw = dir / "ref.raw";
    ASSERT_TRUE(Shell("sox -n -r 44100 -c " + std::to_string(channels) + " " + c.encoding + " " + wav.string() + " " +
                    Synth(channels)));
    // -D turns off sox's dither, so the reference carries no random noise.
    ASSERT_TRUE(Shell("sox -D " + wav.string() + " -t raw -e signed-integer -b 16 " + raw.string()));
    WaveParts parts = ReadWave(wav);
    ASSERT_FALSE(parts.format.empty());
    // The record is rewritten only when sox has not already written an extensible one.
    if (c.extensible && TagOf(parts.format) != WAVE_FORMAT_EXTENSIBLE)
        parts.format = AsExtensible(parts.format);
    const std::vector<int16_t> ref = ToSamples16(ReadFile(raw));

    CodecFormat source;
    ASSERT_EQ(CodecFormat::Parse(WaveFormatView(parts.format), source), "");
    TWaveFormatEx target{};
    ASSERT_EQ(CodecService::SuggestFormat(WaveFormatView(parts.format), target), "");
    // 8-bit unsigned input is expected to stay 8-bit PCM (byte rate = rate × channels); every
    // other case is expected to be 16-bit PCM at 44100.
    const TWaveFormatEx expected = std::strcmp(c.name, "u8") == 0 ? TWaveFormatEx{1, uint16_t(channels), 44100, 44100 * channels, uint16_t(channels), 8, 0}
                                                                   : Pcm16(channels, 44100);
    EXPECT_EQ(std::memcmp(&target, &expected, sizeof target), 0);

    // sox's reference is 16-bit; compare at 16 bits whatever the suggestion was.
    const TWaveFormatEx pcm16 = Pcm16(channels, 44100);
    auto stream = CodecService::Open(WaveFormatView(parts.format), pcm16);
    // Slack of one block's samples allows for the final block being decoded whole.
    const size_t slack = size_t(source.framesPerBlock) * channels;
    // Pieces of all the data, 1001 bytes and three blocks plus 7 split samples and blocks across
    // calls.
    for (size_t piece : {parts.data.size(), size_t(1001), size_t(source.blockAlign * 3 + 7)}) {
        SCOPED_TRACE("piece " + std::to_string(piece));
        // Resetting between runs makes each piece size start from a fresh stream.
        stream->Reset();
        ExpectSameSamples(ToSamples16(ConvertAll(*stream, parts.data, piece)), ref, slack);
    }
}

// Test names look like "s16_2ch".
INSTANTIATE_TEST_SUITE_P(Formats, DecodeAgainstSox, ::testing::Combine(::testing::ValuesIn(Cases), ::testing::Values(1u, 2u, 3u)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "ch";
                         });

// The table above must reach both plain and WAVE_FORMAT_EXTENSIBLE records.
TEST(DecodeAgainstSox, FixturesIncludeExtensibleRecords) {
    // Shows that sox writes extensible records for 24 bits and for three channels but plain ones
    // for float, which is why the float cases rewrite theirs.
    TempDir dir;
    const std::pair<const char*, uint16_t> fixtures[] = {
        {"-c 2 -e signed-integer -b 24", WAVE_FORMAT_EXTENSIBLE},
        {"-c 3 -e signed-integer -b 16", WAVE_FORMAT_EXTENSIBLE},
        {"-c 2 -e floating-point -b 64", WAVE_FORMAT_IEEE_FLOAT},
        {"-c 2 -e signed-integer -b 16", WAVE_FORMAT_PCM},
    };
    for (const auto& [args, tag] : fixtures) {
        ASSERT_TRUE(Shell(std::string("sox -n -r 8000 ") + args + " " + (dir / "x.wav").string() + " synth 0.01 sine 440"));
        const WaveParts parts = ReadWave(dir / "x.wav");
        ASSERT_GE(parts.format.size(), 2u);
        EXPECT_EQ(TagOf(parts.format), tag) << args;
    }
}

} // namespace

namespace {

struct MpegCase {
    const char* name;
    unsigned channels;
    unsigned rate;
    const char* lame;
    uint16_t tag;
};

// Covers both MPEG tags, a mono stream at a lower rate and bitrate, and a 48000 Hz stream.
const MpegCase MpegCases[] = {
    {"layer3_stereo", 2, 44100, "-b 128", WAVE_FORMAT_MPEGLAYER3},
    {"layer3_mono_lsf", 1, 22050, "-m m -b 32", WAVE_FORMAT_MPEGLAYER3},
    {"tag50_stereo", 2, 48000, "-b 192", WAVE_FORMAT_MPEG},
};

// The record a writer puts before MPEG data in a wave file (MPEGLAYER3WAVEFORMAT or MPEG1WAVEFORMAT).
std::vector<uint8_t> MpegRecord(uint16_t tag, unsigned channels, unsigned rate, unsigned bytesPerSecond) {
    // cbSize is 12 for the layer 3 tag and 22 otherwise, and the extension is left zeroed.
    const uint16_t cbSize = tag == WAVE_FORMAT_MPEGLAYER3 ? 12 : 22;
    // Block align 1 and zero bits per sample.
    TWaveFormatEx f{tag, uint16_t(channels), rate, bytesPerSecond, 1, 0, cbSize};
    std::vector<uint8_t> r(sizeof f + cbSize, 0);
    std::memcpy(r.data(), &f, sizeof f);
    r[18] = 1; // wID / fwHeadLayer: nothing here is needed for decoding
    return r;
}

class MpegInWave : public ::testing::TestWithParam<MpegCase> {};

TEST_P(MpegInWave, MatchesMpg123SampleBySample) {
    const MpegCase& c = GetParam();
    TempDir dir;
    const auto src = dir / "src.wav", mp3 = dir / "x.mp3", raw = dir / "ref.raw";
    ASSERT_TRUE(Shell("sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -b 16 " +
                      src.string() + " " + Synth(c.channels)));
    ASSERT_TRUE(Shell("lame --quiet " + std::string(c.lame) + " " + src.string() + " " + mp3.string()));
    ASSERT_TRUE(Shell("mpg123 -q -s " + mp3.string() + " > " + raw.string()));
    const std::vector<int16_t> ref = ToSamples16(ReadFile(raw));
    const std::vector<uint8_t> data = ReadFile(mp3);
    const std::vector<uint8_t> record = MpegRecord(c.tag, c.channels, c.rate, 16000);

    TWaveFormatEx target{};
    ASSERT_EQ(CodecService::SuggestFormat(WaveFormatView(record), target), "");
    EXPECT_EQ(target.nChannels, c.channels);
    EXPECT_EQ(target.nSamplesPerSec, c.rate);
    EXPECT_EQ(target.wBitsPerSample, 16);
    auto stream = CodecService::Open(WaveFormatView(record), target);
    // Smaller pieces split MPEG frames across calls.
    for (size_t piece : {data.size(), size_t(417), size_t(100)}) {
        SCOPED_TRACE("piece " + std::to_string(piece));
        stream->Reset();
        // Slack 0: the output must match mpg123's length exactly.
        ExpectSameSamples(ToSamples16(ConvertAll(*stream, data, piece)), ref, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, MpegInWave, ::testing::ValuesIn(MpegCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A few thousand zeroed bytes in the middle: the audio before them all comes out, and decoding
// resumes at the next good frame behind them, as mpg123 does when told to search on.
TEST(MpegInWave, DamageInTheMiddleLosesOnlyTheDamagedFrames) {
    TempDir dir;
    const auto src = dir / "src.wav", mp3 = dir / "x.mp3", damaged = dir / "damaged.mp3";
    // -R: the same noise on every run, so the damage always lands on the same bytes.
    ASSERT_TRUE(Shell("sox -R -n -r 44100 -c 2 -b 16 " + src.string() + " " + Synth(2) + " repeat 4"));
    ASSERT_TRUE(Shell("lame --quiet -b 128 " + src.string() + " " + mp3.string()));
    std::vector<uint8_t> data = ReadFile(mp3);
    const size_t at = data.size() / 2;
    // 3000 bytes are zeroed at the file's midpoint.
    std::fill(data.begin() + long(at), data.begin() + long(at + 3000), 0);
    WriteFile(damaged, data);
    // The reference without a resync option stops at the damage, and the one with an unlimited
    // resync limit decodes on past it.
    ASSERT_TRUE(Shell("mpg123 -q -s " + damaged.string() + " > " + (dir / "before.raw").string()));
    ASSERT_TRUE(Shell("mpg123 -q -s --resync-limit -1 " + damaged.string() + " > " + (dir / "resumed.raw").string()));
    const std::vector<int16_t> before = ToSamples16(ReadFile(dir / "before.raw"));
    const std::vector<int16_t> resumed = ToSamples16(ReadFile(dir / "resumed.raw"));
    // 88200 samples is one second of 44100 Hz stereo, so the reference must have resumed well past
    // the damage.
    ASSERT_GT(resumed.size(), before.size() + 88200) << "the reference did not resume";

    const std::vector<uint8_t> record = MpegRecord(WAVE_FORMAT_MPEGLAYER3, 2, 44100, 16000);
    TWaveFormatEx target{};
    ASSERT_EQ(CodecService::SuggestFormat(WaveFormatView(record), target), "");
    auto stream = CodecService::Open(WaveFormatView(record), target);
    for (size_t piece : {data.size(), size_t(4096), size_t(417)}) {
        SCOPED_TRACE("piece " + std::to_string(piece));
        stream->Reset();
        const std::vector<int16_t> got = ToSamples16(ConvertAll(*stream, data, piece));
        ASSERT_GE(got.size(), before.size()) << "audio before the damage was lost";
        // The audio before the damage must match the stop-at-damage reference exactly.
        EXPECT_TRUE(std::equal(before.begin(), before.end(), got.begin()));
        // Within two frames of what mpg123 makes of the damage.
        EXPECT_NEAR(double(got.size()), double(resumed.size()), 2 * 1152 * 2);
    }
}

// The rest of the chain trusts the record, so a stream of another rate comes out at the record's rate.
TEST(MpegInWave, StreamAtAnotherRateThanItsRecordComesOutAtTheRecordsRate) {
    TempDir dir;
    ASSERT_TRUE(Shell("sox -n -r 44100 -c 2 -b 16 " + (dir / "s.wav").string() + " synth 0.5 sine 440"));
    ASSERT_TRUE(Shell("lame --quiet " + (dir / "s.wav").string() + " " + (dir / "x.mp3").string()));
    const std::vector<uint8_t> data = ReadFile(dir / "x.mp3");
    // The record claims 32000 Hz while the stream was encoded from 44100 Hz audio.
    const std::vector<uint8_t> record = MpegRecord(WAVE_FORMAT_MPEGLAYER3, 2, 32000, 16000);
    auto stream = CodecService::Open(WaveFormatView(record), Pcm16(2, 32000));
    // 16-bit stereo takes 4 bytes per frame.
    const size_t frames = ConvertAll(*stream, data, 1000).size() / 4;
    // Half a second at the record's rate, within one MPEG frame.
    EXPECT_NEAR(double(frames), 0.5 * 32000, 1152);
}

} // namespace
