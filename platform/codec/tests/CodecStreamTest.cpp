// Stream behaviour: block alignment, cut-short input, sizes, mixing, rate conversion, reset,
// damaged data and the promise not to allocate once open.
#include "RiffFixture.h"

#include "platform/codec/CodecService.h"
#include "platform/testing/AllocationCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <random>

using namespace platform;
using namespace codectest;

namespace {

// This builds the same record as the format tests, except that cbSize always equals the length of
// `extra`.
std::vector<uint8_t> Record(uint16_t tag, unsigned channels, unsigned rate, unsigned align, unsigned bits,
                            std::vector<uint8_t> extra = {}) {
    TWaveFormatEx f{tag, uint16_t(channels), rate, rate * align, uint16_t(align), uint16_t(bits), uint16_t(extra.size())};
    std::vector<uint8_t> r(sizeof f);
    std::memcpy(r.data(), &f, sizeof f);
    r.insert(r.end(), extra.begin(), extra.end());
    return r;
}

std::vector<uint8_t> Pcm(unsigned channels, unsigned rate, unsigned bits) {
    return Record(WAVE_FORMAT_PCM, channels, rate, channels * bits / 8, bits);
}

// IMA stereo, 512-byte blocks of 505 frames; Microsoft ADPCM stereo with the standard predictors.
std::vector<uint8_t> ImaStereo() { return Record(WAVE_FORMAT_IMA_ADPCM, 2, 22050, 512, 4, {0xF9, 0x01}); }
// The extra bytes are samples per block and a predictor count of 7, then each coefficient pair as
// two little-endian 16-bit values, 4 + 28 = 32 bytes in all.
std::vector<uint8_t> MsAdpcmStereo() {
    std::vector<uint8_t> extra = {0xF4, 0x01, 7, 0};
    const int16_t coef[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    for (const auto& c : coef)
        for (int16_t v : c)
            extra.insert(extra.end(), {uint8_t(v), uint8_t(uint16_t(v) >> 8)});
    return Record(WAVE_FORMAT_ADPCM, 2, 22050, 512, 4, extra);
}

// The bytes are the low 8 bits of each mt19937 output. The same seed always gives the same bytes,
// so a failure repeats.
std::vector<uint8_t> Noise(size_t bytes, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(bytes);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

// The samples are interleaved 16-bit values, with every channel of a frame carrying the same
// value. frames = rate × seconds is truncated, so 44100 × 0.1 gives 4410 frames.
std::vector<uint8_t> Sine16(unsigned channels, unsigned rate, double hz, double seconds, double amplitude = 0.5) {
    const size_t frames = size_t(rate * seconds);
    std::vector<uint8_t> v(frames * channels * 2);
    for (size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c) {
            // lround rounds to nearest, so amplitude 0.5 peaks at 16383.5, which becomes 16384.
            const int16_t s = int16_t(std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * hz * double(i) / rate)));
            std::memcpy(&v[(i * channels + c) * 2], &s, 2);
        }
    return v;
}

struct BlockCase {
    const char* what;
    std::vector<uint8_t> format;
    size_t header;         // bytes before the first decodable frame of a block
    size_t partialBytes;   // a cut-short block that still carries frames
    size_t partialFrames;  // and how many
};

// The data is two blocks plus header - 1 bytes. A call that is not final must take exactly the two
// whole blocks and leave the remainder. A final call with that remainder is refused without
// consuming, while a final cut-short block that carries frames is decoded.
TEST(CodecStreamBlocks, WholeBlocksOnlyUntilTheEndThenTheRestOrAClearRefusal) {
    const BlockCase cases[] = {
        {"IMA ADPCM", ImaStereo(), 8, 8 + 2 * 8, 1 + 2 * 8},
        {"Microsoft ADPCM", MsAdpcmStereo(), 14, 14 + 10, 2 + 10},
        {"PCM", Pcm(2, 22050, 16), 4, 0, 0},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.what);
        CodecFormat f;
        ASSERT_EQ(CodecFormat::Parse(WaveFormatView(c.format), f), "");
        auto stream = CodecService::Open(WaveFormatView(c.format), WaveFormatView(Pcm(2, 22050, 16)));
        const size_t block = f.blockAlign;
        // For IMA this is 2 × 512 + 7 = 1031 bytes.
        const std::vector<uint8_t> data = Noise(2 * block + c.header - 1, 7);
        std::vector<uint8_t> out(stream->OutputBytesFor(data.size()));

        auto r = stream->Convert(data.data(), data.size(), out.data(), out.size());
        EXPECT_EQ(r.error, nullptr);
        EXPECT_EQ(r.consumed, 2 * block);
        // The target is stereo 16-bit at the source rate, so each frame becomes 4 bytes.
        EXPECT_EQ(r.produced, 2 * f.framesPerBlock * 4);

        // At the end a piece too short to carry one frame is refused, and left with the caller.
        r = stream->Convert(data.data() + 2 * block, c.header - 1, out.data(), out.size(), true);
        ASSERT_NE(r.error, nullptr);
        // PCM reports a sample frame split by the end; the block codecs report a cut-short block.
        EXPECT_NE(std::string(r.error).find(f.kind == CodecFormat::Pcm ? "inside a sample frame" : "cut short"),
                  std::string::npos) << r.error;
        EXPECT_EQ(r.consumed, 0u);
        EXPECT_EQ(r.produced, 0u);

        if (c.partialBytes) {
            // This reads from the start of `data`, which is the start of a block.
            r = stream->Convert(data.data(), c.partialBytes, out.data(), out.size(), true);
            EXPECT_EQ(r.error, nullptr);
            EXPECT_EQ(r.consumed, c.partialBytes);
            EXPECT_EQ(r.produced, c.partialFrames * 4);
        }
    }
}

