#pragma once
// What the sound card input and output share: the device properties and their open-device
// check, the state bits, error reporting, the hidden window and the worker thread, and the stop
// and close that wait for the buffer handler to leave.
#include "devices/MMDeviceSupport.h"
#include "framework/MMAllocator.h"
#include "framework/MMErrors.h"
#include "framework/MMSoundComponent.h"
#include "platform/CriticalSection.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform {
class AudioDevice;
class Event;
class MessageWindow;
class WorkerQueue;
struct AudioBuffer;
struct Message;
enum class AudioDirection;
enum class AudioNotification;
} // namespace platform

// What tells the input and the output apart in the shared code.
struct TMMWaveDeviceKind {
    platform::AudioDirection direction;
    const char* prefix;     // of the error texts and the class name: "WaveIn", "WaveOut"
    TMMStringId noDevice;   // product name, and Open's error, without a device
    int maxBuffers;
    uint32_t msgStop;       // the window message of the stop posted by the buffer handler
};

// TBase is the chain interface the device offers, TError the exception it throws.
// Threads:
// - Every operation (Open, Start, Pause, Restart, Stop, Close) and property write belongs to the
//   main thread.
// - OnOpen, OnStart, OnPause, OnRestart, OnStop and OnClose fire on the main thread: a stop
//   asked for inside a buffer handler is posted to the main thread and finished there.
// - The buffer path (the chain's BufferReady and BufferLoad, TMMWaveOut::OnBufferFilled) runs
//   in the buffer context: the main thread in cmWindow, the device's worker thread in cmThread.
// - OnError fires on the thread that met the error: the main thread for operations, the buffer
//   context for failures inside a buffer. The error itself is shown on the main thread.
// - The sound server's own thread only copies frames and flags finished buffers; it never runs
//   any of the above.
template <class TBase, class TError>
class TMMWaveDevice : public TBase {
public:
    ~TMMWaveDevice() override;

    void SetBufferSize(int Value) override;
    int NumBuffers() const { return m_numBuffers; }
    TMMDeviceId DeviceID() const { return m_deviceId; }
    std::string ProductName() const { return m_productName; }
    TMMCBMode CallBackMode() const { return m_callBackMode; }
    TThreadPriority Priority() const { return m_priority; }
    void SetPriority(TThreadPriority Value);

    TNotifyEvent OnOpen;
    TNotifyEvent OnStart;
    TNotifyEvent OnPause;
    TNotifyEvent OnRestart;
    TNotifyEvent OnStop;
    TNotifyEvent OnClose;
    // Raised before every error is reported; LastError() holds its text meanwhile.
    TNotifyEvent OnError;
    // Any thread: the buffer context reports its failures here too.
    std::string LastError() const
    {
        std::lock_guard lock(m_lastErrorMutex);
        return m_lastError;
    }

    TMMWaveStates State() const { return m_state.load(); }
    int DeviceCount() const { return m_deviceCount; }
    // After the audio service read its devices again (closed devices only): the count anew, and
    // the device of PreviousName again under its new number, else the system default.
    void RefreshDeviceList(const std::string& PreviousName);
    uint32_t DriverVersion() const { return m_driverVersion; }

    virtual void Stop() = 0;
    virtual void Close();

    // Raises OnError, then throws TError with Message.
    [[noreturn]] void Error(const std::string& Message);

    void SetNumBuffers(int Value) override;
    int GetNumBuffers() const override { return m_numBuffers; }
    void SetDeviceID(TMMDeviceId Value) override;
    TMMDeviceId GetDeviceID() const override { return m_deviceId; }
    void SetProductName(const std::string&) override {}
    std::string GetProductName() const override { return m_productName; }
    void SetCallBackMode(TMMCBMode Value) override;
    TMMCBMode GetCallBackMode() const override { return m_callBackMode; }

protected:
    static constexpr uint32_t MsgCloseAfterError = 32771; // a failure on the worker thread closes on the main thread
    static constexpr uint32_t MsgDeviceFailed = 32772;    // the device stopped working

    TMMWaveDevice(TComponent* AOwner, const TMMWaveDeviceKind& Kind);
    // First in the descendant's destructor, while its Close and Stop still run.
    void ShutDown();

    bool IsDeviceOpen() const { return (m_state.load() & wsOpen) != 0; }
    bool IsDeviceStarted() const { return (m_state.load() & wsStarted) != 0; }
    bool IsDevicePaused() const { return (m_state.load() & wsPaused) != 0; }
    void SetWaveState(uint32_t Bits, bool On);
    void CheckClosed(bool Differs);
    void Check(int Result, const char* Prefix);
    void ReportError(const std::string& Message);
    // Any thread: whether the caller is inside the buffer handler.
    bool InsideHandler() const;
    // Whether the device accepts the current format.
    bool QueryFormat();

