#pragma once
// The sound card output: pulls each buffer from its Input chain, plays it through the audio
// device service, pushes every played buffer down its Output, loops its source, and stops by
// itself when the source has ended and the last buffer has played.
#include "devices/MMDeviceSupport.h"
#include "framework/MMAllocator.h"
#include "framework/MMErrors.h"
#include "framework/MMSoundComponent.h"
#include "platform/CriticalSection.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace platform {
class AudioDevice;
class Event;
class MessageWindow;
class WorkerQueue;
struct AudioBuffer;
struct Message;
enum class AudioNotification;
} // namespace platform

MM_DECLARE_ERROR(EMMWaveOutError);

// The product name of a playback device (-1: the mapper); empty for an unknown id.
std::string WaveOutDeviceName(TMMDeviceId DeviceID);

// All operations and property writes belong to the main thread. The source chain is pulled,
// and Output receives the played buffers, on the main thread in cmWindow and on the
// component's worker thread in cmThread; OnBufferFilled, OnLooping and OnBufferReady run there.
class TMMWaveOut : public TMMCustomWaveOutComponent {
public:
    static constexpr int MaxBuffers = 500;
    static constexpr uint32_t MsgOpened = 955;
    static constexpr uint32_t MsgClosed = 956;
    static constexpr uint32_t MsgDone = 957;
    static constexpr uint32_t MsgStop = 32769;

    explicit TMMWaveOut(TComponent* AOwner = nullptr);
    ~TMMWaveOut() override;

    void SetBufferSize(int Value) override;
    int NumBuffers() const { return m_numBuffers; }
    TMMDeviceId DeviceID() const { return m_deviceId; }
    std::string ProductName() const { return m_productName; }
    TMMCBMode CallBackMode() const { return m_callBackMode; }
    TMMTimeFormats TimeFormat() const { return m_timeFormat; }
    void SetTimeFormat(TMMTimeFormats Value) { m_timeFormat = Value; }
    bool Looping() const { return m_looping; }
    void SetLooping(bool Value) { m_looping = Value; }
    uint16_t LoopCount() const { return m_loopCount; }
    void SetLoopCount(uint16_t Value) { m_loopCount = Value; }
    // Kept for the stored settings; this layer has no cursor to change.
    bool ShowHourGlass() const { return m_showHourGlass; }
    void SetShowHourGlass(bool Value) { m_showHourGlass = Value; }
    bool Mapped() const { return m_mapped; }
    void SetMapped(bool Value) { m_mapped = Value; }
    TThreadPriority Priority() const { return m_priority; }
    void SetPriority(TThreadPriority Value);

    TNotifyEvent OnOpen;
    TNotifyEvent OnStart;
    TNotifyEvent OnPause;
    TNotifyEvent OnRestart;
    TNotifyEvent OnStop;
    TNotifyEvent OnClose;
    TNotifyEvent OnLooping;
    TMMBufferEvent OnBufferFilled;
    // Raised before every error is reported; LastError() holds its text meanwhile.
    TNotifyEvent OnError;
    const std::string& LastError() const { return m_lastError; }

    TMMWaveStates State() const { return m_state.load(); }
    // Played length in TimeFormat units, counted again from the loop start after each loop.
    int64_t Position() { return GetPosition(); }
    int DeviceCount() const { return m_deviceCount; }
    uint32_t DriverVersion() const { return m_driverVersion; }

    int64_t GetPosition() override;
    void Open() override;
    void Close() override;
    // Flushes the queued audio and refills it from the source.
    void ResetDevice() override;
    void Start() override;
    void Pause() override;
    void Restart() override;
    void Stop() override;

    // Raises OnError, then throws EMMWaveOutError with Message.
    [[noreturn]] void Error(const std::string& Message);

    void SetWaveFormat(const TWaveFormatEx* Format) override;

    void Opened() override { Open(); }
    void Closed() override { Close(); }
    void Started() override { Start(); }
    void Paused() override { Pause(); }
    void Restarted() override { Restart(); }
    void Stopped() override { Stop(); }
    // Buffers pushed from upstream are not played.
    void BufferReady(PWaveHdr) override {}
    // Buffer context: prepares the header's length and loop fields around the pull.
    void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

