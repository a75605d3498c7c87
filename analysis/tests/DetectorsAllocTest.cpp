// The buffer paths of the detectors and the trigger allocate nothing: every allocation made by a
// watched thread while counting is on is counted.
#include "analysis/MMDSPMeter.h"
#include "framework/MMDSPMeterHooks.h"
#include "analysis/MMPeakDetect.h"
#include "analysis/MMTrigger.h"
#include "analysis/tests/DetectorProbes.h"
#include "platform/Clock.h"
#include "platform/MessageWindow.h"
#include "platform/testing/AllocationCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

TEST(DetectorsAllocationTest, PeakDetectorsAnalyseWithoutAllocating)
{
    TWaveFormatEx f{};
    BuildPCMFormat(f, 16, 2, 44100);
    // The main window's pair: 16384 with Welch, 8192 with the default window.
    TMMPeakDetect first, second;
    first.SetWaveFormat(&f);
    first.SetOutput(&second);
    first.SetFFTLength(16384);
    first.SetWindow(fwWelch);
    second.SetFFTLength(8192);
    long long sum = 0;
    first.OnPeakReady = [&](TObject*, int, int v) { sum += v; };
    second.OnPeakReady = first.OnPeakReady;
    for (TMMPeakDetect* p : {&first, &second}) {
        p->Opened();
        p->Started();
    }
    std::vector<uint8_t> block(sizeof(TMMWaveHdr) + 16384);
    PWaveHdr h = InitWaveHdr(block.data(), 16384);
    for (uint32_t i = 0; i < 16384; ++i)
        h->lpData()[i] = PatternByte(i);
    h->dwBytesRecorded = 16384;

    alloc_count::Start(std::this_thread::get_id());
    for (int i = 0; i < 10; ++i)
        first.BufferReady(h);
    alloc_count::Stop();
    EXPECT_EQ(alloc_count::Count(), 0);
    EXPECT_GT(sum, 0);
}

TEST(DetectorsAllocationTest, LoadHooksDoNotAllocate)
{
    TMMDSPMeter meter;
    DSPMeterHooks::DeviceStarted();
    alloc_count::Start(std::this_thread::get_id());
    for (int i = 0; i < 1000; ++i) {
        DSPMeterHooks::TProcessingSection section;
    }
    alloc_count::Stop();
    DSPMeterHooks::DeviceStopped();
    EXPECT_EQ(alloc_count::Count(), 0);
}

// From the worker's first pull to the last push: pulls, pushes, the pause and the self-signal.
TEST(DetectorsAllocationTest, TriggerWorkerStreamsWithoutAllocating)
{
    const size_t bytes = 300 * 4096 + 100;
    ProbeSource source(bytes);
    ProbeSink sink(bytes + 1);
    TMMTrigger trigger;
    trigger.SetBufferSize(4096);
    trigger.SetInput(&source);
    trigger.SetOutput(&sink);
    source.onPull = [&](int n) {
        if (n == 2)
            alloc_count::Start(std::this_thread::get_id());
    };
    sink.onPush = [&](int) {
        if (sink.received.size() == bytes)
            alloc_count::Stop(); // the end-of-data message that follows is not part of the stream
    };
    bool stopped = false;
    trigger.OnStop = [&](TObject*) { stopped = true; };
    trigger.Start();
    const int64_t until = platform::MilliClock() + 30000;
    while (!stopped && platform::MilliClock() < until)
        platform::ProcessPendingEvents(5);
    alloc_count::Stop();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(sink.received.size(), bytes);
    EXPECT_EQ(alloc_count::Count(), 0);
    trigger.Close();
}

} // namespace
