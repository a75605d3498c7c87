#pragma once
// An MP3 encoder at the end of a chain: the 16-bit PCM pushed into it is cut into the encoder
// library's chunks, encoded, written to FileName and passed on as encoded blocks.
#include "framework/MMDSPComponent.h"
#include "framework/MMErrors.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct TBEConfig;
struct TBEStreamState;
struct TMMLameBinding;

MM_DECLARE_ERROR(EMMLameError);

enum class TMMMpegVersion { v1, v2, v25 };
enum TMMChannelMode { cmAuto, cmStereo, cmJointStereo, cmDualChannel, cmMono };
using TMMQuality = int; // 0 (best) .. 9
enum TMMPreset {
    prNoPreset, prNormalQuality, prLowQuality, prHighQuality, prVoiceQuality, prR3Mix, prVeryHighQuality,
    prStandard, prFastStandard, prExtreme, prFastExtreme, prInsane, prABR, prCBR, prPhone, prSW, prAM, prFM,
    prVoice, prRadio, prTape, prHifi, prCD, prStudio
};
enum TMMVBRMethod { vbrNone, vbrDefault, vbrOld, vbrNew, vbrMTRH, vbrABR };
enum TMMFileType { ftWAV, ftRAW };

// The encoder's messages.
inline const char* const SLameUnableToLoad = "Unable to load Lame Encoder DLL (Lame_Enc.dll)";
inline const char* const SLameUnsupportedFormat = "Unsupported Input Format";
inline const char* const SLameUnableToCreateFile = "Unable to create file";
inline const char* const SLameUnableToInit = "Unable to initialize stream";
inline const char* const SLameUnableToEncode = "Unable to encode data";
inline const char* const SLameUnableToDeinit = "Unable to deinitialize stream";

// Properties, Opened, Started, Stopped and Closed belong to the main thread. BufferReady runs in
// the driving component's buffer context (a trigger's worker); it encodes and writes the file
// there, and closes the encoder there when a write fails. The encoder takes no lock: the driver
// keeps its chain commands apart from a running buffer step.
class TMMMP3Encoder : public TMMDSPComponent {
public:
    explicit TMMMP3Encoder(TComponent* AOwner = nullptr);
    ~TMMMP3Encoder() override;

    TMMMpegVersion MpegVersion() const { return m_mpegVersion; }
    void SetMpegVersion(TMMMpegVersion Value) { m_mpegVersion = Value; }
    TMMChannelMode ChannelMode() const { return m_channelMode; }
    void SetChannelMode(TMMChannelMode Value) { m_channelMode = Value; }
    int Bitrate() const { return m_bitrate; }
    void SetBitrate(int Value) { m_bitrate = Value; }
    int BitrateMax() const { return m_bitrateMax; }
    void SetBitrateMax(int Value) { m_bitrateMax = Value; }
    // 0 keeps the input rate.
    uint32_t SampleRate() const { return m_sampleRate; }
    void SetSampleRate(uint32_t Value) { m_sampleRate = Value; }
    TMMQuality Quality() const { return m_quality; }
    void SetQuality(TMMQuality Value);
    bool Copyright() const { return m_copyright; }
    void SetCopyright(bool Value) { m_copyright = Value; }
    bool Privat() const { return m_privat; }
    void SetPrivat(bool Value) { m_privat = Value; }
    bool CRC() const { return m_crc; }
    void SetCRC(bool Value) { m_crc = Value; }
    bool Original() const { return m_original; }
    void SetOriginal(bool Value) { m_original = Value; }
    TMMPreset Preset() const { return m_preset; }
    void SetPreset(TMMPreset Value) { m_preset = Value; }
    bool VBREnabled() const { return m_vbrEnabled; }
    void SetVBREnabled(bool Value) { m_vbrEnabled = Value; }
    bool WriteVBRHeader() const { return m_writeVBRHeader; }
    void SetWriteVBRHeader(bool Value) { m_writeVBRHeader = Value; }
    TMMQuality VBRQuality() const { return m_vbrQuality; }
    void SetVBRQuality(TMMQuality Value);
    TMMVBRMethod VBRMethod() const { return m_vbrMethod; }
    void SetVBRMethod(TMMVBRMethod Value) { m_vbrMethod = Value; }
    bool StrictISO() const { return m_strictISO; }
    void SetStrictISO(bool Value) { m_strictISO = Value; }
    bool NoBitRes() const { return m_noBitRes; }
    void SetNoBitRes(bool Value) { m_noBitRes = Value; }
    // Empty: nothing is written. A change while open raises EMMLameError.
    const std::string& FileName() const { return m_fileName; }
    void SetFileName(const std::string& Value);
    // Only ftRAW (the MP3 byte stream as the library makes it) is written.
    TMMFileType FileType() const { return m_fileType; }
    void SetFileType(TMMFileType Value);

    bool IsEncoderOpen() const { return m_open.load(); }
    bool IsEncoderStarted() const { return m_started.load(); }
    // True once a write failed (disk full, I/O error) since the last Opened; the encoder then closed itself.
    bool WriteFailed() const { return m_writeFailed.load(); }

    // The configuration record for the current properties and an input format.
    void FillConfig(TBEConfig& Config, const TWaveFormatEx& Format) const;

    // For tests: use another binding (none: the library's own).
    static void SetBinding(const TMMLameBinding* Binding);

    void Opened() override;
    void Closed() override;
    void Started() override;
    void Stopped() override;
    // Buffer context.
    void BufferReady(PWaveHdr lpWaveHdr) override;

private:
    const TMMLameBinding& Lame() const { return *m_binding; }
    void Encode(const uint8_t* Data, uint32_t Bytes);
    // Writes c encoded bytes and passes them on; false when the write failed.
    bool WriteBlock(uint32_t Count);
    void CloseEncoder();

    TMMMpegVersion m_mpegVersion = TMMMpegVersion::v1;
    TMMChannelMode m_channelMode = cmAuto;
    int m_bitrate = 160;
    int m_bitrateMax = 320;
    uint32_t m_sampleRate = 0;
    TMMQuality m_quality = 2;
    bool m_copyright = false;
    bool m_privat = false;
    bool m_crc = false;
    bool m_original = false;
    TMMPreset m_preset = prNoPreset;
    bool m_vbrEnabled = false;
    bool m_writeVBRHeader = true;
    TMMQuality m_vbrQuality = 5;
    TMMVBRMethod m_vbrMethod = vbrDefault;
    bool m_strictISO = false;
    bool m_noBitRes = false;
    std::string m_fileName;
    TMMFileType m_fileType = ftRAW;

    const TMMLameBinding* m_binding = nullptr;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_writeFailed{false};
    TBEStreamState* m_stream = nullptr;
    uint32_t m_chunkSamples = 0;
    uint32_t m_outSize = 0;
    uint32_t m_chunkBytes = 0;
    std::vector<uint8_t> m_inBuf;
    uint32_t m_fill = 0;
    std::vector<uint8_t> m_outBlock; // a buffer header followed by the output buffer
    std::FILE* m_file = nullptr;
    std::string m_spaceDir;
};