    // Open's checks and failure path around OpenDevice.
    void OpenChecked(const std::string& NoFormatText);
    // Inside a catch block: reports the exception and closes, off the main thread only when
    // AnyThread is set.
    void CloseAfterFailure(bool AnyThread);
    // Opens the device with Flags under a fresh handle; notifications of older handles are dropped.
    void OpenStream(uint32_t Flags);
    void AwaitOpened(int TimeoutMs);
    // Allocates Header if needed and sets it and buffer Index up for Size bytes.
    void SetUpBuffer(PWaveHdr& Header, int Index, int Size);
    void StartWorker(bool WithReset);
    void EndWorker();
    // True when the stop must wait for the buffer handler to leave.
    bool DeferStop();
    // The end of every completed stop.
    void StopFinished();

    // Buffer context: the handler failed; closes on the main thread and shows the error.
    void FailInBufferContext(std::exception_ptr Error);
    // Notification thread: the device reported that it stopped working. The failure travels
    // behind the buffers it handed back before, then fails the device as a handler failure does.
    void PostDeviceFailure(intptr_t Handle);

    virtual void OpenDevice() = 0;
    // Notification thread of the device.
    virtual void Notify(intptr_t Handle, platform::AudioNotification What, platform::AudioBuffer* Buffer) = 0;
    // Buffer context: a buffer message from the window or the worker queue.
    virtual void BufferMessage(const platform::Message& Msg) = 0;
    // Close, after the stop: releases the device (when HadDevice) and its position.
    virtual void CloseDevice(bool HadDevice) = 0;
    // Close, after the worker has ended and before OnClose.
    virtual void ReleaseClosed() {}

    TMMAllocator m_allocator;
    std::unique_ptr<platform::AudioBuffer[]> m_buffers;
    int m_bufferCount = 0;
    std::unique_ptr<platform::AudioDevice> m_device;
    std::unique_ptr<platform::MessageWindow> m_window;
    std::unique_ptr<platform::WorkerQueue> m_queue;
    std::unique_ptr<platform::Event> m_threadSignal; // started, and later ended
    std::unique_ptr<platform::Event> m_stopEvent;
    std::unique_ptr<platform::Event> m_resetEvent;   // manual reset: the worker drops its queue
    platform::CriticalSection m_lock;
    class WorkerThread;
    std::unique_ptr<WorkerThread> m_thread;

    std::atomic<intptr_t> m_handle{0};
    intptr_t m_handleSeed = 0;
    std::atomic<int> m_lastResult{0}; // written by the main thread and the buffer context
    std::atomic<uint32_t> m_state{wsClosed};
    std::atomic<bool> m_openedSeen{false};
    std::atomic<bool> m_closedSeen{false};
    std::unique_ptr<platform::Event> m_closedSignal = MakeClosedSignal();
    // Notification thread: the device has delivered its last notification.
    void SeeClosed();
    // Waits up to TimeoutMs for the Closed notification; whether it came.
    bool WaitClosed(int TimeoutMs);
    static std::unique_ptr<platform::Event> MakeClosedSignal();

    std::atomic<int> m_queued{0};
    std::atomic<int> m_inHandler{0};
    std::atomic<std::thread::id> m_handlerThread{};
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_resetting{false};
    std::atomic<bool> m_stopPosted{false};
    std::atomic<bool> m_deferredStop{false};
    std::atomic<bool> m_deferredClose{false};
    // Set by the first failure in the buffer context: later buffers of this opening are not
    // handled, so the failure is reported once and the chain is not driven on in a broken state.
    std::atomic<bool> m_failed{false};
    TMMPositionTracker m_tracker;

    int m_numBuffers = 10;
    TMMDeviceId m_deviceId = 0;
    std::string m_productName;
    uint32_t m_driverVersion = 0;
    int m_deviceCount = 0;
    TMMCBMode m_callBackMode = cmWindow;
    TThreadPriority m_priority = tpHigher;
    mutable std::mutex m_lastErrorMutex;
    std::string m_lastError;

private:
    void WindowMessage(const platform::Message& Msg);
    // Buffer context: every message of the window or the worker queue.
    void ContextMessage(const platform::Message& Msg);
    void DeviceFailed(intptr_t Handle);

    const TMMWaveDeviceKind m_kind;
};
