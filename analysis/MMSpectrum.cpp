/*
 * Turns blocks of PCM frames into a drawn spectrum. ProcessPCMBlock hands a block to ProcessBlock,
 * which picks or mixes a channel, optionally differences it, applies the window and a real FFT,
 * then reduces each bin to a value: log power, or a linear magnitude with a decay mode. DrawFrame
 * renders the frame, and ScheduleFrameCopy, FlushScreenCopy and ChangedRegion turn the changed
 * rows into Qt updates. Property setters rebuild in a fixed order: FFT tables, window table, then
 * the column map (which rebuilds the amplitude tables, inactive background and scales), then clear
 * the data. While m_constructing is set these rebuilds are skipped. The registered peak timer runs
 * PeakTimerTick, which reads only the atomic copies (m_tickNumPeaks, m_tickPeakSpeed,
 * m_tickRecords) and each record's atomic peak fields.
 */
#include "analysis/MMSpectrum.h"

#include "analysis/FFT.h"
#include "framework/MMColors.h"
#include "framework/MMPCMSupport.h"
#include "framework/PeakTimerService.h"
#include "platform/AppServices.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <new>

namespace {

// ln(p) times this is 8192·log2(p), so squaring p doubles the units: p = 4 gives 16384, p = 16
// gives 32768.
const float kLog2Units = static_cast<float>(8192.0 / std::log(2.0)); // 8192 units per factor 2
// Units per dB of 10·log10(power), about 2721.3. 10·log10(p) times this equals 8192·log2(p), so it
// converts dB into the units built with kLog2Units.
const double kUnitsPerDb = 819.2 * std::log(10.0) / std::log(2.0);
// About 90.31 dB: the level of a 16-bit full-scale amplitude, where 32768² is 245760 units.
const double kFullScaleDb = 20.0 * std::log10(32768.0);
constexpr double kPi = 3.14159265358979323846;

// Shared by all instances: a clear started while another runs is dropped.
int g_clearGuard = 0;

// Largest power of two not above v, and 1 for v ≤ 1. For example, 100 gives 64 and 128 gives 128.
int RoundDownPow2(int v)
{
    int p = 1;
    while (p * 2 <= v)
        p *= 2;
    return p;
}

// Smallest o with 2^o ≥ v, which is log2 rounded up: 256 gives 8 and 300 gives 9.
int Log2(int v)
{
    int o = 0;
    while ((1 << o) < v)
        ++o;
    return o;
}

// Halves to the even neighbour.
int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

// Truncates toward zero before clamping. For example, 40000.7 gives 32767 and -3.9 gives -3.
int16_t Saturate16(float v)
{
    const float t = std::trunc(v);
    if (t >= 32767.0f)
        return 32767;
    if (t <= -32768.0f)
        return -32768;
    return static_cast<int16_t>(t);
}

// Two bytes, low byte first, read as a signed 16-bit sample: bytes FF FF give -1.
int16_t Read16(const uint8_t* p)
{
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

} // namespace

// The per-bin and per-sample buffers get their largest sizes here, so no later length change
// resizes them.
TMMSpectrum::TMMSpectrum(QWidget* Parent)
    : TMMDIBGraphicControl(Parent),
      m_windowTable(MaxFFTLength),
      m_fftData(MaxFFTLength),
      m_values(MaxBins),
      m_decayData(MaxBins),
      m_sums(MaxBins),
      m_binOffset(MaxBins)
{
    // As many ring rows as memory allows, at least one.
    for (int rows = MaxRingRows; rows >= 1; rows /= 2) {
        // On bad_alloc the row count halves and the allocation is retried. Only a failure at a
        // single row is passed on to the caller.
        try {
            m_ring.assign(static_cast<size_t>(rows) * MaxBins, 0);
            m_ringRows = rows;
            break;
        } catch (const std::bad_alloc&) {
            if (rows == 1)
                throw;
        }
    }
    m_labelFont = PeakLabelFont();
    m_labelMetrics = QFontMetrics(m_labelFont);
    m_labelHeight = m_labelMetrics.height();
    PeakText.reserve(32);
    m_colors[scBar1] = QColor(0, 255, 255);
    m_colors[scBar2] = QColor(0, 255, 255);
    m_colors[scBar3] = QColor(255, 0, 0);
    m_colors[scInactive1] = QColor(0, 128, 128);
    m_colors[scInactive2] = QColor(0, 128, 128);
    m_colors[scInactive3] = QColor(128, 0, 0);
    m_colors[scScaleText] = QColor(0, 0, 0);
    m_colors[scScaleLine] = QColor(0, 0, 0);
    m_colors[scGrid] = QColor(128, 128, 128);
    m_colors[scFace] = mmcolors::clBtnFace();

    // m_constructing is still set, so the setters below skip the geometry and column-map work
    // until ChangeGeometry runs at the end.
    SetColor(QColor(0, 0, 0));
    setCursor(Qt::CrossCursor);
    SetFFTTables(256);
    SetFFTLength(128);
    RebuildWindowTable();
    resize(194, 89);
    // Clearing the flag before ChangeGeometry lets it size the canvas, allocate the records and
    // build the column map for the first time.
    m_constructing = false;
    ChangeGeometry();
    // The timer is registered last, once the records exist. The owner pointer passed back to the
    // callback is this widget.
    m_timer = PeakTimerService::Register(25, [](TPeakTimerClient*, void* owner) {
        static_cast<TMMSpectrum*>(owner)->PeakTimerTick();
    }, this);
}

TMMSpectrum::~TMMSpectrum()
{
    // The timer callback holds this pointer, so it is unregistered before the FFT tables are
    // released.
    PeakTimerService::Unregister(m_timer);
    m_timer = nullptr;
    DoneRealFFT(m_fft);
}

// ---- Connector interface ----

void TMMSpectrum::AssignPCMFormat(const TWaveFormatEx* Format)
{
    // A null or non-PCM format throws before any field changes.
    if (!Format || !IsValidPCMFormat(Format))
        throw EMMSpectrumError(MMString(SInvalidWaveFormatCaps));
    // m_channels is set before SetMode, so SetMode sees the stream's real count and keeps it for
    // three or more channels.
    m_channels = Format->nChannels;
    SetSampleRate(static_cast<int>(Format->nSamplesPerSec));
    // Bytes per sample minus one: 8-bit gives 0 and 16-bit gives 1.
    SetBitLength(static_cast<TMMBits>(Format->wBitsPerSample / 8 - 1));
    // One channel maps to 0 and two to 1; every larger count is capped at 2.
    SetMode(static_cast<TMMMode>(std::min(Format->nChannels - 1, 2)));
}

// Bytes one transform reads from the stream. For example, 16-bit stereo at length 1024 gives
// 2·2·1024 = 4096 bytes.
int TMMSpectrum::BlockBytes() const
{
    // The frame holds every channel of the stream, also for four channels.
    return (m_bitLength + 1) * m_channels * m_fftLength;
}

// Silently drops the block when disabled, hidden, in info mode, given no data, or without FFT
// tables.
void TMMSpectrum::ProcessPCMBlock(const void* Data)
{
    if (!m_enabled || !isVisible() || InfoMode() || !Data || !m_fft)
        return;
    // The label is captured before the frame changes it, so ScheduleFrameCopy can tell whether the
    // label's text or place moved.
    const TShownLabel label = ShownLabel();
    ProcessBlock(Data);
    ScheduleFrameCopy(label);
}

// Redraws the stored values without new data, with the same label bookkeeping as a processed
// block.
void TMMSpectrum::DrawValues()
{
    if (!isVisible() || InfoMode())
        return;
    const TShownLabel label = ShownLabel();
    DrawFrame(false);
    ScheduleFrameCopy(label);
}

TMMSpectrum::TShownLabel TMMSpectrum::ShownLabel() const
{
    return TShownLabel{!m_labelText.isEmpty(), m_labelFreq, m_labelRect};
}

void TMMSpectrum::ScheduleFrameCopy(const TShownLabel& Old)
{
    // The changed rectangle is kept in canvas coordinates and is shifted into widget coordinates
    // here.
    QRect changed = m_changed.translated(m_area.topLeft());
    const TShownLabel now = ShownLabel();
    // The text is made from the frequency alone.
    const bool otherText = Old.Shown != now.Shown || (now.Shown && !(Old.Freq == now.Freq));
    // Both the old and the new label area are repainted when the text or place changes. The old
    // one is needed so no stale text remains.
    if (otherText || (Old.Shown && Old.Rect != now.Rect)) {
        QRect labels;
        if (Old.Shown)
            labels |= Old.Rect & m_area;
        if (now.Shown)
            labels |= now.Rect & m_area;
        // Kept apart from m_changed so that FlushScreenCopy repaints the labels even when it sends
        // only the bar region.
        m_labelDirty |= labels;
        changed |= labels;
    }
    if (!changed.isEmpty())
        ScheduleScreenCopy(changed);
}

// Sends the pending repaints to Qt, then empties every dirty span (Top == Bottom) so the next
// frame starts with nothing marked.
void TMMSpectrum::FlushScreenCopy(const QRect& Area)
{
    if (m_dirtyWhole) {
        update(Area);
    } else {
        if (!m_labelDirty.isEmpty())
            update(m_labelDirty);
        const QRegion changed = ChangedRegion();
        if (!changed.isEmpty())
            update(changed);
    }
    for (TDirtySpan& d : m_dirty)
        d.Top = d.Bottom = 0;
    m_dirtyWhole = false;
    m_labelDirty = QRect();
}

// The changed rows of the bars, as one region for one update: an update per bar made Qt merge
// and reallocate its dirty region a hundred times a frame. Neighbouring bars within one of 64
// stripes of the width share a rectangle, which bounds the work for a line of single columns;
// the region is built band by band from the top, left to right, the order in which Qt appends
// rectangles without reallocating the whole region.
QRegion TMMSpectrum::ChangedRegion()
{
    // For example, a width of 640 gives 10-pixel stripes; a width under 64 gives 1.
    const int StripeWidth = std::max(m_w / 64, 1);
    const int n = std::min(m_recordCount, static_cast<int>(m_dirty.size()));
    m_stripes.clear();
    m_bandEdges.clear();
    int stripeStart = 0;
    for (int r = 0; r < n; ++r) {
        const TDirtySpan& d = m_dirty[r];
        if (d.Top >= d.Bottom)
            continue;
        const QRect rect(d.Left, d.Top, d.Right - d.Left, d.Bottom - d.Top);
        // Spans arrive left to right, so a span joins the current stripe while its left edge lies
        // within one stripe width of where that stripe began.
        if (!m_stripes.empty() && rect.left() < stripeStart + StripeWidth) {
            m_stripes.back() |= rect;
            continue;
        }
        m_stripes.push_back(rect);
        stripeStart = rect.left();
    }
    // Every stripe's top and bottom become band edges. After sorting and removing duplicates,
    // consecutive edges bound horizontal bands that no stripe starts or ends inside.
    for (const QRect& s : m_stripes) {
        m_bandEdges.push_back(s.top());
        m_bandEdges.push_back(s.top() + s.height());
    }
    std::sort(m_bandEdges.begin(), m_bandEdges.end());
    m_bandEdges.erase(std::unique(m_bandEdges.begin(), m_bandEdges.end()), m_bandEdges.end());
    QRegion region;
    for (size_t e = 0; e + 1 < m_bandEdges.size(); ++e) {
        const int y0 = m_bandEdges[e], y1 = m_bandEdges[e + 1];
        QRect run;
        for (const QRect& s : m_stripes) {
            // Because every stripe edge is a band edge, a stripe either covers the whole band or
            // none of it.
            if (s.top() > y0 || s.top() + s.height() < y1)
                continue;
            const QRect band(s.left(), y0, s.width(), y1 - y0);
            // Stripes that touch or overlap in this band join one rectangle: 0..9 and 10..19
            // become 0..19.
            if (!run.isEmpty() && run.right() + 1 >= band.left()) {
                run |= band;
                continue;
            }
            if (!run.isEmpty())
                region += run.translated(m_area.topLeft());
            run = band;
        }
        if (!run.isEmpty())
            region += run.translated(m_area.topLeft());
    }
    return region;
}

// Reads m_fftLength frames from Data, so the caller must supply at least BlockBytes() bytes.
void TMMSpectrum::ProcessBlock(const void* Data)
{
    const int n = m_fftLength;
    alignas(64) float x[MaxFFTLength];
    const auto* bytes = static_cast<const uint8_t*>(Data);
    const int bytesPerSample = m_bitLength + 1;
    const int frameBytes = bytesPerSample * m_channels;
    // Only the first two channels are ever read. frameBytes steps over any others.
    const bool stereo = m_channels >= 2;
    int p1 = 0, p2 = 0;
    for (int i = 0; i < n; ++i) {
        const uint8_t* f = bytes + static_cast<ptrdiff_t>(i) * frameBytes;
        int s;
        bool overflow;
        // With chBoth on a stereo stream the two channels are averaged. Overflow is flagged one
        // step lower there, since the average of two full-scale samples truncates.
        if (m_bitLength == b16Bit) {
            if (stereo && m_channel == chBoth) {
                s = (Read16(f) + Read16(f + 2)) / 2;
                overflow = s >= 32766;
            } else {
                s = Read16(stereo && m_channel == chRight ? f + 2 : f);
                overflow = s >= 32767;
            }
        } else {
            // 8-bit samples are unsigned with 128 as silence, and overflow means 255.
            if (stereo && m_channel == chBoth)
                s = (f[0] + f[1]) >> 1;
            else
                s = stereo && m_channel == chRight ? f[1] : f[0];
            overflow = s >= 255;
        }
        if (overflow && OnPcmOverflow)
            OnPcmOverflow(this);
        // The first frame seeds both previous samples, so a difference starts at 0 instead of
        // jumping from 0 to the first sample.
        if (i == 0)
            p1 = p2 = s;
        int d = s;
        // Order 1 is s[i] − s[i−1] and order 2 is s[i] − 2·s[i−1] + s[i−2]. Each order adds about
        // 6 dB per octave of gain well below the sample rate.
        if (m_diffOrder == 1)
            d = s - p1;
        else if (m_diffOrder == 2)
            d = s + p2 - 2 * p1;
        p2 = p1;
        p1 = s;
        // The window table is fixed point. 8-bit data is centred by subtracting 128 only when
        // undifferenced, because a difference already removes the offset.
        const int64_t w = m_windowTable[i];
        if (m_bitLength == b16Bit)
            x[i] = static_cast<float>(static_cast<int64_t>(d) * w / 32768);
        else
            x[i] = static_cast<float>((m_diffOrder == 0 ? d - 128 : d) * w / 128);
    }
    // Transforms x in place. The results are read below as interleaved re, im pairs.
    DoRealFFT(m_fft, x, 1);

    // Saturating keeps a loud differentiated signal at the top instead of wrapping to noise.
    for (int i = 0; i < n; ++i)
        m_fftData[i] = Saturate16(x[i] * m_binScale);

    const int bins = n / 2;
    // Without decay, log mode stores 8192·log2(power) minus a per-bin offset, floored at 0. For
    // example, power 2^20 gives 163840 minus the offset.
    if (m_decayMode == dmNone && m_logAmp) {
        for (int k = 0; k < bins; ++k) {
            const int64_t re = m_fftData[2 * k], im = m_fftData[2 * k + 1];
            const int64_t p = re * re + im * im;
            if (p == 0) {
                m_values[k] = 0;
                continue;
            }
            const double v = std::trunc(std::log(static_cast<double>(p)) * kLog2Units - m_binOffset[k]);
            m_values[k] = v < 0 ? 0 : static_cast<int32_t>(v);
        }
    } else {
        // The ring advances before it is written. m_filledRows grows up to m_averageLength, so
        // after 3 blocks with length 6 the uniform mean divides by 3.
        m_ringIndex = m_ringIndex + 1 >= m_averageLength ? 0 : m_ringIndex + 1;
        m_filledRows = std::min(m_filledRows + 1, m_averageLength);
        int32_t* ring = m_ring.data() + static_cast<size_t>(m_ringIndex) * MaxBins;
        for (int k = 0; k < bins; ++k) {
            const int64_t re = m_fftData[2 * k], im = m_fftData[2 * k + 1];
            // Linear magnitude times 16, which gives 4 fractional bits. ComputeColumnValues and
            // GetPeakInfo divide the 16 back out.
            int32_t h = static_cast<int32_t>(16.0 * std::sqrt(static_cast<double>(re * re + im * im)));
            switch (m_decayMode) {
            case dmNone:
                break;
            // Held peak: the stored value decays by m_decayFactor each block and jumps up to any
            // higher magnitude.
            case dmStepUp: {
                float& f = m_decayData[k];
                f *= m_decayFactor;
                if (static_cast<float>(h) >= f)
                    f = static_cast<float>(h);
                else
                    h = static_cast<int32_t>(f);
                break;
            }
            // One-pole smoothing: the output is m_decayFactor of the old value plus the remainder
            // of the new.
            case dmExponential: {
                float& f = m_decayData[k];
                f = f * m_decayFactor + (1.0f - m_decayFactor) * static_cast<float>(h);
                h = static_cast<int32_t>(std::floor(f));
                break;
            }
            // Running sum: the slot's old value, which is the oldest row (zero before the ring
            // wraps), is replaced by the new one, giving a moving average.
            case dmUniform:
                m_sums[k] += h - ring[k];
                ring[k] = h;
                h = m_sums[k] / m_filledRows;
                break;
            }
            m_values[k] = h;
        }
    }
    DrawFrame(false);
}

void TMMSpectrum::ResetView()
{
    // Info mode is ended before the clear so that the immediate repaint shows the emptied
    // spectrum.
    if (InfoMode())
        EndInfoMode(mapFromGlobal(QCursor::pos()));
    ClearData();
    RedrawNow();
}

// ---- Properties ----

void TMMSpectrum::SetFFTTables(int Length)
{
    // The new tables are built before the old ones are freed, so m_fft keeps working tables if
    // InitRealFFT throws.
    TRealFFTTables* tables = InitRealFFT(Log2(Length));
    DoneRealFFT(m_fft);
    m_fft = tables;
}

void TMMSpectrum::RebuildWindowTable()
{
    BuildWindowTable(m_windowTable.data(), m_window, Log2(m_fftLength));
    // Normalises each bin by half the length and by the window's coherent gain.
    m_binScale = static_cast<float>(1.0 / (m_fftLength / 2 * WindowCoherentGain(m_windowTable.data(), m_fftLength)));
    double sum = 0, sum2 = 0;
    for (int i = 0; i < m_fftLength; ++i) {
        const double w = m_windowTable[i];
        sum += w;
        sum2 += w * w;
    }
    // Equivalent noise bandwidth in bins, N·Σw²/(Σw)². A flat window gives 1, and an all-zero
    // window also falls back to 1. GetPeakInfo divides by it.
    m_enbw = sum > 0 ? m_fftLength * sum2 / (sum * sum) : 1.0;
}

void TMMSpectrum::SetFFTLength(int Value)
{
    // For example, 1000 becomes 512 and 5 becomes 8. The FFT tables, window, column map and data
    // then follow in that order.
    Value = RoundDownPow2(std::clamp(Value, 8, MaxFFTLength));
    if (Value == m_fftLength)
        return;
    m_fftLength = Value;
    SetFFTTables(Value);
    RebuildWindowTable();
    if (!m_constructing)
        BuildColumnMap();
    ClearDataGuarded();
    update();
}

void TMMSpectrum::SetWindow(TMMFFTWindow Value)
{
    if (Value == m_window)
        return;
    m_window = Value;
    RebuildWindowTable();
}

void TMMSpectrum::SetSampleRate(int Value)
{
    if (Value == m_sampleRate)
        return;
    // Clamped to 8000..100000 Hz; the bin-to-column map depends on it, so it is rebuilt.
    m_sampleRate = std::clamp(Value, 8000, 100000);
    BuildColumnMap();
    ClearDataGuarded();
    update();
}

void TMMSpectrum::SetBitLength(TMMBits Value)
{
    if (Value == m_bitLength)
        return;
    m_bitLength = Value;
    update();
}

void TMMSpectrum::SetMode(TMMMode Value)
{
    if (Value == m_mode)
        return;
    m_mode = Value;
    // Set directly (not through a format), the mode names the channel count.
    if (m_channels < 3 || Value != mMultiChannel)
        m_channels = Value == mMultiChannel ? 4 : Value + 1;
    update();
}

void TMMSpectrum::SetChannel(TMMChannel Value)
{
    if (Value == m_channel)
        return;
    m_channel = Value;
    update();
}

void TMMSpectrum::SetLogFreq(bool Value)
{
    if (Value == m_logFreq)
        return;
    m_logFreq = Value;
    BuildColumnMap();
    ClearDataGuarded();
    update();
}

void TMMSpectrum::SetLogAmp(bool Value)
{
    if (Value == m_logAmp)
        return;
    m_logAmp = Value;
    BuildAmplitudeTables();
    BuildScales();
    ClearDataGuarded();
    update();
}

void TMMSpectrum::SetRefFreq(int Value)
{
    // RefFreq is where the difference and tilt weightings are unity: a tone at RefFreq reads its
    // own level.
    Value = std::clamp(Value, 1, 44100);
    if (Value == m_refFreq)
        return;
    m_refFreq = Value;
    BuildAmplitudeTables();
    ClearColumnRecords();
    update();
}

void TMMSpectrum::SetGain(TMMSpectrumGain Value)
{
    if (Value < sgNone || Value > sg12db || Value == m_gain)
        return;
    m_gain = Value;
    // Gain packs both settings: Value/2 is the difference order and Value%2 the half tilt of 3 dB
    // per octave. For example, 3 gives order 1 with tilt.
    m_diffOrder = Value / 2;
    m_halfTilt = Value % 2;
    BuildAmplitudeTables();
    ClearColumnRecords();
    update();
}

// Percent, rounded: a scale of 1.0 reads 100.
int TMMSpectrum::VerticalScale() const { return RoundEven(m_verticalScale * 100.0); }

void TMMSpectrum::SetVerticalScale(int Value)
{
    Value = std::clamp(Value, 1, 500);
    // Compared in percent, so the float round trip does not trigger a rebuild for an unchanged
    // value.
    if (Value == VerticalScale())
        return;
    m_verticalScale = static_cast<float>(Value) / 100.0f;
    BuildAmplitudeTables();
    BuildScales();
    ClearColumnRecords();
    update();
}

void TMMSpectrum::SetFrequencyScale(int Value)
{
    // Zoom is a power of two in 1..16: 12 becomes 8.
    Value = RoundDownPow2(std::clamp(Value, 1, 16));
    if (static_cast<float>(Value) == m_freqZoom)
        return;
    m_freqZoom = static_cast<float>(Value);
    BuildColumnMap();
    ClearDataGuarded();
    update();
}

void TMMSpectrum::SetDecayMode(TMMDecayMode Value)
{
    if (Value == m_decayMode)
        return;
    // All decay state is zeroed so a new mode never starts from another mode's leftovers.
    m_decayMode = Value;
    m_ringIndex = 0;
    m_filledRows = 0;
    std::fill(m_decayData.begin(), m_decayData.end(), 0.0f);
    std::fill(m_sums.begin(), m_sums.end(), 0);
    std::fill(m_ring.begin(), m_ring.end(), 0);
}

void TMMSpectrum::SetDecay(int Value)
{
    Value = std::clamp(Value, 1, 16);
    if (Value == m_decay)
        return;
    m_decay = Value;
    // The factor is 0.0001^(1/2^Value): Value 1 gives 0.01, 2 gives 0.1, 3 about 0.316, 4 about
    // 0.562.
    float f = 0.0001f;
    for (int i = 0; i < Value; ++i)
        f = std::sqrt(f);
    m_decayFactor = f;
    // Uniform averaging covers 2·(Value−1) blocks, at least 1, and never more than the rows the
    // constructor managed to allocate. For example, Value 5 gives 8.
    m_averageLength = std::min(std::clamp(2 * (Value - 1), 1, MaxRingRows), m_ringRows);
    if (m_decayMode == dmUniform) {
        m_ringIndex = 0;
        m_filledRows = 0;
        std::fill(m_sums.begin(), m_sums.end(), 0);
        std::fill(m_ring.begin(), m_ring.end(), 0);
    }
}

void TMMSpectrum::SetNumPeaks(int Value)
{
    if (Value < 0 || Value > 5 || Value == m_numPeaks)
        return;
    // The timer runs only while peaks are shown. It pauses on the change to 0 and resumes on the
    // change from 0, and the tick reads the atomic copy.
    const bool wasStopped = m_numPeaks == 0;
    m_numPeaks = Value;
    m_tickNumPeaks.store(Value, std::memory_order_relaxed);
    ClearColumnRecords();
    if (Value == 0 && !wasStopped)
        PeakTimerService::Pause(m_timer);
    else if (Value != 0 && wasStopped)
        PeakTimerService::Resume(m_timer);
    update();
}

void TMMSpectrum::SetPeakDelay(int Value)
{
    if (Value < 0 || Value > 50 || Value == m_peakDelay)
        return;
    m_peakDelay = Value;
    ClearColumnRecords();
    update();
}

void TMMSpectrum::SetPeakSpeed(int Value)
{
    if (Value < 0 || Value > 50 || Value == m_peakSpeed)
        return;
    m_peakSpeed = Value;
    // The tick reads this atomic copy rather than m_peakSpeed.
    m_tickPeakSpeed.store(Value, std::memory_order_relaxed);
    ClearColumnRecords();
    update();
}

void TMMSpectrum::SetDisplayPeak(bool Value)
{
    if (Value == m_displayPeak)
        return;
    m_displayPeak = Value;
    update();
}

void TMMSpectrum::SetEnabled(bool Value)
{
    if (Value == m_enabled)
        return;
    m_enabled = Value;
    update();
}

void TMMSpectrum::SetOnGetXScale(TMMSpectrumGetXScale Value)
{
    m_onGetXScale = std::move(Value);
    BuildColumnMap();
    ClearDataGuarded();
    update();
}

void TMMSpectrum::SetOnDrawBar(TMMSpectrumDrawBar Value)
{
    // The inactive background is rebuilt only when a handler is removed.
    const bool removed = m_onDrawBar && !Value;
    m_onDrawBar = std::move(Value);
    if (removed)
        BuildInactiveBackground();
    m_barsStale = true;
    update();
}

// ---- Geometry, column map and amplitude tables ----

void TMMSpectrum::resizeEvent(QResizeEvent*) { ChangeGeometry(); }

void TMMSpectrum::BevelChanged() { ChangeGeometry(); }

void TMMSpectrum::BackgroundChanged()
{
    m_barsStale = true;
    m_skyline.clear();
    update();
}

void TMMSpectrum::ChangeGeometry()
{
    if (m_constructing)
        return;
    // The bevel takes each side, the amplitude scale 32 pixels each side, and the frequency scale
    // 40 at the bottom, with 4 as the minimum. For example, width 194 with bevel 2 and scale gives
    // 126.
    const int b = Bevel().BevelExtend();
    const int amp = m_drawAmpScale ? 32 : 0;
    const int w = std::max(width() - 2 * b - 2 * amp, 4);
    const int h = std::max(height() - 2 * b - (m_drawFreqScale ? 40 : 0), 4);
    m_area = QRect(b + amp, b, w, h);
    // Per-column arrays are replaced only when the width changes. The timer is paused meanwhile,
    // and the records count is zeroed, so a tick never walks records being swapped.
    if (w != m_w || !m_records) {
        PeakTimerService::Pause(m_timer);
        m_firstBin.assign(static_cast<size_t>(w) + 10, 0);
        m_endBin.assign(static_cast<size_t>(w) + 10, 0);
        m_columnScale.assign(static_cast<size_t>(w), 0);
        m_recordColumns.clear();
        m_recordColumns.reserve(static_cast<size_t>(w));
        // One record more than columns: the extra slot holds the X1 = −1 terminator.
        m_records = std::make_unique<TColumnRecord[]>(static_cast<size_t>(w) + 1);
        m_lit.assign(static_cast<size_t>(w) + 1, TLitSpots{});
        m_dirty.assign(static_cast<size_t>(w) + 1, TDirtySpan{});
        m_stripes.reserve(m_dirty.size());
        m_bandEdges.reserve(2 * m_dirty.size());
        m_recordCount = 0;
        m_tickRecords.store(0, std::memory_order_relaxed);
        PeakTimerService::Resume(m_timer);
    }
    m_w = w;
    m_h = h;
    m_barsStale = true;
    DIBCanvas().SetSize(w, h);
    m_inactive.SetSize(w, h);
    ComputeSpots();
    BuildColumnMap();
    ClearDataGuarded();
    update();
}

void TMMSpectrum::ComputeSpots()
{
    const int h = m_h;
    // Spots that fit the height. For example, h 85, spot height 2 and space 1 give 87/3 = 29. The
    // offset then centres what is left over.
    m_spots = std::max((h + m_spotSpace) / (m_spotHeight + m_spotSpace), 1);
    m_spotOffset = (m_spotSpace + h - (m_spotHeight + m_spotSpace) * m_spots) / 2;
    // Maps a percent point to spot counts for bars and peaks, to pixel rows for lines, to rows
    // from the bottom for dots, and to rows in a third of the height for scroll.
    auto zone = [&](int point) {
        switch (m_kind) {
        case skBars:
        case skPeaks:
            return RoundEven(point * m_spots / 100.0);
        case skLines:
        case skVLines:
            return RoundEven(point * h / 100.0);
        case skDots:
            return RoundEven(h - point * h / 100.0);
        case skScroll:
            return RoundEven(point * (h / 3.0) / 100.0);
        }
        return 0;
    };
    m_y1 = zone(m_point1);
    m_y2 = zone(m_point2);
    m_baseline = m_kind == skScroll ? h - h / 3 : 1;
}

void TMMSpectrum::BuildColumnMap()
{
    if (m_constructing || !m_records)
        return;
    const int w = m_w;
    const int n = m_fftLength;
    const double sr = m_sampleRate;
    m_freqZoom = std::clamp(m_freqZoom, 1.0f, 16.0f);
    if (m_logFreq) {
        // On the log axis the start lies between one bin width and (sr/2)/(N/2)^(1/zoom); at zoom
        // 1 both equal sr/N. For example, sr 44100, N 1024, zoom 2 gives an upper limit of about
        // 974.5 Hz.
        const double lo = sr / n, hi = (sr / 2) / std::pow(n / 2.0, 1.0 / m_freqZoom);
        m_startFreq = static_cast<float>(std::clamp<double>(m_startFreq, lo, std::max(lo, hi)));
    } else {
        m_startFreq = std::max(0.0f, m_startFreq);
        // On the linear axis the shown span sr/(2·zoom) must end at or below Nyquist: zoom 2 at
        // 44100 caps the start at 11025 Hz.
        if (m_startFreq + sr / (2 * m_freqZoom) > sr / 2)
            m_startFreq = static_cast<float>(sr / 2 - sr / (2 * m_freqZoom));
    }
    // A column shows the bins at the frequency the scale and the read-out give for it: on the
    // logarithmic axis the bin nearest to it (the axis starts at bin 1, DC has no place there),
    // on the linear axis the bins from it up to the next column's.
    auto firstBin = [&](int i) {
        // The log axis rounds to the nearest bin; the linear axis floors with 0.01 slack for a
        // frequency just under a bin edge. For example, 86.13 Hz at a 43.07 Hz bin width gives bin
        // 2.
        const double b = std::floor(FrequencyAt(i) / (sr / n) + (m_logFreq ? 0.5 : 0.01));
        return static_cast<int32_t>(std::clamp<double>(b, 0, n / 2 - 1));
    };
    if (m_onGetXScale) {
        // The handler fills both arrays directly. A first bin of −1 marks a column that is
        // skipped.
        m_onGetXScale(this, m_firstBin.data(), m_endBin.data());
        for (int i = 0; i < w; ++i) {
            m_firstBin[i] = std::clamp(m_firstBin[i], -1, n / 2 - 1);
            m_endBin[i] = std::clamp(m_endBin[i], 0, n / 2);
        }
    } else {
        for (int i = 0; i < w; ++i) {
            m_firstBin[i] = firstBin(i);
            if (i > 0)
                m_endBin[i - 1] = m_firstBin[i];
        }
        // The last column reaches the top bin of the span shown.
        m_endBin[w - 1] = m_freqZoom == 1.0f ? n / 2 : std::max(firstBin(w), m_firstBin[w - 1]);
        // A column whose end is at most first + 1 gets end 0, so ComputeColumnValues uses the
        // first bin alone.
        for (int i = 0; i < w; ++i)
            if (m_endBin[i] <= m_firstBin[i] + 1)
                m_endBin[i] = 0;
        // Where several pixels share a first bin, only the leftmost keeps it. The others become
        // −1, so the previous record's X2 stretches across them.
        for (int i = w - 1; i >= 1; --i)
            if (m_firstBin[i] == m_firstBin[i - 1]) {
                m_firstBin[i] = -1;
                m_endBin[i] = 0;
            }
    }
    // Lay out the records now, so the inactive background knows the column ranges.
    int r = 0;
    m_recordColumns.clear();
    // Each record spans pixels X1..X2 of one shown column; the slot after the last has X1 = −1.
    for (int i = 0; i < w; ++i) {
        if (m_firstBin[i] == -1)
            continue;
        m_recordColumns.push_back(i);
        if (r > 0)
            m_records[r - 1].X2 = i;
        m_records[r].X1 = i;
        ++r;
    }
    if (r > 0)
        m_records[r - 1].X2 = w;
    m_records[r].X1 = -1;
    m_recordCount = r;
    m_tickRecords.store(r, std::memory_order_relaxed);
    BuildAmplitudeTables();
    BuildInactiveBackground();
    BuildScales();
}

void TMMSpectrum::BuildAmplitudeTables()
{
    if (m_constructing || m_columnScale.empty())
        return;
    const int w = m_w;
    const double h = m_h;
    const double sr = m_sampleRate, ref = m_refFreq;
    const int n = m_fftLength;
    // Log amplitude: m_values are units minus m_binOffset, and m_pixelScale turns units into
    // pixels over the DbTop..DbBottom span.
    if (m_logAmp) {
        const double a = kUnitsPerDb;
        const double f = h / (10.0 * (DbBottom - DbTop) * a);
        m_pixelScale = static_cast<float>(f);
        double g = (kFullScaleDb - 10.0 * DbBottom) * a;
        // Each difference order raises a tone at RefFreq by the difference filter's gain there, so
        // the offset is lowered by 20·order·log10(sr/(2π·ref)) dB.
        if (m_diffOrder > 0)
            g = (kFullScaleDb - 20.0 * m_diffOrder * std::log10(sr / (2 * kPi * ref)) - 10.0 * DbBottom) * a;
        int shift = 0;
        // The shift makes the integer scale at least 4096, which keeps 12 bits of precision for
        // the integer multiply in ComputeColumnValues.
        while (f * std::ldexp(1.0, shift) < 4096)
            ++shift;
        m_columnShift = shift;
        const int32_t scale = static_cast<int32_t>(std::floor(f * std::ldexp(1.0, shift) + 0.5));
        std::fill(m_columnScale.begin(), m_columnScale.end(), scale);
        for (int k = 0; k < n / 2; ++k) {
            double v = g + 0.5;
            // Lowering the offset raises the value by 10·log10(f/ref) dB: +3 dB at twice RefFreq,
            // 0 at RefFreq.
            if (m_halfTilt)
                v -= a * 10.0 * std::log10((k + 1) * sr / n / ref);
            m_binOffset[k] = static_cast<int32_t>(std::floor(v));
        }
    } else {
        // Pixels per unit of linear magnitude; the differences multiply it by sr/(2π·ref) per
        // order.
        double e = h / (std::sqrt(ref) * m_verticalScale * 32768.0);
        if (m_diffOrder == 1)
            e = e * sr / (2 * kPi * ref);
        else if (m_diffOrder == 2)
            e = e * sr * sr / (4 * kPi * kPi * ref * ref);
        // The shift starts at 4 so that scale/2^shift equals sqrt(ref)·e/16, taking out the ×16 of
        // the stored magnitudes.
        int shift = 4;
        if (!m_halfTilt) {
            double v = std::sqrt(ref) * e;
            while (v < 4096) {
                v *= 2;
                ++shift;
            }
            const int32_t scale = static_cast<int32_t>(std::floor(v + 0.5));
            for (int i = 0; i < w; ++i)
                m_columnScale[i] = m_firstBin[i] == -1 ? 0 : scale;
        } else {
            // With the tilt, each column scales by the square root of its first bin's frequency.
            // The shift is sized so the Nyquist column reaches 4096.
            while (std::sqrt(sr / 2) * e < 4096) {
                e *= 2;
                ++shift;
            }
            for (int i = 0; i < w; ++i)
                m_columnScale[i] = m_firstBin[i] == -1 ? 0 : RoundEven(e * std::sqrt((m_firstBin[i] + 1) * sr / n) + 0.5);
        }
        m_columnShift = shift;
    }
}

// ---- Frame values, peaks and read-out ----

void TMMSpectrum::ComputeColumnValues()
{
    m_info.MaxValue = 0;
    m_info.Bin = 0;
    m_info.Column = 0;
    const bool logLinear = m_logAmp && m_decayMode != dmNone;
    int r = 0;
    for (const int i : m_recordColumns) {
        const int first = m_firstBin[i];
        const int end = m_endBin[i];
        int32_t value = 0;
        // Log display with decay: the stored values are linear ×16. log(v/16)·2·kLog2Units turns
        // the magnitude into power units, and the strongest bin's offset applies. Values below 1
        // stay at 0.
        if (logLinear) {
            double v = m_values[first];
            int kmax = first;
            for (int k = first; k < end; ++k)
                if (m_values[k] > v) {
                    v = m_values[k];
                    kmax = k;
                }
            if (v >= 1) {
                const double t = std::trunc((std::log(v / 16.0) * 2.0 * kLog2Units - m_binOffset[kmax]) * m_pixelScale);
                value = static_cast<int32_t>(std::clamp(t, -1e9, 1e9));
            }
        } else {
            int32_t v = m_values[first];
            for (int k = first; k < end; ++k)
                v = std::max(v, m_values[k]);
            if (v > 0)
                value = static_cast<int32_t>((static_cast<uint32_t>(v) * static_cast<uint32_t>(m_columnScale[i])) >> m_columnShift);
        }
        if (value > m_info.MaxValue) {
            m_info.MaxValue = value;
            m_info.Bin = first;
            m_info.Column = i;
        }
        if (value >= m_h && OnGainOverflow)
            OnGainOverflow(this);
        TColumnRecord& rec = m_records[r];
        if (r > 0)
            m_records[r - 1].X2 = i;
        rec.X1 = i;
        rec.Value = value;
        ++r;
    }
    if (r > 0)
        m_records[r - 1].X2 = m_w;
    m_records[r].X1 = -1;
    m_recordCount = r;
    m_tickRecords.store(r, std::memory_order_relaxed);
}

void TMMSpectrum::PeakTimerTick()
{
    if (m_tickNumPeaks.load(std::memory_order_relaxed) == 0 || InfoMode() || !m_records)
        return;
    const int peakSpeed = m_tickPeakSpeed.load(std::memory_order_relaxed);
    const int records = m_tickRecords.load(std::memory_order_relaxed);
    for (int i = 0; i < records; ++i) {
        TColumnRecord& rec = m_records[i];
        const int peak = rec.Peak.load(std::memory_order_relaxed);
        if (peak <= 0)
            continue;
        // The counter holds a peak for its remaining ticks. When it runs out, speed 0 removes the
        // peak; otherwise the counter reloads, so with speed 3 the peak falls one step every 3
        // ticks.
        const int counter = rec.PeakCounter.load(std::memory_order_relaxed) - 1;
        if (counter > 0) {
            rec.PeakCounter.store(counter, std::memory_order_relaxed);
        } else if (peakSpeed == 0) {
            rec.Peak.store(0, std::memory_order_relaxed);
            rec.PeakCounter.store(0, std::memory_order_relaxed);
        } else {
            rec.PeakCounter.store(peakSpeed, std::memory_order_relaxed);
            if (PeakFall.load(std::memory_order_relaxed))
                rec.Peak.store(peak - 1, std::memory_order_relaxed);
        }
    }
}

// Linear axis: the bin's centre, (Bin+0.5)·step, so bin 10 at 44100/1024 gives about 452.2 Hz. Log
// axis: Bin·step, with bins 0 and 1 at 0.25 and 1.25 steps.
float TMMSpectrum::BinFrequency(int Bin) const
{
    const double step = static_cast<double>(m_sampleRate) / m_fftLength;
    if (m_logFreq)
        return static_cast<float>(Bin > 1 ? Bin * step : (Bin + 0.25) * step);
    return static_cast<float>((Bin + 0.5) * step);
}

void TMMSpectrum::GetPeakInfo(TSpectrumPeakInfo& Info) const
{
    TSpectrumPeakInfo info = m_info;
    const int bins = m_fftLength / 2;
    const int bin = std::clamp(info.Bin, 0, bins - 1);
    // The strongest bin of the strongest column, and the power of the tone around it: a tone
    // between two bins loses up to 4 dB in its strongest bin (by the window), but its power
    // summed over the main lobe and divided by the window's noise bandwidth is its level.
    const bool linear = m_decayMode != dmNone;
    auto power = [&](int k) {
        if (linear) {
            const double v = m_values[k] / 16.0;
            return v * v;
        }
        const double re = m_fftData[2 * k], im = m_fftData[2 * k + 1];
        return re * re + im * im;
    };
    // When the strongest column still starts at this bin, the search covers the column's whole bin
    // range.
    int last = bin;
    if (info.Column >= 0 && info.Column < static_cast<int>(m_endBin.size()) && m_firstBin[info.Column] == bin)
        last = std::max(m_endBin[info.Column] - 1, bin);
    int strongest = bin;
    for (int k = bin + 1; k <= std::min(last, bins - 1); ++k)
        if (power(k) > power(strongest))
            strongest = k;
    double sum = 0;
    for (int k = std::max(strongest - 2, 0); k <= std::min(strongest + 2, bins - 1); ++k)
        sum += power(k);
    // A ±2-bin sum over the main lobe, divided by the noise bandwidth, as a fraction of 16-bit
    // full scale. The tilt and difference factors give the same weighting the display uses.
    double amp = std::sqrt(sum / m_enbw) / 32768.0;
    const double sr = m_sampleRate, ref = m_refFreq;
    if (m_halfTilt)
        amp *= std::sqrt((bin + 1) * sr / m_fftLength / ref);
    if (m_diffOrder >= 1)
        amp *= std::pow(sr / (2 * kPi * ref), m_diffOrder);
    // With nothing found, the read-out is 0 amplitude, −100 dB and 0 Hz.
    if (amp != 0 && info.MaxValue > 0) {
        info.Amplitude = static_cast<float>(amp);
        info.dB = static_cast<float>(20.0 * std::log10(amp));
        info.Freq = BinFrequency(bin);
    } else {
        info.Amplitude = 0;
        info.dB = -100;
        info.Freq = 0;
    }
    Info = info;
}

// ---- Store ----

void TMMSpectrum::SaveValues(const std::string& FileName)
{
    m_fileOK = false;
    try {
        std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
        std::string text;
        // One decimal value per line, ending CRLF, for the bins of the current length.
        text.reserve(static_cast<size_t>(m_fftLength / 2) * 8);
        for (int k = 0; k < m_fftLength / 2; ++k) {
            text += std::to_string(m_values[k]);
            text += "\r\n";
        }
        out << text;
        out.close();
        // A file that could not be written is not reported as saved.
        m_fileOK = static_cast<bool>(out);
    } catch (const std::exception&) {
        platform::ShowMessageBox("code", "sp 484");
    }
}

void TMMSpectrum::LoadValues(const std::string& FileName)
{
    m_fileOK = false;
    std::ifstream in(FileName, std::ios::binary);
    std::string line;
    int k = 0;
    while (in && std::getline(in, line)) {
        // Trailing CR, space and tab are stripped so that CRLF files parse. Leading spaces, tabs
        // and one plus sign are skipped.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos)
            start = line.size();
        const char* b = line.data() + start;
        const char* e = line.data() + line.size();
        if (b != e && *b == '+')
            ++b;
        int32_t v = 0;
        const auto [ptr, ec] = std::from_chars(b, e, v);
        // The whole line must be one integer, and an empty line fails. The first failure stops the
        // load, leaving the lines already read stored and m_fileOK false.
        if (ec != std::errc() || ptr != e || b == e) {
            platform::ShowMessageBox("code", "sp 5039");
            update();
            return;
        }
        // Lines past MaxBins are still checked but not stored.
        if (k < MaxBins)
            m_values[k++] = v;
    }
    m_fileOK = true;
    update();
}

void TMMSpectrum::ClearColumnRecords()
{
    if (!m_records)
        return;
    // Covers m_w + 1 records, the terminator slot included.
    for (int i = 0; i <= m_w; ++i) {
        m_records[i].Value = 0;
        m_records[i].Peak.store(0, std::memory_order_relaxed);
        m_records[i].PeakCounter.store(0, std::memory_order_relaxed);
    }
}

void TMMSpectrum::ClearData()
{
    // Resets every value, peak and decay state, then asks OnNeedData for fresh data when enabled.
    m_skyline.clear(); // a new relief
    std::fill(m_values.begin(), m_values.end(), 0);
    std::fill(m_fftData.begin(), m_fftData.end(), 0);
    ClearColumnRecords();
    m_info = TSpectrumPeakInfo{};
    m_ringIndex = 0;
    m_filledRows = 0;
    std::fill(m_decayData.begin(), m_decayData.end(), 0.0f);
    std::fill(m_sums.begin(), m_sums.end(), 0);
    std::fill(m_ring.begin(), m_ring.end(), 0);
    if (m_enabled && OnNeedData)
        OnNeedData(this);
}

void TMMSpectrum::ClearDataGuarded()
{
    // The guard is shared by all instances, so a clear triggered from inside OnNeedData is
    // skipped.
    if (g_clearGuard > 0 || m_constructing || Loading())
        return;
    ++g_clearGuard;
    // The counter is restored before the exception passes on, so later clears are not blocked.
    try {
        ClearData();
    } catch (...) {
        --g_clearGuard;
        throw;
    }
    --g_clearGuard;
}

// repaint paints at once, where update only queues a paint.
void TMMSpectrum::RedrawNow() { repaint(); }
