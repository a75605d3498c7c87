/*
 * Checks two timer services. PeakTimerService runs registered clients on a 25 ms grid, with
 * nestable pause and resume. It is driven by its own thread while any client exists, or by
 * hand-driven ticks in the grid tests. TMMHiTimer calls its OnTimer handler at a set interval,
 * either through main-thread messages or on a worker thread. Setting interval 0 or disabling the
 * timer stops it, piled-up ticks are capped, and handler exceptions go to the application handler.
 */
#include "framework/MMErrors.h"
#include "framework/MMHiTimer.h"
#include "framework/PeakTimerService.h"
#include "platform/AppServices.h"
#include "platform/Clock.h"
#include "platform/MessageWindow.h"
#include "platform/testing/PumpUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

using test_support::PumpUntil;

// Keeps processing the main thread's pending events until ms milliseconds have passed, so queued
// timer messages get delivered.
void Pump(int ms)
{
    const int64_t end = platform::MilliClock() + ms;
    while (platform::MilliClock() < end)
        platform::ProcessPendingEvents(2);
}

} // namespace

// Ticks driven by hand, so the grid is checked exactly, whatever the machine's load.
class PeakTimerGrid : public ::testing::Test {
protected:
    // Manual ticks are switched off again in TearDown, so later tests get the real timer thread.
    void SetUp() override { PeakTimerService::UseManualTicks(true); }
    void TearDown() override { PeakTimerService::UseManualTicks(false); }

    std::vector<int> callTicks[3];
    int tick = 0;
    // The callback records, in the client's slot, the tick count at which it ran.
    TPeakTimerClient* Add(int interval, int slot)
    {
        return PeakTimerService::Register(
            interval, [this, slot](TPeakTimerClient*, void*) { callTicks[slot].push_back(tick); }, this);
    }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            ++tick;
            PeakTimerService::Tick();
        }
    }
};

TEST_F(PeakTimerGrid, IntervalsAccumulateOnTheTwentyFiveMsGrid)
{
    TPeakTimerClient* fast = Add(10, 0);
    TPeakTimerClient* slow = Add(60, 1);
    TPeakTimerClient* thirty = Add(30, 2);
    ASSERT_TRUE(fast && slow && thirty);
    // Intervals round up to whole 25 ms ticks: 10 becomes 25, 30 becomes 50 and 60 becomes 75, so
    // the three clients fire every 1, 2 and 3 ticks.
    EXPECT_EQ(fast->Interval, 25);
    EXPECT_EQ(PeakTimerService::ClientCount(), 3);
    Ticks(6);
    EXPECT_EQ(callTicks[0], (std::vector<int>{1, 2, 3, 4, 5, 6})) << "10 ms: every 25 ms";
    EXPECT_EQ(callTicks[1], (std::vector<int>{3, 6})) << "60 ms: every 75 ms";
    EXPECT_EQ(callTicks[2], (std::vector<int>{2, 4, 6})) << "30 ms: every 50 ms";
    for (auto* c : {fast, slow, thirty})
        PeakTimerService::Unregister(c);
    EXPECT_EQ(PeakTimerService::ClientCount(), 0);
}

TEST_F(PeakTimerGrid, PausedClientIsSkippedAndCountsAgainFromZero)
{
    TPeakTimerClient* c = Add(75, 0);
    Ticks(2); // elapsed 50
    // Pauses nest: two Pause calls need two Resume calls, and a third Resume is ignored rather
    // than counting below zero.
    PeakTimerService::Pause(c);
    PeakTimerService::Pause(c);
    Ticks(5);
    PeakTimerService::Resume(c);
    Ticks(3);
    EXPECT_TRUE(callTicks[0].empty()) << "still paused once";
    PeakTimerService::Resume(c);
    PeakTimerService::Resume(c); // below zero is ignored
    Ticks(2);
    EXPECT_TRUE(callTicks[0].empty()) << "the 50 ms before the pause were forgotten";
    // 75 ms is three ticks, and the count restarts at the last Resume. Ticks 11, 12 and 13 follow
    // it, so the client fires at 13.
    Ticks(1);
    EXPECT_EQ(callTicks[0], (std::vector<int>{13}));
    PeakTimerService::Unregister(c);
}

TEST(PeakTimerService, RealTimerRunsExactlyWhileClientsExist)
{
    std::atomic<int> calls{0};
    std::atomic<bool> onMain{true};
    TPeakTimerClient* c = PeakTimerService::Register(25, [&](TPeakTimerClient*, void*) {
        ++calls;
        onMain = platform::IsMainThread();
    }, nullptr);
    ASSERT_NE(c, nullptr);
    // Registering the first client starts the timer thread, and removing the last one stops it.
    EXPECT_TRUE(PeakTimerService::Running());
    // The grid itself is checked on driven ticks above; here the real thread runs and stops.
    for (int i = 0; i < 10000 && calls.load() < 8; ++i)
        platform::SleepMs(1);
    PeakTimerService::Unregister(c);
    EXPECT_FALSE(PeakTimerService::Running());
    EXPECT_GE(calls.load(), 8);
    EXPECT_FALSE(onMain.load()) << "clients run on the timer thread";
}

