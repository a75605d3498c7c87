#pragma once
// Records from a sound card straight into a wave file and passes the recorded audio on to its
// own Output: input device -> wave file -> recorder -> Output, with the owned parts' settings
// published as its own.
#include "framework/MMDSPComponent.h"
#include "framework/MMTypes.h"
#include "devices/MMDeviceSupport.h"

#include <memory>
#include <string>

class TMMWaveIn;
class TMMWaveFile;
class TMMWave;

// The name and details of a wave format, as the format selections show it:
// "PCM 44.100 kHz, 16 Bit, Stereo"; "Unknown" without a format.
std::string WaveFormatDescription(const TWaveFormatEx* Format);

// Main thread, except OnData and Output's BufferReady, which run in the input device's buffer
// context (CallBackMode).
class TMMWaveRecorder : public TMMDSPComponent {
public:
    explicit TMMWaveRecorder(TComponent* AOwner = nullptr);
    ~TMMWaveRecorder() override;

    bool PublishesInput() const override { return false; }

    TMMWave& Wave();
    bool OverwriteExisting() const;
    void SetOverwriteExisting(bool Value);

    int BufferSize() const;
    void SetBufferSize(int Value) override;
    int NumBuffers() const;
    void SetNumBuffers(int Value);
    TMMDeviceId DeviceID() const;
    void SetDeviceID(TMMDeviceId Value);
    // As TMMWaveIn::RefreshDeviceList, for the recorder's own input.
    void RefreshDeviceList(const std::string& PreviousName);
    std::string ProductName() const;
    TMMCBMode CallBackMode() const;
    void SetCallBackMode(TMMCBMode Value);
    int MaxRecordTime() const;
    void SetMaxRecordTime(int Value);
    TMMMode Mode() const;
    void SetMode(TMMMode Value);
    TMMBits BitLength() const;
    void SetBitLength(TMMBits Value);
    int SampleRate() const;
    void SetSampleRate(int Value);
    TMMTimeFormats TimeFormat() const;
    // Sets the unit of both the input device and the wave.
    void SetTimeFormat(TMMTimeFormats Value);

    std::string InputFormat() const;
    // Read-only: shows a notice and changes nothing.
    void SetInputFormat(const std::string& Value);

    TNotifyEvent OnStart;
    TNotifyEvent OnStop;
    TNotifyEvent OnPause;
    TNotifyEvent OnRestart;
    TMMBufferEvent OnData;
    TNotifyEvent OnChange;

    // Starts only when not recording and Wave names a file.
    void StartRecording();
    void StopRecording();
    // In TimeFormat units, counting on from the existing data when appending.
    int RecordedTime();
    TMMWaveStates State() const;

    TMMWaveIn& WaveIn() { return *m_waveIn; }
    TMMWaveFile& WaveFile() { return *m_waveFile; }

    void SetWaveFormat(const TWaveFormatEx* Format) override;

private:
    std::unique_ptr<TMMWaveIn> m_waveIn;
    std::unique_ptr<TMMWaveFile> m_waveFile;
    int64_t m_dataLength = 0;
    bool m_fileChanging = false;
    bool m_starting = false;
};
