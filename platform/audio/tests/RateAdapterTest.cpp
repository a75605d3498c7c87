// Rate conversion for a device that runs at its own rate: frame counts, the tone and its level,
// and rounding to the sample size.
#include "AudioTestSupport.h"
#include "platform/audio/RateAdapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

using namespace platform;

namespace {

SampleFormat S16(uint16_t channels, uint32_t rate)
{
    return platform::test::Layout(SampleKind::S16, 2, channels, rate);
}

// Captures five blocks of a steady Value at 48 kHz into Format (mono) and gives what came out.
template <class Sample>
std::vector<Sample> CaptureSteady(const SampleFormat& Format, Sample Value)
{
    RateAdapter adapter(true, Format, 48000);
    std::vector<Sample> block(4800, Value), got;
    for (int i = 0; i < 5; ++i)
        adapter.Capture(reinterpret_cast<const uint8_t*>(block.data()), 4800,
                        [](void* to, const uint8_t* data, uint32_t count) {
                            auto* s = static_cast<std::vector<Sample>*>(to);
                            const auto* v = reinterpret_cast<const Sample*>(data);
                            s->insert(s->end(), v, v + count);
                        },
                        &got);
    return got;
}

// A 16-bit sine on every channel, from frame First on.
void Sine(int16_t* out, uint32_t first, uint32_t frames, uint16_t channels, double hz, double rate, double level)
{
    for (uint32_t i = 0; i < frames; ++i)
        for (uint16_t c = 0; c < channels; ++c)
            out[size_t(i) * channels + c] = static_cast<int16_t>(
                std::lround(level * 32767 * std::sin(2 * std::numbers::pi * hz * (first + i) / rate)));
}

// Level of hz in one channel, by correlation with a sine and a cosine.
double LevelAt(const std::vector<int16_t>& s, uint16_t channels, size_t from, size_t to, double hz, double rate)
{
    double re = 0, im = 0;
    for (size_t i = from; i < to; ++i) {
        const double w = 2 * std::numbers::pi * hz * double(i) / rate;
        re += s[i * channels] * std::cos(w);
        im += s[i * channels] * std::sin(w);
    }
    return 2 * std::hypot(re, im) / double(to - from) / 32767;
}

struct Collected {
    std::vector<int16_t> samples;
};

} // namespace

TEST(RateAdapter, CaptureGivesTheProgramsRateWithTheToneKept)
{
    struct Case {
        uint32_t device, program;
        uint32_t chunk; // device frames a callback brings
    };
    for (const Case c : {Case{48000, 44100, 1024}, Case{44100, 48000, 256}, Case{48000, 22050, 3000}}) {
        SCOPED_TRACE(testing::Message() << c.device << " -> " << c.program << ", " << c.chunk);
        RateAdapter adapter(true, S16(2, c.program), c.device);
        Collected got;
        std::vector<int16_t> block(size_t(c.chunk) * 2);
        uint32_t fed = 0;
        while (fed < c.device) { // one second
            Sine(block.data(), fed, c.chunk, 2, 1000, c.device, 0.5);
            adapter.Capture(reinterpret_cast<const uint8_t*>(block.data()), c.chunk,
                            [](void* to, const uint8_t* data, uint32_t count) {
                                auto* s = static_cast<Collected*>(to);
                                const auto* v = reinterpret_cast<const int16_t*>(data);
                                s->samples.insert(s->samples.end(), v, v + size_t(count) * 2);
                            },
                            &got);
            fed += c.chunk;
        }
        const double seconds = double(fed) / c.device;
        const size_t frames = got.samples.size() / 2;
        // All but the filter's delay, a few dozen frames.
        EXPECT_NEAR(double(frames), seconds * c.program, 64.0);
        EXPECT_NEAR(LevelAt(got.samples, 2, 200, frames - 200, 1000, c.program), 0.5, 0.01);
        EXPECT_LT(LevelAt(got.samples, 2, 200, frames - 200, 1100, c.program), 0.01) << "the tone stays at 1 kHz";
    }
}

