#include "analysis/MMDSPMeter.h"
#include "framework/MMDSPMeterHooks.h"
#include "framework/PeakTimerService.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

std::atomic<int64_t> gNow{0};
int64_t FakeClock() { return gNow.load(); }

// The meter on a clock and a timer that the test moves by hand.
class DSPMeterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(PeakTimerService::ClientCount(), 0) << "another test left a timer client registered";
        PeakTimerService::UseManualTicks(true);
        TMMDSPMeter::UseClock(FakeClock);
        gNow = 1000;
    }
    void TearDown() override
    {
        TMMDSPMeter::UseClock(nullptr);
        PeakTimerService::UseManualTicks(false);
    }
    // One 100 ms period of the meter: four ticks of the 25 ms service.
    static void Period()
    {
        for (int i = 0; i < 4; ++i) {
            gNow += 25;
            PeakTimerService::Tick();
        }
    }
    // A period in which the devices process for Busy milliseconds.
    static void PeriodWithProcessing(int Busy)
    {
        DSPMeterHooks::BeginProcessing();
        gNow += Busy;
        DSPMeterHooks::EndProcessing();
        gNow -= Busy; // Period() moves the clock over the whole period
        Period();
    }
};

TEST_F(DSPMeterTest, LoadFollowsTheProcessingTime)
{
    TMMDSPMeter meter;
    ASSERT_TRUE(meter.IsProcessWide());
    DSPMeterHooks::DeviceStarted();
    PeriodWithProcessing(30);
    EXPECT_EQ(meter.Load(), 3); // 30 · 0.1 + 0.05
    for (int i = 0; i < 80; ++i)
        PeriodWithProcessing(30);
    EXPECT_EQ(meter.Load(), 30); // settles at 30.5
    for (int i = 0; i < 120; ++i)
        Period();
    EXPECT_EQ(meter.Load(), 0); // settles at 0.5
    DSPMeterHooks::DeviceStopped();
}

TEST_F(DSPMeterTest, NestedSectionsCountOnceAndLongSectionsAreSplit)
{
    TMMDSPMeter meter;
    DSPMeterHooks::DeviceStarted();
    // An output device's pass inside an input device's pass: 40 ms in all, not 40 + 20.
    DSPMeterHooks::BeginProcessing();
    gNow += 10;
    DSPMeterHooks::BeginProcessing();
    gNow += 20;
    DSPMeterHooks::EndProcessing();
    gNow += 10;
    DSPMeterHooks::EndProcessing();
    gNow -= 40;
    Period();
    EXPECT_EQ(meter.Load(), 4); // 40 · 0.1 + 0.05

    // A 150 ms section from the start of a period: 100 ms in this one, 50 in the next.
    TMMDSPMeter fresh; // not process-wide: only one meter counts
    EXPECT_FALSE(fresh.IsProcessWide());
    DSPMeterHooks::DeviceStopped();
    DSPMeterHooks::DeviceStarted(); // starts afresh at 0
    DSPMeterHooks::BeginProcessing();
    Period();
    EXPECT_EQ(meter.Load(), 10); // 100 · 0.1 + 0.05
    gNow += 50;
    DSPMeterHooks::EndProcessing();
    gNow -= 50;
    Period();
    EXPECT_EQ(meter.Load(), 14); // 50 · 0.1 + 10.05 · 0.9 + 0.05 = 14.095
    DSPMeterHooks::DeviceStopped();
}

TEST_F(DSPMeterTest, TimerClientLivesWhileADeviceRuns)
{
    TMMDSPMeter meter;
    DSPMeterHooks::DeviceStopped(); // none started: nothing changes
    EXPECT_EQ(meter.ActiveCount(), 0);
    EXPECT_EQ(PeakTimerService::ClientCount(), 0);
    DSPMeterHooks::DeviceStarted();
    DSPMeterHooks::DeviceStarted();
    EXPECT_EQ(PeakTimerService::ClientCount(), 1);
    DSPMeterHooks::DeviceStopped();
    EXPECT_EQ(meter.ActiveCount(), 1);
    EXPECT_EQ(PeakTimerService::ClientCount(), 1);
    PeriodWithProcessing(20);
    EXPECT_EQ(meter.Load(), 2); // still ticking
    DSPMeterHooks::DeviceStopped();
    EXPECT_EQ(PeakTimerService::ClientCount(), 0);
}

TEST_F(DSPMeterTest, WithoutAMeterTheHooksDoNothing)
{
    DSPMeterHooks::DeviceStarted();
    DSPMeterHooks::BeginProcessing();
    DSPMeterHooks::EndProcessing();
    EXPECT_EQ(PeakTimerService::ClientCount(), 0);
    DSPMeterHooks::DeviceStopped();
    {
        TMMDSPMeter meter;
        EXPECT_EQ(meter.ActiveCount(), 0);
        // An end without its begin leaves the count of open sections intact.
        DSPMeterHooks::DeviceStarted();
        DSPMeterHooks::EndProcessing();
        PeriodWithProcessing(50);
        EXPECT_EQ(meter.Load(), 5);
        // Destroyed while a device runs: its timer client goes with it.
    }
    EXPECT_EQ(PeakTimerService::ClientCount(), 0);
    TMMDSPMeter next;
    EXPECT_TRUE(next.IsProcessWide());
    EXPECT_EQ(next.ActiveCount(), 0);
}

} // namespace
