/*
 * Per-buffer spectrum and level analysis on a stream of PCM buffers. Recorded buffers are analysed
 * in BufferReady, and played ones in BufferLoad after the base class has filled them. Each buffer
 * is cut into FFT-length blocks, windowed and transformed, and the largest magnitude and power per
 * bin over that buffer are kept in atomics that readers poll without the lock. Setters take m_lock
 * and mostly reset those maxima. Analyse only tries the lock and skips a buffer it cannot get, and
 * each analysed buffer bumps a version counter for readers.
 */
#include "analysis/MMPeakDetect.h"
#include "analysis/FFT.h"
#include "framework/MMPCMSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// The widest frame a valid stream format can have: 4 channels of 16 bits.
constexpr int MaxFrameBytes = 8;

// Smallest order whose power of two reaches the value: 128 gives 7, and 100 also gives 7.
int Log2(int PowerOfTwo)
{
    int order = 0;
    while ((1 << order) < PowerOfTwo)
        ++order;
    return order;
}

// Stereo 16-bit gives 4 bytes and mono 8-bit gives 1; bit depths are cut down to whole bytes.
int FrameBytes(const TWaveFormatEx& F)
{
    return F.nChannels * (F.wBitsPerSample / 8);
}

} // namespace

// Every buffer is sized for the largest FFT length, so later length changes never reallocate; the
// integration histories start zeroed.
TMMPeakDetect::TMMPeakDetect(TComponent* AOwner)
    : TMMDSPComponent(AOwner),
      m_maxHold(new std::atomic<int32_t>[MaxBins]),
      m_maxPower(new std::atomic<float>[MaxBins]),
      m_windowTable(new int32_t[MaxFFTLength]),
      m_block(new uint8_t[size_t(MaxFFTLength) * MaxFrameBytes]),
      m_work(new float[MaxFFTLength]),
      m_magnitudes(new int32_t[MaxBins]),
      m_integrationLeft(new int[MaxIntegrationBlocks + 1]()),
      m_integrationRight(new int[MaxIntegrationBlocks + 1]())
{
    // ClearMaxima only clears the bins written since the last clear, so the whole array is zeroed
    // once here.
    for (int i = 0; i < MaxBins; ++i) {
        m_maxHold[i].store(0, std::memory_order_relaxed);
        m_maxPower[i].store(0, std::memory_order_relaxed);
    }
    SetFFTLength(128);
}

TMMPeakDetect::~TMMPeakDetect()
{
    DoneRealFFT(m_tables);
}

// A -1 frame count can never match, so the next Analyse recomputes the level scales for the new
// window.
void TMMPeakDetect::RebuildTables(int Length)
{
    const int order = Log2(Length);
    // Build first, so a failure leaves the old tables in place.
    PRealFFTTables tables = InitRealFFT(order);
    std::lock_guard lock(m_lock);
    DoneRealFFT(m_tables);
    m_tables = tables;
    m_fftLength = Length;
    BuildWindowTable(m_windowTable.get(), m_window, order);
    m_scaleFrames = -1;
    ResetMaxHold();
}

// Doubles from MinFFTLength while the doubled length still fits, rounding down to a power of two:
// if MinFFTLength is a power of two no larger than 256, a request of 300 ends at 256.
void TMMPeakDetect::SetFFTLength(int Value)
{
    Value = std::clamp(Value, MinFFTLength, MaxFFTLength);
    int length = MinFFTLength;
    while (length * 2 <= Value)
        length *= 2;
    if (length != m_fftLength)
        RebuildTables(length);
}

void TMMPeakDetect::SetWindow(TMMFFTWindow Value)
{
    if (Value == m_window)
        return;
    std::lock_guard lock(m_lock);
    m_window = Value;
    BuildWindowTable(m_windowTable.get(), m_window, Log2(m_fftLength));
    m_scaleFrames = -1;
    ResetMaxHold();
}

void TMMPeakDetect::SetChannel(TMMChannel Value)
{
    if (Value == m_channel)
        return;
    std::lock_guard lock(m_lock);
    m_channel = Value;
    ResetMaxHold();
}

// The analysis reads these settings under the lock, so a change never lands mid-buffer.
void TMMPeakDetect::SetDetectPeaks(bool Value)
{
    std::lock_guard lock(m_lock);
    m_detectPeaks = Value;
}

