#include "framework/MMHiTimer.h"
#include "framework/MMErrors.h"
#include "framework/MMThreads.h"
#include "platform/AppServices.h"
#include "platform/Event.h"
#include "platform/MessageWindow.h"
#include "platform/PeriodicTimer.h"

#include <mutex>

namespace {

constexpr uint32_t TickMessage = 1;
constexpr int MaxPendingTicks = 10;
constexpr int ThreadWaitMs = 5000;

} // namespace

// Shared by the timer and its worker, which may outlive the timer when it is not waited for.
struct TMMHiTimerThreadState {
    platform::Event started{false, false};
    platform::Event tick{false, false};
    std::atomic<bool> stop{false};
    std::atomic<int> priority{tpNormal}; // the worker applies changes before its next call
    // Held around a handler call that runs on the worker, so tear-down can wait for it to end.
    std::mutex firing;
    TMMHiTimer* owner = nullptr; // cleared (under firing) when the timer detaches
};

class TMMTimerThread : public TMMThreadEx {
public:
    explicit TMMTimerThread(std::shared_ptr<TMMHiTimerThreadState> state) : m_state(std::move(state)) {}

protected:
    void Execute() override
    {
        SetPriority(static_cast<TThreadPriority>(m_state->priority.load()));
        m_state->started.Set();
        try {
            for (;;) {
                m_state->tick.Wait();
                if (m_state->stop)
                    break;
                if (m_state->priority.load() != Priority())
                    SetPriority(static_cast<TThreadPriority>(m_state->priority.load()));
                std::unique_lock lock(m_state->firing);
                if (m_state->stop || !m_state->owner)
                    break;
                m_state->owner->FireFromThread(*m_state);
            }
        } catch (...) {
            // The worker ends; no more events until the timer is rebuilt.
            platform::HandleApplicationException(std::current_exception(), "TMMHiTimer");
        }
        m_state->started.Set(); // the owner may be waiting for the exit
    }

private:
    std::shared_ptr<TMMHiTimerThreadState> m_state;
};

TMMHiTimer::TMMHiTimer(TComponent* AOwner) : TMMNonVisualComponent(AOwner) {}

TMMHiTimer::~TMMHiTimer()
{
    TearDown();
}

void TMMHiTimer::SetCallBackMode(TMMCBMode Value)
{
    if (Value == m_callBackMode)
        return;
    if (Value == cmCallback && !RefuseCallbackMode("TMMHiTimer"))
        return;
    TearDown();
    m_callBackMode = Value;
    Rebuild();
}

void TMMHiTimer::SetEnabled(bool Value)
{
    if (Value == m_enabled)
        return;
    // The timer's threads read the settings: none of them runs while one changes.
    TearDown();
    m_enabled = Value;
    Rebuild();
}

void TMMHiTimer::SetInterval(int Value)
{
    if (Value == m_interval)
        return;
    TearDown();
    m_interval = Value;
    Rebuild();
}

void TMMHiTimer::SetOnTimer(TNotifyEvent Value)
{
    // Function objects cannot be compared; assigning or clearing a handler always rebuilds.
    TearDown();
    m_onTimer = std::move(Value);
    Rebuild();
}

void TMMHiTimer::SetPriority(TThreadPriority Value)
{
    m_priority = Value;
    if (m_threadState)
        m_threadState->priority = Value;
}

void TMMHiTimer::UpdateDesigning(bool Value)
{
    TMMNonVisualComponent::UpdateDesigning(Value);
    Rebuild();
}

bool TMMHiTimer::Running() const
{
    return m_timer && m_timer->Running();
}

void TMMHiTimer::Rebuild()
{
    TearDown();
    if (!InState(csDesigning))
        SetUp();
}

void TMMHiTimer::TearDown()
{
    // The timer thread goes first: after it no tick can reach the window or the worker.
    if (m_timer) {
        m_timer->Stop();
        m_timer.reset();
    }
    if (m_threadState) {
        auto state = m_threadState;
        // Only the shared state is touched: the worker frees itself and may already be gone.
        state->stop = true;
        state->tick.Set();
        if (WaitForTerminate && !m_synchronizing)
            state->started.Wait(ThreadWaitMs);
        if (!m_synchronizing) {
            // A handler running on the worker finishes before the timer lets go of it.
            std::lock_guard lock(state->firing);
            state->owner = nullptr;
        } else {
            state->owner = nullptr;
        }
        m_threadState.reset();
    }
    if (m_window) {
        m_window->Discard(TickMessage);
        m_window.reset();
    }
    m_pendingTicks = 0;
}

void TMMHiTimer::SetUp()
{
    if (m_interval <= 0 || !m_enabled || !m_onTimer)
        return;
    if (m_callBackMode == cmWindow) {
        m_window = std::make_unique<platform::MessageWindow>([this](const platform::Message&) {
            --m_pendingTicks;
            Fire();
        });
    } else if (m_callBackMode == cmThread) {
        m_threadState = std::make_shared<TMMHiTimerThreadState>();
        m_threadState->owner = this;
        m_threadState->priority = m_priority;
        auto* thread = new TMMTimerThread(m_threadState);
        thread->SetFreeOnTerminate(true);
        thread->Resume();
        if (!m_threadState->started.Wait(ThreadWaitMs)) {
            TearDown();
            throw EMMHiTimerError(MMPrefixed("HiTimer:", MMString(SCouldNotCreateThread)));
        }
    }
    m_timer = std::make_unique<platform::PeriodicTimer>();
    if (!m_timer->Start(m_interval, [this] { Tick(); })) {
        TearDown();
        throw EMMOutOfResourcesError(MMString(SNotEnoughTimers));
    }
}

// Timer thread.
void TMMHiTimer::Tick()
{
    ++m_ticksSeen;
    switch (m_callBackMode) {
    case cmWindow:
        if (m_pendingTicks.load() < MaxPendingTicks) {
            ++m_pendingTicks;
            m_window->Post(TickMessage);
        }
        break;
    case cmCallback:
        Fire();
        break;
    case cmThread:
        m_threadState->tick.Set();
        break;
    }
}

void TMMHiTimer::Fire()
{
    if (!m_enabled || !m_onTimer)
        return;
    try {
        m_onTimer(this);
    } catch (...) {
        platform::HandleApplicationException(std::current_exception(), "TMMHiTimer");
    }
}

// Worker thread, with state.firing held.
void TMMHiTimer::FireFromThread(TMMHiTimerThreadState& state)
{
    if (!Synchronize) {
        if (m_enabled && m_onTimer)
            m_onTimer(this); // an exception ends the worker
        return;
    }
    std::exception_ptr error;
    auto* shared = &state;
    state.firing.unlock(); // the main thread may be tearing down while we wait for it
    platform::RunInMainThread([&] {
        if (shared->stop || shared->owner != this)
            return;
        m_synchronizing = true;
        try {
            if (m_enabled && m_onTimer)
                m_onTimer(this);
        } catch (...) {
            error = std::current_exception();
        }
        m_synchronizing = false;
    });
    state.firing.lock();
    if (error)
        std::rethrow_exception(error);
}
