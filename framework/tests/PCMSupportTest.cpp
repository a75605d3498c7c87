/*
 * Checks the PCM helpers against worked numbers: building and validating formats, copying them
 * with or without extra bytes, converting between time, bytes and samples, finding per-channel
 * peaks, naming device ids, clamping, and filling silence. Most cases use 16-bit stereo at 44100
 * Hz, where a frame is 4 bytes and a second is 176400 bytes.
 */
#include "framework/MMPCMSupport.h"
#include "framework/MMTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TWaveFormatEx Pcm(int bits, int channels, uint32_t rate)
{
    TWaveFormatEx f{};
    BuildPCMFormat(f, bits, channels, rate);
    return f;
}

} // namespace

TEST(PCMFormat, BuildAndValidity)
{
    const TWaveFormatEx f = Pcm(16, 2, 44100);
    // Block align is 2 channels × 2 bytes = 4, and 44100 frames × 4 bytes give 176400 bytes per
    // second.
    EXPECT_EQ(f.nBlockAlign, 4);
    EXPECT_EQ(f.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(f.cbSize, 0);

    struct Case {
        int bits, channels;
        uint32_t rate;
        bool valid;
    };
    // The cases pin the bounds: 4000 and 100000 Hz pass while 3999 and 100001 fail, and 3 channels
    // and 24 bits fail while 4 channels pass.
    const Case cases[] = {{16, 3, 44100, false}, {24, 2, 44100, false}, {16, 2, 3999, false}, {16, 2, 100001, false},
                          {16, 4, 100000, true}, {8, 1, 4000, true},    {16, 2, 44100, true}};
    for (const Case& c : cases) {
        const TWaveFormatEx g = Pcm(c.bits, c.channels, c.rate);
        EXPECT_EQ(IsValidPCMFormat(&g), c.valid) << c.bits << " bits " << c.channels << " ch " << c.rate << " Hz";
    }
    EXPECT_FALSE(IsValidPCMFormat(nullptr));
    TWaveFormatEx adpcm = Pcm(16, 2, 44100);
    // Changing only the format tag makes an otherwise valid format invalid.
    adpcm.wFormatTag = 2;
    EXPECT_FALSE(IsValidPCMFormat(&adpcm));
}

TEST(PCMFormat, CopyFormatDropsExtraBytesOnlyForPCM)
{
    std::vector<uint8_t> pcmBuf(18 + 22, 0xAB);
    auto* pcm = reinterpret_cast<TWaveFormatEx*>(pcmBuf.data());
    *pcm = Pcm(16, 2, 44100);
    pcm->cbSize = 22;
    // For PCM, the 22 extra bytes counted by cbSize are ignored: the size is the 18-byte header
    // alone, and the copy has cbSize 0.
    EXPECT_EQ(FormatSize(pcm), 18u);
    TWaveFormatEx* c1 = CopyFormat(pcm);
    EXPECT_EQ(c1->cbSize, 0);
    EXPECT_EQ(c1->nAvgBytesPerSec, 176400u);
    GlobalFreeMem(c1);
    // GlobalFreeMem also sets the pointer it frees to null.
    EXPECT_EQ(c1, nullptr);

    std::vector<uint8_t> extBuf(18 + 32);
    for (size_t i = 0; i < extBuf.size(); ++i)
        extBuf[i] = static_cast<uint8_t>(i);
    auto* ext = reinterpret_cast<TWaveFormatEx*>(extBuf.data());
    ext->wFormatTag = 2;
    ext->cbSize = 32;
    // For other tags the extra bytes count: 18 + 32 = 50, and the copy matches all 50 bytes.
    EXPECT_EQ(FormatSize(ext), 50u);
    TWaveFormatEx* c2 = CopyFormat(ext);
    EXPECT_EQ(std::memcmp(c2, ext, 50), 0);
    GlobalFreeMem(c2);
    EXPECT_EQ(CopyFormat(nullptr), nullptr);
    EXPECT_EQ(FormatSize(nullptr), 0u);
}

TEST(PCMTime, ConversionsRoundAsStated)
{
    const TWaveFormatEx f = Pcm(16, 2, 44100);
    struct Case {
        const char* what;
        int64_t got, expected;
    };
    // At 176400 bytes per second, 1 ms is 176.4 bytes, giving 176, and 88288 bytes are 500.498 ms,
    // giving 500. 44099 samples are 999.98 ms, which SamplesToTime64 truncates to 999.
    const Case cases[] = {
        {"TimeToBytes 1 ms", TimeToBytes(&f, 1), 176},
        {"BytesToTime 176400", BytesToTime(&f, 176400), 1000},
        {"BytesToTime rounds half up", BytesToTime(&f, 88200 + 88), 500},
        {"BytesToSamples", BytesToSamples(&f, 4000), 1000},
        {"SamplesToBytes whole frames", SamplesToBytes(&f, 1000), 4000},
        {"SamplesToTime", SamplesToTime(&f, 44100), 1000},
        {"TimeToSamples", TimeToSamples(&f, 10), 441},
        {"TimeToBytes rounds up to a frame", TimeToBytes(&f, 3), 532}, // 529.2 -> 529 -> 532
        {"SamplesToBytes64", SamplesToBytes64(&f, 5'000'000'000LL), 20'000'000'000LL},
        {"SamplesToTime64 truncates", SamplesToTime64(&f, 44099), 999},
        {"RoundDiv half up", RoundDiv(5, 1, 2), 3},
        {"RoundDiv below half", RoundDiv(4, 1, 3), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
    const TWaveFormatEx mono8 = Pcm(8, 1, 8000);
    // 8-bit mono at 8000 Hz moves 8000 bytes per second, so 1 ms is exactly 8 bytes.
    EXPECT_EQ(TimeToBytes(&mono8, 1), 8);
}

TEST(FindPeak, FirstSampleOfGreatestMagnitudePerChannel)
{
    int16_t left = 1, right = 1;
    const TWaveFormatEx m8 = Pcm(8, 1, 8000), s8 = Pcm(8, 2, 8000), m16 = Pcm(16, 1, 8000), s16 = Pcm(16, 2, 8000);

    const std::vector<uint8_t> silence(64, 128);
    // 8-bit samples centre on 128, so a buffer of 128s is silent and both peaks read 0.
    FindPeak(right, left, 64, silence.data(), &s8);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);

    const int16_t mono[] = {5, -7, 7};
    // -7 and 7 tie, and the first, -7, wins.
    FindPeak(right, left, sizeof(mono), mono, &m16);
    EXPECT_EQ(left, -7);
    EXPECT_EQ(right, -7) << "mono data gives both the same";

    const int16_t stereo[] = {100, -3, -200, 4, 200, -5, 0, 0};
    // 14 bytes hold three whole frames; on the left, -200 and 200 tie and the first wins.
    FindPeak(right, left, sizeof(stereo) - 2, stereo, &s16); // the partial last frame is ignored
    EXPECT_EQ(left, -200);
    EXPECT_EQ(right, -5);

    const uint8_t bytes8[] = {128, 130, 20, 250, 236, 128, 0};
    FindPeak(right, left, sizeof(bytes8), bytes8, &m8);
    EXPECT_EQ(left, 0) << "magnitude 128 of sample 0 is greatest";
    // The frames are (128,130), (20,250) and (236,128). On the left, 20 and 236 both lie 108 from
    // 128, and the first, 20, wins. On the right, 250 lies 122 away. Peaks come back as raw bytes.
    FindPeak(right, left, 6, bytes8, &s8);
    EXPECT_EQ(left, 20);
    EXPECT_EQ(right, 250);

    const int16_t odd[] = {9, -32768};
    FindPeak(right, left, 3, odd, &m16); // odd byte count: rounded down to whole samples
    EXPECT_EQ(left, 9);
}

TEST(DeviceId, NamesForMapperAndInvalid)
{
    EXPECT_EQ(DeviceIdToString(-1), "MapperId");
    EXPECT_EQ(DeviceIdToString(-2), "InvalidId");
    EXPECT_EQ(DeviceIdToString(3), "3");
    // Names parse regardless of case, and a plain "-1" gives the same mapper id.
    EXPECT_EQ(StringToDeviceId("mapperid"), -1);
    EXPECT_EQ(StringToDeviceId("INVALIDID"), -2);
    EXPECT_EQ(StringToDeviceId("7"), 7);
    EXPECT_EQ(StringToDeviceId("-1"), -1);
    EXPECT_FALSE(StringToDeviceId("garbage").has_value());
    EXPECT_FALSE(StringToDeviceId("").has_value());
}

TEST(Helpers, MinMaxClampsAndSilenceFills)
{
    EXPECT_EQ(MinMax(-5, 0, 10), 0);
    EXPECT_EQ(MinMax(15, 0, 10), 10);
    EXPECT_EQ(MinMax(5, 0, 10), 5);
    uint8_t buf[4] = {1, 2, 3, 4};
    // Only the first 3 bytes are filled; the fourth keeps its 4.
    FillSilence(buf, 3, 128);
    EXPECT_EQ(buf[0], 128);
    EXPECT_EQ(buf[2], 128);
    EXPECT_EQ(buf[3], 4);
}