class HiTimer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both handlers are cleared in TearDown, so nothing calls into this fixture after it is
        // gone.
        platform::SetMessageBoxHandler([this](const std::string& caption, const std::string& text) {
            boxes.push_back(caption + "|" + text);
        });
        platform::SetExceptionHandler([this](std::exception_ptr) { ++exceptions; });
    }
    void TearDown() override
    {
        platform::SetMessageBoxHandler(nullptr);
        platform::SetExceptionHandler(nullptr);
    }
    std::vector<std::string> boxes;
    std::atomic<int> exceptions{0};
};

TEST_F(HiTimer, WindowModeDeliversOnTheMainThread)
{
    TMMHiTimer t;
    std::atomic<int> calls{0};
    bool offMain = false;
    t.SetInterval(10);
    t.SetOnTimer([&](TObject* s) {
        // The handler also checks that the sender is the timer itself.
        offMain |= !platform::IsMainThread() || s != &t;
        ++calls;
    });
    EXPECT_TRUE(t.Running());
    ASSERT_TRUE(PumpUntil([&] { return calls.load() >= 5; }));
    EXPECT_FALSE(offMain);

    // After interval 0, Pump checks that no queued tick still arrives.
    t.SetInterval(0);
    EXPECT_FALSE(t.Running()) << "interval 0 stops the timer";
    const int stopped = calls.load();
    Pump(60);
    EXPECT_EQ(calls.load(), stopped);

    t.SetInterval(10);
    t.SetEnabled(false);
    EXPECT_FALSE(t.Running());
    t.SetEnabled(true);
    EXPECT_TRUE(t.Running());
    ASSERT_TRUE(PumpUntil([&] { return calls.load() > stopped; }));
}

TEST_F(HiTimer, BlockedMainThreadGetsAtMostTenTicksAfterwards)
{
    TMMHiTimer t;
    int calls = 0;
    t.SetInterval(20);
    t.SetOnTimer([&](TObject*) { ++calls; });
    // The main thread is busy: ticks pile up as messages, up to ten, then no more, however many
    // more the timer thread sees meanwhile.
    for (int i = 0; i < 20000 && t.TicksSeen() < 16; ++i)
        platform::SleepMs(1);
    ASSERT_GE(t.TicksSeen(), 16);
    // Ticks waiting for the main thread are capped at 10, though the timer thread has seen at
    // least 16.
    EXPECT_EQ(t.PendingTicks(), 10);
    platform::ProcessPendingEvents(0);
    t.SetEnabled(false); // no new ticks while we count
    EXPECT_LE(calls, 10);
    EXPECT_GE(calls, 5);
}

TEST_F(HiTimer, ThreadModeRunsOnTheWorkerOrSynchronisedOnTheMainThread)
{
    for (bool sync : {false, true}) {
        TMMHiTimer t;
        std::atomic<int> calls{0};
        std::atomic<int> onMain{0};
        // Synchronize decides whether a thread-mode handler runs on the main thread or on the
        // worker.
        t.Synchronize = sync;
        t.WaitForTerminate = true;
        t.SetInterval(5);
        t.SetCallBackMode(cmThread);
        t.SetPriority(tpHigher);
        t.SetOnTimer([&](TObject*) {
            onMain += platform::IsMainThread() ? 1 : 0;
            ++calls;
        });
        ASSERT_TRUE(PumpUntil([&] { return calls.load() >= 5; })) << "sync " << sync;
        t.SetEnabled(false);
        EXPECT_EQ(onMain.load() == calls.load(), sync) << "sync " << sync;
        EXPECT_EQ(onMain.load() == 0, !sync) << "sync " << sync;
    }
}

TEST_F(HiTimer, CallbackModeIsRefusedWithAMessage)
{
    TMMHiTimer t;
    t.SetCallBackMode(cmCallback);
    // Refusing the callback mode leaves window mode in place and shows exactly one message box.
    EXPECT_EQ(t.CallBackMode(), cmWindow);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "TMMHiTimer|\"CallBacks\" are called at interrupt time !\n\r"
                        "This is currently only supported under Windows 95");
}

TEST_F(HiTimer, ExceptionsGoToTheApplicationHandler)
{
    {
        TMMHiTimer t;
        t.SetInterval(5);
        t.SetOnTimer([](TObject*) { throw std::runtime_error("boom"); });
        ASSERT_TRUE(PumpUntil([&] { return exceptions.load() >= 3; })) << "window mode keeps running";
    }
    exceptions = 0;
    TMMHiTimer t;
    std::atomic<int> calls{0};
    t.Synchronize = false;
    t.SetInterval(5);
    t.SetCallBackMode(cmThread);
    t.SetOnTimer([&](TObject*) {
        ++calls;
        throw std::runtime_error("boom");
    });
    ASSERT_TRUE(PumpUntil([&] { return exceptions.load() >= 1; }));
    Pump(100);
    // In thread mode without Synchronize, the worker ends after the first exception, so Pump(100)
    // brings no second call.
    EXPECT_EQ(calls.load(), 1) << "the worker ends after an exception";
    EXPECT_EQ(exceptions.load(), 1);
}

TEST_F(HiTimer, HandlerMayStopItsOwnTimer)
{
    TMMHiTimer t;
    int calls = 0;
    t.SetInterval(5);
    t.SetOnTimer([&](TObject*) {
        ++calls;
        // Setting interval 0 from inside the handler stops the timer after this call.
        t.SetInterval(0);
    });
    ASSERT_TRUE(PumpUntil([&] { return calls >= 1; }));
    Pump(50);
    EXPECT_EQ(calls, 1);
}
