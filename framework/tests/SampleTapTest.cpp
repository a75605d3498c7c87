// The measurements' tap at the end of a chain: every sample once, as floats, in both directions.
#include "Probes.h"
#include "framework/MMPCMSupport.h"
#include "framework/MMSampleTap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Recorder : ISampleListener {
    int rate = 0, channels = 0, starts = 0, stops = 0;
    std::vector<float> samples;
    void SamplesStarted(int SampleRate, int Channels) override
    {
        rate = SampleRate;
        channels = Channels;
        ++starts;
    }
    void SamplesArrived(const float* Frames, int FrameCount) override
    {
        samples.insert(samples.end(), Frames, Frames + FrameCount * channels);
    }
    void SamplesStopped() override { ++stops; }
};

// Stereo 16-bit samples: left counts up from Start, right is its negative.
std::vector<uint8_t> Buffer(int Frames, int Start)
{
    std::vector<uint8_t> b(sizeof(TMMWaveHdr) + size_t(Frames) * 4);
    PWaveHdr h = InitWaveHdr(b.data(), uint32_t(Frames) * 4);
    h->dwBytesRecorded = uint32_t(Frames) * 4;
    for (int i = 0; i < Frames; ++i) {
        const int16_t s[2] = {int16_t(Start + i), int16_t(-(Start + i))};
        std::memcpy(h->lpData() + 4 * i, s, 4);
    }
    return b;
}

} // namespace

// Pushed and pulled blocks, one larger than the tap's own piece size, reach the listener whole,
// in order and scaled to full scale 1.0; a listener added late hears the running format.
TEST(SampleTap, EverySampleOnceInOrder)
{
    CommandLog log;
    SoundProbe source("Src", &log);
    TMMSampleTap tap;
    TWaveFormatEx f{};
    BuildPCMFormat(f, 16, 2, 48000);
    source.SetWaveFormat(&f);
    source.SetOutput(&tap);
    Recorder early, late;
    tap.AddListener(&early);
    source.Opened();
    source.Started();
    EXPECT_EQ(early.rate, 48000);
    EXPECT_EQ(early.channels, 2);

    auto pushed = Buffer(10000, 0);
    tap.BufferReady(reinterpret_cast<PWaveHdr>(pushed.data()));
    tap.AddListener(&late);
    EXPECT_EQ(late.starts, 1);
    auto pulled = Buffer(100, 10000);
    bool more = true;
    tap.BufferLoad(reinterpret_cast<PWaveHdr>(pulled.data()), more);

    ASSERT_EQ(early.samples.size(), size_t(2 * 10100));
    for (int i = 0; i < 10100; ++i) {
        ASSERT_FLOAT_EQ(early.samples[size_t(2 * i)], float(i) / 32768.0f) << i;
        ASSERT_FLOAT_EQ(early.samples[size_t(2 * i + 1)], -float(i) / 32768.0f) << i;
    }
    EXPECT_EQ(late.samples.size(), size_t(2 * 100));

    tap.RemoveListener(&early);
    source.Stopped();
    EXPECT_EQ(early.stops, 0);
    EXPECT_EQ(late.stops, 1);
}
