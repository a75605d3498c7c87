/*
 * Plays a file through a chain the constructor wires: a file object chosen per file name feeds the
 * ADPCM stage, which feeds the codec stage, which is this component's input. SetFileName picks the
 * first registered class that accepts the file, and LoadClass keeps it only if both stages can
 * convert its format. Volume, panning, fades and a stop fade become a byte-position envelope,
 * rebuilt under m_lock whenever they or the position change. BufferLoad pulls one buffer through
 * the chain under that lock, applies the envelope, handles looping and ends each stream with four
 * bytes of silence; the Stream methods drive the chain when no Output does.
 */
#include "files/MMCustomAudioFile.h"
#include "files/MMADPCMConverter.h"
#include "files/MMCodecStage.h"
#include "files/MMFileClassRegistry.h"
#include "files/MMFileErrors.h"
#include "framework/MMPCMSupport.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// A function-local static, so the default factory exists before any component is built.
// SetCodecStageFactory replaces it, which affects only components constructed afterwards, because
// each constructor calls it once.
TMMCustomAudioFile::TCodecStageFactory& Factory()
{
    static TMMCustomAudioFile::TCodecStageFactory f = [](TComponent* Owner) { return std::make_unique<TMMCodecStage>(Owner); };
    return f;
}

std::string Upper(std::string s)
{
    // The cast to unsigned char keeps toupper defined for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

} // namespace

void TMMCustomAudioFile::SetCodecStageFactory(TCodecStageFactory F)
{
    Factory() = std::move(F);
}

// m_adpcm is declared before m_codec, so it is built first. Only the last links of the chain are
// set here; the file end is attached in LoadClass.
TMMCustomAudioFile::TMMCustomAudioFile(TComponent* AOwner)
    : TMMBaseAudioFile(AOwner), m_adpcm(std::make_unique<TMMADPCMConverter>(this)), m_codec(Factory()(this))
{
    m_codec->SetInput(m_adpcm.get());
    TMMDSPComponent::SetInput(m_codec.get());
}

TMMCustomAudioFile::~TMMCustomAudioFile()
{
    // Setting csDestroying first makes SetFileName return at once if it is called during teardown.
    SetStateBits(csDestroying);
    CloseFile();
}

// Visits the chain from the file end to this component, so each source is opened, started or
// stopped before the stage that reads from it. The file is skipped while none is loaded.
template <class F> void TMMCustomAudioFile::WalkInternal(F&& f)
{
    if (m_file)
        f(*m_file);
    f(*m_adpcm);
    f(*m_codec);
    f(static_cast<TMMDSPComponent&>(*this));
}

// Joins every class's filter name with "|" and collects each extension once, in registration
// order.
std::string TMMCustomAudioFile::GetFilter() const
{
    const auto& classes = RegisteredFileClasses();
    std::string filter, all;
    std::vector<std::string> seen;
    for (const TRegisterRec& r : classes) {
        const std::string name = r.FileClass->GetFilterName();
        if (!filter.empty())
            filter += "|";
        filter += name;
        std::string ext = r.FileClass->GetFileExt();
        size_t start = 0;
        // Using start <= size lets the loop run on an empty string and after a trailing ';', and
        // the empty pieces this yields are skipped. Example: "*.wav;*.wave" gives "*.wav" (end 5),
        // then "*.wave" (start 6, end 12), and start 13 ends the loop.
        while (start <= ext.size()) {
            const size_t end = std::min(ext.find(';', start), ext.size());
            const std::string one = ext.substr(start, end - start);
            if (!one.empty() && std::find(seen.begin(), seen.end(), one) == seen.end()) {
                seen.push_back(one);
                all += (all.empty() ? "" : ";") + one;
            }
            start = end + 1;
        }
    }
    // With a single class, a combined entry would only repeat it.
    if (classes.size() > 1)
        filter = "All Audio Files (" + all + ")|" + all + "|" + filter;
    return filter;
}

TMMAudioFileType TMMCustomAudioFile::FileType() const
{
    return m_file ? m_file->FileType() : ftNone;
}

bool TMMCustomAudioFile::IsEmpty() const
{
    return !m_file || m_file->IsEmpty();
}

int TMMCustomAudioFile::GetBlockAlign() const
{
    return IsEmpty() ? 0 : m_file->GetBlockAlign();
}

void TMMCustomAudioFile::SetEnabled(bool Value)
{
    m_enabled = Value;
    if (m_file)
        m_file->SetEnabled(Value);
}

int TMMCustomAudioFile::MpegTrailingHeader() const
{
    return m_file && m_file->FileType() == ftMpeg ? m_file->GetTrailingHeader() : 0;
}

