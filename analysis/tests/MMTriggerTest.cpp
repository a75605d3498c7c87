/*
 * Tests TMMTrigger, which pulls buffers from its input on a worker thread and pushes them to its
 * output. TriggerChain wires a ProbeSource, the trigger and a ProbeSink together and logs the
 * events of all three into one shared CommandTrace. The tests then drive the main thread's event
 * loop through RunUntil, because callbacks such as OnStop are expected to arrive there. The cases
 * cover property guards, opening without a format, full streams in both push modes, an empty
 * source, a failed pull (handled or not), stopping mid-step, pause and restart, dropped upstream
 * buffers, and destruction while running.
 */
#include "analysis/MMTrigger.h"
#include "analysis/tests/DetectorProbes.h"
#include "platform/AppServices.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/MessageWindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace {

// Runs the main thread's event loop until Done holds; the limit only guards against a hang.
template <class Pred> bool RunUntil(Pred Done, int limitMs = 30000)
{
    // The deadline is fixed once, so a hang ends in a false result that the caller's ASSERT_TRUE
    // reports instead of blocking the suite.
    const int64_t until = platform::MilliClock() + limitMs;
    while (!Done()) {
        if (platform::MilliClock() > until)
            return false;
        // Callbacks that the trigger posts to the main thread, such as OnStop, run inside this
        // call, so Done can only see them change between passes.
        platform::ProcessPendingEvents(5);
    }
    return true;
}

// Rethrows the captured exception to read its message; only std::exception-derived types are
// caught here, so any other type propagates out of What.
std::string What(const std::exception_ptr& e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    }
}

// source -> trigger -> sink, with every event of the trigger recorded.
struct TriggerChain {
    explicit TriggerChain(size_t bytes, int bufferSize = 16384) : source(bytes), sink(bytes + 1)
    {
        source.trace = &trace;
        sink.trace = &trace;
        trigger.SetBufferSize(bufferSize);
        trigger.SetInput(&source);
        trigger.SetOutput(&sink);
        // Builds one handler per event name that appends "trigger.<name>" to the shared trace; the
        // OnStop handler also records which thread it ran on.
        auto note = [this](const char* what) {
            return [this, what](TObject*) {
                trace.Add(std::string("trigger.") + what);
                // what is a pointer, so it is compared as a string rather than by address.
                if (std::string(what) == "OnStop")
                    stopOnMainThread = platform::IsMainThread();
            };
        };
        trigger.OnOpen = note("OnOpen");
        trigger.OnStart = note("OnStart");
        trigger.OnStop = note("OnStop");
        trigger.OnClose = note("OnClose");
        trigger.OnError = note("OnError");
        trigger.OnPause = note("OnPause");
        trigger.OnRestart = note("OnRestart");
        // filled is atomic so the test thread can read it while the handler bumps it.
        trigger.OnBufferFilled = [this](TObject*, PWaveHdr) { ++filled; };
        // Collects the message of every exception that reaches the application handler; the
        // destructor clears the handler so it cannot write into a chain that no longer exists.
        platform::SetExceptionHandler([this](std::exception_ptr e) { shown.push_back(What(e)); });
    }
    ~TriggerChain() { platform::SetExceptionHandler(nullptr); }

    int Count(const std::string& e) const { return trace.Count(e); }
    bool Stopped() const { return trace.Count("trigger.OnStop") > 0; }

    CommandTrace trace;
    ProbeSource source;
    ProbeSink sink;
    TMMTrigger trigger; // goes first, so its worker ends before the probes do
    std::atomic<int> filled{0};
    bool stopOnMainThread = false;
    std::vector<std::string> shown; // what reached the application's exception handler
};

// The expected texts join the method name and the message with "\n\r", and the tests compare the
// whole string.
const std::string kInvalidFormat = "TriggerOpen:\n\rInvalid wave format";
const std::string kCannotStart = "TriggerStart:\n\rUnable to start device";