// One IMA block of 505 frames decodes to 2020 bytes of stereo 16-bit, more than the 100 bytes of
// room. The call errors instead of decoding part of the block, and it consumes nothing.
TEST(CodecStreamBlocks, OutputRoomForLessThanOneBlockIsAnError) {
    auto stream = CodecService::Open(WaveFormatView(ImaStereo()), WaveFormatView(Pcm(2, 22050, 16)));
    const std::vector<uint8_t> data = Noise(512, 1);
    std::vector<uint8_t> out(100);
    const auto r = stream->Convert(data.data(), data.size(), out.data(), out.size());
    ASSERT_NE(r.error, nullptr);
    EXPECT_NE(std::string(r.error).find("too small"), std::string::npos);
    EXPECT_EQ(r.consumed, 0u);
}

// Damaged data decodes to something or is refused, but never reads or writes out of bounds.
TEST(CodecStreamDamage, RandomBytesNeverBreakTheDecoders) {
    const std::vector<uint8_t> formats[] = {
        ImaStereo(), MsAdpcmStereo(), Record(WAVE_FORMAT_IEEE_FLOAT, 2, 22050, 8, 32),
        Record(WAVE_FORMAT_IEEE_FLOAT, 1, 22050, 8, 64), Record(WAVE_FORMAT_MULAW, 1, 8000, 1, 8),
        Record(WAVE_FORMAT_MPEGLAYER3, 2, 44100, 1, 0, std::vector<uint8_t>(12))};
    for (const auto& format : formats) {
        // Each damaged format goes both to stereo 16-bit and to mono 8-bit at 44100, covering
        // mixing, rate change and narrowing.
        for (const auto& target : {Pcm(2, 22050, 16), Pcm(1, 44100, 8)}) {
            auto stream = CodecService::Open(WaveFormatView(format), WaveFormatView(target));
            for (unsigned seed = 0; seed < 4; ++seed) {
                // Lengths are 3000, 3517, 4034 and 4551 bytes for seeds 0 to 3.
                const std::vector<uint8_t> data = Noise(3000 + seed * 517, seed);
                std::vector<uint8_t> out(stream->OutputBytesFor(data.size()));
                const auto r = stream->Convert(data.data(), data.size(), out.data(), out.size(), true);
                // Only the bounds are checked here; what the noise decodes to is not.
                EXPECT_LE(r.consumed, data.size());
                EXPECT_LE(r.produced, out.size());
                // Reset lets the same stream take the next seed as new input.
                stream->Reset();
            }
        }
    }
}