void TMMCustomAudioFile::SetMpegTrailingHeader(int Value)
{
    if (m_file && m_file->FileType() == ftMpeg)
        m_file->SetTrailingHeader(Value);
}

void TMMCustomAudioFile::SetVolume(int Value)
{
    // Clamped to 0..32768. The envelope is rebuilt so the new level applies from the current
    // position.
    m_volume = std::clamp(Value, 0, 32768);
    BuildEnvelope();
}

void TMMCustomAudioFile::SetPanning(int Value)
{
    // Clamped to -32768..32768; BuildEnvelope decides which channel is lowered by the sign.
    m_panning = std::clamp(Value, -32768, 32768);
    BuildEnvelope();
}

uint32_t TMMCustomAudioFile::SampleRate() const
{
    return IsEmpty() ? 0 : m_file->GetSampleRate();
}

int TMMCustomAudioFile::BitRate() const
{
    return IsEmpty() ? 0 : m_file->GetBitRate();
}

void TMMCustomAudioFile::CloseFile()
{
    // Taken under the lock so a pull in progress never sees the file object vanish. The ADPCM
    // stage is detached before the file is destroyed, so it keeps no input to a freed object.
    platform::CriticalSectionLock lock(m_lock);
    if (m_file) {
        m_adpcm->SetInput(nullptr);
        m_file->SetFileName("");
        m_file.reset();
    }
    // Counters and fade settings are cleared because they referred to the closed file's length.
    m_delivered = 0;
    m_fadeIn = m_fadeOut = 0;
    m_totalTime = 0;
    m_startPosMs = 0;
    m_fadeOutStart = 0;
}

void TMMCustomAudioFile::SetFileName(const std::string& Value)
{
    // Assigning the current name again does nothing, so reloading the same file needs another name
    // in between.
    if (InState(csDestroying) || Value == m_fileName)
        return;
    CloseFile();
    m_fileName = Value;
    std::error_code ec;
    const std::string upper = Upper(Value);
    const bool special = upper.find("RESOURCE://") != std::string::npos || upper.find("POINTER://") != std::string::npos;
    if (Value.empty() || (!std::filesystem::exists(Value, ec) && !special))
        return;
    // The first registered class that can create objects and accepts the file wins, so
    // registration order decides between classes that claim the same file.
    for (const TRegisterRec& r : RegisteredFileClasses()) {
        if (r.FileClass->Create && r.FileClass->FileIsValid(Value)) {
            LoadClass(*r.FileClass, Value);
            return;
        }
    }
    // No class accepted the file. The name is cleared so the component stays empty.
    m_adpcm->SetInput(nullptr);
    m_fileName.clear();
    throw EMMAudioError(MMFileString(SNotAValidAudiofile), Value);
}

// Creates the file object, forwards its OnChange as this component's, opens the file and attaches
// it to the chain. Any exception restores the empty state and is rethrown, so a failed load never
// leaves a half-attached file.
void TMMCustomAudioFile::LoadClass(const TMMFileClass& FileClass, const std::string& Name)
{
    try {
        m_file.reset(FileClass.Create(this));
        m_file->SetEnabled(m_enabled);
        m_file->OnChange = [this](TObject*) {
            if (OnChange)
                OnChange(this);
        };
        // OnFileLoading runs once the object exists but before the file is opened.
        if (OnFileLoading)
            OnFileLoading(this);
        m_file->SetFileName(Name);
        m_totalTime = m_file->GetTime();
        m_adpcm->SetInput(m_file.get());
        // A format that cannot become PCM is refused now, not once the audio runs.
        const TMMCodecStage* stages[] = {m_adpcm.get(), m_codec.get()};
        for (const TMMCodecStage* stage : stages)
            if (!stage->CanConvert())
                throw EMMAudioError(MMFileString(SUnableToConvert), stage->Reason());
    } catch (...) {
        m_adpcm->SetInput(nullptr);
        m_file.reset();
        m_totalTime = 0;
        m_fileName.clear();
        throw;
    }
    // The range and envelope are reset only after a successful load. OnFileLoaded is raised
    // outside the try, so an exception from it does not unload the file.
    ResetRange();
    if (OnFileLoaded)
        OnFileLoaded(this);
}

void TMMCustomAudioFile::ResetRange()
{
    platform::CriticalSectionLock lock(m_lock);
    // Moves the fade-out start to the end of the file, so no fade-out happens until SetFades.
    m_startPosMs = 0;
    m_fadeOutStart = m_totalTime;
    BuildEnvelope();
}