// A negative interval is clamped to 0 and a buffer size of 10 is raised to the minimum of 32.
// While the trigger is open, setting the same size is accepted, but a different size throws, fires
// OnError exactly once and leaves the size unchanged.
TEST(TriggerTest, PropertiesAreClampedAndGuarded)
{
    TMMTrigger t;
    t.SetInterval(-5);
    EXPECT_EQ(t.Interval(), 0);
    t.SetBufferSize(10);
    EXPECT_EQ(t.BufferSize(), 32);
    t.SetBufferSize(4096);
    EXPECT_EQ(t.BufferSize(), 4096);

    // Open needs a wave format from the input, so this part of the test uses a full chain rather
    // than a bare trigger.
    TriggerChain c(1000, 4096);
    c.trigger.Open();
    ASSERT_TRUE(c.trigger.IsTriggerOpen());
    c.trigger.SetBufferSize(4096); // the same value is no change
    try {
        c.trigger.SetBufferSize(8192);
        FAIL() << "a size change while open must be refused";
    } catch (const EMMTriggerError& e) {
        EXPECT_STREQ(e.what(), "Change to property while device was open");
    }
    EXPECT_EQ(c.Count("trigger.OnError"), 1);
    EXPECT_EQ(c.trigger.BufferSize(), 4096);
    c.trigger.Close();
}

// With no input there is no format, so Open throws kInvalidFormat, fires OnError once and leaves
// the trigger closed.
TEST(TriggerTest, OpenWithoutFormatIsRefusedAndStaysClosed)
{
    TMMTrigger t;
    int errors = 0;
    t.OnError = [&](TObject*) { ++errors; };
    try {
        t.Open();
        FAIL();
    } catch (const EMMTriggerError& e) {
        EXPECT_EQ(std::string(e.what()), kInvalidFormat);
    }
    EXPECT_EQ(errors, 1);
    EXPECT_FALSE(t.IsTriggerOpen());
}

// The main use: a whole stream runs through, each byte delivered once, the stop on the main thread.
class TriggerStreamTest : public ::testing::TestWithParam<bool> {};

TEST_P(TriggerStreamTest, DeliversEveryByteOnceAndStopsOnTheMainThread)
{
    const bool synchronize = GetParam();
    // 20 s of 44.1 kHz 16-bit stereo, not a multiple of the buffer size.
    const size_t bytes = synchronize ? 1000003 : 20 * 176400 + 1234;
    TriggerChain c(bytes);
    c.trigger.SetSynchronize(synchronize);
    // This replaces the note handler, so the trace entry and the thread check are repeated here
    // before Close is called from inside the stop.
    c.trigger.OnStop = [&](TObject*) {
        c.trace.Add("trigger.OnStop");
        c.stopOnMainThread = platform::IsMainThread();
        c.trigger.Close(); // as the application does
    };
    c.trigger.Start();
    ASSERT_TRUE(RunUntil([&] { return c.Stopped(); }));

    EXPECT_TRUE(c.stopOnMainThread);
    EXPECT_EQ(c.Count("trigger.OnStop"), 1);
    EXPECT_EQ(c.Count("trigger.OnClose"), 1);
    EXPECT_FALSE(c.trigger.IsTriggerOpen());
    ASSERT_EQ(c.sink.received.size(), bytes);
    EXPECT_EQ(c.sink.FirstMismatch(), -1);
    // Ceiling division: one push, one pull and one OnBufferFilled per buffer, including the short
    // last one.
    const int buffers = int((bytes + 16383) / 16384);
    EXPECT_EQ(c.sink.pushes, buffers);
    EXPECT_EQ(c.source.pulls, buffers);
    EXPECT_EQ(c.filled, buffers);
    EXPECT_TRUE(c.sink.pushThreadsAgree);
    EXPECT_EQ(c.sink.pushThread == std::this_thread::get_id(), synchronize);
    // The first pull happens on the thread that calls Start; every later pull happens on the
    // worker.
    EXPECT_EQ(c.source.firstPullThread, std::this_thread::get_id());
    EXPECT_NE(c.source.lastPullThread, std::this_thread::get_id());
    // The chain was opened, started, stopped and closed around the run.
    for (const char* e : {"source.Opened", "source.Started", "source.Stopped", "sink.Opened", "sink.Started", "sink.Stopped", "sink.Closed"})
        EXPECT_GE(c.Count(e), 1) << e;
}

