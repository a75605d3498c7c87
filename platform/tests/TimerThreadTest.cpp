#include "platform/Clock.h"
#include "platform/PeriodicTimer.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace platform;

TEST(PeriodicTimer, TicksAtItsPeriod)
{
    PeriodicTimer timer;
    std::atomic<int> ticks{0};
    const int64_t t0 = MicroClock();
    ASSERT_TRUE(timer.Start(10, [&] { ++ticks; }));
    for (int i = 0; i < 10000 && ticks.load() < 20; ++i)
        SleepMs(1);
    timer.Stop();
    const int64_t elapsed = MicroClock() - t0;
    // A loaded machine may lose ticks, but the timer never runs ahead of its period.
    EXPECT_GE(ticks.load(), 20);
    EXPECT_LE(ticks.load(), elapsed / 10000 + 1);
    const int after = ticks.load();
    SleepMs(40);
    EXPECT_EQ(ticks.load(), after) << "no tick after Stop";
}

TEST(PeriodicTimer, SlowCallbackSkipsTicksInsteadOfBursting)
{
    PeriodicTimer timer;
    std::atomic<int> ticks{0};
    std::atomic<int64_t> slowEnded{0};
    std::atomic<int> soonAfter{0};
    ASSERT_TRUE(timer.Start(5, [&] {
        const int64_t now = MicroClock();
        if (slowEnded.load() != 0 && now - slowEnded.load() < 2000)
            ++soonAfter;
        if (++ticks == 2) {
            SleepMs(40); // overruns eight periods
            slowEnded = MicroClock();
        }
    }));
    for (int i = 0; i < 10000 && ticks.load() < 12; ++i)
        SleepMs(1);
    timer.Stop();
    EXPECT_GE(ticks.load(), 12);
    // Catching up would deliver the eight missed ticks back to back right after the slow one.
    EXPECT_LE(soonAfter.load(), 1);
}

TEST(PeriodicTimer, RefusesBadPeriodAndCanStopFromItsOwnCallback)
{
    PeriodicTimer timer;
    EXPECT_FALSE(timer.Start(0, [] {}));
    std::atomic<int> ticks{0};
    ASSERT_TRUE(timer.Start(2, [&] { if (++ticks == 3) timer.Stop(); }));
    for (int i = 0; i < 1000 && timer.Running(); ++i)
        SleepMs(2);
    SleepMs(20);
    EXPECT_EQ(ticks.load(), 3);
}

TEST(Clock, MicroClockIsMonotonicAndInMicroseconds)
{
    const int64_t a = MicroClock();
    SleepMs(20);
    const int64_t b = MicroClock();
    EXPECT_GE(b - a, 19000);
    EXPECT_LT(b - a, 2000000);
}
