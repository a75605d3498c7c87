#pragma once
// The wave file I/O layer: parsing a RIFF WAVE file's chunks, reading and seeking in its
// data, creating a new file, appending, and finalising the chunk sizes on close. INFO texts
// and display chunks are kept so that they survive a rewrite. Errors are result codes.
#include "files/MMRiffInfo.h"
#include "framework/MMSystem.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TMMBufferedFile;

constexpr int WIOERR_NOERROR = 0;
constexpr int WIOERR_NOFORMAT = 101;  // no "fmt " chunk
constexpr int WIOERR_BADPARAM = 104;  // no record or no name
constexpr int WIOERR_FILEERROR = 106; // cannot open, not RIFF/WAVE, short read, failed seek or write
constexpr int WIOERR_NOMEM = 107;

constexpr uint32_t WIOF_ORDINARYFILE = 1;

struct TMMChunkInfo {
    uint32_t ckid = 0;
    uint32_t cksize = 0;
    uint32_t fccType = 0;
    int64_t dwDataOffset = 0;
    bool Dirty = false;
};

struct TMMDispEntry {
    uint32_t Type = 0; // 1 text, 8 device-independent bitmap; others are kept but not written
    std::vector<uint8_t> Data;
};

struct TMMInfoList {
    std::vector<uint8_t> Block;                     // the INFO list after its form type, as read
    std::array<int64_t, RiffInfoCount> Offset{};    // text offset in Block, -1 for none
    std::array<uint32_t, RiffInfoCount> Length{};   // its sub-chunk size
    std::array<std::optional<std::string>, RiffInfoCount> Replacement;
    TMMInfoList() { Offset.fill(-1); }
};

struct TMMWaveIOInfo {
    uint32_t dwFlags = WIOF_ORDINARYFILE;
    std::unique_ptr<TMMBufferedFile> hmmio; // open file, or none while closed
    TMMChunkInfo ckRIFF;
    TMMChunkInfo ckData;
    int64_t dwFileSize = 0;
    int64_t dwDataBytes = 0;
    int64_t dwDataOffset = 0;
    int64_t dwDataSamples = 0;
    int64_t dwStartSample = 0;
    int64_t dwEndSample = 0;
    int64_t dwBytesLeft = 0;
    int64_t dwPosition = 0;
    std::string FileName;
    std::vector<TMMDispEntry> DispList;
    TMMInfoList InfoList;
    bool Created = false;          // made by WaveFileCreate, so its header is ours
    bool KeptAfterData = false;    // INFO or display chunks lay behind the data and must be written again
    std::vector<uint8_t> Format;   // the format record, 18 bytes plus any extra bytes

    TMMWaveIOInfo();
    ~TMMWaveIOInfo();
    const TWaveFormatEx* wfx() const { return reinterpret_cast<const TWaveFormatEx*>(Format.data()); }
};
using PMMWaveIOInfo = TMMWaveIOInfo*;

// Parses an existing file; on success Rec is a new record whose file is closed again.
// Reason, when given, receives a sentence saying why a file was refused.
int WaveFileOpen(PMMWaveIOInfo& Rec, const std::string& FileName, uint32_t Flags, std::string* Reason = nullptr);
int WaveFileNew(PMMWaveIOInfo& Rec, const TWaveFormatEx* Format);
int WaveFileCreate(PMMWaveIOInfo Rec, const std::string& FileName);
int WaveFileReopen(PMMWaveIOInfo Rec);
int WaveFileSeek(PMMWaveIOInfo Rec, int64_t Sample);
// Bytes read, or -1 without an open file or with nothing left.
int64_t WaveFileRead(PMMWaveIOInfo Rec, void* Buffer, int64_t Count);
// Bytes written, or -1 without an open file or for Count 0.
int64_t WaveFileWrite(PMMWaveIOInfo Rec, const void* Buffer, int64_t Count);
int WaveFileSetBuffer(PMMWaveIOInfo Rec, int Size);
// Puts what was written so far on the disk and brings the RIFF and data sizes up to date,
// so that the file is valid as it stands should the program end without closing it.
int WaveFileCommit(PMMWaveIOInfo Rec);
int WaveFileClose(PMMWaveIOInfo Rec);
void WaveFileFree(PMMWaveIOInfo& Rec);
bool IsWaveFile(const std::string& FileName);

// INFO texts by table index (RiffInfoIndex); a replacement is written back on the next finalisation.
std::string WaveFileGetInfo(const TMMWaveIOInfo* Rec, int Index);
void WaveFileSetInfo(PMMWaveIOInfo Rec, int Index, const std::string& Text);
