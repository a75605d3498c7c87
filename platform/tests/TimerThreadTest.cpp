#include "platform/Clock.h"
#include "platform/PeriodicTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

using namespace platform;

// The schedule on a driven clock: on time, a tick every period; after a callback that overran
// whole periods, the next tick ahead of now, so the missed ones never come back to back.
TEST(PeriodicTimer, NextTickSkipsWhatASlowCallbackOverran)
{
    struct Case {
        int64_t due, now, period, next;
    } cases[] = {
        {100, 101, 10, 110}, // callback done within its period
        {100, 109, 10, 110},
        {100, 110, 10, 120}, // exactly one period late: that tick is skipped
        {100, 145, 5, 150},  // overran nine periods of 5
        {100, 150, 5, 155},
    };
    for (const Case& c : cases) {
        const int64_t next = PeriodicTimer::NextDue(c.due, c.now, c.period);
        EXPECT_EQ(next, c.next) << c.due << " " << c.now << " " << c.period;
        EXPECT_GT(next, c.now) << "never due in the past";
        EXPECT_EQ((next - c.due) % c.period, 0) << "stays on the grid";
    }
}

// The real thread: it ticks, and once Stop has returned it ticks no more.
TEST(PeriodicTimer, TicksUntilStopped)
{
    PeriodicTimer timer;
    std::atomic<int> ticks{0};
    ASSERT_TRUE(timer.Start(2, [&] { ++ticks; }));
    for (int i = 0; i < 10000 && ticks.load() < 5; ++i)
        SleepMs(1);
    timer.Stop();
    EXPECT_GE(ticks.load(), 5);
    EXPECT_FALSE(timer.Running());
    const int after = ticks.load();
    ASSERT_TRUE(timer.Start(1000000, [&] { ++ticks; })) << "a restart waits a whole period first";
    timer.Stop();
    EXPECT_EQ(ticks.load(), after);
}

TEST(PeriodicTimer, RefusesBadPeriodAndCanStopFromItsOwnCallback)
{
    PeriodicTimer timer;
    EXPECT_FALSE(timer.Start(0, [] {}));
    std::atomic<int> ticks{0};
    ASSERT_TRUE(timer.Start(2, [&] { if (++ticks == 3) timer.Stop(); }));
    for (int i = 0; i < 10000 && timer.Running(); ++i)
        SleepMs(1);
    // The loop has ended: nothing can tick any more.
    EXPECT_FALSE(timer.Running());
    EXPECT_EQ(ticks.load(), 3);
}

// Against the standard library's steady clock, across a wait of 20 ms on that clock.
TEST(Clock, MicroClockIsMonotonicAndInMicroseconds)
{
    using namespace std::chrono;
    const auto s0 = steady_clock::now();
    const int64_t a = MicroClock();
    while (steady_clock::now() - s0 < milliseconds(20)) {
    }
    const int64_t b = MicroClock();
    const auto s1 = steady_clock::now();
    EXPECT_GE(b - a, 19000);
    EXPECT_LE(b - a, duration_cast<microseconds>(s1 - s0).count() + 1000);
}
