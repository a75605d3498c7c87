#pragma once
// The sound card output: pulls each buffer from its Input chain, plays it through the audio
// device service, pushes every played buffer down its Output, loops its source, and stops by
// itself when the source has ended and the last buffer has played.
#include "devices/MMWaveDevice.h"

#include <array>
#include <string>

MM_DECLARE_ERROR(EMMWaveOutError);

// The product name of a playback device (-1: the mapper); empty for an unknown id.
std::string WaveOutDeviceName(TMMDeviceId DeviceID);

// All operations and property writes belong to the main thread. The source chain is pulled,
// and Output receives the played buffers, on the main thread in cmWindow and on the
// component's worker thread in cmThread; OnBufferFilled, OnLooping and OnBufferReady run there.
class TMMWaveOut : public TMMWaveDevice<TMMCustomWaveOutComponent, EMMWaveOutError> {
public:
    static constexpr int MaxBuffers = 500;
    static constexpr uint32_t MsgOpened = 955;
    static constexpr uint32_t MsgClosed = 956;
    static constexpr uint32_t MsgDone = 957;
    static constexpr uint32_t MsgStop = 32769;

    explicit TMMWaveOut(TComponent* AOwner = nullptr);
    ~TMMWaveOut() override;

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

    TNotifyEvent OnLooping;
    TMMBufferEvent OnBufferFilled;

    // Played length in TimeFormat units, counted again from the loop start after each loop.
    int64_t Position() { return GetPosition(); }

    int64_t GetPosition() override;
    void Open() override;
    // Flushes the queued audio and refills it from the source.
    void ResetDevice() override;
    void Start() override;
    void Pause() override;
    void Restart() override;
    void Stop() override;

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

private:
    bool TestFormat();

    void OpenDevice() override;
    void StartDevice();
    void StoppedSlot();
    void CloseDevice(bool HadDevice) override;
    // Pulls into and queues buffers 0.. while the source has more; the number queued.
    int Fill(int Count, bool Allocate);
    void Pull(int Index);
    void Queue(int Index);
    void ReleaseBuffers();
    int64_t DevicePosition();

    void Notify(intptr_t Handle, platform::AudioNotification What, platform::AudioBuffer* Buffer) override;
    // Buffer context.
    void BufferMessage(const platform::Message& Msg) override;
    void HandleReturn(intptr_t Handle);
    void ReturnBuffer();

    std::array<PWaveHdr, MaxBuffers> m_headers{};
    int m_inUse = 0;
    int m_ringIndex = 0;
    std::atomic<int> m_returned{0}; // handed to the context, not yet handled
    bool m_moreBuffers = false;
    int32_t m_loopsLeft = 0;
    int64_t m_loopOffset = 0;
    int64_t m_accumulated = 0;
    int64_t m_bytesPlayed = 0;
    int64_t m_positionAtStop = 0;

    TMMTimeFormats m_timeFormat = tfByte;
    bool m_looping = false;
    uint16_t m_loopCount = 0;
    bool m_showHourGlass = true;
    bool m_mapped = false;
};