void TMMPeakDetect::SetMeterStandard(int Value)
{
    std::lock_guard lock(m_lock);
    m_meterStandard = Value;
}

void TMMPeakDetect::SetRefMinus18(bool Value)
{
    std::lock_guard lock(m_lock);
    m_refMinus18 = Value;
}

void TMMPeakDetect::SetRefMinus20(bool Value)
{
    std::lock_guard lock(m_lock);
    m_refMinus20 = Value;
}

// Zeroing the fill count restarts the running mean with the next buffer.
void TMMPeakDetect::SetIntegrate(bool Value)
{
    if (Value == m_integrate)
        return;
    std::lock_guard lock(m_lock);
    m_integrate = Value;
    m_integrationFill = 0;
}

void TMMPeakDetect::SetIntegrationBlocks(int Value)
{
    // At least one block: the running mean divides by the count.
    Value = std::clamp(Value, 1, MaxIntegrationBlocks);
    if (Value == m_integrationBlocks)
        return;
    std::lock_guard lock(m_lock);
    m_integrationBlocks = Value;
    m_integrationFill = 0;
}

// Out-of-range indices read as 0 instead of touching the array.
int TMMPeakDetect::GetMaxHold(int Index) const
{
    return Index >= 0 && Index < BinCount() ? MaxHold(Index) : 0;
}

// Sample rate over FFT length: 44100 Hz at length 1024 gives about 43.07 Hz per bin; 0 without a
// format.
float TMMPeakDetect::BinWidth() const
{
    const TWaveFormatEx* f = WaveFormat();
    return f ? static_cast<float>(f->nSamplesPerSec) / static_cast<float>(m_fftLength) : 0.0f;
}

// 1000 Hz at 43.07 Hz per bin gives 23.2, truncated to 23; NaN or non-positive input gives 0, and
// anything past the top gives BinCount.
int TMMPeakDetect::FreqToBin(float F) const
{
    const float width = BinWidth();
    if (width <= 0.0f || !(F > 0.0f))
        return 0;
    const float bin = std::trunc(F / width);
    return bin >= static_cast<float>(BinCount()) ? BinCount() : static_cast<int>(bin);
}

void TMMPeakDetect::MaximaChanged()
{
    // The release increment lets a reader that acquire-loads the version also see the maxima
    // stored before it.
    m_maximaVersion.fetch_add(1, std::memory_order_release);
}

void TMMPeakDetect::ResetMaxHold()
{
    // The lock is reentrant: the property writers call this holding it.
    std::lock_guard lock(m_lock);
    ClearMaxima();
    MaximaChanged();
}

void TMMPeakDetect::ClearMaxima()
{
    m_levelLeft.store(m_silence, std::memory_order_relaxed);
    m_levelRight.store(m_silence, std::memory_order_relaxed);
    // Levels return to the format's silence value (128 for 8-bit), and only bins up to m_heldBins
    // need zeroing.
    for (int i = 0; i < m_heldBins; ++i) {
        m_maxHold[i].store(0, std::memory_order_relaxed);
        m_maxPower[i].store(0, std::memory_order_relaxed);
    }
    m_heldBins = 0;
}

void TMMPeakDetect::SetWaveFormat(const TWaveFormatEx* Format)
{
    // Validation is skipped at design time, and the throw happens before any state changes.
    if (Format) {
        if (!InState(csDesigning) && !IsValidPCMFormat(Format))
            throw EMMPeakError(MMString(SInvalidWaveFormatCaps));
    }
    {
        std::lock_guard lock(m_lock);
        m_hasFormat = Format != nullptr;
        if (Format) {
            std::memcpy(&m_format, Format, sizeof(m_format));
            // The copy keeps only the base structure, so cbSize must not claim extra bytes; a null
            // format leaves m_format as it was but stops Analyse through m_hasFormat.
            m_format.cbSize = 0;
            m_silence = Format->wBitsPerSample == 8 ? 128 : 0;
            ResetMaxHold();
        }
    }
    TMMDSPComponent::SetWaveFormat(Format);
}

void TMMPeakDetect::Opened()
{
    // BufferReady and BufferLoad analyse only while this is true, so an invalid format is never
    // analysed.
    m_opened = IsValidPCMFormat(WaveFormat());
    TMMDSPComponent::Opened();
}

void TMMPeakDetect::Closed()
{
    m_opened = false;
    TMMDSPComponent::Closed();
}

