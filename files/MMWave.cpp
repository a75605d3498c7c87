/*
 * Wraps one record of the wave IO layer, owned and freed here. The playable region, read position
 * and bytes left are kept in sample frames and converted to the chosen time format only at the
 * interface. SetFileName either parses an existing file or keeps a bare name, and OpenFile and
 * CloseFile open and close the record's file while the parsed format stays. Reads and seeks stay
 * within the region, and writes extend it. Name and time format changes go through NotifyChange,
 * which tells the observers at once or, during an update, leaves one notification for the update's
 * end.
 */
#include "files/MMWave.h"
#include "files/MMFileErrors.h"
#include "files/MMWaveIO.h"
#include "framework/MMPCMSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// One row of the tag name table. A tag may appear in several rows, as 0x0011 does, and one name
// under several tags, as Dolby AC2 does.
struct TagName {
    uint16_t Tag;
    const char* Name;
};

// The first row with a tag wins.
const TagName TagNames[] = {
    {0x0000, "Unknown"},
    {0x0001, "PCM"},
    {0x020C, "PCM 32"},
    {0x0002, "Microsoft ADPCM"},
    {0x0003, "Mediavision's ADPCM"},
    {0x0005, "IBM CVSD"},
    {0x0006, "CCITT A-Law"},
    {0x0007, "CCITT mu-Law"},
    {0x0010, "OKI ADPCM"},
    {0x0011, "IMA ADPCM"},
    {0x0011, "DVI ADPCM"},
    {0x0012, "Mediaspace's ADPCM"},
    {0x0013, "Sierra's ADPCM"},
    {0x0014, "CCITT G.723 ADPCM"},
    {0x0015, "Digisound DIGISTD"},
    {0x0016, "Digisound DIGIFIX"},
    {0x0017, "Dialogic OKI ADPCM"},
    {0x0020, "Yamaha ADPCM"},
    {0x0021, "Sonarc"},
    {0x0022, "DSP Group's Truespeech"},
    {0x0023, "Echo SC1"},
    {0x0024, "Audiofile AF36"},
    {0x0025, "Audio Processing Technology"},
    {0x0026, "Audiofile AF10"},
    {0x0030, "Dolby AC2"},
    {0x0209, "Dolby AC2"},
    {0x0031, "GSM 6.10"},
    {0x0033, "Antex ADPCME"},
    {0x0039, "CS IMA ADPCM"},
    {0x0040, "CCITT G.721 ADPCM"},
    {0x0050, "MPEG 1"},
    {0x0055, "MPEG Layer-3"},
    {0x0200, "Creative's ADPCM"},
    {0x1001, "Olivetti's ADPCM"},
    {0x0204, "CDI-C"},
    {0x0205, "CDI-B"},
    {0x0206, "Antex-DVI-OKI ADPCME"},
    {0xFFFF, "*DEVELOPMENT ONLY TAG*"},
};

// Makes the name absolute and normalised, so that the same file named two ways compares equal in
// SetFileName. An empty name stays empty, and a name the system cannot resolve is returned as
// given.
std::string ExpandFileName(const std::string& Name)
{
    if (Name.empty())
        return {};
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(Name, ec);
    if (ec)
        return Name;
    return p.lexically_normal().string();
}

// Gives -1 when the size cannot be read, so it differs from any nonnegative recorded size and
// SetFileName parses the file again.
int64_t SizeOnDisk(const std::string& Name)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(Name, ec);
    return ec ? -1 : static_cast<int64_t>(size);
}

} // namespace

const char* WaveFormatTagName(uint16_t Tag)
{
    // A linear search. For a tag listed twice, the earlier row wins, so 0x0011 reads as IMA ADPCM.
    for (const TagName& t : TagNames)
        if (t.Tag == Tag)
            return t.Name;
    return "Unknown";
}

TMMWave::TMMWave() = default;

