#pragma once
// The file player's source: picks the file class that reads a file, decodes it to PCM through
// its internal chain (file object -> ADPCM stage -> codec stage -> this), applies Volume,
// Panning and fades, loops for the output device and ends a stream with a short silence.
#include "files/MMCustomFile.h"
#include "files/MMFadeList.h"
#include "platform/CriticalSection.h"

#include <functional>
#include <memory>
#include <string>

class TMMADPCMConverter;
class TMMCodecStage;

using TMMErrorEvent = std::function<void(TObject* Sender, bool& Handled)>;

class TMMBaseAudioFile : public TMMDSPComponent {
public:
    using TMMDSPComponent::TMMDSPComponent;
    virtual void SetFileName(const std::string& Value) = 0;
    virtual std::string GetFileName() const = 0;
    virtual std::string GetFilter() const = 0;
};

// FileName, PositionMs, Volume and Panning are written on the main thread; BufferLoad runs in
// the puller's context. One lock covers every pull and every envelope rebuild.
class TMMCustomAudioFile : public TMMBaseAudioFile {
public:
    explicit TMMCustomAudioFile(TComponent* AOwner = nullptr);
    ~TMMCustomAudioFile() override;

    bool PublishesInput() const override { return false; }

    void SetFileName(const std::string& Value) override;
    std::string GetFileName() const override { return m_fileName; }
    std::string GetFilter() const override;
    const std::string& FileName() const { return m_fileName; }

    TMMAudioFileType FileType() const;
    TMMCustomFile* FileObject() const { return m_file.get(); }
    bool IsEmpty() const;
    int GetBlockAlign() const;
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool Value);
    int MpegTrailingHeader() const;
    void SetMpegTrailingHeader(int Value);
    int Volume() const { return m_volume; }
    void SetVolume(int Value);
    int Panning() const { return m_panning; }
    void SetPanning(int Value);
    // Delivers the decoded PCM as it is: no envelope (Volume, Panning, fades, the rise after a
    // start, the silent last millisecond). For tools that copy a file into another.
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool Value) { m_transparent = Value; }
    // Buffer context: the last answer was the closing silence, which holds nothing of the file.
    bool ClosingSilenceSent() const { return m_tailSent && m_done; }

    int64_t PositionMs() const { return GetPositionMs(); }
    void SetPositionMs(int64_t Ms);
    int64_t GetPositionMs() const;
    int64_t TotalTime() const { return m_totalTime; }
    uint32_t SampleRate() const;
    int BitRate() const;

    void ResetRange();
    void SetFades(int64_t FadeIn, int64_t FadeOut, int64_t FadeOutStart);
    void BuildEnvelope();
    void FadeOutAndStop(int64_t Ms);

    // Driving the internal chain without an Output (the file tools).
    void OpenStream(int BufferSize);
    void StartStream();
    void StopStream();
    void ResetStream();
    void CloseStream();
    int ReadStream(void* Buffer, int Size, bool& More);
    void AbortStream();
    void CloseFile();

    TNotifyEvent OnFileLoading;
    TNotifyEvent OnFileLoaded;
    TNotifyEvent OnChange;
    TMMErrorEvent OnError;

    void Opened() override;
    void Closed() override;
    void Started() override;
    void Stopped() override;
    void Reset() override;
    void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

    // Makes the codec stage of new components; the default decodes through the codec service.
    using TCodecStageFactory = std::function<std::unique_ptr<TMMCodecStage>(TComponent* Owner)>;
    static void SetCodecStageFactory(TCodecStageFactory Factory);

private:
    void LoadClass(const TMMFileClass& FileClass, const std::string& Name);
    void RestoreFadeToStop();
    void RestartCounters();
    void Load(PWaveHdr lpWaveHdr, bool& MoreBuffers);
    template <class F> void WalkInternal(F&& f);

    std::unique_ptr<TMMCustomFile> m_file;
    std::unique_ptr<TMMADPCMConverter> m_adpcm;
    std::unique_ptr<TMMCodecStage> m_codec;
    std::string m_fileName;
    bool m_enabled = true;
    int m_volume = 16384;
    int m_panning = 0;
    bool m_transparent = false;
    int64_t m_totalTime = 0;
    bool m_opened = false;
    bool m_started = false;
    bool m_done = false;
    bool m_tailSent = false;
    int64_t m_delivered = 0;
    int64_t m_startPosMs = 0;
    int64_t m_fadeIn = 0;
    int64_t m_fadeOut = 0;
    int64_t m_fadeOutStart = 0;
    bool m_fadeToStop = false;
    bool m_earlyEnd = false;
    int64_t m_savedFadeOut = 0;
    int64_t m_savedFadeOutStart = 0;
    uint8_t m_tailSilence = 0;
    TMMFadeList m_envelope;
    mutable platform::CriticalSection m_lock;
};