void TMMCustomAudioFile::SetFades(int64_t FadeIn, int64_t FadeOut, int64_t)
{
    platform::CriticalSectionLock lock(m_lock);
    m_fadeIn = FadeIn;
    m_fadeOut = FadeOut;
    // The fade-out begins FadeOut ms before the end, but never before the fade-in ends. Example:
    // with total 10000 and FadeIn 2000, FadeOut 3000 gives 7000, while FadeOut 9000 gives
    // max(1000, 2000) = 2000.
    m_fadeOutStart = std::max(m_totalTime - FadeOut, FadeIn);
    BuildEnvelope();
}

// While started, the position is the time of the bytes delivered since the last restart plus the
// position that restart began at. It follows what has been handed out rather than the file
// object's read position.
int64_t TMMCustomAudioFile::GetPositionMs() const
{
    if (m_started && WaveFormat())
        return BytesToTime(WaveFormat(), m_delivered) + m_startPosMs;
    return IsEmpty() ? 0 : m_file->GetPositionMs();
}

void TMMCustomAudioFile::SetPositionMs(int64_t Ms)
{
    platform::CriticalSectionLock lock(m_lock);
    // Clamped to 0..TotalTime.
    Ms = std::max<int64_t>(std::min(Ms, m_totalTime), 0);
    if (!IsEmpty())
        m_file->SetPositionMs(Ms);
    // During playback a seek starts counting again from Ms and flushes both stages, so no data
    // from before the seek comes out.
    if (m_started) {
        m_done = m_tailSent = false;
        m_delivered = 0;
        m_startPosMs = Ms;
        m_adpcm->Reset();
        m_codec->Reset();
        BuildEnvelope();
    }
}

// Builds fade points at byte positions taken from millisecond times. It is silent at 0 and again
// at the start position, reaches full level when the fade-in ends, holds it until the fade-out
// start a, falls silent at a plus the fade-out, and ends with a silent point past the file.
void TMMCustomAudioFile::BuildEnvelope()
{
    platform::CriticalSectionLock lock(m_lock);
    m_envelope.Clear();
    const TWaveFormatEx* fmt = WaveFormat();
    if (!m_file || !fmt || fmt->nAvgBytesPerSec == 0)
        return;
    const int64_t total = m_totalTime;
    // a is the fade-out start kept within 1..total-1, and b is the fade-in kept below a. Example:
    // total 60000, fade-out start 60000 and fade-in 2000 give a = 59999 and b = 2000, and
    // m_earlyEnd is false because a is not before total-1.
    const int64_t a = std::max<int64_t>(std::min(m_fadeOutStart, total - 1), 1);
    const int64_t b = std::max<int64_t>(std::min(m_fadeIn, a - 1), 0);
    // m_earlyEnd tells Load to end the stream when the fade-out is over, before the file runs out.
    m_earlyEnd = a < total - 1;
    // Only one channel is lowered, chosen by the sign of Panning. Example: Volume 16384 and
    // Panning 16384 leave right at 16384 and give left 16384*(32768-16384)/32768 = 8192.
    int32_t left = m_volume, right = m_volume;
    if (m_panning > 0)
        left = int32_t(int64_t(m_volume) * (32768 - m_panning) / 32768);
    else
        right = int32_t(int64_t(m_volume) * (32768 + m_panning) / 32768);
    auto at = [&](int64_t ms) { return TimeToBytes(fmt, ms); };
    const TMMFadePoint silent{0, 0, 0, 0};
    const TMMFadePoint full{0, m_volume, left, right};
    auto add = [&](TMMFadePoint p, int64_t ms) {
        p.Position = at(ms);
        m_envelope.Add(p);
    };
    add(silent, 0);
    if (m_startPosMs > 0)
        add(silent, m_startPosMs);
    // The fade-in is counted from the start position, so after a seek or restart the level rises
    // again from silence.
    add(full, m_startPosMs + b + 1);
    add(full, a);
    add(silent, a + m_fadeOut);
    add(silent, total + 10000);
    m_envelope.Sort();
    // Sorting is needed because the points can be out of order, for example a start position after
    // the fade-out. The seek aligns the envelope with the current position.
    m_envelope.Seek(at(GetPositionMs()));
}