void TMMPeakDetect::Started()
{
    // m_started makes the reset happen once per start until Stopped clears it.
    if (m_opened && !m_started) {
        std::lock_guard lock(m_lock);
        ResetMaxHold();
        m_integrationFill = 0;
        m_started = true;
    }
    TMMDSPComponent::Started();
}

void TMMPeakDetect::Stopped()
{
    m_started = false;
    TMMDSPComponent::Stopped();
}

void TMMPeakDetect::BufferReady(PWaveHdr lpWaveHdr)
{
    // Bytes are capped at the buffer length so a too-large recorded count never reads past the
    // data.
    if (lpWaveHdr && Enabled() && m_opened)
        Analyse(lpWaveHdr->lpData(), static_cast<int>(std::min<uint32_t>(lpWaveHdr->dwBytesRecorded, lpWaveHdr->dwBufferLength)));
    TMMDSPComponent::BufferReady(lpWaveHdr);
}

void TMMPeakDetect::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers)
{
    TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
    if (lpWaveHdr && Enabled() && m_opened)
        Analyse(lpWaveHdr->lpData(), static_cast<int>(std::min<uint32_t>(lpWaveHdr->dwBytesRecorded, lpWaveHdr->dwBufferLength)));
}

void TMMPeakDetect::Analyse(const uint8_t* Data, int Bytes)
{
    // If a setter holds the lock, this buffer goes unanalysed rather than making the caller wait.
    std::unique_lock lock(m_lock, std::try_to_lock);
    if (!lock.owns_lock() || !m_hasFormat || !m_tables)
        return;
    const TWaveFormatEx* fmt = &m_format;
    struct Changed {
        TMMPeakDetect* d;
        ~Changed() { d->MaximaChanged(); }
    } changed{this};
    // The maxima cover this buffer only, so each buffer starts from cleared bins.
    ClearMaxima();
    if (m_detectPeaks)
        MeasureLevels(Data, Bytes);
    else {
        m_levelLeft.store(0, std::memory_order_relaxed);
        m_levelRight.store(0, std::memory_order_relaxed);
    }

    const int frame = FrameBytes(*fmt);
    if (frame <= 0 || frame > MaxFrameBytes)
        return;
    // 16-bit stereo at length 1024 makes 4096-byte blocks: a 10000-byte buffer gives 4096, 4096
    // and 1808 bytes, the last padded with silence.
    const int blockBytes = frame * m_fftLength;
    // Scales follow the frames of the first block, so a buffer shorter than one block is scaled by
    // the window weights it actually filled.
    UpdateLevelScales(std::min(Bytes, blockBytes) / frame);
    for (int done = 0; done < Bytes;) {
        const int n = std::min(Bytes - done, blockBytes);
        std::memcpy(m_block.get(), Data + done, size_t(n));
        if (n < blockBytes)
            std::memset(m_block.get() + n, m_silence, size_t(blockBytes - n));
        WindowPCMBlock(m_block.get(), m_windowTable.get(), m_fftLength, *fmt, m_channel, m_work.get());
        TransformBlock();
        done += n;
    }
}

void TMMPeakDetect::UpdateLevelScales(int Frames)
{
    // The sums depend only on the frame count, so they are recomputed only when that count
    // changes.
    if (Frames == m_scaleFrames)
        return;
    m_scaleFrames = Frames;
    // A sine of amplitude a (1 = full scale) centred on a bin gives a magnitude of
    // a · Σw / N, w the window's weights over the filled frames in full-scale units; its power
    // spread over all bins sums to a² · Σw² / N.
    double sum = 0, sum2 = 0;
    for (int i = 0; i < Frames; ++i) {
        const double w = m_windowTable[i];
        sum += w;
        sum2 += w * w;
    }
    const double n = m_fftLength;
    m_amplitudeScale2.store(sum > 0 ? n * n / (sum * sum) : 0, std::memory_order_relaxed);
    m_powerScale.store(sum2 > 0 ? n / sum2 : 0, std::memory_order_relaxed);
}

double TMMPeakDetect::PeakLevelDb(int Index, int Radius) const
{
    float p = 0;
    // Strongest power within Radius bins each side, clipped to the valid bins; an all-zero
    // neighbourhood makes log10 return minus infinity.
    for (int i = std::max(Index - Radius, 0); i <= std::min(Index + Radius, BinCount() - 1); ++i)
        p = std::max(p, MaxPower(i));
    return 10.0 * std::log10(p * AmplitudeScale2());
}