TMMWave::~TMMWave()
{
    ReleaseRecord();
}

void TMMWave::Assign(const TMMWave& Source)
{
    if (&Source == this)
        return;
    m_timeFormat = Source.m_timeFormat;
    m_fileMustExist = Source.m_fileMustExist;
    // The buffer size goes through the setter so it is raised to the minimum and applied to an
    // open record. The file name comes last because SetFileName parses the file and notifies
    // observers.
    SetIOBufferSize(Source.m_ioBufferSize);
    SetFileName(Source.m_fileName);
}

void TMMWave::SetUpdateState(bool Updating)
{
    TMMObject::SetUpdateState(Updating);
    // Updates suppress NotifyChange, so ending one sends the single notification that stands for
    // every change made during it.
    if (!Updating)
        m_observable.NotifyObservers(this);
}

void TMMWave::NotifyChange()
{
    if (UpdateCount() != 0)
        return;
    Changed();
    m_observable.NotifyObservers(this);
}

void TMMWave::SetTimeFormat(TMMTimeFormats Value)
{
    if (Value == m_timeFormat)
        return;
    m_timeFormat = Value;
    NotifyChange();
}

void TMMWave::SetIOBufferSize(int Value)
{
    // For example, 4096 becomes 8192. A closed record gets the size later, from OpenFile or
    // CreateFile.
    Value = std::max(Value, 8192);
    if (Value == m_ioBufferSize)
        return;
    m_ioBufferSize = Value;
    if (m_rec && m_open && WaveFileSetBuffer(m_rec, m_ioBufferSize) != WIOERR_NOERROR)
        throw EMMWaveError(MMFileString(SUnableToSetupIOBuffer));
}

void TMMWave::ReleaseRecord()
{
    if (m_rec)
        WaveFileFree(m_rec);
    m_open = false;
}

void TMMWave::TakeRecord(TMMWaveIOInfo* Rec)
{
    ReleaseRecord();
    m_rec = Rec;
    m_startPos = 0;
    m_endPos = Rec->dwDataSamples;
    m_position = Rec->dwPosition;
    m_bytesLeft = Rec->dwBytesLeft;
    RebuildRegion();
}

void TMMWave::RebuildRegion()
{
    if (!m_rec)
        return;
    // The playable region is the whole data.
    m_startPos = 0;
    m_endPos = m_rec->dwEndSample;
}

void TMMWave::SetFileName(const std::string& Value)
{
    const std::string path = ExpandFileName(Value);
    // The same path with the same size on disk as the parsed record is taken as an unchanged file
    // and is not parsed again.
    if (!path.empty() && path == m_fileName && SizeOnDisk(path) == FileSize())
        return;
    if (path.empty()) {
        Clear();
        return;
    }
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    TMMWaveIOInfo* rec = nullptr;
    std::string why;
    if (exists && WaveFileOpen(rec, path, WIOF_ORDINARYFILE, &why) == WIOERR_NOERROR) {
        TakeRecord(rec);
        m_fileName = path;
        NotifyChange();
        return;
    }
    // An existing file that fails to parse is always an error and reports the parser's reason. A
    // missing file is an error only when FileMustExist is set. In either error case the earlier
    // record is kept.
    if (exists || m_fileMustExist) {
        if (!exists)
            throw EMMWaveError(MMFileString(SErrorReadingWaveFile), "The file does not exist: " + path);
        throw EMMWaveError(MMFileString(SInvalidWaveFile), why + " (" + path + ")");
    }
    ReleaseRecord();
    m_fileName = path;
    m_startPos = m_endPos = m_position = m_bytesLeft = 0;
    NotifyChange();
}

int TMMWave::BitLength() const
{
    return m_rec ? WaveFormat()->wBitsPerSample : 0;
}

TMMMode TMMWave::Mode() const
{
    const int ch = m_rec ? WaveFormat()->nChannels : 0;
    return ch == 2 ? mStereo : ch > 2 ? mMultiChannel : mMono;
}