// Turns the rest of playback into a fade of Ms from the current position, capped at the time left.
// The user's fade-out is saved only on the first call, so repeated calls still restore it and not
// an earlier stop fade.
void TMMCustomAudioFile::FadeOutAndStop(int64_t Ms)
{
    platform::CriticalSectionLock lock(m_lock);
    if (!m_started)
        return;
    const TWaveFormatEx* fmt = WaveFormat();
    // 8-bit PCM is unsigned, with 128 as silence; other formats use 0.
    m_tailSilence = fmt && fmt->wFormatTag == WAVE_FORMAT_PCM && fmt->wBitsPerSample == 8 ? 128 : 0;
    if (!m_fadeToStop) {
        m_savedFadeOutStart = m_fadeOutStart;
        m_savedFadeOut = m_fadeOut;
    }
    m_fadeToStop = true;
    const int64_t pos = GetPositionMs();
    m_fadeOutStart = pos;
    m_fadeOut = std::min(Ms, m_totalTime - pos);
    BuildEnvelope();
}

// Undoes a stop fade and clears m_earlyEnd. Callers rebuild the envelope themselves when they need
// it.
void TMMCustomAudioFile::RestoreFadeToStop()
{
    if (m_fadeToStop) {
        m_fadeOutStart = m_savedFadeOutStart;
        m_fadeOut = m_savedFadeOut;
    }
    m_fadeToStop = false;
    m_earlyEnd = false;
}

// Starts a new counting span at the current position. GetPositionMs is read before m_delivered is
// cleared, because its result depends on that counter.
void TMMCustomAudioFile::RestartCounters()
{
    const int64_t pos = GetPositionMs();
    m_done = m_tailSent = false;
    m_delivered = 0;
    m_startPosMs = pos;
}

// The guard keeps a repeated Opened from clearing the end flags in the middle of a stream.
void TMMCustomAudioFile::Opened()
{
    if (!m_opened) {
        m_done = m_tailSent = false;
        m_opened = true;
        const TWaveFormatEx* fmt = WaveFormat();
        m_tailSilence = fmt && fmt->wFormatTag == WAVE_FORMAT_PCM && fmt->wBitsPerSample == 8 ? 128 : 0;
    }
    TMMBaseAudioFile::Opened();
}

// Marks the stream finished with its tail already sent, so a pull after closing delivers nothing.
void TMMCustomAudioFile::Closed()
{
    if (m_opened) {
        m_done = m_tailSent = true;
        m_opened = false;
    }
    TMMBaseAudioFile::Closed();
}

// Nothing starts while no file is loaded. m_started is set only after RestartCounters, so that
// call reads the file object's own position.
void TMMCustomAudioFile::Started()
{
    {
        platform::CriticalSectionLock lock(m_lock);
        if (!m_started && !IsEmpty()) {
            RestartCounters();
            m_started = true;
            BuildEnvelope();
        }
    }
    TMMBaseAudioFile::Started();
}

void TMMCustomAudioFile::Stopped()
{
    {
        // Taken under the lock so no pull runs while the stop fade is undone.
        platform::CriticalSectionLock lock(m_lock);
        if (m_started) {
            m_done = m_tailSent = true;
            RestoreFadeToStop();
            m_started = false;
        }
    }
    TMMBaseAudioFile::Stopped();
}

void TMMCustomAudioFile::Reset()
{
    {
        platform::CriticalSectionLock lock(m_lock);
        // Restarts counting at the current position, drops any stop fade and rebuilds the
        // envelope.
        if (m_opened) {
            RestartCounters();
            RestoreFadeToStop();
            BuildEnvelope();
        }
    }
    TMMBaseAudioFile::Reset();
}

