/*
 * Checks MessageWindow: messages posted from other threads reach its handler on the main thread in
 * each producer's posting order, Discard drops pending messages by number, a destroyed window gets
 * nothing (even one destroyed by another window's handler in the same turn), and a handler can
 * deliver nested messages. RunInMainThread is checked to run its callable on the main thread and
 * to block the caller until then. Every wait pumps the main thread's events through PumpUntil.
 */
#include "platform/MessageWindow.h"
#include "platform/testing/PumpUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace platform;

namespace {

using test_support::PumpUntil;

} // namespace

TEST(MessageWindow, FourProducersDeliverEverythingOnTheMainThreadInOrderPerProducer)
{
    constexpr int Producers = 4;
    constexpr int PerProducer = 10000;
    constexpr uint32_t Discarded = 999;

    // Starting at -1 makes each producer's first sequence number, 0, count as in order; after seq
    // 41 producer 2 must send 42 next.
    std::vector<int> lastSeen(Producers, -1);
    int delivered = 0;
    bool outOfOrder = false;
    bool offMainThread = false;
    bool discardedArrived = false;

    // The handler's state is plain variables, not atomics, because it is read on the main thread;
    // offMainThread checks that.
    MessageWindow window([&](const Message& m) {
        offMainThread |= !IsMainThread();
        if (m.msg == Discarded) {
            discardedArrived = true;
            return;
        }
        // wParam carries the producer's index and lParam its sequence number.
        const int producer = static_cast<int>(m.wParam);
        const int seq = static_cast<int>(m.lParam);
        outOfOrder |= seq != lastSeen[producer] + 1;
        lastSeen[producer] = seq;
        ++delivered;
    });

    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < Producers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < PerProducer; ++i) {
                window.Post(100 + p, p, i);
                // Every thousandth message adds a discardable one: 10 per producer, 40 in all,
                // none of which may reach the handler.
                if (i % 1000 == 0)
                    window.Post(Discarded);
            }
            ++finished;
        });
    // Discard while the producers run and once more after they end: no discarded message may slip through.
    while (finished.load() < Producers)
        window.Discard(Discarded);
    for (auto& t : threads)
        t.join();
    window.Discard(Discarded);
    EXPECT_EQ(window.Pending(Discarded), 0);

    // Waits for all 4 × 10000 = 40000 numbered messages while the main thread runs its events.
    ASSERT_TRUE(PumpUntil([&] { return delivered == Producers * PerProducer; }));
    EXPECT_FALSE(outOfOrder);
    EXPECT_FALSE(offMainThread);
    EXPECT_FALSE(discardedArrived);
    // Without an argument Pending counts every message still queued.
    EXPECT_EQ(window.Pending(), 0);
}

TEST(MessageWindow, DiscardRemovesOnlyTheGivenNumbers)
{
    std::vector<uint32_t> got;
    MessageWindow window([&](const Message& m) { got.push_back(m.msg); });
    for (uint32_t msg : {1u, 2u, 3u, 2u, 4u, 3u})
        window.Post(msg);
    // Message 2 was posted twice; discarding 2 and 3 removes four of the six, leaving 1 and 4.
    EXPECT_EQ(window.Pending(2), 2);
    window.Discard({2, 3});
    EXPECT_EQ(window.Pending(), 2);
    ASSERT_TRUE(PumpUntil([&] { return got.size() == 2; }));
    // Pumping again after both arrived gives any leftover a chance to appear, so the equality also
    // shows nothing else came.
    ProcessPendingEvents(20);
    EXPECT_EQ(got, (std::vector<uint32_t>{1, 4}));
}

TEST(MessageWindow, DestroyedWindowDeliversNothing)
{
    int delivered = 0;
    {
        MessageWindow window([&](const Message&) { ++delivered; });
        window.Post(1);
    }
    // The message posted before destruction is still pending; running events afterwards must not
    // reach the handler of the gone window.
    ProcessPendingEvents(20);
    EXPECT_EQ(delivered, 0);
}

TEST(MessageWindow, AWindowDestroyedByAnotherWindowsHandlerIsNotDeliveredTo)
{
    int deliveredToSecond = 0;
    auto second = std::make_unique<MessageWindow>([&](const Message&) { ++deliveredToSecond; });
    bool firstRan = false;
    MessageWindow first([&](const Message&) {
        firstRan = true;
        second.reset(); // its wake-up is already due in the same turn
    });
    // Both posts are made and the worker joined before any pumping, so second's delivery is
    // already queued when first's handler destroys it.
    std::thread worker([&] {
        first.Post(1);
        second->Post(2);
    });
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return firstRan; }));
    ProcessPendingEvents(20);
    EXPECT_EQ(deliveredToSecond, 0);
}

TEST(MessageWindow, HandlerMayDeliverNestedMessages)
{
    std::vector<int> got;
    // Set only after construction, since the handler cannot name the window it is passed to; it is
    // used only once a message arrives.
    MessageWindow* self = nullptr;
    MessageWindow window([&](const Message& m) {
        got.push_back(static_cast<int>(m.wParam));
        if (m.wParam == 1) {
            // Posting wParam 2 while handling 1 and delivering it at once gives the order 1, 2.
            self->Post(7, 2);
            self->DeliverPending(); // as a handler that processes pending messages would
        }
    });
    self = &window;
    window.Post(7, 1);
    ASSERT_TRUE(PumpUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
}

TEST(MainThread, RunInMainThreadRunsThereAndWaits)
{
    bool ranOnMain = false;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        RunInMainThread([&] { ranOnMain = IsMainThread(); });
        done = true;
    });
    // The worker is blocked in RunInMainThread until the main thread runs the callable, so events
    // are pumped before join; joining first would wait on a worker that waits on this thread.
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMain);
    // The test body itself runs on the main thread.
    EXPECT_TRUE(IsMainThread());
}
