/*
 * Registers MPEG audio files with the file-class table and feeds their decoded audio into a chain.
 * The class record ties the validity check, the length probe, the filters and the factory
 * together. The component drives one owned TMMMpeg through Opened, Started, Stopped and Closed.
 * BufferLoad hands each buffer to Load, which decodes, pads with silence or restarts a loop;
 * anything thrown there goes to OnError.
 */
#include "files/MMMPEGFile.h"
#include "files/MMWaveIO.h"
#include "framework/MMPCMSupport.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

std::string Upper(std::string s)
{
    // Goes through unsigned char so bytes above 127 never reach toupper as negative values.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

std::string MpegFilter() { return "MPEG Files (*.mp?;*.atx)|*.mp2;*.mp3;*.atx|Antex Files (*.atx)|*.atx"; }
std::string MpegExt() { return "*.mp2;*.mp3;*.atx"; }

// Loads the file into a temporary decoder; an EMMError from that probe reports the file as
// unreadable instead of propagating.
bool MpegInfo(const std::string& FileName, TMMFileInfo& Info)
{
    try {
        TMMMpeg mpeg;
        mpeg.SetFileName(FileName);
        Info.LengthMs = mpeg.Time();
        Info.Name = FileName;
        return true;
    } catch (const EMMError&) {
        return false;
    }
}

TMMCustomFile* CreateMpegFile(TComponent* AOwner) { return new TMMMPEGFile(AOwner); }

} // namespace

const TMMFileClass& TMMMPEGFile::Class()
{
    static const TMMFileClass c{"TMMMPEGFile", ftMpeg, FileIsValid, MpegInfo, MpegFilter, MpegExt, CreateMpegFile};
    return c;
}

bool TMMMPEGFile::FileIsValid(const std::string& FileName)
{
    const std::string ext = std::filesystem::path(FileName).extension().string();
    // A name without an extension skips this test; otherwise the upper-cased extension must appear
    // in the upper-cased list, so .mp3 and .MP3 both pass.
    if (!ext.empty() && Upper(MpegExt()).find(Upper(ext)) == std::string::npos)
        return false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(FileName, ec))
        return false;
    if (IsWaveFile(FileName)) {
        PMMWaveIOInfo rec = nullptr;
        if (WaveFileOpen(rec, FileName, WIOF_ORDINARYFILE) != WIOERR_NOERROR)
            return false;
        // A wave file is judged by its format tag alone, without decoding; a header with no format
        // reads as tag 0 and fails.
        const uint16_t tag = rec->wfx() ? rec->wfx()->wFormatTag : 0;
        WaveFileFree(rec);
        return tag == 0x0050 || tag == 0x0055;
    }
    try {
        TMMMpeg probe;
        probe.SetFileName(FileName);
        // Any other file passes only when a full probe finds whole frames; a probe that throws
        // counts as invalid.
        return !probe.IsEmpty();
    } catch (const EMMError&) {
        return false;
    }
}

TMMMPEGFile::TMMMPEGFile(TComponent* AOwner) : TMMCustomFile(AOwner), m_mpeg(std::make_unique<TMMMpeg>())
{
    // Each decoder change republishes the PCM format, or none for an empty decoder, before the
    // owner's handler runs.
    m_mpeg->OnChange = [this](TObject*) {
        SetWaveFormat(m_mpeg->IsEmpty() ? nullptr : &m_mpeg->PCMFormat());
        if (OnChange)
            OnChange(this);
    };
}

TMMMPEGFile::~TMMMPEGFile()
{
    // The hook captures this, so it is removed before the decoder is closed and later destroyed.
    m_mpeg->OnChange = nullptr;
    m_mpeg->CloseDecoder();
}

void TMMMPEGFile::Opened()
{
    TMMCustomFile::Opened();
    // Done once and only with a loaded file; a repeated Opened leaves the decoder where it stands.
    if (!m_opened && !m_mpeg->IsEmpty()) {
        m_mpeg->OpenDecoder();
        m_opened = true;
        // A sample, not a frame, so that an exact position set before opening holds.
        m_startSample = m_mpeg->GetSamplePosition();
    }
}

void TMMMPEGFile::Started()
{
    TMMCustomFile::Started();
    if (m_opened && !m_started) {
        m_started = true;
        // Each Started after a Stopped seeks back to the sample noted at open, so a restart
        // replays from there instead of resuming.
        m_mpeg->SetSamplePosition(m_startSample);
    }
}

void TMMMPEGFile::Stopped()
{
    if (m_opened && m_started)
        m_started = false;
    TMMCustomFile::Stopped();
}

void TMMMPEGFile::Closed()
{
    if (m_opened) {
        // CloseDecoder also resets the remembered position, so the next open starts at the
        // beginning.
        Stopped();
        m_mpeg->CloseDecoder();
        m_opened = false;
    }
    TMMCustomFile::Closed();
}

void TMMMPEGFile::Load(PWaveHdr lpWaveHdr, bool& MoreBuffers)
{
    if (m_mpeg->IsEmpty()) {
        lpWaveHdr->dwBytesRecorded = 0;
        return;
    }
    // While stopped or disabled the chain keeps running on silence: the whole buffer is zeroed and
    // more is asked for.
    if (!m_started || !Enabled()) {
        std::memset(lpWaveHdr->lpData(), 0, lpWaveHdr->dwBufferLength);
        lpWaveHdr->dwBytesRecorded = lpWaveHdr->dwBufferLength;
        MoreBuffers = true;
        return;
    }
    const int n = m_mpeg->ReadDecoded(lpWaveHdr->lpData(), int(lpWaveHdr->dwBufferLength));
    lpWaveHdr->dwBytesRecorded = uint32_t(n);
    // Zero bytes ends the stream; MoreBuffers keeps the value it came in with.
    if (n == 0)
        return;
    if (!m_mpeg->IsDone()) {
        MoreBuffers = true;
        return;
    }
    if (lpWaveHdr->wLooping == 0)
        return;
    // With a positive wLoopCount, wLoopsLeft counts the restarts still due: 1 becomes 0 and
    // restarts, 0 becomes -1 and stops, and -1 is stored back. A wLoopCount of 0 restarts every
    // time.
    auto loopsLeft = static_cast<int32_t>(lpWaveHdr->wLoopsLeft);
    if (static_cast<int32_t>(lpWaveHdr->wLoopCount) > 0)
        lpWaveHdr->wLoopsLeft = static_cast<uint32_t>(--loopsLeft);
    if (lpWaveHdr->wLoopCount == 0 || loopsLeft >= 0) {
        // A loop restarts at sample 0, not at the sample noted at open.
        m_mpeg->ResetDecoder();
        MoreBuffers = true;
        lpWaveHdr->wLooped = 0xFFFFFFFFu;
    }
}

void TMMMPEGFile::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers)
{
    try {
        Load(lpWaveHdr, MoreBuffers);
    } catch (...) {
        bool handled = false;
        if (OnError)
            OnError(this, handled);
        if (!handled)
            throw;
        // A handled error yields 4 zeroed bytes, or the whole buffer when it is shorter;
        // MoreBuffers keeps whatever Load set before throwing.
        const uint32_t n = std::min<uint32_t>(4, lpWaveHdr->dwBufferLength);
        std::memset(lpWaveHdr->lpData(), 0, n);
        lpWaveHdr->dwBytesRecorded = n;
    }
}