// Pulls a buffer through the chain with looping hidden from the file object, then counts it,
// shapes it and checks for the end. wLooping is restored as all ones or zero even after an
// exception, so the caller sees its flag again.
void TMMCustomAudioFile::Load(PWaveHdr lpWaveHdr, bool& MoreBuffers)
{
    lpWaveHdr->dwBytesRecorded = 0;
    if (lpWaveHdr->dwBufferLength > 0 && !m_done) {
        const uint32_t looping = lpWaveHdr->wLooping;
        lpWaveHdr->wLooping = 0; // the file object must not loop by itself
        try {
            TMMBaseAudioFile::BufferLoad(lpWaveHdr, MoreBuffers);
        } catch (...) {
            lpWaveHdr->wLooping = looping ? 0xFFFFFFFFu : 0;
            throw;
        }
        lpWaveHdr->wLooping = looping ? 0xFFFFFFFFu : 0;
        // The count is clipped to the buffer length before it is added to m_delivered or shaped.
        lpWaveHdr->dwBytesRecorded = std::min(lpWaveHdr->dwBytesRecorded, lpWaveHdr->dwBufferLength);
        m_delivered += lpWaveHdr->dwBytesRecorded;
        if (const TWaveFormatEx* fmt = WaveFormat(); fmt && !m_transparent)
            m_envelope.Apply(lpWaveHdr->lpData(), lpWaveHdr->dwBytesRecorded, *fmt);
        // The stream ends on an empty pull, when the chain reports no more, or once an early
        // fade-out is over.
        const bool end = lpWaveHdr->dwBytesRecorded == 0 || !MoreBuffers ||
                         (m_earlyEnd && GetPositionMs() >= m_fadeOutStart + m_fadeOut);
        if (end) {
            MoreBuffers = false;
            m_done = true;
            // A stop fade never loops. With wLoopCount above zero, wLoopsLeft counts down, and 0
            // loops forever. Example: with count 2 and loops left 2, the first end leaves 1 and
            // loops, the second 0 and loops, and the third -1 ends the stream.
            if (!m_fadeToStop && lpWaveHdr->wLooping) {
                auto loopsLeft = static_cast<int32_t>(lpWaveHdr->wLoopsLeft);
                if (static_cast<int32_t>(lpWaveHdr->wLoopCount) > 0)
                    lpWaveHdr->wLoopsLeft = static_cast<uint32_t>(--loopsLeft);
                if (lpWaveHdr->wLoopCount == 0 || loopsLeft >= 0) {
                    // Rewinds to the start and flushes both stages. wLooped tells the caller that
                    // the stream wrapped.
                    SetPositionMs(0);
                    m_startPosMs = 0;
                    m_adpcm->Reset();
                    m_codec->Reset();
                    MoreBuffers = true;
                    lpWaveHdr->wLooped = 0xFFFFFFFFu;
                    m_done = false;
                }
            }
        }
    }
    // Buffers shorter than four bytes never receive the closing silence.
    if (lpWaveHdr->dwBytesRecorded == 0 && m_done && !m_tailSent && lpWaveHdr->dwBufferLength >= 4) {
        // A stream never ends on an empty answer.
        std::memset(lpWaveHdr->lpData(), m_tailSilence, 4);
        lpWaveHdr->dwBytesRecorded = 4;
        m_tailSent = true;
    }
}

// The open and start test runs before the lock is taken, and Load runs under it, so no setter
// changes the envelope in mid-buffer. When OnError marks an error as handled, the buffer carries
// up to four bytes of silence in place of the exception.
void TMMCustomAudioFile::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers)
{
    if (!m_opened || !m_started)
        return;
    platform::CriticalSectionLock lock(m_lock);
    try {
        Load(lpWaveHdr, MoreBuffers);
    } catch (...) {
        bool handled = false;
        if (OnError)
            OnError(this, handled);
        if (!handled)
            throw;
        const size_t n = std::min<size_t>(4, lpWaveHdr->dwBufferLength);
        std::memset(lpWaveHdr->lpData(), m_tailSilence, n);
        lpWaveHdr->dwBytesRecorded = uint32_t(n);
    }
}

// Does nothing when already opened or when an Output drives the chain. Otherwise each link
// receives the buffer size and is opened in chain order.
void TMMCustomAudioFile::OpenStream(int BufferSize)
{
    if (m_opened || Output())
        return;
    WalkInternal([&](TMMDSPComponent& c) {
        c.SetBufferSize(BufferSize);
        c.Opened();
    });
}

void TMMCustomAudioFile::StartStream()
{
    if (!m_started)
        WalkInternal([](TMMDSPComponent& c) { c.Started(); });
}

void TMMCustomAudioFile::StopStream()
{
    if (m_started)
        WalkInternal([](TMMDSPComponent& c) { c.Stopped(); });
}

void TMMCustomAudioFile::ResetStream()
{
    if (m_opened && m_started)
        WalkInternal([](TMMDSPComponent& c) { c.Reset(); });
}

void TMMCustomAudioFile::CloseStream()
{
    if (m_opened)
        WalkInternal([](TMMDSPComponent& c) { c.Closed(); });
}

// Wraps each read in a temporary header so BufferLoad can serve callers without an Output. Buffer
// must hold Size bytes, and at most Size are copied because Load clips the count.
int TMMCustomAudioFile::ReadStream(void* Buffer, int Size, bool& More)
{
    More = false;
    if (!m_opened || !m_started || Size <= 0)
        return 0;
    std::vector<uint8_t> block(sizeof(TMMWaveHdr) + size_t(Size));
    PWaveHdr hdr = InitWaveHdr(block.data(), uint32_t(Size));
    BufferLoad(hdr, More);
    std::memcpy(Buffer, hdr->lpData(), hdr->dwBytesRecorded);
    return int(hdr->dwBytesRecorded);
}

// Only forwards to the file object, whose AbortRead may be called from another thread.
void TMMCustomAudioFile::AbortStream()
{
    if (m_opened && m_started && m_file)
        m_file->AbortRead();
}