TEST(RateAdapter, PlaybackFillsTheDevicesFramesFromTheProgramsRate)
{
    struct Source {
        uint32_t rate;
        uint32_t pulled = 0;
    };
    for (const uint32_t device : {48000u, 96000u}) {
        SCOPED_TRACE(device);
        Source src{44100};
        RateAdapter adapter(false, S16(1, src.rate), device);
        std::vector<int16_t> out;
        std::vector<int16_t> block(1500);
        uint32_t played = 0;
        for (uint32_t i = 0; played < device; ++i) {
            // Callbacks of changing sizes, as some back ends make them.
            const uint32_t frames = i % 3 == 0 ? 1500 : i % 3 == 1 ? 333 : 1024;
            adapter.Play(reinterpret_cast<uint8_t*>(block.data()), frames,
                         [](void* from, uint8_t* data, uint32_t count) {
                             auto* s = static_cast<Source*>(from);
                             Sine(reinterpret_cast<int16_t*>(data), s->pulled, count, 1, 1000, s->rate, 0.5);
                             s->pulled += count;
                         },
                         &src);
            out.insert(out.end(), block.begin(), block.begin() + frames);
            played += frames;
        }
        // The program's frames are taken as the device plays them, a little ahead for the filter.
        EXPECT_NEAR(double(src.pulled), double(played) * src.rate / device, 1100.0);
        EXPECT_GE(double(src.pulled), double(played) * src.rate / device);
        EXPECT_NEAR(LevelAt(out, 1, 200, out.size() - 200, 1000, device), 0.5, 0.01);
        // No click where the callbacks meet: no step steeper than the tone's own.
        const double steepest = 2 * std::numbers::pi * 1000 / device * 0.5 * 32767;
        int worst = 0;
        for (size_t i = 200; i + 1 < out.size(); ++i)
            worst = std::max(worst, std::abs(out[i + 1] - out[i]));
        EXPECT_LE(worst, steepest * 1.05);
    }
}

// A steady value comes out as itself once the filter has filled: rounded to 16 bits, not cut.
TEST(RateAdapter, ASteadyValueKeepsItsLastBit)
{
    for (const int16_t value : {int16_t{1000}, int16_t{-1000}, int16_t{1}, int16_t{-1}}) {
        SCOPED_TRACE(value);
        const std::vector<int16_t> got = CaptureSteady(S16(1, 44100), value);
        ASSERT_GT(got.size(), 2000u);
        for (size_t i = 1000; i < got.size(); ++i)
            ASSERT_EQ(got[i], value) << "frame " << i;
    }
}

// After a reset (a flush, or a capture ended) nothing of the earlier frames comes out again.
TEST(RateAdapter, AResetForgetsTheFramesUnderConversion)
{
    RateAdapter adapter(true, S16(1, 44100), 48000);
    std::vector<int16_t> tone(4800), silence(4800, 0), got;
    Sine(tone.data(), 0, 4800, 1, 1000, 48000, 0.9);
    auto sink = [](void* to, const uint8_t* data, uint32_t count) {
        auto* s = static_cast<std::vector<int16_t>*>(to);
        const auto* v = reinterpret_cast<const int16_t*>(data);
        s->insert(s->end(), v, v + count);
    };
    adapter.Capture(reinterpret_cast<const uint8_t*>(tone.data()), 4800, sink, &got);
    adapter.Reset();
    got.clear();
    adapter.Capture(reinterpret_cast<const uint8_t*>(silence.data()), 4800, sink, &got);
    ASSERT_GT(got.size(), 4000u);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], 0) << "frame " << i;
}

// Float samples convert as they are: a level above full scale is not clipped, nor a tiny one
// lost, as at the device's own rate.
TEST(RateAdapter, FloatSamplesKeepLevelsBeyondFullScale)
{
    for (const float value : {1.5f, -2.0f, 1e-10f}) {
        SCOPED_TRACE(value);
        const std::vector<float> got = CaptureSteady(platform::test::Layout(SampleKind::F32, 4, 1, 44100), value);
        ASSERT_GT(got.size(), 2000u);
        for (size_t i = 1000; i < got.size(); ++i)
            ASSERT_NEAR(got[i], value, std::fabs(value) * 1e-4) << "frame " << i;
    }
}
