/*
 * Wraps one owned decoder and forwards most file properties to it, keeping the chain's PCM format
 * in step through the decoder's change hook. Opened opens the decoder, Started seeks to the sample
 * noted at open, and BufferLoad fills each buffer with decoded PCM. Setters that reach the decoder
 * throw while it is open or when a file fails to probe.
 */
#pragma once
// An MPEG audio file as a source in a chain: delivers the file's audio as 16-bit PCM.
#include "files/MMCustomFile.h"
#include "files/MMMpeg.h"

#include <functional>
#include <memory>

using TMMMpegErrorEvent = std::function<void(TObject* Sender, bool& Handled)>;

class TMMMPEGFile : public TMMCustomFile {
public:
    explicit TMMMPEGFile(TComponent* AOwner = nullptr);
    ~TMMMPEGFile() override;

    static const TMMFileClass& Class();
    const TMMFileClass& FileClass() const override { return Class(); }
    // By extension, then by content: a RIFF wave file only with an MPEG format tag.
    static bool FileIsValid(const std::string& FileName);

    // Changes made through this reference still reach this component by the change hook.
    TMMMpeg& Mpeg() { return *m_mpeg; }
    const TMMMpeg& Mpeg() const { return *m_mpeg; }

    // Fired in the buffer context, with Handled false; a handled error answers 4 bytes.
    TMMMpegErrorEvent OnError;

    int BitRate() const { return m_mpeg->BitRate(); }
    uint32_t SampleRate() const { return m_mpeg->SampleRate(); }
    // 0 while no file is loaded; otherwise the channel count after the decoder's channel mode is
    // applied.
    int Channels() const { return m_mpeg->IsEmpty() ? 0 : m_mpeg->PCMFormat().nChannels; }
    uint32_t PlayBackRate() const { return SampleRate(); }
    TMpegVersion Version() const { return m_mpeg->Version(); }
    int Layer() const { return m_mpeg->Layer(); }
    TSampleMode Mode() const { return m_mpeg->Mode(); }
    int64_t Frames() const { return m_mpeg->Frames(); }
    int64_t Time() const { return m_mpeg->Time(); }
    TChannelMode ChannelMode() const { return m_mpeg->ChannelMode(); }
    // Throws while the decoder is open.
    void SetChannelMode(TChannelMode Value) { m_mpeg->SetChannelMode(Value); }
    bool Exactposition() const { return m_mpeg->Exactposition(); }
    void SetExactposition(bool Value) { m_mpeg->SetExactposition(Value); }
    bool ReadID3Tag(TMMID3Tag& Tag) const { return m_mpeg->ReadID3Tag(Tag); }
    // Probes the file again only while it is loaded and closed; otherwise does nothing.
    void ScanFile() { m_mpeg->ScanFile(); }
    void ScanFileEx() { m_mpeg->ScanFileEx(); }

    // Decoded bytes per frame, rounded down to a multiple of 4, and 0 when empty: at 44100 Hz
    // stereo with 1152 samples a frame, 176400 bytes a second times 26.12 ms gives 4608.
    int GetBlockAlign() const override { return m_mpeg->FrameBytes(); }
    // Negative values count as 0; a change while open throws, and a change on a loaded file probes
    // it again.
    void SetTrailingHeader(int Value) override { m_mpeg->SetTrailingHeader(Value); }
    int GetTrailingHeader() const override { return m_mpeg->TrailingHeader(); }
    bool IsEmpty() const override { return m_mpeg->IsEmpty(); }
    int64_t GetTime() const override { return m_mpeg->Time(); }
    std::string GetFileName() const override { return m_mpeg->FileName(); }
    // Probes the file at once; a file that fails the probe leaves the decoder empty and throws.
    void SetFileName(const std::string& Value) override { m_mpeg->SetFileName(Value); }
    // In frames.
    int64_t GetPosition() const override { return m_mpeg->GetFramePosition(); }
    // Clamped to the file's frames; while closed it is kept as a sample position for the next
    // open.
    void SetPosition(int64_t Frame) override { m_mpeg->SetFramePosition(Frame); }
    int64_t GetPositionMs() const override { return m_mpeg->GetPositionMs(); }
    // Goes through samples when Exactposition is set, otherwise through whole frames.
    void SetPositionMs(int64_t Ms) override { m_mpeg->SetPositionMs(Ms); }
    uint32_t GetSampleRate() const override { return m_mpeg->SampleRate(); }
    int GetBitRate() const override { return m_mpeg->BitRate(); }
    void AbortRead() override { m_mpeg->AbortRead(); }

    void Opened() override;
    void Closed() override;
    void Started() override;
    void Stopped() override;
    // Buffer context; never allocates.
    void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

private:
    void Load(PWaveHdr lpWaveHdr, bool& MoreBuffers);

    std::unique_ptr<TMMMpeg> m_mpeg;
    bool m_opened = false;
    bool m_started = false;
    // The decoder's sample position at open, which every Started seeks back to.
    int64_t m_startSample = 0;
};
