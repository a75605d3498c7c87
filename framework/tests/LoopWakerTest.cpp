#include "framework/ConnectorLoopWaker.h"
#include "platform/Clock.h"
#include "platform/MessageWindow.h"
#include "platform/testing/PumpUntil.h"

#include <gtest/gtest.h>

#include <vector>

using test_support::PumpUntil;

// The waker's thread is told of a new park only when it would otherwise wake too late; either
// way the message is posted at its own time, not at the time of the wait it was in.
TEST(LoopWaker, AParkedMessageIsPostedAtItsOwnTimeWhateverTheWaitBeforeIt)
{
    struct Case {
        const char* what;
        int64_t firstUs, secondUs; // after the park
    };
    // The first wait is long enough that the test sees the thread in it even on a loaded machine.
    for (const Case c : {Case{"the thread's wait ends before the message is due", 1'000'000, 1'500'000},
                         Case{"the thread's wait ends long after the message is due", 60'000'000, 30000}}) {
        std::vector<int64_t> posted;
        platform::MessageWindow window([&](const platform::Message&) { posted.push_back(platform::MicroClock()); });
        ConnectorLoopWaker waker(window, 1);
        const int64_t first = platform::MicroClock() + c.firstUs;
        waker.Park(first, first);
        ASSERT_TRUE(PumpUntil([&] { return waker.WaitEndsUs() == first; })) << c.what;
        ASSERT_TRUE(waker.TakeParked());
        const int64_t parked = platform::MicroClock();
        waker.Park(parked + c.secondUs, parked + c.secondUs);
        ASSERT_TRUE(PumpUntil([&] { return !posted.empty(); }, 10000)) << c.what;
        EXPECT_GE(posted[0], parked + c.secondUs) << c.what;
        EXPECT_EQ(waker.Parked(), 0) << c.what;
    }
}
