/*
 * Reads and records wave files through a TMMWave, whose change notifications update this
 * component's format. Opened opens the wave for playback, or creates or reopens it for recording;
 * Started rewinds playback to the position at open; Closed writes a minimal data chunk if needed
 * and closes the file. While recording, each passing buffer is written after a free-space check
 * and committed at most every CommitIntervalMs. In playback, BufferLoad reads data, gives silence
 * while stopped or disabled, and loops by the header's counts.
 */
#include "files/MMCustomWaveFile.h"
#include "files/MMFileErrors.h"
#include "files/MMWaveIO.h"
#include "framework/MMPCMSupport.h"
#include "framework/MMThreads.h"
#include "platform/Clock.h"
#include "platform/ErrorReport.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace {

// Well inside the promised second, and few enough writes not to matter.
constexpr int64_t CommitIntervalMs = 500;

std::string Upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

// Opens the file only to read its length, and frees the record again on success.
bool WaveInfo(const std::string& FileName, TMMFileInfo& Info)
{
    TMMWaveIOInfo* rec = nullptr;
    if (WaveFileOpen(rec, FileName, WIOF_ORDINARYFILE) != WIOERR_NOERROR)
        return false;
    Info.LengthMs = SamplesToTime(rec->wfx(), rec->dwDataSamples);
    Info.Name = FileName;
    WaveFileFree(rec);
    return true;
}

std::string WaveFilter() { return MMFileString(SWaveFileFilter); }
std::string WaveExt() { return "*.wav"; }

} // namespace

const TMMFileClass& TMMCustomWaveFile::Class()
{
    static const TMMFileClass c{"TMMCustomWaveFile", ftWave, FileIsValid, WaveInfo, WaveFilter, WaveExt, nullptr};
    return c;
}

// A name with an extension passes only if that extension, ignoring case, occurs in "*.wav", and
// then its contents must pass IsWaveFile. A name without an extension goes straight to the content
// test.
bool TMMCustomWaveFile::FileIsValid(const std::string& FileName)
{
    const std::string ext = std::filesystem::path(FileName).extension().string();
    if (!ext.empty() && Upper(WaveExt()).find(Upper(ext)) == std::string::npos)
        return false;
    return IsWaveFile(FileName);
}

TMMCustomWaveFile::TMMCustomWaveFile(TComponent* AOwner) : TMMCustomFile(AOwner), m_wave(std::make_unique<TMMWave>())
{
    m_observer.OnNotify = [this](TMMObserver*, TObject*) { WaveChanged(); };
    m_wave->AttachObserver(&m_observer);
}

TMMCustomWaveFile::~TMMCustomWaveFile()
{
    // A recording is finalised before the wave goes; one that cannot be is said, not lost silently.
    try {
        Closed();
    } catch (const std::exception& e) {
        platform::ReportError("TMMCustomWaveFile", std::string("The wave file was not finished: ") + e.what());
    } catch (...) {
        platform::ReportError("TMMCustomWaveFile", "The wave file was not finished.");
    }
    m_observer.SetObservable(nullptr);
}

// OnChanged fires even when SetWaveFormat throws, so every OnChange is matched by an OnChanged.
void TMMCustomWaveFile::WaveChanged()
{
    if (OnChange)
        OnChange(this);
    try {
        if (m_wave->FileMustExist() || m_wave->WaveFormat())
            SetWaveFormat(m_wave->WaveFormat());
    } catch (...) {
        if (OnChanged)
            OnChanged(this);
        throw;
    }
    if (OnChanged)
        OnChanged(this);
}

void TMMCustomWaveFile::SetWaveFormat(const TWaveFormatEx* Format)
{
    TMMCustomFile::SetWaveFormat(Format);
    const TWaveFormatEx* f = WaveFormat();
    m_silenceValue = f && f->wFormatTag == WAVE_FORMAT_PCM && f->wBitsPerSample == 8 ? 128 : 0;
}

int TMMCustomWaveFile::GetBlockAlign() const
{
    const TWaveFormatEx* f = m_wave->WaveFormat();
    return f ? f->nBlockAlign : 0;
}

bool TMMCustomWaveFile::IsEmpty() const
{
    return m_wave->DataSize() == 0;
}

int64_t TMMCustomWaveFile::GetTime() const
{
    const TWaveFormatEx* f = m_wave->WaveFormat();
    return f && m_wave->Record() ? SamplesToTime(f, m_wave->Record()->dwDataSamples) : 0;
}

int64_t TMMCustomWaveFile::GetPositionMs() const
{
    const TWaveFormatEx* f = m_wave->WaveFormat();
    return f ? SamplesToTime(f, m_wave->TimeFormatToSamples(m_wave->Position())) : 0;
}

void TMMCustomWaveFile::SetPositionMs(int64_t Ms)
{
    const TWaveFormatEx* f = m_wave->WaveFormat();
    if (f)
        m_wave->SetPosition(m_wave->SamplesToTimeFormat(TimeToSamples(f, Ms)));
}

void TMMCustomWaveFile::FireOpen(void* Obj)
{
    auto* self = static_cast<TMMCustomWaveFile*>(Obj);
    if (self->OnOpen)
        self->OnOpen(self);
}

void TMMCustomWaveFile::FireClose(void* Obj)
{
    auto* self = static_cast<TMMCustomWaveFile*>(Obj);
    if (self->OnClose)
        self->OnClose(self);
}

