#pragma once
// The sound card input: records PCM through the audio device service and pushes every filled
// buffer down its chain, in the processing context chosen by CallBackMode.
#include "devices/MMWaveDevice.h"

#include <array>
#include <string>

MM_DECLARE_ERROR(EMMWaveInError);

// The product name of a capture device (-1: the mapper); empty for an unknown id.
std::string WaveInDeviceName(TMMDeviceId DeviceID);

// All operations and property writes belong to the main thread. Buffers are processed (and
// OnBufferReady, Output.BufferReady and the limit stop run) on the main thread in cmWindow,
// on the component's worker thread in cmThread.
class TMMWaveIn : public TMMWaveDevice<TMMCustomSoundComponent, EMMWaveInError> {
public:
    static constexpr int MaxBuffers = 4096;
    static constexpr uint32_t MsgOpened = 958;
    static constexpr uint32_t MsgClosed = 959;
    static constexpr uint32_t MsgData = 960;
    static constexpr uint32_t MsgStop = 32770;

    explicit TMMWaveIn(TComponent* AOwner = nullptr);
    ~TMMWaveIn() override;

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

    // Recorded length in TimeFormat units.
    int64_t Position();

    void Open();
    void Start();
    void Pause();
    void Restart();
    void Stop() override;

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

private:
    void RebuildFormat();
    void UpdateLimit();
    bool TestFormat();

    void OpenDevice() override;
    void StopDevice();
    void StartedSlot();
    void PausedSlot();
    void RestartedSlot();
    void StoppedSlot();
    void CloseDevice(bool HadDevice) override;
    void ReleaseClosed() override;
    void AddBuffer(int Index);

    void Notify(intptr_t Handle, platform::AudioNotification What, platform::AudioBuffer* Buffer) override;
    // Buffer context.
    void BufferMessage(const platform::Message& Msg) override;
    void ReturnBuffer(int Index);
    void HandleReturn(intptr_t Handle, int Index);

    std::array<PWaveHdr, MaxBuffers> m_headers{};
    int64_t m_bytesRecorded = 0;
    int64_t m_byteLimit = INT64_MAX;

    int m_channels = 1;
    TMMBits m_bitLength = b8Bit;
    int m_sampleRate = 11025;
    TMMTimeFormats m_timeFormat = tfByte;
    int m_maxRecordTime = -1;
};
