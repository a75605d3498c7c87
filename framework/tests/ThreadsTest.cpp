/*
 * Checks the thread helpers. CallInMainThread runs a function on the main thread when called from
 * a DSP thread, and runs it directly when called from any other thread. Current reports the DSP
 * thread running the caller, and OSPriority maps the seven priority levels onto the operating
 * system scale. Record notes whether it ran and whether it ran on the main thread.
 */
#include "Probes.h"
#include "framework/MMThreads.h"
#include "platform/MessageWindow.h"
#include "platform/testing/PumpUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using test_support::PumpUntil;

struct CallRecord {
    std::atomic<bool> ran{false};
    std::atomic<bool> onMain{false};
};

void Record(void* obj)
{
    auto* r = static_cast<CallRecord*>(obj);
    r->onMain = platform::IsMainThread();
    r->ran = true;
}

class CallingThread : public TMMDSPThread {
public:
    using TMMDSPThread::TMMDSPThread;
    CallRecord record;
    std::atomic<bool> done{false};

protected:
    void Execute() override
    {
        CallInMainThread(&Record, &record);
        done = true;
    }
};

} // namespace

TEST(CallInMainThread, FromADSPThreadRunsOnTheMainThread)
{
    SoundProbe owner("Dev");
    CallingThread t(&owner);
    EXPECT_EQ(t.Owner(), &owner);
    t.Resume();
    // The main thread must pump events here, because the worker's call reaches it through the
    // event loop; done is set only after that call returns.
    ASSERT_TRUE(PumpUntil([&] { return t.done.load(); }));
    t.WaitFor();
    EXPECT_TRUE(t.record.ran.load());
    EXPECT_TRUE(t.record.onMain.load());
}

TEST(CallInMainThread, FromAnyOtherThreadRunsDirectly)
{
    CallRecord onMain;
    CallInMainThread(&Record, &onMain);
    EXPECT_TRUE(onMain.onMain.load());

    CallRecord onWorker;
    std::thread plain([&] { CallInMainThread(&Record, &onWorker); });
    plain.join(); // no event loop runs meanwhile: a hop to the main thread would hang here
    EXPECT_TRUE(onWorker.ran.load());
    EXPECT_FALSE(onWorker.onMain.load());
}

TEST(DSPThread, RegistryKnowsOnlyLiveThreads)
{
    SoundProbe owner("Dev");
    // Off any DSP thread, Current is null.
    EXPECT_EQ(TMMDSPThread::Current(), nullptr);
    std::atomic<TMMDSPThread*> seen{nullptr};
    struct Probe : TMMDSPThread {
        using TMMDSPThread::TMMDSPThread;
        std::atomic<TMMDSPThread*>* out = nullptr;
        void Execute() override { *out = Current(); }
    };
    {
        Probe p(&owner);
        p.out = &seen;
        p.Resume();
        p.WaitFor();
        EXPECT_EQ(seen.load(), &p);
    }
}

TEST(ThreadPriority, MapsToTheOperatingSystemScale)
{
    const int expected[] = {-15, -2, -1, 0, 1, 2, 15};
    // expected is indexed by the priority value, so this relies on tpIdle being 0 and on the
    // levels up to tpTimeCritical being consecutive.
    for (int p = tpIdle; p <= tpTimeCritical; ++p)
        EXPECT_EQ(TMMThreadEx::OSPriority(static_cast<TThreadPriority>(p)), expected[p]);
}
