#pragma once
// A sound component without a device: a worker thread of its own pulls buffers from Input and
// pushes them to Output as fast as the chain takes them, so a whole file runs through a chain
// faster than real time. The end of the data stops the trigger on the main thread.
#include "framework/MMAllocator.h"
#include "framework/MMErrors.h"
#include "framework/MMSoundComponent.h"
#include "platform/CriticalSection.h"

#include <atomic>
#include <functional>
#include <memory>

MM_DECLARE_ERROR(EMMTriggerError);

using TMMErrorEvent = std::function<void(TObject* Sender, bool& Handled)>;

namespace platform {
class MessageWindow;
struct Message;
} // namespace platform

class TMMTriggerThread;
struct TMMTriggerLink;

// Open, Start, Pause, Restart, Stop and Close run on the main thread (the thread that first
// opened the trigger owns its message window). Pulls after the first, the pushes and the
// downstream processing run on the worker, unless Synchronize puts the pushes on the main thread.
class TMMTrigger : public TMMCustomSoundComponent {
public:
    explicit TMMTrigger(TComponent* AOwner = nullptr);
    ~TMMTrigger() override;

    // Values below 32 become 32; a change while open raises EMMTriggerError.
    void SetBufferSize(int Value) override;
    int Interval() const { return m_interval.load(std::memory_order_relaxed); }
    // Milliseconds between two buffers; negative values become 0, the worker pauses at least 1 ms.
    void SetInterval(int Value) { m_interval.store(Value < 0 ? 0 : Value, std::memory_order_relaxed); }
    bool Synchronize() const { return m_synchronize.load(std::memory_order_relaxed); }
    void SetSynchronize(bool Value) { m_synchronize.store(Value, std::memory_order_relaxed); }

    // The trigger's own state: open (idle), running, paused (running and paused may both hold).
    bool IsTriggerOpen() const { return m_open; }
    bool IsRunning() const { return m_running.load(); }
    bool IsTriggerPaused() const { return m_paused.load(); }

    TNotifyEvent OnOpen;
    TNotifyEvent OnStart;
    TNotifyEvent OnPause;
    TNotifyEvent OnRestart;
    TNotifyEvent OnStop;
    TNotifyEvent OnClose;
    // After each pull that brought data; on the worker, except for the first pull in Start.
    TMMBufferEvent OnBufferFilled;
    // Before an error is reported; on the thread where it happened.
    TNotifyEvent OnError;
    // For an error during a buffer step, on the worker; Handled = true swallows it.
    TMMErrorEvent OnErrorEx;

    void Open();
    void Close();
    void Start();
    void Pause();
    void Restart();
    void Stop();

    void SetWaveFormat(const TWaveFormatEx* Format) override;
    void Opened() override { Open(); }
    void Closed() override { Close(); }
    void Started() override { Start(); }
    void Paused() override { Pause(); }
    void Restarted() override { Restart(); }
    void Stopped() override { Stop(); }
    // Buffers pushed in from upstream go nowhere.
    void BufferReady(PWaveHdr) override {}
    // Worker: asks upstream for one buffer of GetBufferSize bytes.
    void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

    // The trigger has no device behind these.
    void SetNumBuffers(int) override {}
    int GetNumBuffers() const override { return 0; }
    void SetDeviceID(TMMDeviceId) override {}
    TMMDeviceId GetDeviceID() const override { return InvalidId; }
    void SetProductName(const std::string&) override {}
    std::string GetProductName() const override { return {}; }
    void SetCallBackMode(TMMCBMode) override {}
    TMMCBMode GetCallBackMode() const override { return cmThread; }

protected:
    // Raises OnError, then EMMTriggerError with Msg.
    [[noreturn]] void Error(const std::string& Msg);

private:
    friend class TMMTriggerThread;

    int Pull();
    void Push();
    // Worker: one push and the pull of the next buffer.
    void Step();
    void StepError();
    void Notify(const TNotifyEvent& Event);
    void HandleMessage(const platform::Message& Msg);
    void EndStep();
    void PostData();
    void EndWorker();
    void ReleaseBlock();

    TMMAllocator m_allocator;
    PWaveHdr m_header = nullptr;
    std::unique_ptr<platform::MessageWindow> m_window;
    TMMTriggerThread* m_thread = nullptr; // frees itself when it ends
    // What the worker shares with the trigger; it may outlive the trigger by a moment.
    std::shared_ptr<TMMTriggerLink> m_link;
    platform::CriticalSection m_lock;

    std::atomic<int> m_interval{0};
    std::atomic<bool> m_synchronize{false};

    bool m_open = false;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_moreBuffers{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_stopPending{false};
    bool m_closing = false;
    bool m_closePending = false;
    std::atomic<bool> m_workerFailed{false};
    std::atomic<int> m_busy{0};
};