TEST(CodecStreamDamage, FloatBeyondFullScaleClipsAndNanIsSilence) {
    const float in[] = {1.5f, -2.0f, INFINITY, -INFINITY, NAN, 0.5f, 1.0f, -1.0f};
    // In the expected values, 1.0 gives 32767 and -1.0 gives -32768, while 0.5 rounds to 16384.
    const int16_t expected[] = {32767, -32768, 32767, -32768, 0, 16384, 32767, -32768};
    auto stream = CodecService::Open(WaveFormatView(Record(WAVE_FORMAT_IEEE_FLOAT, 1, 8000, 4, 32)), WaveFormatView(Pcm(1, 8000, 16)));
    int16_t out[8] = {};
    // The 32 bytes of input are 8 float samples, and the 16 bytes of room hold exactly 8 outputs.
    const auto r = stream->Convert(in, sizeof in, out, sizeof out);
    ASSERT_EQ(r.produced, sizeof out);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;
}

struct SampleCase {
    unsigned bits;
    int16_t in;
    std::vector<uint8_t> out; // little-endian target bytes
};

// The 8-bit target is unsigned with an offset of 128, rounding the input divided by 256 to
// nearest: 127 gives 0.496, so 128; 128 gives 0.5, so 129; -129 gives 127. The 24-bit target is
// the input shifted up by 8, so -2 becomes 0xFFFE00, written as 00 FE FF.
TEST(CodecStreamEncoding, TargetSampleSizesRoundToNearestAndClip) {
    const SampleCase cases[] = {
        {8, 0, {128}},       {8, 127, {128}},       {8, 128, {129}},  {8, -129, {127}},
        {8, 32767, {255}},   {8, -32768, {0}},      {24, -2, {0x00, 0xFE, 0xFF}},
        {32, 0x1234, {0, 0, 0x34, 0x12}},
    };
    for (const SampleCase& c : cases) {
        auto stream = CodecService::Open(WaveFormatView(Pcm(1, 8000, 16)), WaveFormatView(Pcm(1, 8000, c.bits)));
        uint8_t out[4] = {};
        // One 2-byte source sample must produce exactly one target sample of the target's size.
        const auto r = stream->Convert(&c.in, 2, out, sizeof out);
        ASSERT_EQ(r.produced, c.out.size());
        EXPECT_EQ(std::vector<uint8_t>(out, out + r.produced), c.out) << c.bits << " bits from " << c.in;
    }
}

struct MixCase {
    unsigned from, to;
    std::vector<int16_t> in, out;
};

// Two to one averages, one to two duplicates, three to one averages (3, 6, 9 give 6), and six to
// two keeps the first two channels.
TEST(CodecStreamMixing, ChannelsAreAveragedDuplicatedOrTheFrontPairKept) {
    const MixCase cases[] = {
        {2, 1, {1000, 3000, -5, -6}, {2000, -5}}, // -5.5 rounds up
        {1, 2, {7, -8}, {7, 7, -8, -8}},
        {3, 1, {3, 6, 9}, {6}},
        {6, 2, {1, 2, 3, 4, 5, 6}, {1, 2}},
    };
    for (const MixCase& c : cases) {
        auto stream = CodecService::Open(WaveFormatView(Pcm(c.from, 8000, 16)), WaveFormatView(Pcm(c.to, 8000, 16)));
        // Four spare samples of room let the comparison catch any output beyond the expected
        // frames.
        std::vector<int16_t> out(c.out.size() + 4);
        const auto r = stream->Convert(c.in.data(), c.in.size() * 2, out.data(), out.size() * 2);
        out.resize(r.produced / 2);
        EXPECT_EQ(out, c.out) << c.from << " to " << c.to;
    }
}

// Level of a sine of `hz` in 16-bit mono samples, in dB relative to `amplitude`.
double ToneLevelDb(const std::vector<int16_t>& s, unsigned rate, double hz, double amplitude) {
    double re = 0, im = 0;
    const size_t skip = s.size() / 10;
    for (size_t i = skip; i < s.size() - skip; ++i) {
        const double w = 2 * std::numbers::pi * hz * double(i) / rate;
        re += s[i] * std::cos(w);
        im += s[i] * std::sin(w);
    }
    const double a = 2 * std::hypot(re, im) / double(s.size() - 2 * skip) / 32767;
    return 20 * std::log10(a / amplitude);
}