    void SetNumBuffers(int Value) override;
    int GetNumBuffers() const override { return m_numBuffers; }
    void SetDeviceID(TMMDeviceId Value) override;
    TMMDeviceId GetDeviceID() const override { return m_deviceId; }
    void SetProductName(const std::string&) override {}
    std::string GetProductName() const override { return m_productName; }
    void SetCallBackMode(TMMCBMode Value) override;
    TMMCBMode GetCallBackMode() const override { return m_callBackMode; }

private:
    class WorkerThread;
    friend class WorkerThread;

    bool IsDeviceOpen() const { return (m_state.load() & wsOpen) != 0; }
    bool IsDeviceStarted() const { return (m_state.load() & wsStarted) != 0; }
    bool IsDevicePaused() const { return (m_state.load() & wsPaused) != 0; }
    void SetWaveState(uint32_t Bits, bool On);
    void CheckClosed(bool Differs);
    void Check(int Result, const char* Prefix);
    void ReportError(const std::string& Message);
    bool TestFormat();
    bool InsideHandler() const;

    void OpenDevice();
    void StartDevice();
    void StoppedSlot();
    // Pulls into and queues buffers 0.. while the source has more; the number queued.
    int Fill(int Count, bool Allocate);
    void Pull(int Index);
    void Queue(int Index);
    void ReleaseBuffers();
    void EndWorker();
    int64_t DevicePosition();

    // Notification thread of the device.
    void Notify(intptr_t Handle, platform::AudioNotification What, platform::AudioBuffer* Buffer);
    // Main thread.
    void WindowMessage(const platform::Message& Msg);
    // Buffer context.
    void HandleReturn(intptr_t Handle);
    void ReturnBuffer();
    void FailInBufferContext(std::exception_ptr Error);

    TMMAllocator m_allocator;
    std::array<PWaveHdr, MaxBuffers> m_headers{};
    std::unique_ptr<platform::AudioBuffer[]> m_buffers;
    int m_bufferCount = 0;
    std::unique_ptr<platform::AudioDevice> m_device;
    std::unique_ptr<platform::MessageWindow> m_window;
    std::unique_ptr<WorkerThread> m_thread;
    std::unique_ptr<platform::WorkerQueue> m_queue;
    std::unique_ptr<platform::Event> m_threadSignal; // started, and later ended
    std::unique_ptr<platform::Event> m_stopEvent;
    std::unique_ptr<platform::Event> m_resetEvent;   // manual reset: the worker drops its queue
    platform::CriticalSection m_lock;

    std::atomic<intptr_t> m_handle{0};
    intptr_t m_handleSeed = 0;
    int m_lastResult = 0;
    std::atomic<uint32_t> m_state{wsClosed};
    std::atomic<bool> m_openedSeen{false};
    std::atomic<bool> m_closedSeen{false};

    int m_inUse = 0;
    int m_ringIndex = 0;
    std::atomic<int> m_queued{0};
    std::atomic<int> m_returned{0}; // handed to the context, not yet handled
    std::atomic<int> m_inHandler{0};
    std::atomic<std::thread::id> m_handlerThread{};
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_resetting{false};
    std::atomic<bool> m_stopPosted{false};
    std::atomic<bool> m_deferredStop{false};
    std::atomic<bool> m_deferredClose{false};
    bool m_moreBuffers = false;
    int32_t m_loopsLeft = 0;
    int64_t m_loopOffset = 0;
    int64_t m_accumulated = 0;
    int64_t m_bytesPlayed = 0;
    int64_t m_positionAtStop = 0;
    TMMPositionTracker m_tracker;

    int m_numBuffers = 10;
    TMMDeviceId m_deviceId = 0;
    std::string m_productName;
    uint32_t m_driverVersion = 0;
    int m_deviceCount = 0;
    TMMCBMode m_callBackMode = cmWindow;
    TMMTimeFormats m_timeFormat = tfByte;
    bool m_looping = false;
    uint16_t m_loopCount = 0;
    bool m_showHourGlass = true;
    bool m_mapped = false;
    TThreadPriority m_priority = tpHigher;
    std::string m_lastError;
};
