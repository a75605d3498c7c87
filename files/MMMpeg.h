#pragma once
// One MPEG audio stream (layers I to III, plain or inside a RIFF wave file) decoded to 16-bit
// PCM through libmpg123: file information, positions in frames and milliseconds, seeking,
// channel selection and the ID3 version 1 tag.
#include "files/MMFileErrors.h"
#include "framework/MMObject.h"
#include "framework/MMSystem.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct mpg123_handle_struct;

MM_DECLARE_FILE_ERROR(EMMMpegError);

enum TMpegVersion { v2LSF, v1 };
enum TSampleMode { smStereo, smJointStereo, smDualChannel, smSingleChannel };
enum TChannelMode { cmLeft, cmRight, cmBoth, cmDownMix };

struct TMpegFileInfo {
    TMpegVersion Version = v1;
    int Layer = 0;
    uint32_t SampleRate = 0;
    int BitRate = 0; // kbit/s; the mean for a variable rate
    TSampleMode SampleMode = smStereo;
    int64_t Frames = 0;
    int64_t LengthMs = 0;
    double MsPerFrame = 0;
    int64_t Samples = 0; // decoded sample frames, encoder delay and padding removed
};

struct TMMID3Tag {
    std::string Title;   // up to 30 characters, trimmed
    std::string Artist;  // 30
    std::string Album;   // 30
    std::string Year;    // 4
    std::string Comment; // 28
    int Track = 0;       // 0 when the tag has none
    int Genre = 255;
    std::string GenreName; // empty for an index outside the table
};

// The ID3 version 1 genre list, 0..125; an empty text for any other index.
const char* MpegGenreName(int Index);
constexpr int MpegGenreCount = 126;

// Properties are written on the main thread. ReadDecoded runs in the puller's context;
// AbortRead may come from any thread.
class TMMMpeg : public TMMObject {
public:
    TMMMpeg();
    ~TMMMpeg() override;
    TMMMpeg(const TMMMpeg&) = delete;
    TMMMpeg& operator=(const TMMMpeg&) = delete;

    // Reads the file's information; an empty name forgets the file. Raises EMMMpegError for a
    // file that holds no MPEG audio, and is then empty.
    void SetFileName(const std::string& Name);
    const std::string& FileName() const { return m_fileName; }
    bool IsEmpty() const { return m_empty; }

    const TMpegFileInfo& Info() const { return m_info; }
    TMpegVersion Version() const { return m_info.Version; }
    int Layer() const { return m_info.Layer; }
    TSampleMode Mode() const { return m_info.SampleMode; }
    int BitRate() const { return m_info.BitRate; }
    uint32_t SampleRate() const { return m_info.SampleRate; }
    int64_t Frames() const { return m_info.Frames; }
    int64_t Time() const { return m_info.LengthMs; }

    // The PCM that ReadDecoded delivers; valid while not empty.
    const TWaveFormatEx& PCMFormat() const { return m_pcm; }
    TChannelMode ChannelMode() const { return m_channelMode; }
    void SetChannelMode(TChannelMode Value);
    int TrailingHeader() const { return m_trailingHeader; }
    void SetTrailingHeader(int Value);
    // With it, millisecond positions are sample-exact; without, they snap to frames.
    bool Exactposition() const { return m_exactPosition; }
    void SetExactposition(bool Value) { m_exactPosition = Value; }
    // PCM bytes of one frame, a multiple of 4.
    int FrameBytes() const;

    void OpenDecoder();
    void CloseDecoder();
    void ResetDecoder();
    bool IsOpen() const { return m_open; }
    // Decodes up to Count bytes; fewer only at the end of the stream or after AbortRead.
    // Never allocates once the stream is open.
    int ReadDecoded(void* Buffer, int Count);
    bool IsDone() const { return m_done; }
    // The decoded sample frame at which undecodable data ended the stream early, or -1 when no
    // read has met such damage since the decoder was opened.
    int64_t DamagedAt() const { return m_damagedAt; }
    void AbortRead() { m_abort.store(true, std::memory_order_relaxed); }

    void SetFramePosition(int64_t Frame);
    int64_t GetFramePosition() const;
    void SetPositionMs(int64_t Ms);
    int64_t GetPositionMs() const;
    // The decoded sample frame that comes next.
    int64_t GetSamplePosition() const;
    void SetSamplePosition(int64_t Sample);

    // False when the file has no ID3 version 1 tag.
    bool ReadID3Tag(TMMID3Tag& Tag) const;
    // Measure the whole stream again, for a file that is still growing.
    void ScanFile();
    void ScanFileEx() { ScanFile(); }

    struct Source; // the part of the file that holds the MPEG data

private:
    void Forget();
    void Probe();
    void Attach();
    void ApplyOutputFormat();
    void ComputePCMFormat();
    void SearchPastDamage();
    [[noreturn]] void Fail(const std::string& What) const;

    mpg123_handle_struct* m_handle = nullptr;
    std::unique_ptr<Source> m_source;
    std::string m_fileName;
    bool m_empty = true;
    bool m_open = false;
    bool m_done = false;
    int64_t m_damagedAt = -1; // written in the puller's context, read after the pull has ended
    std::atomic<bool> m_abort{false};
    TMpegFileInfo m_info;
    TWaveFormatEx m_pcm{};
    TChannelMode m_channelMode = cmBoth;
    int m_trailingHeader = 0;
    bool m_exactPosition = false;
    int64_t m_closedSample = 0; // the position kept while the stream is closed
};