struct RateCase {
    unsigned from, to;
    CodecQuality quality;
    double hz;
    double minDb, maxDb;
};

// In-band tones must keep their level within a few tenths of a dB. The 15000 Hz and 12000 Hz tones
// lie above the 11025 Hz limit of a 22050 Hz output and must fall at least 60 dB (RealTime) or 80
// dB (NonRealTime). NonRealTime also passes 9000 Hz within 0.5 dB.
TEST(CodecStreamRate, PassesTheBandAndStopsWhatWouldAlias) {
    const RateCase cases[] = {
        {44100, 22050, CodecQuality::RealTime, 1000, -0.1, 0.1},
        {44100, 22050, CodecQuality::RealTime, 15000, -400, -60},
        {44100, 22050, CodecQuality::NonRealTime, 9000, -0.5, 0.1},
        {44100, 22050, CodecQuality::NonRealTime, 12000, -400, -80},
        {44100, 48000, CodecQuality::RealTime, 1000, -0.1, 0.1},
        {44100, 48000, CodecQuality::NonRealTime, 18000, -0.5, 0.1},
        {8000, 44100, CodecQuality::RealTime, 3000, -0.5, 0.1},
        {48000, 8000, CodecQuality::RealTime, 1000, -0.1, 0.1},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + " at " + std::to_string(int(c.hz)) + " Hz");
        const auto data = Sine16(1, c.from, c.hz, 0.5);
        auto stream = CodecService::Open(WaveFormatView(Pcm(1, c.from, 16)), WaveFormatView(Pcm(1, c.to, 16)), c.quality);
        // Pieces of 3001 bytes are odd in size, so they split 16-bit frames between calls.
        const std::vector<int16_t> out = ToSamples16(ConvertAll(*stream, data, 3001));
        // Output spans the input's duration exactly, rounded up to a whole frame.
        EXPECT_EQ(out.size(), (data.size() / 2 * c.to + c.from - 1) / c.from);
        const double db = ToneLevelDb(out, c.to, c.hz, 0.5);
        EXPECT_GE(db, c.minDb);
        EXPECT_LE(db, c.maxDb);
    }
}

// Output that does not fit is held back, and input is only taken while its output fits.
TEST(CodecStreamRate, TinyOutputRoomsLoseNothing) {
    const auto data = Sine16(2, 44100, 440, 0.2);
    const auto source = Pcm(2, 44100, 16), target = Pcm(1, 22050, 8);
    auto whole = CodecService::Open(WaveFormatView(source), WaveFormatView(target));
    // The reference is a second stream given all the data at once.
    const std::vector<uint8_t> expected = ConvertAll(*whole, data, data.size());

    auto stream = CodecService::Open(WaveFormatView(source), WaveFormatView(target));
    std::vector<uint8_t> got;
    size_t pos = 0;
    uint8_t out[7];
    for (int calls = 0; calls < 100000; ++calls) {
        // `end` is passed only once all input has been taken; calls continue until a final call
        // produces nothing, which drains the held output.
        const bool end = pos == data.size();
        const auto r = stream->Convert(data.data() + pos, data.size() - pos, out, sizeof out, end);
        ASSERT_EQ(r.error, nullptr);
        pos += r.consumed;
        got.insert(got.end(), out, out + r.produced);
        if (end && r.produced == 0)
            break;
    }
    EXPECT_EQ(pos, data.size());
    EXPECT_EQ(got, expected);
}

struct SizeCase {
    const char* what;
    std::vector<uint8_t> source, target;
};

