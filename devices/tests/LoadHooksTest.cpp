// The devices report their start, stop and every buffer pass to the load meter's hooks.
#include "DeviceTestSupport.h"
#include "devices/MMWaveIn.h"
#include "framework/MMDSPMeterHooks.h"
#include "platform/audio/AudioDevice.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace devtest;

namespace {

// Each hook bumps its own counter; the counters are atomic so they can be bumped from whichever
// thread runs a hook and still be read from the test thread.
class CountingSink : public TMMDSPLoadSink {
public:
    void DeviceStarted() override { ++started; }
    void DeviceStopped() override { ++stopped; }
    void BeginProcessing() override { ++begun; }
    void EndProcessing() override { ++ended; }
    std::atomic<int> started{0}, stopped{0}, begun{0}, ended{0};
};

} // namespace

TEST(DeviceLoadHooks, InputReportsStartStopAndEachBufferPass)
{
    UseVirtualDevices();
    CountingSink sink;
    // The sink is global, so it is installed before the device exists and cleared only after the
    // device's scope has ended.
    DSPMeterHooks::Sink = &sink;
    {
        TMMWaveIn in;
        ProbeSink probe;
        in.SetOutput(&probe);
        in.SetBufferSize(4096);
        in.SetDeviceID(DeviceNamed(platform::AudioDirection::Input, "Test signal (built-in)"));
        in.Start();
        ASSERT_TRUE(WaitUntil([&] { return probe.Count() >= 5; }));
        in.Stop();
        in.Start(); // a second run counts again
        ASSERT_TRUE(WaitUntil([&] { return probe.Count() >= 8; }));
        in.Close();
        // The Stop and the Close each report a stop: Close on the second, still running session
        // counts as its stop.
        EXPECT_EQ(sink.started.load(), 2);
        EXPECT_EQ(sink.stopped.load(), 2);
        // Every buffer the probe received came through a processing pass, so there are at least as
        // many passes as buffers, and each begin is paired with an end.
        EXPECT_GE(sink.begun.load(), probe.Count());
        EXPECT_EQ(sink.begun.load(), sink.ended.load());
    }
    DSPMeterHooks::Sink = nullptr;
    EXPECT_EQ(platform::AudioDevice::Alive(), 0);
}