int TMMWave::FormatTag() const
{
    return m_rec ? WaveFormat()->wFormatTag : 0;
}

std::string TMMWave::FormatString() const
{
    return m_rec ? WaveFormatTagName(WaveFormat()->wFormatTag) : "Unknown";
}

uint32_t TMMWave::SampleRate() const
{
    return m_rec ? WaveFormat()->nSamplesPerSec : 11025;
}

int64_t TMMWave::FileSize() const
{
    return m_rec ? m_rec->dwFileSize : 0;
}

int64_t TMMWave::DataSize() const
{
    return m_rec ? SamplesToTimeFormat(m_rec->dwDataSamples) : 0;
}

const TWaveFormatEx* TMMWave::WaveFormat() const
{
    return m_rec ? m_rec->wfx() : nullptr;
}

void TMMWave::CreateFile(const std::string& FileName, const TWaveFormatEx* Format)
{
    if (FileName.empty() || !Format)
        return;
    const std::string path = ExpandFileName(FileName);
    std::error_code ec;
    const std::filesystem::path p(path);
    // Accepts only paths of at most 260 characters that have a file name part and do not name a
    // directory.
    const bool valid = path.size() <= 260 && p.has_filename() && !std::filesystem::is_directory(p, ec);
    int why = 0; // the system's reason, when it refused the file
    if (valid) {
        ReleaseRecord();
        if (std::filesystem::is_regular_file(p, ec))
            std::filesystem::remove(p, ec);
        TMMWaveIOInfo* rec = nullptr;
        // Cleared so that a nonzero errno after a failed WaveFileNew or WaveFileCreate gives that
        // failure's system reason for the message.
        errno = 0;
        if (WaveFileNew(rec, Format) == WIOERR_NOERROR && WaveFileCreate(rec, path) == WIOERR_NOERROR) {
            // The old record was already freed by ReleaseRecord above. Nulling the pointer keeps
            // TakeRecord from freeing it a second time.
            m_rec = nullptr;
            TakeRecord(rec);
            m_fileName = path;
            m_open = true;
            if (WaveFileSetBuffer(m_rec, m_ioBufferSize) != WIOERR_NOERROR)
                throw EMMWaveError(MMFileString(SUnableToSetupIOBuffer));
            NotifyChange();
            return;
        }
        why = errno;
        WaveFileFree(rec);
    }
    throw EMMWaveError(MMFileString(SUnableToCreateWaveFile), why ? path + ": " + std::strerror(why) : path);
}

void TMMWave::OpenFile()
{
    if (!m_rec)
        return;
    if (WaveFileReopen(m_rec) != WIOERR_NOERROR)
        throw EMMWaveError(MMFileString(SUnableToOpenWaveFile), m_fileName);
    if (WaveFileSetBuffer(m_rec, m_ioBufferSize) != WIOERR_NOERROR)
        throw EMMWaveError(MMFileString(SUnableToSetupIOBuffer));
    // The region is read again from the reopened record. The position kept in samples is then
    // reapplied through SetPosition, which seeks and recomputes the bytes left.
    RebuildRegion();
    m_open = true;
    SetPosition(SamplesToTimeFormat(m_position));
}

void TMMWave::CloseFile()
{
    if (m_rec)
        WaveFileClose(m_rec);
    m_open = false;
    m_position = 0;
    m_bytesLeft = 0;
}

bool TMMWave::SeekSamples(int64_t Sample)
{
    // A failed seek is tried once more, and the result is true when either attempt succeeds.
    // Sample is relative to the region start.
    return WaveFileSeek(m_rec, m_startPos + Sample) == WIOERR_NOERROR ||
           WaveFileSeek(m_rec, m_startPos + Sample) == WIOERR_NOERROR;
}

int64_t TMMWave::Position() const
{
    return m_rec ? SamplesToTimeFormat(m_position) : -1;
}