// OutputBytesFor(n) must be room enough for one final call to take all n bytes and give out
// everything. InputBytesFor(room) must give a positive whole number of blocks whose own output
// estimate fits in that room.
TEST(CodecStreamSizes, EstimatesHoldWhatOneCallProducesAndTheirInverseFits) {
    const SizeCase cases[] = {
        {"IMA to PCM", ImaStereo(), Pcm(2, 22050, 16)},
        {"MS ADPCM to 8-bit mono 11025", MsAdpcmStereo(), Pcm(1, 11025, 8)},
        {"PCM up to 48000", Pcm(2, 44100, 16), Pcm(2, 48000, 16)},
        {"A-law to float", Record(WAVE_FORMAT_ALAW, 1, 8000, 1, 8), Record(WAVE_FORMAT_IEEE_FLOAT, 1, 8000, 4, 32)},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.what);
        CodecFormat f;
        ASSERT_EQ(CodecFormat::Parse(WaveFormatView(c.source), f), "");
        for (size_t blocks : {1u, 3u, 40u}) {
            auto stream = CodecService::Open(WaveFormatView(c.source), WaveFormatView(c.target));
            // A-law has a block align of 1, so its inputs are only 1, 3 and 40 bytes.
            const std::vector<uint8_t> data = Noise(blocks * f.blockAlign, unsigned(blocks));
            std::vector<uint8_t> out(stream->OutputBytesFor(data.size()));
            const auto r = stream->Convert(data.data(), data.size(), out.data(), out.size(), true);
            EXPECT_EQ(r.error, nullptr);
            EXPECT_EQ(r.consumed, data.size());
            // Everything came out in one call: a second one has nothing left.
            const auto rest = stream->Convert(nullptr, 0, out.data(), out.size(), true);
            EXPECT_EQ(rest.produced, 0u);
        }
        auto stream = CodecService::Open(WaveFormatView(c.source), WaveFormatView(c.target));
        for (size_t room : {size_t(65536), size_t(16384)}) {
            const size_t in = stream->InputBytesFor(room);
            EXPECT_GT(in, 0u);
            EXPECT_EQ(in % f.blockAlign, 0u);
            EXPECT_LE(stream->OutputBytesFor(in), room);
        }
    }
}

// After 5000 bytes are converted and Reset is called, the output must equal that of a fresh
// stream. This holds both from the IMA decoder at 22050 Hz and from 44100 Hz PCM, each going to
// mono 32000.
TEST(CodecStreamReset, StartsAgainAsANewStream) {
    const auto data = Sine16(2, 44100, 1000, 0.1);
    for (const auto& source : {ImaStereo(), Pcm(2, 44100, 16)}) {
        auto fresh = CodecService::Open(WaveFormatView(source), WaveFormatView(Pcm(1, 32000, 16)));
        const std::vector<uint8_t> expected = ConvertAll(*fresh, data, 4096);
        auto stream = CodecService::Open(WaveFormatView(source), WaveFormatView(Pcm(1, 32000, 16)));
        std::vector<uint8_t> out(stream->OutputBytesFor(5000));
        // The result is ignored; only the state the call leaves behind matters.
        stream->Convert(data.data(), 5000, out.data(), out.size());
        stream->Reset();
        EXPECT_EQ(ConvertAll(*stream, data, 4096), expected);
    }
}

// Allocations are counted only between Start and Stop. The count must be zero over full 8192-byte
// pieces, a final short call, a drain into 5 bytes of room and Reset, repeated twice. The output
// buffer is sized before counting starts.
TEST(CodecStreamAllocation, ConvertAndResetDoNotAllocate) {
    const auto data = Sine16(2, 44100, 1000, 0.3);
    const std::pair<std::vector<uint8_t>, std::vector<uint8_t>> conversions[] = {
        {Pcm(2, 44100, 16), Pcm(1, 22050, 8)},
        {ImaStereo(), Pcm(2, 48000, 16)},
        {MsAdpcmStereo(), Pcm(1, 22050, 16)},
        {Record(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 8, 32), Pcm(2, 44100, 16)},
    };
    for (const auto& [source, target] : conversions) {
        auto stream = CodecService::Open(WaveFormatView(source), WaveFormatView(target));
        std::vector<uint8_t> out(stream->OutputBytesFor(8192));
        alloc_count::Start();
        for (int round = 0; round < 2; ++round) {
            // 0.3 s of stereo 16-bit at 44100 is 52920 bytes, which is 6 full pieces.
            for (size_t pos = 0; pos + 8192 <= data.size(); pos += 8192)
                stream->Convert(data.data() + pos, 8192, out.data(), out.size());
            stream->Convert(data.data(), 1000, out.data(), out.size(), true);
            // Five bytes of room force output to be held back inside the stream.
            stream->Convert(nullptr, 0, out.data(), 5, true);
            stream->Reset();
        }
        alloc_count::Stop();
        EXPECT_EQ(alloc_count::Count(), 0);
    }
}

} // namespace
