/*
 * Checks that SampleFormat::From reads the sample kind from plain, float and extensible
 * wave-format records and rejects combinations it cannot handle. It also checks that ToInt32 and
 * FromInt32 carry every integer size through 32 bits and back, and that float input scales and
 * clips. The helper below builds the records every case feeds to From.
 */
#include "platform/audio/SampleFormat.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace platform;

namespace {
// Builds a self-consistent record at 48 kHz: block align is bytes per sample times channels, and
// the byte rate follows from it. For example, 24-bit stereo gives 6 and 288000.
TWaveFormatEx Format(uint16_t tag, uint16_t bits, uint16_t channels)
{
    TWaveFormatEx f{};
    f.wFormatTag = tag;
    f.nChannels = channels;
    f.nSamplesPerSec = 48000;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<uint16_t>(bits / 8 * channels);
    f.nAvgBytesPerSec = 48000u * f.nBlockAlign;
    return f;
}
} // namespace

TEST(SampleFormat, ReadsPlainFloatAndExtensibleRecords)
{
    // Tag 1 with 8, 16, 24 or 32 bits selects an integer kind; tag 3 is accepted only at 32 bits,
    // and 20 bits is refused.
    EXPECT_EQ(SampleFormat::From(Format(1, 8, 1)).kind, SampleKind::U8);
    EXPECT_EQ(SampleFormat::From(Format(1, 16, 2)).kind, SampleKind::S16);
    EXPECT_EQ(SampleFormat::From(Format(1, 24, 2)).kind, SampleKind::S24);
    EXPECT_EQ(SampleFormat::From(Format(1, 32, 2)).kind, SampleKind::S32);
    EXPECT_EQ(SampleFormat::From(Format(3, 32, 2)).kind, SampleKind::F32);
    EXPECT_FALSE(SampleFormat::From(Format(3, 16, 2)).Valid());
    EXPECT_FALSE(SampleFormat::From(Format(1, 20, 2)).Valid());

    // Extensible: the sub-format's first two bytes carry the tag.
    struct {
        TWaveFormatEx f;
        uint8_t extra[22];
    } ext{};
    ext.f = Format(0xFFFE, 24, 2);
    ext.f.cbSize = 22;
    // extra[6] is the sub-format's first byte; the value 1 gives the integer reading, so 24 bits
    // becomes S24.
    ext.extra[6] = 1;
    EXPECT_EQ(SampleFormat::From(ext.f).kind, SampleKind::S24);
    ext.extra[6] = 3;
    EXPECT_FALSE(SampleFormat::From(ext.f).Valid()) << "24-bit float does not exist";
    ext.f.cbSize = 0;
    EXPECT_FALSE(SampleFormat::From(ext.f).Valid()) << "no sub-format to read";
}

TEST(SampleFormat, ConvertsEverySizeThroughThirtyTwoBitsLosslessly)
{
    struct Case {
        uint16_t tag, bits;
        std::vector<uint8_t> sample;
        int32_t value;
    };
    // Each case is one little-endian sample and its 32-bit value. 8-bit is unsigned, so 0x80 is
    // zero and 0xFF becomes 0x7F000000. 16-bit 0x1234 lands in the top half as 0x12340000.
    const Case cases[] = {
        {1, 8, {0x80}, 0},
        {1, 8, {0xFF}, 0x7F000000},
        {1, 8, {0x00}, INT32_MIN},
        {1, 16, {0x34, 0x12}, 0x12340000},
        {1, 16, {0x00, 0x80}, INT32_MIN},
        {1, 24, {0x56, 0x34, 0x12}, 0x12345600},
        {1, 24, {0xFF, 0xFF, 0xFF}, -256},
        {1, 32, {0x78, 0x56, 0x34, 0x12}, 0x12345678},
    };
    for (const Case& c : cases) {
        const SampleFormat f = SampleFormat::From(Format(c.tag, c.bits, 1));
        EXPECT_EQ(f.ToInt32(c.sample.data()), c.value) << c.bits;
        std::vector<uint8_t> back(c.sample.size());
        // Writing the value back must reproduce the original bytes exactly.
        f.FromInt32(c.value, back.data());
        EXPECT_EQ(back, c.sample) << c.bits;
        // A block writes each sample as one at a time would.
        const int32_t pair[2] = {c.value, c.value};
        std::vector<uint8_t> block(2 * c.sample.size()), twice = c.sample;
        twice.insert(twice.end(), c.sample.begin(), c.sample.end());
        f.FromInt32(pair, 2, block.data());
        EXPECT_EQ(block, twice) << c.bits;
    }
    const SampleFormat fl = SampleFormat::From(Format(3, 32, 1));
    const float half = 0.5f, over = 2.0f;
    uint8_t p[4];
    std::memcpy(p, &half, 4);
    // 0.5 scales to 0x40000000, half of full scale; 2.0 saturates at INT32_MAX instead of
    // wrapping.
    EXPECT_EQ(fl.ToInt32(p), 0x40000000);
    std::memcpy(p, &over, 4);
    EXPECT_EQ(fl.ToInt32(p), INT32_MAX) << "float beyond full scale clips";
    // Unsigned 8-bit silence is the mid-point 0x80; signed 16-bit silence is zero.
    EXPECT_EQ(SampleFormat::From(Format(1, 8, 1)).SilenceByte(), 0x80);
    EXPECT_EQ(SampleFormat::From(Format(1, 16, 1)).SilenceByte(), 0x00);
}