// The base is notified first, and the guard keeps a second Opened from reopening. Recording
// creates a new file when overwriting is set or the wave holds no data, and otherwise opens the
// existing one; nothing opens without a format and a file name.
void TMMCustomWaveFile::Opened()
{
    TMMCustomFile::Opened();
    if (m_opened)
        return;
    if (Recording()) {
        const TWaveFormatEx* f = WaveFormat();
        if (f && !m_wave->FileName().empty()) {
            if (m_overwriteExisting || m_wave->DataSize() == 0)
                m_wave->CreateFile(m_wave->FileName(), f);
            else
                m_wave->OpenFile();
            std::error_code ec;
            // The directory is kept for the free-space checks in Record.
            m_spaceDir = std::filesystem::path(m_wave->FileName()).parent_path().string();
            m_lastCommitMs = platform::MilliClock();
            m_opened = true;
        }
    } else if (!IsEmpty()) {
        m_wave->OpenFile();
        // The position at open is where each Started rewinds to.
        m_startPosition = m_wave->Position();
        m_opened = true;
    }
    if (m_opened && OnOpen)
        CallInMainThread(FireOpen, this);
}

void TMMCustomWaveFile::Started()
{
    TMMCustomFile::Started();
    if (m_opened && !m_started) {
        m_started = true;
        if (!Recording())
            m_wave->SetPosition(m_startPosition);
    }
}

void TMMCustomWaveFile::Stopped()
{
    if (m_opened && m_started)
        m_started = false;
    TMMCustomFile::Stopped();
}

void TMMCustomWaveFile::Reset()
{
    TMMCustomFile::Reset();
}

void TMMCustomWaveFile::Closed()
{
    if (m_opened) {
        // Stopped runs first so m_started is cleared before the file closes.
        Stopped();
        if (Recording() && WaveFormat() && !m_wave->FileName().empty() && m_wave->Record() &&
            m_wave->Record()->dwDataBytes == 0) {
            // An empty data chunk confuses readers; a recording without data keeps 4 zero bytes.
            static const uint8_t zero[4] = {0, 0, 0, 0};
            m_wave->WriteData(zero, 4);
        }
        m_wave->CloseFile();
        m_opened = false;
        m_started = false;
        if (OnClose)
            CallInMainThread(FireClose, this);
    }
    TMMCustomFile::Closed();
}

void TMMCustomWaveFile::Record(PWaveHdr lpWaveHdr)
{
    if (!m_started || !Enabled() || !Recording() || m_wave->FileName().empty() || lpWaveHdr->dwBytesRecorded == 0)
        return;
    std::error_code ec;
    const auto space = std::filesystem::space(m_spaceDir.empty() ? "." : m_spaceDir, ec);
    // The check needs room for the wave's I/O buffer, this buffer and 10240 bytes more. If the
    // space query fails, the check is skipped and only a failed write stops recording; either
    // failure closes the file.
    const uint64_t needed = uint64_t(m_wave->IOBufferSize()) + lpWaveHdr->dwBytesRecorded + 10240;
    if ((!ec && space.available < needed) || m_wave->WriteData(lpWaveHdr->lpData(), lpWaveHdr->dwBytesRecorded) <= 0) {
        Closed();
        return;
    }
    // A recording cut off by a crash or a kill keeps everything up to the last commit.
    const int64_t now = platform::MilliClock();
    if (now - m_lastCommitMs >= CommitIntervalMs) {
        m_lastCommitMs = now;
        if (!m_wave->CommitData())
            Closed();
    }
}

void TMMCustomWaveFile::BufferReady(PWaveHdr lpWaveHdr)
{
    Record(lpWaveHdr);
    TMMCustomFile::BufferReady(lpWaveHdr);
}

void TMMCustomWaveFile::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers)
{
    // While recording, the base fills the buffer first and its data is then written to the file.
    if (Recording()) {
        TMMCustomFile::BufferLoad(lpWaveHdr, MoreBuffers);
        Record(lpWaveHdr);
        return;
    }
    if (IsEmpty()) {
        lpWaveHdr->dwBytesRecorded = 0;
        return;
    }
    // While stopped or disabled, playback fills the whole buffer with silence and asks for more,
    // so the output keeps running without consuming the file.
    if (!m_started || !Enabled()) {
        FillSilence(lpWaveHdr->lpData(), lpWaveHdr->dwBufferLength, m_silenceValue);
        lpWaveHdr->dwBytesRecorded = lpWaveHdr->dwBufferLength;
        MoreBuffers = true;
        return;
    }
    const int64_t count = std::max<int64_t>(m_wave->ReadData(lpWaveHdr->lpData(), lpWaveHdr->dwBufferLength), 0);
    lpWaveHdr->dwBytesRecorded = uint32_t(count);
    if (count <= 0)
        return;
    // Data remains, so more buffers follow. Only the buffer that reaches the end looks at looping.
    if (m_wave->BytesLeft() > 0) {
        MoreBuffers = true;
        return;
    }
    if (lpWaveHdr->wLooping == 0)
        return;
    // The same countdown as the source's Load: wLoopCount 0 loops forever, and otherwise playback
    // stops once wLoopsLeft falls below zero.
    auto loopsLeft = static_cast<int32_t>(lpWaveHdr->wLoopsLeft);
    if (static_cast<int32_t>(lpWaveHdr->wLoopCount) > 0)
        --loopsLeft;
    lpWaveHdr->wLoopsLeft = static_cast<uint32_t>(loopsLeft);
    if (lpWaveHdr->wLoopCount != 0 && loopsLeft < 0)
        return;
    m_wave->SetPosition(0);
    if (OnLooping)
        OnLooping(this);
    MoreBuffers = true;
    lpWaveHdr->wLooped = 0xFFFFFFFFu;
}
