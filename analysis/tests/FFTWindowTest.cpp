/*
 * Checks the window tables and the conversion of PCM blocks into windowed floats. BuildWindowTable
 * fills 2^order int32 weights in which 32767 is the full weight. The tables are checked against
 * fixed eight-point values, for symmetry and range, and for the fallback taken by unknown kinds.
 * WindowPCMBlock takes 8- or 16-bit mono or stereo PCM, picks a channel or both, weights each
 * sample and writes floats on the 16-bit scale. Formats it does not support give silence.
 */
#include "analysis/FFTWindow.h"

#include "platform/WaveFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

std::vector<int32_t> Table(TMMFFTWindow w, int order)
{
    // Pre-filled with −1 so that any entry the builder skips shows up in the comparison.
    std::vector<int32_t> t(size_t{1} << order, -1);
    BuildWindowTable(t.data(), w, order);
    return t;
}

TEST(FFTWindow, EightPointTables)
{
    struct Case {
        TMMFFTWindow window;
        std::vector<int32_t> want;
    };
    // Blackman, Gaussian and Welch computed independently from the formulas (Python, double).
    const Case cases[] = {
        {fwHanning, {0, 4799, 16384, 27968, 32767, 27968, 16384, 4799}},
        {fwHamming, {2621, 7036, 17694, 28352, 32767, 28352, 17694, 7036}},
        {fwParzen, {3641, 10922, 18204, 25485, 32767, 25485, 18204, 10922}},
        {fwBlackman, {0, 2177, 11141, 25347, 32767, 25347, 11141, 2177}},
        {fwGaussian, {221, 1968, 9388, 23973, 32767, 23973, 9388, 1968}},
        {fwWelch, {6877, 18204, 26295, 31149, 32767, 31149, 26295, 18204}},
        {fwRectangular, std::vector<int32_t>(8, 32767)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Table(c.window, 3), c.want) << int(c.window);
}

TEST(FFTWindow, TablesArePeriodicAndInRange)
{
    // Steps through the enum from fwRectangular to fwParzen as consecutive integers.
    for (int w = fwRectangular; w <= fwParzen; ++w) {
        const std::vector<int32_t> t = Table(static_cast<TMMFFTWindow>(w), 10);
        const size_t n = t.size();
        // The table is periodic: entry n/2 holds the full weight and entry i mirrors entry n − i.
        // Entry 0 has no mirror and is checked only for range.
        EXPECT_EQ(t[n / 2], 32767) << w;
        for (size_t i = 1; i < n; ++i) {
            ASSERT_EQ(t[i], t[n - i]) << "window " << w << " entry " << i;
            ASSERT_GE(t[i], 0);
            ASSERT_LE(t[i], 32767);
        }
    }
}

TEST(FFTWindow, UnknownWindowIsRectangular)
{
    // These values are tested as unknown kinds: each gives a table of full weights.
    for (int w : {7, 200, 255})
        EXPECT_EQ(Table(static_cast<TMMFFTWindow>(w), 4), std::vector<int32_t>(16, 32767)) << w;
}

TEST(FFTWindow, DegenerateLengthGivesAFiniteValue)
{
    // Length 0 at index 0 must give 1 rather than a division by zero.
    for (int w = fwRectangular; w <= fwParzen; ++w)
        EXPECT_EQ(WindowValue(static_cast<TMMFFTWindow>(w), 0, 0), 1.0f) << w;
}

TWaveFormatEx Pcm(int channels, int bits)
{
    TWaveFormatEx f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<uint16_t>(channels);
    f.nSamplesPerSec = 44100;
    f.wBitsPerSample = static_cast<uint16_t>(bits);
    // For example, 16-bit stereo gives 4 bytes per frame.
    f.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    return f;
}

template <class T>
std::vector<uint8_t> Bytes(std::initializer_list<T> samples)
{
    std::vector<uint8_t> b(samples.size() * sizeof(T));
    // Copies the samples in host byte order.
    std::memcpy(b.data(), samples.begin(), b.size());
    return b;
}

TEST(WindowPCMBlock, ConvertsEachFormatToTheSameScale)
{
    // Weights chosen so that truncation toward zero differs from flooring.
    const std::vector<int32_t> w = {32767, 16384, 16384, 32767};
    struct Case {
        const char* name;
        TWaveFormatEx format;
        TMMChannel channel;
        std::vector<uint8_t> source;
        std::vector<float> want;
    };
    // Each output is sample times weight over 32768, truncated toward zero: 1000 · 32767 / 32768 =
    // 999.97 gives 999, and −1 · 16384 / 32768 = −0.5 gives 0. Eight-bit samples are first centred
    // and scaled: 255 becomes 127 · 256 = 32512, and then 32511.
    const Case cases[] = {
        {"16 mono", Pcm(1, 16), chBoth, Bytes<int16_t>({32767, -1, -32768, 1000}), {32766, 0, -16384, 999}},
        {"16 mono ignores channel", Pcm(1, 16), chRight, Bytes<int16_t>({32767, -1, -32768, 1000}), {32766, 0, -16384, 999}},
        {"16 stereo left", Pcm(2, 16), chLeft, Bytes<int16_t>({100, -7, -3, 5, 32767, 0, -32768, -32768}), {99, -1, 16383, -32767}},
        {"16 stereo right", Pcm(2, 16), chRight, Bytes<int16_t>({100, -7, -3, 5, 32767, 0, -32768, -32768}), {-6, 2, 0, -32767}},
        // (-3 + 5)/2 = 1, (100 - 7)/2 = 46, (32767 + 0)/2 = 16383, -32768
        {"16 stereo both", Pcm(2, 16), chBoth, Bytes<int16_t>({100, -7, -3, 5, 32767, 0, -32768, -32768}), {45, 0, 8191, -32767}},
        {"16 stereo both rounds toward zero", Pcm(2, 16), chBoth, Bytes<int16_t>({-3, 0, -3, 0, 3, 0, 0, 0}), {-0.0f, 0, 0, 0}},
        {"8 mono", Pcm(1, 8), chBoth, Bytes<uint8_t>({255, 0, 127, 128}), {32511, -16384, -128, 0}},
        {"8 stereo left", Pcm(2, 8), chLeft, Bytes<uint8_t>({255, 0, 0, 255, 129, 1, 128, 50}), {32511, -16384, 128, 0}},
        {"8 stereo right", Pcm(2, 8), chRight, Bytes<uint8_t>({255, 0, 0, 255, 129, 1, 128, 50}), {-32767, 16256, -16256, -19967}},
        // (L + R) shr 1: 127, 127, 65, 89
        {"8 stereo both", Pcm(2, 8), chBoth, Bytes<uint8_t>({255, 0, 0, 255, 129, 1, 128, 50}), {-255, -128, -8064, -9983}},
    };
    for (const Case& c : cases) {
        // Pre-filled with −99 so that any slot left unwritten fails the comparison.
        std::vector<float> out(w.size(), -99.0f);
        WindowPCMBlock(c.source.data(), w.data(), static_cast<int>(w.size()), c.format, c.channel, out.data());
        EXPECT_EQ(out, c.want) << c.name;
    }
}

TEST(WindowPCMBlock, UnsupportedFormatGivesSilence)
{
    const std::vector<int32_t> w(4, 32767);
    const std::vector<uint8_t> src(64, 0x55);
    TWaveFormatEx float32 = Pcm(1, 32);
    // Keeps 32 bits and sets a format tag other than PCM.
    float32.wFormatTag = 3;
    for (const TWaveFormatEx& f : {Pcm(1, 24), Pcm(6, 16), float32}) {
        std::vector<float> out(4, -99.0f);
        WindowPCMBlock(src.data(), w.data(), 4, f, chBoth, out.data());
        EXPECT_EQ(out, std::vector<float>(4, 0.0f)) << f.wBitsPerSample << " bits, " << f.nChannels << " channels";
    }
}

TEST(WindowPCMBlock, FullScaleSineInRectangularWindowReachesAbout32767)
{
    const int n = 64;
    std::vector<int32_t> w(n);
    BuildWindowTable(w.data(), fwRectangular, 6);
    std::vector<int16_t> pcm(n);
    for (int i = 0; i < n; ++i)
        pcm[i] = static_cast<int16_t>(std::lround(32767 * std::sin(2 * 3.14159265358979 * 4 * i / n)));
    std::vector<float> out(n);
    WindowPCMBlock(pcm.data(), w.data(), n, Pcm(1, 16), chBoth, out.data());
    float peak = 0;
    for (float v : out)
        peak = std::max(peak, v);
    EXPECT_NEAR(peak, 32766, 1);
}

} // namespace