int TMMPeakDetect::CorrectLevel(int Level) const
{
    // Without the -18 reference the level passes through unchanged, as it does for an unknown
    // meter standard.
    if (!m_refMinus18)
        return Level;
    double k;
    switch (m_meterStandard) {
    case 0: k = 2.81765; break;
    case 1: k = m_refMinus20 ? 2.8174 : 2.2462; break;
    case 2: k = 2.8718; break;
    case 3: k = 2.8038; break;
    default: return Level;
    }
    // Standard 0 with level 10000 gives 10000 × 0.707 × 2.81765 = 19920.8, truncated to 19920.
    return static_cast<int>(std::trunc(Level * 0.707 * k));
}

void TMMPeakDetect::MeasureLevels(const uint8_t* Data, int Bytes)
{
    int16_t right = 0;
    int16_t left = 0;
    // FindPeak fills right before left, matching the order of its arguments.
    FindPeak(right, left, Bytes, Data, &m_format);
    // A corrected level beyond the 16-bit range is held at its top, not wrapped to a negative
    // value that every reader would take for a quiet signal.
    auto store = [](int v) { return static_cast<int16_t>(std::clamp(v, 0, 32767)); };
    int l = store(CorrectLevel(std::abs(int(left))));
    int r = store(CorrectLevel(std::abs(int(right))));

    if (m_integrate) {
        // The last IntegrationBlocks levels, newest first; while they fill up, the mean of those there.
        const int n = m_integrationBlocks;
        int* bl = m_integrationLeft.get();
        int* br = m_integrationRight.get();
        // Shifts the history one place, dropping the oldest: with 3 blocks and a full history,
        // bl[2] takes bl[1] and bl[1] takes bl[0] before the newest goes into bl[0].
        for (int i = std::min(m_integrationFill, n - 1); i >= 1; --i) {
            bl[i] = bl[i - 1];
            br[i] = br[i - 1];
        }
        bl[0] = l;
        br[0] = r;
        m_integrationFill = std::min(m_integrationFill + 1, n);
        int64_t sumL = 0;
        int64_t sumR = 0;
        for (int i = 0; i < m_integrationFill; ++i) {
            sumL += bl[i];
            sumR += br[i];
        }
        l = static_cast<int>(sumL / m_integrationFill);
        r = static_cast<int>(sumR / m_integrationFill);
    }
    m_levelLeft.store(static_cast<int16_t>(l), std::memory_order_relaxed);
    m_levelRight.store(static_cast<int16_t>(r), std::memory_order_relaxed);
}

void TMMPeakDetect::TransformBlock()
{
    float* d = m_work.get();
    // The output is read as interleaved real and imaginary pairs, one pair per bin, for length/2
    // bins.
    DoRealFFT(m_tables, d, 1);
    const int bins = m_fftLength / 2;
    // A power of two: multiplying by its inverse rounds exactly as dividing by it.
    const float inverse = 1.0f / static_cast<float>(bins);
    int32_t* magnitudes = m_magnitudes.get();
    // Apart from the events and the shared maxima, so that this loop becomes vector code.
    for (int i = 0; i < bins; ++i) {
        const float re = d[2 * i] * inverse;
        const float im = d[2 * i + 1] * inverse;
        float p = re * re + im * im;
        // This also catches NaN, which fails every comparison, and stores it as 0.
        if (!(p >= 0.0f))
            p = 0.0f;
        // The power overwrites the real part, so the second loop can read it without recomputing.
        d[2 * i] = p;
        magnitudes[i] = static_cast<int32_t>(std::sqrt(p));
    }
    // Records how many bins ClearMaxima must clear next time.
    m_heldBins = std::max(m_heldBins, bins);
    for (int i = 0; i < bins; ++i) {
        const int magnitude = magnitudes[i];
        if (OnPeakReady)
            OnPeakReady(this, i, magnitude);
        // Only the analysis writes these maxima, under the lock, so the separate load and store
        // cannot lose another writer's value.
        if (magnitude > m_maxHold[i].load(std::memory_order_relaxed))
            m_maxHold[i].store(magnitude, std::memory_order_relaxed);
        if (d[2 * i] > m_maxPower[i].load(std::memory_order_relaxed))
            m_maxPower[i].store(d[2 * i], std::memory_order_relaxed);
    }
}
