#pragma once
// The sound card input: records PCM through the audio device service and pushes every filled
// buffer down its chain, in the processing context chosen by CallBackMode.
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

MM_DECLARE_ERROR(EMMWaveInError);

// The product name of a capture device (-1: the mapper); empty for an unknown id.
std::string WaveInDeviceName(TMMDeviceId DeviceID);

// All operations and property writes belong to the main thread. Buffers are processed (and
// OnBufferReady, Output.BufferReady and the limit stop run) on the main thread in cmWindow,
// on the component's worker thread in cmThread.
class TMMWaveIn : public TMMCustomSoundComponent {
public:
    static constexpr int MaxBuffers = 4096;
    static constexpr uint32_t MsgOpened = 958;
    static constexpr uint32_t MsgClosed = 959;
    static constexpr uint32_t MsgData = 960;
    static constexpr uint32_t MsgStop = 32770;

    explicit TMMWaveIn(TComponent* AOwner = nullptr);
    ~TMMWaveIn() override;

    void SetBufferSize(int Value) override;
    int NumBuffers() const { return m_numBuffers; }
    TMMDeviceId DeviceID() const { return m_deviceId; }
    std::string ProductName() const { return m_productName; }
    TMMCBMode CallBackMode() const { return m_callBackMode; }

    TMMMode Mode() const;
    void SetMode(TMMMode Value);
    int Channels() const { return m_channels; }
    void SetChannels(int Value);
    TMMBits BitLength() const { return m_bitLength; }
    void SetBitLength(TMMBits Value);
    int SampleRate() const { return m_sampleRate; }
    void SetSampleRate(int Value);
    TMMTimeFormats TimeFormat() const { return m_timeFormat; }
    void SetTimeFormat(TMMTimeFormats Value);
    int MaxRecordTime() const { return m_maxRecordTime; }
    void SetMaxRecordTime(int Value);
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
    const std::string& LastError() const { return m_lastError; }

    TMMWaveStates State() const { return m_state.load(); }
    // Recorded length in TimeFormat units.
    int64_t Position();
    int DeviceCount() const { return m_deviceCount; }
    uint32_t DriverVersion() const { return m_driverVersion; }

    void Open();
    void Close();
    void Start();
    void Pause();
    void Restart();
    void Stop();

    // Raises OnError, then throws EMMWaveInError with Message.
    [[noreturn]] void Error(const std::string& Message);

    void SetWaveFormat(const TWaveFormatEx* Format) override;

    // Chain commands from other components act as the device operations.
    void Opened() override;
    void Closed() override;
    void Started() override;
    void Paused() override;
    void Restarted() override;
    void Stopped() override;
    // Buffer context: counts the bytes, cuts at MaxRecordTime, then passes the buffer on.
    void BufferReady(PWaveHdr lpWaveHdr) override;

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
    void RebuildFormat();
    void UpdateLimit();
    bool TestFormat();
    bool InsideHandler() const;

    void OpenDevice();
    void StopDevice();
    void StartedSlot();
    void PausedSlot();
    void RestartedSlot();
    void StoppedSlot();
    void ClosedSlot();
    void AddBuffer(int Index);
    void EndWorker();

    // Notification thread of the device.
    void Notify(intptr_t Handle, platform::AudioNotification What, platform::AudioBuffer* Buffer);
    // Main thread.
    void WindowMessage(const platform::Message& Msg);
    // Buffer context.
    void ReturnBuffer(int Index);
    void HandleReturn(intptr_t Handle, int Index);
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
    platform::CriticalSection m_lock;

    std::atomic<intptr_t> m_handle{0};
    intptr_t m_handleSeed = 0;
    int m_lastResult = 0;
    std::atomic<uint32_t> m_state{wsClosed};
    std::atomic<bool> m_openedSeen{false};
    std::atomic<bool> m_closedSeen{false};

    std::atomic<int> m_queued{0};
    std::atomic<int> m_inHandler{0};
    std::atomic<std::thread::id> m_handlerThread{};
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_resetting{false};
    std::atomic<bool> m_stopPosted{false};
    std::atomic<bool> m_deferredStop{false};
    std::atomic<bool> m_deferredClose{false};

    int64_t m_bytesRecorded = 0;
    int64_t m_byteLimit = INT64_MAX;
    TMMPositionTracker m_tracker;

    int m_numBuffers = 10;
    TMMDeviceId m_deviceId = 0;
    std::string m_productName;
    uint32_t m_driverVersion = 0;
    int m_deviceCount = 0;
    TMMCBMode m_callBackMode = cmWindow;
    int m_channels = 1;
    TMMBits m_bitLength = b8Bit;
    int m_sampleRate = 11025;
    TMMTimeFormats m_timeFormat = tfByte;
    int m_maxRecordTime = -1;
    TThreadPriority m_priority = tpHigher;
    std::string m_lastError;
};
