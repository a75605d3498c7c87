/*
 * Reads, creates and finishes RIFF WAVE files through one record per file. WaveFileOpen walks the
 * chunk list once, checks the format and measures the data in whole frames, then returns a record
 * whose file is closed; WaveFileReopen opens it again at the kept position. WaveFileNew followed
 * by WaveFileCreate instead writes a valid empty file and keeps it open for appending. Seek, Read
 * and Write move inside the data chunk and keep dwPosition, dwBytesLeft and dwDataBytes in step.
 * WaveFileCommit patches the sizes in place, and WaveFileClose also writes the pad byte, a fact
 * chunk and the kept chunks.
 */
#include "files/MMWaveIO.h"
#include "files/MMBufferedFile.h"
#include "framework/MMPCMSupport.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

namespace {

// Packs the four characters least significant byte first, so the constant equals Le32 of the same
// four bytes as they lie in the file.
constexpr uint32_t FourCC(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

constexpr uint32_t idRIFF = FourCC("RIFF");
constexpr uint32_t idWAVE = FourCC("WAVE");
constexpr uint32_t idFmt = FourCC("fmt ");
constexpr uint32_t idData = FourCC("data");
constexpr uint32_t idFact = FourCC("fact");
constexpr uint32_t idList = FourCC("LIST");
constexpr uint32_t idInfo = FourCC("INFO");
constexpr uint32_t idDisp = FourCC("DISP");

// Largest format record: 18 bytes and a 16-bit cbSize of extras.
constexpr uint32_t MaxFormatBytes = 18 + 65535;
// Kept blocks are for texts and small pictures; bigger ones are skipped rather than held in memory.
constexpr uint32_t MaxKeptChunk = 16u << 20;
// A RIFF size is 32 bits; leave room for the closing chunks.
constexpr int64_t MaxRiffEnd = 0xFFFFFFFFll - (1 << 20);
// Beyond this no real recording goes, and the time arithmetic stays far from overflow.
constexpr uint32_t MaxSampleRate = 1u << 24;

// Assembles a little-endian value byte by byte, so the result does not depend on the host's byte
// order.
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Stores the value least significant byte first, the inverse of Le32.
void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Sets the reason text only when the caller asked for one, and returns the code so that a caller
// can return Fail(...) directly.
int Fail(std::string* Reason, const std::string& Text, int Code = WIOERR_FILEERROR)
{
    if (Reason)
        *Reason = Text;
    return Code;
}

// A short read counts as failure, so false also means the file is too short at this offset.
bool ReadAt(TMMBufferedFile& f, int64_t Offset, void* Buffer, size_t Count)
{
    return f.Seek(Offset) && f.Read(Buffer, Count) == Count;
}

// Leaves the file position just after the patched value; callers that go on writing elsewhere must
// seek back themselves.
bool WriteLe32At(TMMBufferedFile& f, int64_t Offset, uint32_t Value)
{
    uint8_t b[4];
    PutLe32(b, Value);
    return f.Seek(Offset) && f.Write(b, 4) == 4;
}

// Writes only the 8-byte id and size; a pad byte after an odd body is left to the caller.
bool WriteChunkHeader(TMMBufferedFile& f, uint32_t Id, uint32_t Size)
{
    uint8_t b[8];
    PutLe32(b, Id);
    PutLe32(b + 4, Size);
    return f.Write(b, 8) == 8;
}

// The PCM frame size from bits and channels; bits that are not whole bytes sit in whole bytes.
unsigned PcmBlockAlign(const TWaveFormatEx* f)
{
    // For example, 2 channels of 20 bits give 2 * ((20 + 7) / 8) = 6 bytes per frame.
    return f->nChannels * ((f->wBitsPerSample + 7u) / 8u);
}

// Refuses records that cannot describe audio; normalises PCM as the stream framework expects it.
std::string CheckFormat(std::vector<uint8_t>& Format)
{
    // Format is reinterpreted in place, so it must already hold at least a full TWaveFormatEx;
    // WaveFileOpen pads it to that size before calling. An empty result means accepted, otherwise
    // the sentence says why not.
    auto* f = reinterpret_cast<TWaveFormatEx*>(Format.data());
    if (f->nChannels == 0)
        return "The format chunk gives no channels.";
    if (f->nSamplesPerSec == 0 || f->nSamplesPerSec > MaxSampleRate)
        return "The format chunk gives a sample rate of " + std::to_string(f->nSamplesPerSec) + " Hz.";
    if (f->nBlockAlign == 0)
        return "The format chunk gives a block alignment of 0.";
    // For PCM the stored alignment and byte rate are recomputed rather than taken from the file: 2
    // channels of 16 bits at 44100 Hz give 4 and 176400, and the record is cut to its fixed part.
    if (f->wFormatTag == WAVE_FORMAT_PCM) {
        if (f->wBitsPerSample == 0 || f->wBitsPerSample > 64)
            return "The format chunk gives " + std::to_string(f->wBitsPerSample) + " bits per sample.";
        const unsigned align = PcmBlockAlign(f);
        // At 64 bits this takes 8192 channels or more, since 8192 * 8 = 65536 no longer fits the
        // 16-bit field.
        if (align > 0xFFFF)
            return "The format chunk gives too many channels.";
        f->nBlockAlign = static_cast<uint16_t>(align);
        f->nAvgBytesPerSec = align * f->nSamplesPerSec;
        f->cbSize = 0;
        Format.resize(sizeof(TWaveFormatEx));
        return {};
    }
    if (f->nAvgBytesPerSec == 0)
        return "The format chunk gives 0 bytes per second.";
    // More than 128 frames per byte is no codec in use, and would strain the time arithmetic.
    if (f->nAvgBytesPerSec < f->nSamplesPerSec / 128)
        return "The format chunk gives too few bytes per second for its sample rate.";
    // Never claim more extra bytes than the chunk carried.
    const size_t extra = Format.size() - sizeof(TWaveFormatEx);
    // Format was sized to the chunk, so with an 18-byte fixed part a 20-byte chunk leaves 2 extra
    // bytes and a cbSize of 22 is lowered to 2.
    if (f->cbSize > extra)
        f->cbSize = static_cast<uint16_t>(extra);
    Format.resize(sizeof(TWaveFormatEx) + f->cbSize);
    return {};
}

void ReadInfoList(TMMWaveIOInfo& Rec, std::vector<uint8_t> Block)
{
    TMMInfoList& list = Rec.InfoList;
    // The whole list is reset, so a second INFO list in the file replaces the first, including any
    // replacement texts already set.
    list = TMMInfoList{};
    list.Block = std::move(Block);
    size_t pos = 0;
    // Walks the sub-chunks (id, size, text) and stops at the first whose size would run past the
    // block; entries after a damaged one are not found.
    while (pos + 8 <= list.Block.size()) {
        const uint8_t* p = list.Block.data() + pos;
        const uint32_t size = Le32(p + 4);
        // Compared by subtraction, so a huge size cannot wrap the sum; pos + 8 <= size already
        // holds here.
        if (size > list.Block.size() - pos - 8)
            break;
        // Ids the table does not know are skipped; a repeated id keeps its last occurrence.
        const int index = RiffInfoIndex(reinterpret_cast<const char*>(p));
        if (index >= 0) {
            list.Offset[index] = int64_t(pos + 8);
            list.Length[index] = size;
        }
        // Odd bodies carry a pad byte: a 5-byte text advances pos by 8 + 5 + 1 = 14.
        pos += 8 + size + (size & 1);
    }
}

size_t DispBytes(const TMMDispEntry& e)
{
    // Only type 8 entries with at least 40 bytes are measured; anything else keeps all its bytes.
    if (e.Type == 8 && e.Data.size() >= 40) {
        // Header size + image size + 4 x colours used.
        const uint64_t n = uint64_t(Le32(e.Data.data())) + Le32(e.Data.data() + 20) + 4ull * Le32(e.Data.data() + 32);
        // Clamped to what was read, so a header claiming more never reaches past Data; a 40-byte
        // header, 1000 image bytes and no colour table give 1040, and bytes after that are
        // dropped.
        return static_cast<size_t>(std::min<uint64_t>(n, e.Data.size()));
    }
    return e.Data.size();
}

// Appends at the current file position: first the display chunks of types 1 and 8, then one LIST
// INFO chunk built from the current texts. Returns false at the first short write.
bool WriteKeptChunks(TMMWaveIOInfo& Rec, TMMBufferedFile& f)
{
    static const uint8_t zero[2] = {0, 0};
    for (const TMMDispEntry& e : Rec.DispList) {
        if (e.Type != 1 && e.Type != 8)
            continue;
        std::vector<uint8_t> body(e.Data.begin(), e.Data.begin() + long(DispBytes(e)));
        // A text entry is written NUL-terminated even when it was read without one.
        if (e.Type == 1 && (body.empty() || body.back() != 0))
            body.push_back(0);
        uint8_t type[4];
        PutLe32(type, e.Type);
        // The size counts the 4-byte type: a 5-byte body gives 9, followed by one pad byte that
        // the size does not include.
        const uint32_t size = uint32_t(body.size() + 4);
        if (!WriteChunkHeader(f, idDisp, size) || f.Write(type, 4) != 4 ||
            (!body.empty() && f.Write(body.data(), body.size()) != body.size()) || ((size & 1) && f.Write(zero, 1) != 1))
            return false;
    }
    std::vector<uint8_t> info;
    for (int i = 0; i < RiffInfoCount; ++i) {
        // Replacements take precedence and empty texts are left out, so setting an entry to an
        // empty string removes it from the file.
        const std::string text = WaveFileGetInfo(&Rec, i);
        if (text.empty())
            continue;
        // Counts the terminating NUL: "ab" gives 3 plus a pad byte, "abc" gives 4 and none.
        const uint32_t size = uint32_t(text.size() + 1);
        uint8_t head[8];
        std::memcpy(head, RiffInfoEntry(i).Id, 4);
        PutLe32(head + 4, size);
        info.insert(info.end(), head, head + 8);
        info.insert(info.end(), text.begin(), text.end());
        info.push_back(0);
        if (size & 1)
            info.push_back(0);
    }
    // Without any text no empty LIST chunk is written.
    if (info.empty())
        return true;
    uint8_t form[4];
    PutLe32(form, idInfo);
    return WriteChunkHeader(f, idList, uint32_t(info.size() + 4)) && f.Write(form, 4) == 4 &&
           f.Write(info.data(), info.size()) == info.size();
}

// Read-write is tried first so that later writes can extend the file, read-only is the fallback.
// The file must still start as RIFF WAVE, otherwise hmmio stays empty.
bool OpenForReading(TMMWaveIOInfo& Rec)
{
    auto f = std::make_unique<TMMBufferedFile>();
    if (!f->Open(Rec.FileName, TMMBufferedFile::omReadWrite) && !f->Open(Rec.FileName, TMMBufferedFile::omRead))
        return false;
    uint8_t head[12];
    if (!ReadAt(*f, 0, head, 12) || Le32(head) != idRIFF || Le32(head + 8) != idWAVE)
        return false;
    // The data chunk must still be where the parse found it.
    uint8_t ck[4];
    // A data offset below 20 cannot follow the 12-byte RIFF header and an 8-byte chunk header.
    if (Rec.dwDataOffset < 20 || !ReadAt(*f, Rec.dwDataOffset - 8, ck, 4) || Le32(ck) != idData)
        return false;
    Rec.hmmio = std::move(f);
    return true;
}

} // namespace

TMMWaveIOInfo::TMMWaveIOInfo() = default;
TMMWaveIOInfo::~TMMWaveIOInfo() = default;

int WaveFileOpen(PMMWaveIOInfo& Rec, const std::string& FileName, uint32_t Flags, std::string* Reason)
{
    // Cleared first so that a caller never keeps a stale pointer after a failure.
    Rec = nullptr;
    if (FileName.empty())
        return Fail(Reason, "No file name.", WIOERR_BADPARAM);
    std::error_code ec;
    const std::filesystem::path path(FileName);
    // The error codes are not inspected; each failed check simply becomes a sentence for Reason.
    if (std::filesystem::is_directory(path, ec))
        return Fail(Reason, "The name is a folder, not a file.");
    if (!std::filesystem::exists(path, ec))
        return Fail(Reason, "The file does not exist.");
    if (!std::filesystem::is_regular_file(path, ec))
        return Fail(Reason, "The name is not an ordinary file.");

    std::unique_ptr<TMMWaveIOInfo> rec;
    try {
        rec = std::make_unique<TMMWaveIOInfo>();
        // Flags of 0 fall back to an ordinary file.
        rec->dwFlags = Flags ? Flags : WIOF_ORDINARYFILE;
        rec->FileName = FileName;
        TMMBufferedFile f;
        // This stream is local and closes when the try block ends, so the returned record has no
        // open file until WaveFileReopen.
        if (!f.Open(FileName, TMMBufferedFile::omRead))
            return Fail(Reason, "The file cannot be opened for reading.");
        const int64_t fileSize = f.Size();
        if (fileSize == 0)
            return Fail(Reason, "The file is empty.");
        uint8_t head[12];
        if (!ReadAt(f, 0, head, 12))
            return Fail(Reason, "The file is too short to be a RIFF file.");
        if (Le32(head) != idRIFF || Le32(head + 8) != idWAVE)
            return Fail(Reason, "The file is not a RIFF WAVE file.");
        rec->ckRIFF = {idRIFF, Le32(head + 4), idWAVE, 8, false};
        // A RIFF size larger than the file is cut to the file: a header claiming 1000 bytes in a
        // 500-byte file gives riffEnd 500 and cksize 492.
        const int64_t riffEnd = std::min<int64_t>(8 + int64_t(rec->ckRIFF.cksize), fileSize);
        rec->ckRIFF.cksize = uint32_t(riffEnd - 8);

        bool haveFmt = false, haveData = false, haveFact = false, dataEndMarked = false;
        int64_t dataEnd = 0;
        uint32_t dataSizeField = 0;
        int64_t pos = 12;
        while (pos + 8 <= riffEnd) {
            uint8_t ck[8];
            if (!ReadAt(f, pos, ck, 8))
                break;
            const uint32_t id = Le32(ck);
            int64_t size = Le32(ck + 4);
            const int64_t body = pos + 8;
            // A chunk that overruns the RIFF end stops the walk once format and data are known;
            // before that it is taken to reach the end of the file, which keeps a recording that
            // was cut short readable.
            if (body + size > riffEnd) {
                if (haveFmt && haveData)
                    break;
                size = fileSize - body;
            }
            // The first chunk header after the data chunk marks where the samples end.
            if (haveData && !dataEndMarked) {
                dataEnd = pos;
                dataEndMarked = true;
            }
            if (id == idFmt) {
                // A duplicate fmt or fact chunk, or a second data chunk after a sized one, stops
                // the walk, and what was found so far is used.
                if (haveFmt)
                    break;
                const size_t n = size_t(std::min<int64_t>(size, MaxFormatBytes));
                // The buffer is zero-filled, so a chunk shorter than TWaveFormatEx, such as a
                // 16-byte PCM record, leaves its missing fields at 0.
                rec->Format.assign(std::max<size_t>(n, sizeof(TWaveFormatEx)) + 1, 0);
                // A short read here fails the whole open, whereas unreadable LIST and DISP chunks
                // are simply skipped.
                if (n && !ReadAt(f, body, rec->Format.data(), n))
                    return Fail(Reason, "The format chunk is cut short.");
                rec->Format.resize(std::max<size_t>(n, sizeof(TWaveFormatEx)));
                if (n < sizeof(TWaveFormatEx))
                    reinterpret_cast<TWaveFormatEx*>(rec->Format.data())->cbSize = 0;
                haveFmt = true;
            } else if (id == idData) {
                // A second data chunk is accepted only when the first gave a size of 0, and it
                // then replaces the first.
                if (haveData && dataSizeField != 0)
                    break;
                // ckData keeps the size as clamped above, while dataSizeField keeps the header's
                // own value for the end calculation below.
                rec->ckData = {idData, uint32_t(size), 0, body, false};
                rec->dwDataOffset = body;
                dataSizeField = Le32(ck + 4);
                haveData = true;
                dataEndMarked = false;
            } else if (id == idFact) {
                if (haveFact)
                    break;
                haveFact = true; // its count is replaced by the one computed from the data
            } else if (id == idList && size >= 5 && size <= MaxKeptChunk) {
                uint8_t form[4];
                if (ReadAt(f, body, form, 4) && Le32(form) == idInfo) {
                    std::vector<uint8_t> block(static_cast<size_t>(size - 4));
                    if (ReadAt(f, body + 4, block.data(), block.size())) {
                        ReadInfoList(*rec, std::move(block));
                        // Blocks that lay behind the data are written again by WaveFileClose,
                        // which rewrites everything after the data; blocks before the data stay in
                        // place.
                        rec->KeptAfterData |= haveData;
                    }
                }
            } else if (id == idDisp && size >= 5 && size <= MaxKeptChunk) {
                std::vector<uint8_t> block(static_cast<size_t>(size));
                if (ReadAt(f, body, block.data(), block.size())) {
                    TMMDispEntry e;
                    e.Type = Le32(block.data());
                    e.Data.assign(block.begin() + 4, block.end());
                    rec->DispList.push_back(std::move(e));
                    rec->KeptAfterData |= haveData;
                }
            }
            // Skips the body and its pad byte: a chunk at 12 with a 17-byte body leads to 12 + 8 +
            // 17 + 1 = 38.
            pos = body + size + (size & 1);
        }

        if (!haveFmt)
            return Fail(Reason, "The file has no format chunk.", WIOERR_NOFORMAT);
        if (!haveData)
            return Fail(Reason, "The file has no data chunk.");
        if (const std::string why = CheckFormat(rec->Format); !why.empty())
            return Fail(Reason, why);
        // With no chunk after the data, the end is the further of the RIFF end and the data size
        // claim, the claim capped at the file size. Data at 44 claiming 1000 bytes in a 2000-byte
        // file with riffEnd 1044 ends at 1044; a claim of 0 ends at riffEnd.
        if (!dataEndMarked) {
            // Bytes behind the RIFF chunk are not ours, unless the data chunk itself claims them.
            const int64_t claimed = std::min<int64_t>(rec->dwDataOffset + int64_t(dataSizeField), fileSize);
            dataEnd = std::max(riffEnd, claimed);
            // The pad byte after an odd-sized data chunk is no sample.
            if ((dataSizeField & 1) && dataEnd == claimed + 1)
                dataEnd = claimed;
        }
        const TWaveFormatEx* fmt = rec->wfx();
        const int64_t align = fmt->nBlockAlign;
        const int64_t span = std::max<int64_t>(dataEnd - rec->dwDataOffset, 0);
        // Rounded down to whole frames: 1001 bytes with a block alignment of 4 count as 1000.
        // CheckFormat has already refused an alignment of 0.
        rec->dwDataBytes = align * (span / align);
        rec->dwDataSamples = BytesToSamples(fmt, rec->dwDataBytes);
        rec->dwFileSize = fileSize;
        rec->dwStartSample = 0;
        rec->dwEndSample = rec->dwDataSamples;
        rec->dwBytesLeft = 0;
        rec->dwPosition = 0;
    } catch (const std::bad_alloc&) {
        return Fail(Reason, "Out of memory while reading the file.", WIOERR_NOMEM);
    }
    Rec = rec.release();
    return WIOERR_NOERROR;
}

int WaveFileNew(PMMWaveIOInfo& Rec, const TWaveFormatEx* Format)
{
    Rec = nullptr;
    // The format is copied as given and not checked here; WaveFileCreate refuses a zero alignment,
    // rate or byte rate. The record has no file until WaveFileCreate.
    if (!Format)
        return WIOERR_BADPARAM;
    try {
        auto rec = std::make_unique<TMMWaveIOInfo>();
        const size_t size = FormatSize(Format);
        rec->Format.assign(reinterpret_cast<const uint8_t*>(Format), reinterpret_cast<const uint8_t*>(Format) + size);
        if (Format->wFormatTag == WAVE_FORMAT_PCM)
            reinterpret_cast<TWaveFormatEx*>(rec->Format.data())->cbSize = 0;
        Rec = rec.release();
    } catch (const std::bad_alloc&) {
        return WIOERR_NOMEM;
    }
    return WIOERR_NOERROR;
}

int WaveFileCreate(PMMWaveIOInfo Rec, const std::string& FileName)
{
    // Rec must hold at least a full format record, as WaveFileNew leaves it.
    if (!Rec || FileName.empty() || Rec->Format.size() < sizeof(TWaveFormatEx))
        return WIOERR_BADPARAM;
    const TWaveFormatEx* fmt = Rec->wfx();
    if (fmt->nBlockAlign == 0 || fmt->nSamplesPerSec == 0 || fmt->nAvgBytesPerSec == 0)
        return WIOERR_BADPARAM;
    auto f = std::make_unique<TMMBufferedFile>();
    if (!f->Open(FileName, TMMBufferedFile::omCreate))
        return WIOERR_FILEERROR;
    const bool pcm = fmt->wFormatTag == WAVE_FORMAT_PCM;
    // PCM gets the 16-byte form without cbSize; other formats write their whole record, padded to
    // an even length.
    const uint32_t fmtSize = pcm ? 16 : uint32_t(FormatSize(fmt));
    static const uint8_t zero = 0;
    uint8_t form[4];
    PutLe32(form, idWAVE);
    // The RIFF and data sizes go out as 0 and the RIFF size is patched once the header length is
    // known.
    const bool ok = WriteChunkHeader(*f, idRIFF, 0) && f->Write(form, 4) == 4 && WriteChunkHeader(*f, idFmt, fmtSize) &&
                    f->Write(Rec->Format.data(), fmtSize) == fmtSize && (!(fmtSize & 1) || f->Write(&zero, 1) == 1) &&
                    WriteChunkHeader(*f, idData, 0);
    const int64_t headerEnd = f->Tell();
    // From the first moment on the disk the file is a valid, empty wave file.
    const bool valid = ok && WriteLe32At(*f, 4, uint32_t(headerEnd - 8)) && f->Seek(headerEnd) && f->Flush();
    // A header that could not be completed leaves no file behind.
    if (!valid) {
        f->Close();
        std::error_code ec;
        std::filesystem::remove(FileName, ec);
        return WIOERR_FILEERROR;
    }
    Rec->FileName = FileName;
    Rec->ckRIFF = {idRIFF, 0, idWAVE, 8, true};
    // The samples start right after the data chunk header, at 12 + 8 + 16 + 8 = 44 for a PCM file.
    Rec->dwDataOffset = f->Tell();
    Rec->ckData = {idData, 0, 0, Rec->dwDataOffset, true};
    Rec->hmmio = std::move(f);
    // Created makes WaveFileClose write the INFO and display chunks after the data.
    Rec->Created = true;
    Rec->dwDataBytes = 0;
    Rec->dwDataSamples = BytesToSamples(fmt, 0);
    Rec->dwStartSample = 0;
    Rec->dwEndSample = Rec->dwDataSamples;
    Rec->dwBytesLeft = 0;
    Rec->dwPosition = 0;
    return WIOERR_NOERROR;
}

int WaveFileReopen(PMMWaveIOInfo Rec)
{
    if (!Rec)
        return WIOERR_BADPARAM;
    // Only a closed record is opened; an open one just seeks. Seeking to dwPosition resumes at the
    // position kept in the record.
    if (!Rec->hmmio && !OpenForReading(*Rec))
        return WIOERR_FILEERROR;
    return WaveFileSeek(Rec, Rec->dwPosition) == WIOERR_NOERROR ? WIOERR_NOERROR : WIOERR_FILEERROR;
}

int WaveFileSeek(PMMWaveIOInfo Rec, int64_t Sample)
{
    if (!Rec || Sample < 0)
        return WIOERR_FILEERROR;
    // The end itself is a valid place: reading there finds nothing, writing there appends.
    Sample = std::max<int64_t>(std::min(Sample, Rec->dwEndSample - Rec->dwStartSample), 0);
    const TWaveFormatEx* fmt = Rec->wfx();
    // The byte offset never passes the data: in 16-bit stereo, sample 100 is byte 400.
    const int64_t offset = std::min(SamplesToBytes(fmt, Sample), Rec->dwDataBytes);
    // Without an open file only dwPosition changes, and WaveFileReopen seeks there later.
    if (Rec->hmmio) {
        if (!Rec->hmmio->Seek(Rec->dwDataOffset + offset))
            return WIOERR_FILEERROR;
        const int64_t end = std::min(SamplesToBytes(fmt, Rec->dwEndSample), Rec->dwDataBytes);
        // Bytes left run to dwEndSample, not necessarily to the end of the file's data.
        Rec->dwBytesLeft = std::max<int64_t>(end - offset, 0);
    }
    Rec->dwPosition = BytesToSamples(fmt, offset) - Rec->dwStartSample;
    return WIOERR_NOERROR;
}

int64_t WaveFileRead(PMMWaveIOInfo Rec, void* Buffer, int64_t Count)
{
    if (!Rec || !Rec->hmmio || Count < 0)
        return -1;
    // -1 marks the end of the readable span; a return of 0 means a read that found nothing
    // although bytes were expected.
    if (Rec->dwBytesLeft == 0)
        return -1;
    const int64_t want = std::min(Count, Rec->dwBytesLeft);
    const size_t got = Rec->hmmio->Read(Buffer, size_t(want));
    // A read shorter than what was left means the file ended early, so bytes left drop to 0 and
    // the next call returns -1.
    if (int64_t(got) < Count) {
        if (int64_t(got) < want)
            Rec->dwBytesLeft = 0;
        if (got == 0)
            return 0;
    }
    const TWaveFormatEx* fmt = Rec->wfx();
    Rec->dwBytesLeft = std::max<int64_t>(Rec->dwBytesLeft - int64_t(got), 0);
    // The position is derived from the bytes still left: 1000 end samples with 400 bytes left in
    // 4-byte frames give 1000 - 100 = 900.
    Rec->dwPosition = Rec->dwEndSample - Rec->dwStartSample - BytesToSamples(fmt, Rec->dwBytesLeft);
    return int64_t(got);
}

int64_t WaveFileWrite(PMMWaveIOInfo Rec, const void* Buffer, int64_t Count)
{
    if (!Rec || !Rec->hmmio || Count <= 0)
        return -1;
    TMMBufferedFile& f = *Rec->hmmio;
    // The RIFF sizes are 32 bits: a file that would outgrow them is not written to any further.
    if (f.Tell() + Count > MaxRiffEnd)
        return 0;
    // Writes at the current file position, where Seek or the previous write left it; a partial
    // write is reported as it is.
    const size_t written = f.Write(Buffer, size_t(Count));
    if (written == 0)
        return 0;
    const TWaveFormatEx* fmt = Rec->wfx();
    // Marks the data so that WaveFileCommit and WaveFileClose patch the sizes.
    Rec->ckData.Dirty = true;
    const int64_t offset = f.Tell() - Rec->dwDataOffset;
    Rec->dwPosition = BytesToSamples(fmt, offset);
    // dwDataBytes only grows: overwriting inside the data does not shorten it.
    Rec->dwDataBytes = std::max(Rec->dwDataBytes, offset);
    // Writing past the last sample extends the data and moves the end along with it, so bytes left
    // stay 0 while appending.
    if (Rec->dwPosition > Rec->dwDataSamples)
        Rec->dwDataSamples = Rec->dwEndSample = Rec->dwPosition;
    Rec->dwBytesLeft = SamplesToBytes(fmt, Rec->dwEndSample - Rec->dwPosition);
    return int64_t(written);
}

int WaveFileSetBuffer(PMMWaveIOInfo Rec, int Size)
{
    if (!Rec || !Rec->hmmio || Size <= 0)
        return WIOERR_BADPARAM;
    // The record needs an open file; the size is handed to the buffered stream.
    return Rec->hmmio->SetBuffer(size_t(Size)) ? WIOERR_NOERROR : WIOERR_FILEERROR;
}

int WaveFileCommit(PMMWaveIOInfo Rec)
{
    if (!Rec || !Rec->hmmio)
        return WIOERR_BADPARAM;
    // Nothing was written since opening, so the header is left as it is. Dirty stays set after a
    // commit, so WaveFileClose patches the sizes again.
    if (!Rec->ckData.Dirty)
        return WIOERR_NOERROR;
    TMMBufferedFile& f = *Rec->hmmio;
    // The write position is restored at the end so that appending continues after the data.
    const int64_t pos = f.Tell();
    // The data goes first, onto the disk itself: the sizes never claim bytes that a power loss
    // could still take away. Then the sizes, made durable too.
    if (!f.Sync())
        return WIOERR_FILEERROR;
    const int64_t dataEnd = Rec->dwDataOffset + Rec->dwDataBytes;
    // The RIFF size is set as if the data chunk were the last chunk; the pad byte, fact and kept
    // chunks are added only by WaveFileClose.
    const bool ok = WriteLe32At(f, Rec->dwDataOffset - 4, uint32_t(Rec->dwDataBytes)) && f.Flush() &&
                    WriteLe32At(f, 4, uint32_t(dataEnd - 8)) && f.Sync();
    f.Seek(pos);
    return ok ? WIOERR_NOERROR : WIOERR_FILEERROR;
}

int WaveFileClose(PMMWaveIOInfo Rec)
{
    if (!Rec || !Rec->hmmio)
        return WIOERR_NOERROR;
    // The stream is taken out of the record first, so the record counts as closed whatever happens
    // below.
    std::unique_ptr<TMMBufferedFile> f = std::move(Rec->hmmio);
    Rec->dwBytesLeft = 0;
    Rec->dwPosition = 0;
    // A file that was not written to is only closed, and its header stays as read.
    if (!Rec->ckData.Dirty) {
        f->Close();
        return WIOERR_NOERROR;
    }
    Rec->ckData.Dirty = false;
    const TWaveFormatEx* fmt = Rec->wfx();
    bool ok = true;
    f->Flush();
    if (f->WriteFailed()) {
        // Keep only whole frames of what really reached the disk, so the file stays valid.
        const int64_t present = std::max<int64_t>(f->PhysicalSize() - Rec->dwDataOffset, 0);
        const int64_t align = std::max<int64_t>(fmt->nBlockAlign, 1);
        // With 1003 bytes on disk past the data offset and an alignment of 4, at most 1000 bytes
        // are kept.
        Rec->dwDataBytes = std::min(Rec->dwDataBytes, align * (present / align));
        Rec->dwDataSamples = BytesToSamples(fmt, Rec->dwDataBytes);
        // Reopen the stream underneath so that the closing chunks can still be tried.
        const std::string name = Rec->FileName;
        f = std::make_unique<TMMBufferedFile>();
        if (!f->Open(name, TMMBufferedFile::omReadWrite))
            return WIOERR_FILEERROR;
    }
    const int64_t dataEnd = Rec->dwDataOffset + Rec->dwDataBytes;
    static const uint8_t zero[4] = {0, 0, 0, 0};
    // Everything after the data is rewritten from here, which is why kept chunks that lay behind
    // the data must be written again.
    f->Seek(dataEnd);
    if (Rec->dwDataBytes & 1)
        ok = f->Write(zero, 1) == 1;
    // Non-PCM formats get a fact chunk with the frame count, capped at the 32-bit maximum.
    if (ok && fmt->wFormatTag != WAVE_FORMAT_PCM) {
        uint8_t count[4];
        PutLe32(count, uint32_t(std::min<int64_t>(Rec->dwDataSamples, 0xFFFFFFFF)));
        ok = WriteChunkHeader(*f, idFact, 4) && f->Write(count, 4) == 4;
    }
    // A file read from disk whose kept chunks all lay before the data keeps them there, so they
    // are not written a second time.
    if (ok && (Rec->Created || Rec->KeptAfterData))
        ok = WriteKeptChunks(*Rec, *f);
    // This is where the RIFF chunk ends if every closing chunk reached the disk.
    int64_t end = f->Tell();
    f->Flush();
    if (f->WriteFailed()) {
        // Whatever closing chunk did not fit is left out of the RIFF chunk.
        ok = false;
        // Otherwise the RIFF ends at what physically exists, but never before the end of the data.
        end = std::max(std::min(end, f->PhysicalSize()), dataEnd);
        f = std::make_unique<TMMBufferedFile>();
        if (!f->Open(Rec->FileName, TMMBufferedFile::omReadWrite))
            return WIOERR_FILEERROR;
    }
    const bool patched = WriteLe32At(*f, Rec->dwDataOffset - 4, uint32_t(Rec->dwDataBytes)) &&
                         WriteLe32At(*f, 4, uint32_t(end - 8)) && f->Close();
    // The record reflects the finished file even when patching failed.
    Rec->ckData.cksize = uint32_t(Rec->dwDataBytes);
    Rec->ckRIFF.cksize = uint32_t(end - 8);
    std::error_code ec;
    // An existing file that got shorter, or closing chunks that did not fit, leave nothing behind.
    if (std::filesystem::file_size(Rec->FileName, ec) > uint64_t(end) && !ec)
        std::filesystem::resize_file(Rec->FileName, uint64_t(end), ec);
    Rec->dwFileSize = end;
    // End and position now cover the whole finished data, ready for a later WaveFileReopen.
    Rec->dwEndSample = Rec->dwDataSamples;
    Rec->Created = false;
    Rec->KeptAfterData = true; // what follows the data now is ours
    // The record is updated even after a partial failure; the result only says whether every step
    // succeeded.
    return ok && patched ? WIOERR_NOERROR : WIOERR_FILEERROR;
}

void WaveFileFree(PMMWaveIOInfo& Rec)
{
    // Null is ignored, so the pointer from a failed open can be passed as it is.
    if (!Rec)
        return;
    // A written file is finished before the record is deleted, and the caller's pointer is
    // cleared.
    WaveFileClose(Rec);
    delete Rec;
    Rec = nullptr;
}

bool IsWaveFile(const std::string& FileName)
{
    PMMWaveIOInfo rec = nullptr;
    // A full parse decides: anything WaveFileOpen refuses, including an unusable format, counts as
    // no wave file.
    const bool ok = WaveFileOpen(rec, FileName, WIOF_ORDINARYFILE) == WIOERR_NOERROR;
    WaveFileFree(rec);
    return ok;
}

std::string WaveFileGetInfo(const TMMWaveIOInfo* Rec, int Index)
{
    if (!Rec || Index < 0 || Index >= RiffInfoCount)
        return {};
    const TMMInfoList& list = Rec->InfoList;
    // A replacement wins even when empty; otherwise the text comes from the block as read, or is
    // empty when the list lacked the id.
    if (list.Replacement[Index])
        return *list.Replacement[Index];
    if (list.Offset[Index] < 0)
        return {};
    const char* p = reinterpret_cast<const char*>(list.Block.data() + list.Offset[Index]);
    // strnlen stops at the first NUL or at the sub-chunk length, so a text without terminator is
    // still bounded by its chunk.
    return std::string(p, strnlen(p, list.Length[Index]));
}

void WaveFileSetInfo(PMMWaveIOInfo Rec, int Index, const std::string& Text)
{
    // Out-of-range indexes are ignored. The text reaches the file only through WriteKeptChunks,
    // that is, when closing a created file or one whose kept chunks lay behind the data.
    if (Rec && Index >= 0 && Index < RiffInfoCount)
        Rec->InfoList.Replacement[Index] = Text;
}
