/*
 * Checks the platform's synchronization pieces: Event in auto-reset and manual-reset modes and its
 * timeout, CriticalSection reentrancy and exclusion, Interlocked arithmetic under contention,
 * WorkerQueue ordering and timeouts, and the Thread lifecycle. Shared counters are compared with
 * exact totals worked out from the loop sizes, so any lost update shows as a wrong number. Thread
 * tests go through Resume, Suspend, Terminate and WaitFor in that order and check the DoTerminate
 * hook and self-deletion.
 */
#include "platform/Clock.h"
#include "platform/CriticalSection.h"
#include "platform/Event.h"
#include "platform/Interlocked.h"
#include "platform/Thread.h"
#include "platform/WorkerQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace platform;

TEST(Event, AutoResetReleasesOneWaiterAndClears)
{
    Event e(false, false);
    // Wait(0) only polls: the event starts clear, so it fails at once.
    EXPECT_FALSE(e.Wait(0));
    e.Set();
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.Wait(0)) << "an auto-reset event clears itself";

    // One Set for three waiters, whenever they come to wait: one is released, two time out.
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] { if (e.Wait(300)) ++released; });
    e.Set();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(released.load(), 1);
}

TEST(Event, ManualResetReleasesAllUntilReset)
{
    Event e(true, false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] { if (e.Wait(60000)) ++released; });
    e.Set();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(released.load(), 3);
    // Still set after releasing three; only Reset clears it.
    EXPECT_TRUE(e.Wait(0));
    e.Reset();
    EXPECT_FALSE(e.Wait(0));
}

TEST(Event, TimeoutIsHonoured)
{
    Event e;
    const int64_t t0 = MilliClock();
    EXPECT_FALSE(e.Wait(60));
    // 59 rather than 60 allows a millisecond for the clock's rounding.
    EXPECT_GE(MilliClock() - t0, 59);
}

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads)
{
    CriticalSection cs;
    cs.Enter();
    cs.Enter(); // the same thread may enter again
    std::atomic<bool> otherGotIn{false};
    // TryEnter from another thread must fail while this thread holds the section twice; Leave
    // keeps it balanced if it ever succeeded.
    std::thread other([&] { otherGotIn = cs.TryEnter(); if (otherGotIn) cs.Leave(); });
    other.join();
    EXPECT_FALSE(otherGotIn.load());
    // Two Leaves match the two Enters before another thread can get in.
    cs.Leave();
    cs.Leave();

    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                // Nested locks on one section exercise reentrancy under contention; counter is a
                // plain int, so exactly 4 × 20000 = 80000 shows mutual exclusion.
                CriticalSectionLock lock(cs);
                CriticalSectionLock again(cs);
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
}

TEST(Interlocked, CountsExactlyUnderContention)
{
    Interlocked n{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50000; ++i) {
                // Net one up per pass: 4 threads × 50000 = 200000.
                InterlockedIncrement(n);
                InterlockedIncrement(n);
                InterlockedDecrement(n);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(n.load(), 200000);
    // Exchange returns the old value 200000 and stores 5; Increment returns the new value 6.
    EXPECT_EQ(InterlockedExchange(n, 5), 200000);
    EXPECT_EQ(InterlockedIncrement(n), 6);
}

TEST(WorkerQueue, DeliversInOrderAcrossThreadsAndTimesOut)
{
    WorkerQueue q;
    Message m;
    // An empty queue times out after 20 ms instead of blocking.
    EXPECT_FALSE(q.Get(m, 20));
    std::thread producer([&] {
        for (int i = 0; i < 5000; ++i)
            q.Post(1, i);
        q.Post(2);
    });
    int expected = 0;
    bool ordered = true;
    for (;;) {
        // Each Get may wait 5 s, so a lost message fails the test instead of hanging it.
        ASSERT_TRUE(q.Get(m, 5000));
        if (m.msg == 2)
            break;
        ordered &= m.wParam == expected++;
    }
    producer.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(expected, 5000);
    // Nothing follows the end marker.
    EXPECT_FALSE(q.Peek(m));
}

namespace {

// Execute checks Terminated both before and after its suspension point, so a Terminate that wakes
// a parked thread ends the loop without another count.
class CountingThread : public Thread {
public:
    std::atomic<int> loops{0};
    std::atomic<bool> terminatedHookRan{false};

protected:
    void Execute() override
    {
        while (!Terminated()) {
            WaitWhileSuspended();
            if (Terminated())
                break;
            ++loops;
            SleepMs(1);
        }
    }
    void DoTerminate() override { terminatedHookRan = true; }
};

} // namespace

TEST(Thread, StartsOnlyWhenResumedAndSuspendsAtSafePoints)
{
    CountingThread t;
    // Execute has not started yet, so no loop has been counted.
    EXPECT_TRUE(t.Suspended()) << "created suspended";
    EXPECT_EQ(t.loops.load(), 0);
    t.Resume();
    // Polls for up to about 10 s until the first count appears.
    for (int i = 0; i < 10000 && t.loops.load() == 0; ++i)
        SleepMs(1);
    EXPECT_GT(t.loops.load(), 0);
    // Suspended, the thread finishes the loop it is in and parks in its safe point: it counts
    // at most once more, and a Terminate wakes it there without another count.
    t.Suspend();
    const int atSuspend = t.loops.load();
    t.Terminate();
    // Blocks until Execute has returned.
    t.WaitFor();
    EXPECT_LE(t.loops.load(), atSuspend + 1);
    EXPECT_TRUE(t.Finished());
    EXPECT_TRUE(t.terminatedHookRan.load());
}

TEST(Thread, FreeOnTerminateDeletesItself)
{
    // Static because a local class can use static locals but not the test's automatic variables,
    // and the flag must outlive the object that deletes itself.
    static std::atomic<bool> destroyed{false};
    struct SelfFreeing : Thread {
        ~SelfFreeing() override { destroyed = true; }
        void Execute() override {}
    };
    // After Resume the test never touches t again, since the thread frees it once Execute returns.
    auto* t = new SelfFreeing;
    t->SetFreeOnTerminate(true);
    t->Resume();
    // Polls for about a second at most.
    for (int i = 0; i < 500 && !destroyed; ++i)
        SleepMs(2);
    EXPECT_TRUE(destroyed.load());
}
