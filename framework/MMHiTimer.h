#pragma once
// A periodic timer component whose OnTimer arrives on the main thread (cmWindow), in the
// timer callback (cmCallback) or on a worker thread (cmThread).
#include "framework/Classes.h"
#include "framework/MMDSPComponent.h"
#include "framework/MMTypes.h"

#include <atomic>
#include <memory>

namespace platform {
class MessageWindow;
class PeriodicTimer;
}
struct TMMHiTimerThreadState;
class TMMTimerThread;

class TMMHiTimer : public TMMNonVisualComponent {
public:
    explicit TMMHiTimer(TComponent* AOwner = nullptr);
    ~TMMHiTimer() override;

    TMMCBMode CallBackMode() const { return m_callBackMode; }
    // cmCallback would run handlers at interrupt time: refused with a message box here.
    void SetCallBackMode(TMMCBMode Value);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool Value);
    int Interval() const { return m_interval; }
    void SetInterval(int Value);
    const TNotifyEvent& OnTimer() const { return m_onTimer; }
    void SetOnTimer(TNotifyEvent Value);
    TThreadPriority Priority() const { return m_priority; }
    void SetPriority(TThreadPriority Value);
    bool Synchronize = true;
    bool WaitForTerminate = false;

    bool Running() const;
    // Tick messages posted to the hidden window and not yet handled (cmWindow).
    int PendingTicks() const { return m_pendingTicks.load(); }
    // Ticks the timer thread has seen since the timer was set up, delivered or dropped.
    int64_t TicksSeen() const { return m_ticksSeen.load(); }

protected:
    void UpdateDesigning(bool Value) override;

private:
    friend class TMMTimerThread;
    void Rebuild();
    void TearDown();
    void SetUp();
    void Tick();
    void Fire();
    void FireFromThread(TMMHiTimerThreadState& state);

    TMMCBMode m_callBackMode = cmWindow;
    bool m_enabled = true;
    int m_interval = 1000;
    TNotifyEvent m_onTimer;
    TThreadPriority m_priority = tpNormal;

    std::unique_ptr<platform::PeriodicTimer> m_timer;
    std::unique_ptr<platform::MessageWindow> m_window;
    std::atomic<int> m_pendingTicks{0};
    std::atomic<int64_t> m_ticksSeen{0};
    std::shared_ptr<TMMHiTimerThreadState> m_threadState;
    bool m_synchronizing = false;
};
