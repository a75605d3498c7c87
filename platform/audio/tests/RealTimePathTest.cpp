// The audio path must not allocate: counts every allocation of the process while devices stream.
#include "AudioTestSupport.h"
#include "platform/audio/RateAdapter.h"
#include "platform/testing/AllocationCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

using namespace platform;
using namespace platform::test;

TEST(RealTimePath, StreamingAllocatesNothing)
{
    setenv("SONALYX_VIRTUAL_SPEED", "20", 1);
    const TWaveFormatEx f = Pcm(44100, 16, 2);
    std::atomic<long> returned{0};
    std::atomic<bool> requeueing{true};
    Buffers a(4, 2048), b(4, 2048), c(4, 2048);
    std::unique_ptr<AudioDevice> signal, loopIn, loopOut;
    // Hands every returned buffer straight back, as a device component does; allocates nothing.
    auto requeue = [&](std::unique_ptr<AudioDevice>& dev) {
        return [&returned, &requeueing, &dev](AudioNotification what, AudioBuffer* b) {
            if (what == AudioNotification::BufferDone && dev && requeueing) {
                returned.fetch_add(1);
                dev->AddBuffer(*b);
            }
        };
    };
    ASSERT_EQ(AudioService::Open(AudioDirection::Input, 0, f, requeue(signal), signal), AR_NoError);
    ASSERT_EQ(AudioService::Open(AudioDirection::Input, 1, f, requeue(loopIn), loopIn), AR_NoError);
    ASSERT_EQ(AudioService::Open(AudioDirection::Output, 0, f, requeue(loopOut), loopOut), AR_NoError);
    for (auto [dev, bufs] : {std::pair{signal.get(), &a}, std::pair{loopIn.get(), &b}, std::pair{loopOut.get(), &c}}) {
        ASSERT_EQ(bufs->PrepareAll(*dev), AR_NoError);
        for (auto& h : bufs->headers)
            ASSERT_EQ(dev->AddBuffer(h), AR_NoError);
    }
    ASSERT_EQ(signal->Start(), AR_NoError);
    ASSERT_EQ(loopIn->Start(), AR_NoError);
    // Past the start-up: the window below begins once buffers go round.
    for (int i = 0; i < 10000 && returned.load() < 40; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    alloc_count::Start();
    const long returnedBefore = returned.load();
    // The measured window is some sixty buffers, however long a loaded machine takes for them.
    for (int i = 0; i < 10000 && returned.load() - returnedBefore < 60; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    alloc_count::Stop();
    const long allocated = alloc_count::Count();
    const long moved = returned.load() - returnedBefore;

    requeueing = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (auto* dev : {signal.get(), loopIn.get(), loopOut.get()})
        dev->Reset();
    EXPECT_GT(moved, 30) << "the devices were not streaming";
    EXPECT_EQ(allocated, 0);
    unsetenv("SONALYX_VIRTUAL_SPEED");
}

// The conversion for a device at its own rate runs in the audio callback: it must not allocate.
TEST(RealTimePath, RateConversionAllocatesNothing)
{
    const SampleFormat f = Layout(SampleKind::S16, 2, 2, 44100);
    RateAdapter capture(true, f, 48000), playback(false, f, 48000);
    std::vector<uint8_t> device(4096 * 4, 0);
    long delivered = 0;
    alloc_count::Start();
    for (int i = 0; i < 50; ++i) {
        capture.Capture(device.data(), 4096, [](void* n, const uint8_t*, uint32_t count) { *static_cast<long*>(n) += count; },
                        &delivered);
        playback.Play(device.data(), 4096, [](void*, uint8_t* data, uint32_t count) { std::memset(data, 0, size_t(count) * 4); },
                      nullptr);
    }
    capture.Reset();
    alloc_count::Stop();
    EXPECT_GT(delivered, 0);
    EXPECT_EQ(alloc_count::Count(), 0);
}
