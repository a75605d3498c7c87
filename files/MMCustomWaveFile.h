#pragma once
// A wave file in a chain: a source that plays its file when it has no Input, a sink that
// records the passing stream into its file when it has one.
#include "files/MMCustomFile.h"
#include "files/MMObserver.h"
#include "files/MMWave.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class TMMCustomWaveFile : public TMMCustomFile {
public:
    explicit TMMCustomWaveFile(TComponent* AOwner = nullptr);
    ~TMMCustomWaveFile() override;

    static const TMMFileClass& Class();
    const TMMFileClass& FileClass() const override { return Class(); }
    static bool FileIsValid(const std::string& FileName);

    TMMWave& Wave() { return *m_wave; }
    const TMMWave& Wave() const { return *m_wave; }
    void SetWave(const TMMWave& Value) { m_wave->Assign(Value); }

    bool OverwriteExisting() const { return m_overwriteExisting; }
    void SetOverwriteExisting(bool Value) { m_overwriteExisting = Value; }
    uint8_t SilenceValue() const { return m_silenceValue; }

    // Fired on the main thread.
    TNotifyEvent OnOpen;
    TNotifyEvent OnClose;
    // Fired in the buffer context.
    TNotifyEvent OnLooping;

    int GetBlockAlign() const override;
    bool IsEmpty() const override;
    int64_t GetTime() const override;
    std::string GetFileName() const override { return m_wave->FileName(); }
    void SetFileName(const std::string& Value) override { m_wave->SetFileName(Value); }
    int64_t GetPosition() const override { return m_wave->Position(); }
    void SetPosition(int64_t Value) override { m_wave->SetPosition(Value); }
    int64_t GetPositionMs() const override;
    void SetPositionMs(int64_t Ms) override;

    void SetWaveFormat(const TWaveFormatEx* Format) override;

    void Opened() override;
    void Closed() override;
    void Started() override;
    void Stopped() override;
    void Reset() override;
    // Buffer context.
    void BufferReady(PWaveHdr lpWaveHdr) override;
    void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

private:
    void WaveChanged();
    // Writes a buffer's bytes; closes the recording when the disk is nearly full or a write fails.
    void Record(PWaveHdr lpWaveHdr);
    bool Recording() const { return Input() != nullptr; }
    static void FireOpen(void* Obj);
    static void FireClose(void* Obj);

    std::unique_ptr<TMMWave> m_wave;
    TMMObserver m_observer;
    int64_t m_startPosition = 0;
    uint8_t m_silenceValue = 0;
    bool m_opened = false;
    std::atomic<bool> m_started{false}; // set on the main thread, read by the recording thread
    bool m_overwriteExisting = true;
    std::string m_spaceDir; // the folder whose free space guards a recording
    int64_t m_lastCommitMs = 0;
};