INSTANTIATE_TEST_SUITE_P(Pushes, TriggerStreamTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OnMainThread" : "OnWorker"; });

TEST(TriggerTest, SourceWithEverythingInTheFirstPull)
{
    TriggerChain c(5000);
    // allAtOnce hands over the whole 5000 bytes in the first pull, which fits in one 16384-byte
    // buffer.
    c.source.allAtOnce = true;
    c.trigger.Start();
    ASSERT_TRUE(RunUntil([&] { return c.Stopped(); }));
    EXPECT_TRUE(c.stopOnMainThread);
    EXPECT_EQ(c.filled, 1);
    EXPECT_EQ(c.sink.pushes, 1);
    EXPECT_EQ(c.source.pulls, 1);
    EXPECT_EQ(c.sink.received.size(), 5000u);
    // The trigger stays open after the end of the data; the application closes it.
    EXPECT_TRUE(c.trigger.IsTriggerOpen());
    c.trigger.Close();
    EXPECT_EQ(c.Count("trigger.OnClose"), 1);
}

TEST(TriggerTest, EmptySourceCannotStart)
{
    // With zero bytes, Start throws kCannotStart, but it still fires OnStop and OnClose, stops the
    // source and pushes nothing.
    TriggerChain c(0);
    try {
        c.trigger.Start();
        FAIL();
    } catch (const EMMTriggerError& e) {
        EXPECT_EQ(std::string(e.what()), kCannotStart);
    }
    EXPECT_EQ(c.Count("trigger.OnStop"), 1);
    EXPECT_EQ(c.Count("trigger.OnClose"), 1);
    EXPECT_FALSE(c.trigger.IsTriggerOpen());
    EXPECT_EQ(c.sink.pushes, 0);
    EXPECT_GE(c.Count("source.Stopped"), 1);
}

// A pull that comes back empty after more data was promised.
class TriggerFillErrorTest : public ::testing::TestWithParam<bool> {};

TEST_P(TriggerFillErrorTest, EmptyPullMidStream)
{
    const bool handled = GetParam();
    TriggerChain c(100000, 4096);
    // Pull 4 comes back empty; with 4096-byte buffers, the first three pulls (12288 bytes) have
    // already been pushed.
    c.source.failAtPull = 4;
    int errorEx = 0;
    c.trigger.OnErrorEx = [&](TObject*, bool& h) {
        ++errorEx;
        // Setting h marks the error as handled: the trigger then stays open and nothing reaches
        // the application handler. Leaving h false sends "Error filling wave buffer" to the
        // handler and closes the trigger.
        h = handled;
    };
    c.trigger.Start();
    // In the unhandled case the close follows the stop, so the loop also waits for the trigger to
    // be closed.
    ASSERT_TRUE(RunUntil([&] { return c.Stopped() && (handled || !c.trigger.IsTriggerOpen()); }));
    EXPECT_EQ(errorEx, 1);
    EXPECT_TRUE(c.stopOnMainThread);
    EXPECT_EQ(c.Count("trigger.OnStop"), 1);
    // The three buffers before the failure went down once each; nothing after it.
    EXPECT_EQ(c.sink.pushes, 3);
    EXPECT_EQ(c.sink.FirstMismatch(), -1);
    if (handled) {
        EXPECT_TRUE(c.shown.empty());
        EXPECT_TRUE(c.trigger.IsTriggerOpen());
        c.trigger.Close();
    } else {
        ASSERT_EQ(c.shown.size(), 1u);
        EXPECT_EQ(c.shown[0], "Error filling wave buffer");
        EXPECT_FALSE(c.trigger.IsTriggerOpen());
    }
    EXPECT_EQ(c.Count("trigger.OnClose"), 1);
}

INSTANTIATE_TEST_SUITE_P(Error, TriggerFillErrorTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Handled" : "Unhandled"; });

TEST(TriggerTest, StopDuringAStepCompletesAfterIt)
{
    TriggerChain c(200000, 4096);
    platform::Event inStep, release;
    // The second push blocks until release is set, which holds the worker inside a step.
    c.sink.onPush = [&](int n) {
        if (n == 2) {
            inStep.Set();
            release.Wait(10000);
        }
    };
    c.trigger.Start();
    ASSERT_TRUE(inStep.Wait(10000));
    // Stop and Close are called from the main thread while the worker is mid-step, so both are
    // deferred: no OnStop yet, and the trigger stays open until the step ends and the loop runs.
    c.trigger.Stop();
    c.trigger.Close(); // waits for the pending stop
    EXPECT_EQ(c.Count("trigger.OnStop"), 0);
    EXPECT_TRUE(c.trigger.IsTriggerOpen());
    release.Set();
    ASSERT_TRUE(RunUntil([&] { return !c.trigger.IsTriggerOpen(); }));
    EXPECT_EQ(c.Count("trigger.OnStop"), 1);
    EXPECT_EQ(c.Count("trigger.OnClose"), 1);
    // The step in progress completed, with no further push.
    EXPECT_EQ(c.sink.pushes, 2);
    EXPECT_EQ(c.sink.FirstMismatch(), -1);
}

TEST(TriggerTest, PauseHoldsTheStreamAndRestartFinishesIt)
{
    const size_t bytes = 64 * 4096;
    TriggerChain c(bytes, 4096);
    // An interval of 5 slows the stream enough that the pause lands well before the 64 buffers run
    // out.
    c.trigger.SetInterval(5);
    std::atomic<bool> pauseNow{false};
    c.sink.onPush = [&](int n) {
        if (n == 3)
            pauseNow = true;
    };
    c.trigger.Start();
    ASSERT_TRUE(RunUntil([&] { return pauseNow.load(); }));
    c.trigger.Pause();
    EXPECT_EQ(c.Count("trigger.OnPause"), 1);
    // At most the step in progress completes; then nothing moves while paused.
    platform::SleepMs(50);
    const int held = c.sink.pushes;
    platform::ProcessPendingEvents(100);
    platform::SleepMs(100);
    EXPECT_EQ(c.sink.pushes, held);
    EXPECT_LT(held, 64);
    c.trigger.Restart();
    EXPECT_EQ(c.Count("trigger.OnRestart"), 1);
    ASSERT_TRUE(RunUntil([&] { return c.Stopped(); }));
    EXPECT_EQ(c.sink.received.size(), bytes);
    EXPECT_EQ(c.sink.FirstMismatch(), -1);
    c.trigger.Close();
}

TEST(TriggerTest, PauseBeforeStartFlowsOnRestart)
{
    TriggerChain c(50000, 4096);
    // Pausing before Start still leaves the trigger reporting as running after Start; data flows
    // only once Restart is called.
    c.trigger.Pause();
    c.trigger.Start();
    EXPECT_TRUE(c.trigger.IsRunning());
    c.trigger.Restart();
    ASSERT_TRUE(RunUntil([&] { return c.Stopped(); }));
    EXPECT_EQ(c.sink.received.size(), 50000u);
    c.trigger.Close();
}

TEST(TriggerTest, StopWhilePausedThenStartAgainRuns)
{
    TriggerChain c(40 * 4096, 4096);
    // The second run replays the source from its start, so the sink's storage is reserved for both
    // runs.
    c.sink.received.reserve(80 * 4096);
    c.trigger.SetInterval(5);
    c.trigger.Start();
    ASSERT_TRUE(RunUntil([&] { return c.sink.pushes >= 2; }));
    c.trigger.Pause();
    c.trigger.Stop();
    ASSERT_TRUE(RunUntil([&] { return c.Stopped(); }));
    const size_t before = c.sink.received.size();
    // The source plays again from its start; the worker must not still be held.
    c.trigger.Start();
    ASSERT_TRUE(RunUntil([&] { return c.Count("trigger.OnStop") == 2; }));
    EXPECT_EQ(c.sink.received.size(), before + 40 * 4096);
    // The check starts at before, so only the bytes of the second run are compared.
    EXPECT_EQ(c.sink.FirstMismatch(before), -1);
    c.trigger.Close();
}

TEST(TriggerTest, BuffersPushedFromUpstreamAreDropped)
{
    TriggerChain c(1000);
    // One block holds the header followed by its 64 data bytes, which InitWaveHdr lays out.
    std::vector<uint8_t> block(sizeof(TMMWaveHdr) + 64);
    PWaveHdr h = InitWaveHdr(block.data(), 64);
    h->dwBytesRecorded = 64;
    // BufferReady is called on the trigger directly, as an upstream push would be, and the trigger
    // drops the buffer instead of passing it on.
    c.trigger.BufferReady(h);
    EXPECT_EQ(c.sink.pushes, 0);
}

TEST(TriggerTest, DestroyedWhileRunning)
{
    auto c = std::make_unique<TriggerChain>(1000000, 4096);
    c->trigger.SetInterval(2);
    c->trigger.Start();
    ASSERT_TRUE(RunUntil([&] { return c->sink.pushes >= 3; }));
    // The note handler captures the chain, so it is removed before the chain is destroyed mid-run.
    c->trigger.OnStop = nullptr;
    c.reset(); // closes the trigger and ends its worker before the chain goes
    SUCCEED();
}

} // namespace