void TMMWave::SetPosition(int64_t Value)
{
    if (!m_rec)
        return;
    m_position = TimeFormatToSamples(Value);
    // While the file is closed only the position is stored; OpenFile applies it later.
    if (!m_open)
        return;
    m_position = std::clamp<int64_t>(m_position, 0, RegionLength());
    const TWaveFormatEx* fmt = WaveFormat();
    // The byte count is capped by the data chunk's real size. For example, a region worth 4000
    // bytes over 3998 data bytes gives 3998, and at a position worth 2000 bytes, 1998 are left.
    // Past the end the count stays at 0.
    const int64_t regionBytes = std::min(SamplesToBytes(fmt, RegionLength()), m_rec->dwDataBytes);
    m_bytesLeft = std::max<int64_t>(regionBytes - SamplesToBytes(fmt, m_position), 0);
    if (!SeekSamples(m_position))
        throw EMMWaveError(MMFileString(SErrorSeekingFile), m_fileName);
}

int64_t TMMWave::ReadData(void* Buffer, int64_t Count)
{
    if (!m_rec || m_bytesLeft <= 0)
        return -1;
    auto* out = static_cast<uint8_t*>(Buffer);
    const int64_t want = std::min(Count, m_bytesLeft);
    int64_t done = 0;
    // Keeps reading until the request or the bytes left are met, or until a read returns nothing.
    while (done < want) {
        const int64_t got = WaveFileRead(m_rec, out + done, want - done);
        if (got <= 0)
            break;
        done += got;
    }
    // Nothing could be read although bytes were left. The region is marked finished and 4 bytes
    // are reported, zeroed when the buffer can hold them, so the next call returns -1.
    if (done == 0) {
        if (Count >= 4)
            std::memset(Buffer, 0, 4);
        m_bytesLeft = 0;
        m_position = RegionLength();
        return 4;
    }
    m_bytesLeft -= done;
    m_position = m_rec->dwPosition - m_startPos;
    return done;
}

int64_t TMMWave::WriteData(const void* Buffer, int64_t Count)
{
    if (!m_rec)
        return -1;
    const int64_t written = WaveFileWrite(m_rec, Buffer, Count);
    m_endPos = m_rec->dwEndSample;
    RebuildRegion();
    return written;
}

bool TMMWave::CommitData()
{
    return m_rec && m_rec->hmmio && WaveFileCommit(m_rec) == WIOERR_NOERROR;
}

void TMMWave::Clear()
{
    if (m_fileName.empty() && !m_rec)
        return;
    ReleaseRecord();
    m_fileName.clear();
    m_startPos = m_endPos = m_position = m_bytesLeft = 0;
    NotifyChange();
}

int64_t TMMWave::SamplesToTimeFormat(int64_t Samples) const
{
    const TWaveFormatEx* fmt = WaveFormat();
    if (!fmt)
        return 0;
    switch (m_timeFormat) {
    case tfMillisecond: return SamplesToTime(fmt, Samples);
    case tfByte: return SamplesToBytes(fmt, Samples);
    default: return Samples;
    }
}

int64_t TMMWave::TimeFormatToSamples(int64_t Value) const
{
    const TWaveFormatEx* fmt = WaveFormat();
    if (!fmt)
        return 0;
    switch (m_timeFormat) {
    case tfMillisecond: return TimeToSamples(fmt, Value);
    case tfByte: return BytesToSamples(fmt, Value);
    default: return Value;
    }
}

std::string TMMWave::InfoText(const char* Id) const
{
    // The identifier's table position is the key the IO layer uses for INFO texts. An identifier
    // outside the table gives index -1.
    return WaveFileGetInfo(m_rec, RiffInfoIndex(Id));
}

void TMMWave::SetInfoText(const char* Id, const std::string& Text)
{
    WaveFileSetInfo(m_rec, RiffInfoIndex(Id), Text);
}
