/*
 * Implements an LED-bar level meter widget. ProcessPCMBlock reads one block of 8- or 16-bit PCM
 * and takes its peak, keeping each block's sum of squares for SampleRms. It scales the peak by the
 * reference factor, optionally integrates it over several blocks, shapes it with ConvertLevel and
 * passes it to SetLevel. SetLevel applies decay and gain, maps the level to lit spots on a dB or
 * linear scale, updates the held peak and redraws through DrawLevel, which repaints only changed
 * spots over a prebuilt inactive background. A 25 ms PeakTimerService callback lowers the held
 * peak through atomics it shares with SetLevel.
 */
#include "analysis/MMLevel.h"

#include "framework/MMPCMSupport.h"
#include "framework/PeakTimerService.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Halves to the even neighbour.
int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

// Truncates toward zero and saturates at the int range, so a huge converted level cannot overflow
// the cast; 3.9 gives 3, -3.9 gives -3, 1e12 gives the int maximum.
int TruncInt(double v)
{
    const double t = std::trunc(v);
    if (t >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (t <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(t);
}

// Reads a little-endian signed 16-bit sample; the int16_t cast makes bytes 0x00, 0x80 come out as
// -32768.
int Read16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }

// The reference corrections per standard: k for -18 dBFS and for -20 dBFS (none for dBFS).
const double kReference[8][2] = {
    {2.81765, 3.462525}, {2.2462, 2.8352}, {2.9917, 3.7111}, {2.8038, 3.6284},
    {1.0, 1.0},          {1.16038, 1.46038}, {2.43756, 3.0462}, {2.9838, 3.7638},
};

} // namespace

// m_constructing is still true during the colour, font and size setup, so ChangeGeometry and
// BuildInactiveBackground return early; clearing it just before ChangeGeometry makes that call the
// first to size canvases and spots.
TMMLevel::TMMLevel(QWidget* Parent) : TMMDIBGraphicControl(Parent)
{
    m_colors[0] = QColor(0, 255, 255);
    m_colors[1] = QColor(0, 255, 255);
    m_colors[2] = QColor(255, 0, 0);
    m_colors[3] = QColor(0, 128, 128);
    m_colors[4] = QColor(0, 128, 128);
    m_colors[5] = QColor(128, 0, 0);
    SetColor(QColor(0, 0, 0));
    QFont f("Small Fonts");
    f.setFamilies({"Small Fonts", "Arial"});
    f.setPointSize(7);
    setFont(f);
    resize(200, 17);
    m_constructing = false;
    ChangeGeometry();
    // The captureless lambda gets the meter back from the owner pointer registered with it and
    // runs PeakTimerTick every 25 ms on the service's thread.
    m_timer = PeakTimerService::Register(25, [](TPeakTimerClient*, void* owner) {
        static_cast<TMMLevel*>(owner)->PeakTimerTick();
    }, this);
}

TMMLevel::~TMMLevel()
{
    // Drops the registration made in the constructor; the null stops UpdateTimerPause from using
    // it again.
    PeakTimerService::Unregister(m_timer);
    m_timer = nullptr;
}

// ---- Connector interface ----

void TMMLevel::AssignPCMFormat(const TWaveFormatEx* Format)
{
    // A null or non-PCM format is rejected before any field is read.
    if (!Format || !IsValidPCMFormat(Format))
        throw EMMLevelError(MMString(SInvalidWaveFormatCaps));
    // TMMBits holds bytes per sample minus one, so 8 bits gives 0 and 16 gives 1; BlockBytes and
    // ProcessPCMBlock use m_bitLength + 1 as the sample size.
    m_bitLength = static_cast<TMMBits>(Format->wBitsPerSample / 8 - 1);
    // The frame keeps every channel of the stream, so four channels step correctly.
    m_channels = Format->nChannels;
}

// For example, 16-bit stereo with 50 samples needs 2 * 2 * 50 = 200 bytes per block.
int TMMLevel::BlockBytes() const { return (m_bitLength + 1) * m_channels * m_samples; }

// One channel gives mode 0, two give 1, three or more all give 2.
TMMMode TMMLevel::Mode() const { return static_cast<TMMMode>(std::min(m_channels - 1, 2)); }

void TMMLevel::ProcessPCMBlock(const void* Data)
{
    // Disabled or hidden meters skip all work, so their histories and RMS sums do not advance
    // either.
    if (!m_enabled || !isVisible() || !Data)
        return;
    const auto* bytes = static_cast<const uint8_t*>(Data);
    const bool stereo = m_channels >= 2;
    const int sampleBytes = m_bitLength + 1;
    const int frameBytes = sampleBytes * m_channels;
    const int offL = DCOffsetL, offR = DCOffsetR;
    int peak = 0;
    double squares = 0;
    for (int i = 0; i < m_samples; ++i) {
        // Frames are read at i * frameBytes; only the first two channels are read, and any further
        // channels are stepped over by the frame size.
        const uint8_t* f = bytes + static_cast<ptrdiff_t>(i) * frameBytes;
        int s;
        // DC offsets are removed per channel; with both channels the mean uses integer division,
        // which truncates toward zero.
        if (m_bitLength == b16Bit) {
            if (!stereo)
                s = Read16(f) - offL;
            else if (m_channel == chLeft)
                s = Read16(f) - offL;
            else if (m_channel == chRight)
                s = Read16(f + 2) - offR;
            else
                s = ((Read16(f) - offL) + (Read16(f + 2) - offR)) / 2;
        } else {
            // 8-bit samples are unsigned around 128 and scaled by 256 to the 16-bit range: byte
            // 255 gives 32512, byte 0 gives -32768 (zero offset).
            if (!stereo)
                s = (f[0] - offL - 128) * 256;
            else if (m_channel == chLeft)
                s = (f[0] - offL - 128) * 256;
            else if (m_channel == chRight)
                s = (f[1] - offR - 128) * 256;
            else
                s = (((f[0] - offL) + (f[1] - offR)) / 2 - 128) * 256;
        }
        // A sample of -32768 gives a peak of 32768, one above FullScale.
        peak = std::max(peak, std::abs(s));
        squares += static_cast<double>(s) * s;
    }
    // Each block's sum of squares goes into a ring of HistoryLength slots; the fill count stops at
    // the ring size once it wraps.
    m_squares[m_squaresIndex] = squares;
    m_squaresIndex = (m_squaresIndex + 1) % HistoryLength;
    m_squaresFilled = std::min(m_squaresFilled + 1, HistoryLength);
    double h = peak;
    // The overflow event tests the raw peak, before the reference factor can scale it.
    if (h >= FullScale && OnPcmOverflow)
        OnPcmOverflow(this);
    h *= ReferenceFactor(MeterStandard, RefMinus18, RefMinus20);

    if (Integrate) {
        // The block count is clamped to 1..300, so 0 or a negative setting integrates one block.
        const int n = std::clamp<int>(IntegrationBlocks, 1, MaxIntegrationBlocks);
        // The first n blocks are collected without the standard's curve; m_integrationFill counts
        // them until it reaches n.
        if (m_integrationFill < n) {
            m_integration[m_integrationFill] = TruncInt(h);
            if (m_integrationFill > 0) {
                int64_t sum = 0;
                for (int i = 0; i < m_integrationFill; ++i)
                    sum += m_integration[i];
                m_lastValue = static_cast<int>(sum / m_integrationFill);
            }
            SetLevel(m_lastValue);
            ++m_integrationFill;
        } else {
            // Once full, the history shifts up one slot, losing the oldest at index n, and the new
            // peak goes through the integrating curve.
            m_lastValue = TruncInt(h);
            for (int i = n; i >= 1; --i)
                m_integration[i] = m_integration[i - 1];
            h = ConvertLevel(MeterStandard, h, true);
        }
        m_integration[0] = TruncInt(h);
        int64_t sum = 0;
        for (int i = 0; i < n; ++i)
            sum += m_integration[i];
        // The shown level is the mean of the n newest entries; with n = 5 and values 100, 200,
        // 300, 400, 500 it is 300.
        m_lastValue = static_cast<int>(sum / n);
        SetLevel(m_lastValue);
    } else {
        // Here m_lastValue keeps the referenced peak before the curve is applied.
        m_lastValue = TruncInt(h);
        h = ConvertLevel(MeterStandard, h, false);
        // Shifts the history one slot toward the end, dropping the oldest, so index 0 is always
        // the newest.
        std::memmove(PeakHistory + 1, PeakHistory, sizeof(PeakHistory) - sizeof(PeakHistory[0]));
        // Stores the magnitude, capped at 32768.
        PeakHistory[0] = std::min(TruncInt(std::fabs(h)), 32768);
        SetLevel(TruncInt(h));
    }
}

// Clears held peak, integration, histories and decay so the next block starts from silence, then
// redraws the empty bar.
void TMMLevel::ResetView()
{
    m_peakSpots.store(0, std::memory_order_relaxed);
    m_peakCounter.store(0, std::memory_order_relaxed);
    m_redraw.store(false, std::memory_order_relaxed);
    m_currentSpots = 0;
    m_integrationFill = 0;
    m_lastValue = 0;
    std::fill(std::begin(m_integration), std::end(m_integration), 0);
    std::fill(std::begin(PeakHistory), std::end(PeakHistory), 0);
    std::fill(std::begin(m_squares), std::end(m_squares), 0.0);
    m_squaresIndex = m_squaresFilled = 0;
    ResetDecay();
    RedrawNow();
}

// All filled slots are summed, so slot order does not matter; two blocks of 50 samples put sum /
// 100 under the root.
double TMMLevel::SampleRms() const
{
    if (m_squaresFilled == 0)
        return 0;
    double sum = 0;
    for (int i = 0; i < m_squaresFilled; ++i)
        sum += m_squares[i];
    return std::sqrt(sum / (static_cast<double>(m_squaresFilled) * m_samples));
}

double TMMLevel::SpotsToDb(double Spots) const
{
    // Linear mapping from 0 spots at the sensitivity to m_spots spots at 0 dB; with -35 and 70
    // spots, 35 spots give -17.5 dB.
    return m_sensitivy - Spots * m_sensitivy / m_spots;
}

double TMMLevel::DbToSpots(double Db) const
{
    // Inverse of SpotsToDb: -17.5 dB with sensitivity -35 and 70 spots gives 35 spots.
    return (Db - m_sensitivy) * m_spots / -m_sensitivy;
}

double TMMLevel::BarEnd(double Spots) const
{
    // Distance from the bar's start, dropping the trailing gap after the last spot; offset 2,
    // width 3, space 1 and 4 spots give 2 + 16 - 1 = 17.
    const double off = m_spotOffset + Spots * (m_spotWidth + m_spotSpace) - (Spots > 0 ? m_spotSpace : 0);
    // Horizontal reversed bars measure from the right edge; vertical normal bars measure up from
    // the bottom.
    if (m_kind == lkHorizontal)
        return m_area.left() + (m_direction == dirNormal ? off : m_w - off);
    return m_area.top() + (m_direction == dirNormal ? m_h - off : off);
}

// ---- Ballistics ----

double TMMLevel::ReferenceFactor(int Standard, bool Minus18, bool Minus20)
{
    // Out-of-range standards and dBFS get no correction; each set flag multiplies by 0.707 times
    // its table entry, and both flags together multiply both in.
    if (Standard < 0 || Standard > 7 || Standard == msDBFullScale)
        return 1.0;
    double f = 1.0;
    if (Minus18)
        f *= 0.707 * kReference[Standard][0];
    if (Minus20)
        f *= 0.707 * kReference[Standard][1];
    return f;
}

double TMMLevel::ConvertLevel(int Standard, double h, bool Integrating)
{
    // The truncated level picks the segment, but the formula uses the unrounded h; levels below a
    // standard's first segment return unchanged and untruncated.
    const double x = std::trunc(h);
    double c;
    switch (Standard) {
    case msNordicN9:
        if (x >= 33 && x < 230)
            c = -7.57611e-6 * h * h + 1.24245 * h + 70.712;
        else if (x >= 230)
            c = -7.57611e-6 * h * h + 1.24245 * h + 181.712;
        else
            return h;
        break;
    case msDIN45406:
        if (x >= 0 && x < 5820)
            c = 6.2408e-6 * h * h + 0.083969 * h + 4.92065;
        else if (x >= 5820)
            c = 3.3894e-5 * h * h - 0.121814 * h + 359.222;
        else
            return h;
        break;
    case msBBC:
        if (x < 1)
            return h;
        // BBC and EBU use different coefficients when integrating; among the K standards only
        // K14's upper segment depends on it.
        c = Integrating ? 3e-5 * h * h + 1.662 * h + 111.2 : 5.3e-5 * h * h + 0.0662 * h + 111.2;
        break;
    case msEBU:
        if (x < 1)
            return h;
        c = Integrating ? 0.0125575 * std::pow(h, 1.44751) : 0.00451076 * std::pow(h, 1.45118);
        break;
    case msK20:
        c = x < 214 ? 3.9908 * std::pow(h, 0.7747) : 1.2406 * std::pow(h, 0.9855);
        break;
    case msK14:
        c = x < 405 ? 5.8385 * std::pow(h, 0.7043) : (Integrating ? 1.2245 : 1.3245) * std::pow(h, 0.9647);
        break;
    case msK12:
        c = x < 519 ? 6.4599 * std::pow(h, 0.7303) : 1.2774 * std::pow(h, 0.9846);
        break;
    // dBFS and any unknown standard pass the level through unchanged.
    default:
        return h;
    }
    return std::trunc(c);
}

int TMMLevel::ApplyDecay(int b)
{
    // Every mode but none advances the ring, so switching to uniform starts from a known place.
    if (m_decayMode == dmNone)
        return b;
    // The index moves before the write, so after a reset the first uniform value lands in slot 1
    // when the ring is longer than one; the fill count stops at m_averageLength.
    m_ringIndex = m_ringIndex + 1 >= m_averageLength ? 0 : m_ringIndex + 1;
    m_ringFilled = std::min(m_ringFilled + 1, m_averageLength);
    switch (m_decayMode) {
    case dmStepUp:
        // Step-up holds the highest level and lets it fall geometrically; with factor 0.01, a
        // level of 1000 followed by silence shows 10.
        m_decayValue *= m_decayFactor;
        if (static_cast<float>(b) > m_decayValue)
            m_decayValue = static_cast<float>(b);
        else
            b = TruncInt(m_decayValue);
        break;
    case dmExponential:
        // Exponential smoothing: with factor 0.01, a previous 1000 and a new 0 give 10, floored to
        // an integer.
        m_decayValue = m_decayValue * m_decayFactor + (1.0f - m_decayFactor) * static_cast<float>(b);
        b = TruncInt(std::floor(m_decayValue));
        break;
    case dmUniform:
        // A running sum over the ring: the value being overwritten is subtracted and the new one
        // added, and dividing by the fill count keeps empty slots from diluting early averages.
        m_ringSum += b - m_ring[m_ringIndex];
        m_ring[m_ringIndex] = b;
        b = static_cast<int>(m_ringSum / m_ringFilled);
        break;
    case dmNone:
        break;
    }
    return b;
}

void TMMLevel::SetLevel(int Value)
{
    // The int minimum has no positive abs, so it maps to the int maximum.
    int b = Value == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : std::abs(Value);
    // With nothing lit and no pending peak redraw, silence returns here and the decay state does
    // not advance.
    if (b == 0 && m_currentSpots == 0 && !m_redraw.load(std::memory_order_relaxed))
        return;
    b = ApplyDecay(b);
    // Gain counts in eighths: 8 doubles, -8 gives zero, 32 multiplies by 5; the 64-bit product
    // cannot overflow even at the int maximum.
    const int64_t d = static_cast<int64_t>(b) * (m_gain + 8) / 8;
    int c;
    if (m_logAmp) {
        // The ratio is floored at 1e-6 (-120 dB) so log10 stays finite at zero.
        const float ratio = std::max(0.000001f, static_cast<float>(d) / static_cast<float>(FullScale));
        const float db = 20.0f * std::log10(ratio);
        // A level of 3277 is about -20 dB; with sensitivity -35 and 70 spots this lights (15 * 70
        // / 35) = 30 spots.
        c = std::max(0, RoundEven((static_cast<double>(db) - m_sensitivy) * m_spots / -m_sensitivy));
    } else {
        // l0 is the amplitude at the sensitivity, which lights nothing; with -20 it is 3276.7, and
        // full scale lights every spot.
        const double l0 = FullScale / std::pow(10.0, -m_sensitivy / 20.0);
        c = std::max(0, RoundEven((static_cast<double>(d) - l0) * m_spots / (FullScale - l0)));
    }
    if (m_direction == dirSymetric)
        c /= 2;
    // Gain can push the count past the bar, which raises the gain-overflow event and clamps to the
    // last spot.
    if (c > m_spots) {
        if (OnGainOverflow)
            OnGainOverflow(this);
        c = m_spots;
    }
    // Reaching or passing the held peak restarts the hold: delay 20 gives 2 * 20 + 1 = 41 timer
    // ticks, about one second at 25 ms.
    if (c >= m_peakSpots.load(std::memory_order_relaxed) && c > 0 && m_numPeaks > 0) {
        m_peakSpots.store(c, std::memory_order_relaxed);
        m_peakCounter.store(2 * m_peakDelay + 1, std::memory_order_relaxed);
        m_redraw.store(true, std::memory_order_relaxed);
    }
    // Also redraws when the peak timer set m_redraw, even though the level itself did not change.
    if (c == m_currentSpots && !m_redraw.load(std::memory_order_relaxed))
        return;
    m_redraw.store(false, std::memory_order_relaxed);
    m_currentSpots = c;
    // The spot count is stored even when nothing is drawn; the changed rectangle is in
    // drawing-area coordinates, so it is moved to widget coordinates for the screen copy.
    if (m_enabled && isVisible() && !m_constructing) {
        DrawLevel(false);
        if (!m_changed.isEmpty())
            ScheduleScreenCopy(m_changed.translated(m_area.topLeft()));
    }
}

void TMMLevel::PeakTimerTick()
{
    const int peak = m_peakSpots.load(std::memory_order_relaxed);
    if (peak <= 0)
        return;
    // Counts the hold down; the step happens on the tick that brings the counter to zero, the 41st
    // with a delay of 20.
    if (m_peakCounter.fetch_sub(1, std::memory_order_relaxed) - 1 > 0)
        return;
    const int speed = m_peakSpeed.load(std::memory_order_relaxed);
    // Speed 0 drops the held peak at once; otherwise it falls one spot and waits speed ticks, so
    // speed 2 lowers it a spot every 50 ms.
    if (speed == 0) {
        m_peakSpots.store(0, std::memory_order_relaxed);
        m_peakCounter.store(0, std::memory_order_relaxed);
    } else {
        m_peakSpots.store(peak - 1, std::memory_order_relaxed);
        m_peakCounter.store(speed, std::memory_order_relaxed);
    }
    // The timer does not draw; SetLevel sees this flag on its next call and redraws the peak.
    m_redraw.store(true, std::memory_order_relaxed);
}

int TMMLevel::Value() const
{
    if (m_currentSpots == 0)
        return 0;
    // Linear scale: 35 of 70 spots gives 50.
    if (!m_logAmp)
        return RoundEven(m_currentSpots * 100.0 / m_spots);
    const double db = m_sensitivy - static_cast<double>(m_currentSpots) * m_sensitivy / m_spots;
    // Log scale turns the shown dB back into amplitude and removes the gain: a full bar at gain 0
    // gives 100, at gain 8 gives 50.
    return RoundEven(std::pow(10.0, db / 20.0) * 8.0 / (m_gain + 8) * 100.0);
}

void TMMLevel::SetValue(int Value)
{
    Value = std::clamp(Value, 0, 100);
    // Percent to level with round-half-even: 50 gives 16383.5, which rounds to 16384.
    SetLevel(RoundEven(Value * 32767.0 / 100.0));
}

// ---- Properties ----

void TMMLevel::SetEnabled(bool Value)
{
    if (Value == m_enabled)
        return;
    m_enabled = Value;
    // Disabling clears all level state; enabling rebuilds the geometry and background.
    if (!m_enabled) {
        ResetView();
    } else {
        ChangeGeometry();
    }
    UpdateTimerPause();
    update();
}

// Pause is wanted while disabled or showing no peaks; only a change in wanted state calls the
// service.
void TMMLevel::UpdateTimerPause()
{
    // The service counts pauses; keep at most one of ours outstanding.
    if (!m_timer)
        return;
    const bool paused = m_timer->PauseCount > 0;
    const bool wantPaused = !m_enabled || m_numPeaks == 0;
    if (wantPaused && !paused)
        PeakTimerService::Pause(m_timer);
    else if (!wantPaused && paused)
        PeakTimerService::Resume(m_timer);
}

void TMMLevel::SetKind(TMMLevelKind Value)
{
    if (Value == m_kind)
        return;
    m_kind = Value;
    // Swaps width and height when the shape does not fit the kind, leaving a square control alone.
    const bool tall = height() > width();
    if ((m_kind == lkVertical && !tall && width() != height()) || (m_kind == lkHorizontal && tall))
        resize(height(), width());
    // Called even when no resize happened, since the spot axis changed.
    ChangeGeometry();
}

void TMMLevel::SetDirection(TMMLevelDirection Value)
{
    if (Value == m_direction)
        return;
    m_direction = Value;
    BuildInactiveBackground();
    RedrawNow();
}

void TMMLevel::SetSpotWidth(int Value)
{
    const int length = m_kind == lkHorizontal ? m_w : m_h;
    // At most a third of the bar length, at least 1: a 200 px bar allows widths up to 66.
    Value = std::clamp(Value, 1, std::max(1, length / 3));
    if (Value == m_spotWidth)
        return;
    m_spotWidth = Value;
    ChangeGeometry();
}

void TMMLevel::SetSpotSpace(int Value)
{
    Value = std::clamp(Value, 0, 10);
    if (Value == m_spotSpace)
        return;
    m_spotSpace = Value;
    ChangeGeometry();
}

void TMMLevel::SetZoneColor(int Index, const QColor& Value)
{
    if (Index < 0 || Index > 5 || m_colors[Index] == Value)
        return;
    m_colors[Index] = Value;
    BuildInactiveBackground();
    RedrawNow();
}

void TMMLevel::SetInactiveDoted(bool Value)
{
    if (Value == m_inactiveDoted)
        return;
    m_inactiveDoted = Value;
    BuildInactiveBackground();
    RedrawNow();
}

void TMMLevel::SetActiveDoted(bool Value)
{
    if (Value == m_activeDoted)
        return;
    m_activeDoted = Value;
    // Only the lit spots use this flag, so the background stays and the next drawing is marked to
    // be full.
    m_levelStale = true;
    RedrawNow();
}

void TMMLevel::SetPoint1(int Value)
{
    Value = std::clamp(Value, 1, 100);
    if (Value == m_point1)
        return;
    m_point1 = Value;
    ChangeGeometry();
}

void TMMLevel::SetPoint2(int Value)
{
    Value = std::clamp(Value, 1, 100);
    if (Value == m_point2)
        return;
    m_point2 = Value;
    ChangeGeometry();
}

// Format setters store raw values without a redraw; they take effect on the next block.
void TMMLevel::SetBitLength(TMMBits Value) { m_bitLength = Value; }

void TMMLevel::SetMode(TMMMode Value) { m_channels = static_cast<int>(Value) + 1; }

void TMMLevel::SetSamples(int Value) { m_samples = std::max(Value, 1); }

void TMMLevel::SetSensitivy(int Value)
{
    // A new sensitivity changes the mapping only for later SetLevel calls; the redraw shows the
    // current spots again.
    Value = std::clamp(Value, -90, -9);
    if (Value == m_sensitivy)
        return;
    m_sensitivy = Value;
    RedrawNow();
}

void TMMLevel::SetLogAmp(bool Value)
{
    if (Value == m_logAmp)
        return;
    m_logAmp = Value;
    RedrawNow();
}

void TMMLevel::SetGain(int Value)
{
    // Out-of-range gain is ignored rather than clamped.
    if (Value < -8 || Value > 32)
        return;
    m_gain = Value;
}

void TMMLevel::SetDecayMode(TMMDecayMode Value)
{
    if (Value == m_decayMode)
        return;
    m_decayMode = Value;
    ResetDecay();
}

void TMMLevel::SetDecay(int Value)
{
    // The factor is 0.0001 to the power 1 / 2^Value: 1 gives 0.01, 2 gives 0.1, higher values
    // approach 1; the uniform length is 2 * (Value - 1) within 1..32, so 1 gives 1 and 5 gives 8.
    Value = std::clamp(Value, 1, 16);
    if (Value == m_decay)
        return;
    m_decay = Value;
    float f = 0.0001f;
    for (int i = 0; i < Value; ++i)
        f = std::sqrt(f);
    m_decayFactor = f;
    m_averageLength = std::clamp(2 * (Value - 1), 1, 32);
    // The ring length changed, so its sum and fill count must start over.
    if (m_decayMode == dmUniform)
        ResetDecay();
}

void TMMLevel::ResetDecay()
{
    m_decayValue = 0;
    std::fill(std::begin(m_ring), std::end(m_ring), 0);
    m_ringIndex = 0;
    m_ringFilled = 0;
    m_ringSum = 0;
}

void TMMLevel::SetNumPeaks(int Value)
{
    // Values outside 0..5 are ignored.
    if (Value < 0 || Value > 5)
        return;
    m_numPeaks = Value;
    // A held peak without its counter would never fall, so both start over.
    m_peakSpots.store(0, std::memory_order_relaxed);
    m_peakCounter.store(0, std::memory_order_relaxed);
    UpdateTimerPause();
    RedrawNow();
}

void TMMLevel::SetPeakDelay(int Value)
{
    // Changing the hold timing drops any held peak, so it restarts under the new delay.
    m_peakDelay = std::clamp(Value, 0, 50);
    m_peakSpots.store(0, std::memory_order_relaxed);
    m_peakCounter.store(0, std::memory_order_relaxed);
}

void TMMLevel::SetPeakSpeed(int Value)
{
    m_peakSpeed.store(std::clamp(Value, 0, 50), std::memory_order_relaxed);
    m_peakSpots.store(0, std::memory_order_relaxed);
    m_peakCounter.store(0, std::memory_order_relaxed);
}

void TMMLevel::SetOnDrawBar(TMMLevelDrawBar Value)
{
    // Removing a handler rebuilds the background; any change marks the level stale so the next
    // built-in drawing is a full one.
    const bool removed = m_onDrawBar && !Value;
    m_onDrawBar = std::move(Value);
    if (removed)
        BuildInactiveBackground();
    m_levelStale = true;
    RedrawNow();
}

// ---- Geometry and drawing ----

void TMMLevel::resizeEvent(QResizeEvent*) { ChangeGeometry(); }

void TMMLevel::BevelChanged()
{
    // The bevel changes the client rectangle, so geometry is redone before the base class reacts.
    ChangeGeometry();
    TMMDIBGraphicControl::BevelChanged();
}

void TMMLevel::ChangeGeometry()
{
    if (m_constructing)
        return;
    // Order matters: area and canvases first, then spot width and count, then the per-spot vectors
    // and background that depend on them.
    m_area = BevelClientRect();
    m_w = std::max(m_area.width(), 1);
    m_h = std::max(m_area.height(), 1);
    m_area.setSize(QSize(m_w, m_h));
    DIBCanvas().SetSize(m_w, m_h);
    m_inactive.SetSize(m_w, m_h);
    const int length = m_kind == lkHorizontal ? m_w : m_h;
    m_spotWidth = std::clamp(m_spotWidth, 1, std::max(1, length / 3));
    ComputeSpots();
    m_lit.assign(static_cast<size_t>(m_spots) + 1, 0);
    m_want.assign(static_cast<size_t>(m_spots) + 1, 0);
    // The spot count can change here, so the old level is dropped until the next SetLevel.
    m_currentSpots = 0;
    BuildInactiveBackground();
    update();
}

void TMMLevel::ComputeSpots()
{
    const int length = m_kind == lkHorizontal ? m_w : m_h;
    const int step = m_spotWidth + m_spotSpace;
    // For length 200, width 3 and space 1 the step is 4, spots (200 + 1) / 4 = 50 and the offset
    // (1 + 200 - 200) / 2 = 0; points 50 and 85 give zone limits 25 and 42.
    m_spots = std::max((length + m_spotSpace) / step, 1);
    m_spotOffset = (m_spotSpace + length - m_spots * step) / 2;
    m_y1 = m_point1 * m_spots / 100;
    m_y2 = m_point2 * m_spots / 100;
}

void TMMLevel::SpotRect(int Index, int& X1, int& Y1, int& X2, int& Y2) const
{
    // Spots are numbered from 1, with spot 1 at the offset; every direction but dirNormal places
    // them mirrored.
    const int off = m_spotOffset + (Index - 1) * (m_spotWidth + m_spotSpace);
    const bool fromStart = m_direction == dirNormal;
    if (m_kind == lkHorizontal) {
        Y1 = 0;
        Y2 = m_h;
        X1 = fromStart ? off : m_w - off - m_spotWidth;
        X2 = X1 + m_spotWidth;
    } else {
        X1 = 0;
        X2 = m_w;
        // Vertical meters rise from the bottom.
        Y1 = fromStart ? m_h - off - m_spotWidth : off;
        Y2 = Y1 + m_spotWidth;
    }
}

void TMMLevel::DrawSpots(TMMDIBCanvas& Dib, int From, int To, const QRgb* Colors, bool Dotted, int ColorOf)
{
    for (int i = std::max(From, 1); i <= std::min(To, m_spots); ++i) {
        const int z = ColorOf > 0 ? ColorOf : i;
        // With limits 25 and 42, spot 25 takes the first colour, 26 the second and 43 the third;
        // ColorOf makes a range share one spot's zone.
        Dib.SetColor(z > m_y2 ? Colors[2] : (z > m_y1 ? Colors[1] : Colors[0]));
        int x1, y1, x2, y2;
        SpotRect(i, x1, y1, x2, y2);
        Dib.FillRect(x1, y1, x2, y2, Dotted);
    }
}

void TMMLevel::BuildInactiveBackground()
{
    // The level is marked stale even while constructing, so the first real drawing is full.
    m_levelStale = true;
    if (m_constructing)
        return;
    m_inactive.SetColor(Color().rgb());
    m_inactive.Fill();
    const QRgb colors[3] = {m_colors[3].rgb(), m_colors[4].rgb(), m_colors[5].rgb()};
    DrawSpots(m_inactive, 1, m_spots, colors, m_inactiveDoted);
}

void TMMLevel::DrawBar() { DrawLevel(true); }

void TMMLevel::DrawLevel(bool Full)
{
    // A custom handler draws the whole canvas itself; marking the level stale makes the next
    // built-in drawing start from the background.
    if (OnPaint)
        OnPaint(this);
    TMMDIBCanvas& dib = DIBCanvas();
    const int current = m_currentSpots;
    const int peak = m_peakSpots.load(std::memory_order_relaxed);
    m_changed = QRect(0, 0, m_w, m_h);
    if (m_onDrawBar) {
        m_onDrawBar(this, dib, QRect(0, 0, m_w, m_h), current, peak);
        m_levelStale = true;
        return;
    }
    const size_t n = static_cast<size_t>(m_spots) + 1;
    // A new spot count resizes both vectors and forces a full drawing.
    if (m_lit.size() != n || m_want.size() != n) {
        m_lit.assign(n, 0);
        m_want.assign(n, 0);
        Full = true;
    }
    // Alpha is forced opaque so no real colour equals 0, the value meaning unlit.
    const TLitKey key{m_enabled,
                      {m_colors[0].rgb() | 0xff000000u, m_colors[1].rgb() | 0xff000000u, m_colors[2].rgb() | 0xff000000u},
                      m_y1,
                      m_y2,
                      m_numPeaks,
                      m_direction};
    // The runs of spots that may change. While only the level and the peak moved, these are the
    // spots between the old and new level and those of the old and new peak: a meter fed every
    // block need not walk all its spots each time.
    struct TRun {
        int From, To;
    };
    TRun runs[4] = {{1, m_spots}};
    int runCount = 1;
    // Incremental only when not asked for full, not stale, and nothing in the key changed since
    // the last drawing.
    const bool incremental = !Full && !m_levelStale && key == m_litKey;
    if (incremental) {
        runCount = 0;
        if (m_direction == dirSymetric) {
            // The symmetric bar lights five spots around the level, so the old and new groups are
            // redrawn.
            const int was = std::clamp(m_litCurrent, 1, m_spots), is = std::clamp(current, 1, m_spots);
            if (was != is) {
                runs[runCount++] = {was - 2, was + 2};
                runs[runCount++] = {is - 2, is + 2};
            }
        } else if (m_litCurrent != current) {
            // Only the spots between old and new level: from 10 to 14, or 14 to 10, the run is
            // 11..14.
            runs[runCount++] = {std::min(m_litCurrent, current) + 1, std::max(m_litCurrent, current)};
        }
        // Peak spots change when the peak moved or when the level crossed it, since the peak shows
        // only above the level.
        if (m_numPeaks > 0 && (m_litPeak != peak || (m_litCurrent < m_litPeak) != (current < peak))) {
            runs[runCount++] = {m_litPeak - m_numPeaks + 1, m_litPeak};
            runs[runCount++] = {peak - m_numPeaks + 1, peak};
        }
    }
    m_litKey = key;
    m_litCurrent = current;
    m_litPeak = peak;
    if (!incremental) {
        // The canvas now shows every spot unlit, so m_lit is cleared to match.
        dib.CopyFrom(m_inactive);
        m_levelStale = false;
        std::fill(m_lit.begin(), m_lit.end(), 0);
    } else {
        m_changed = QRect();
    }
    const QRgb* colors = key.Colors;
    auto zone = [&](int z) { return z > m_y2 ? colors[2] : (z > m_y1 ? colors[1] : colors[0]); };
    for (int r = 0; r < runCount; ++r) {
        const int lo = std::max(runs[r].From, 1), hi = std::min(runs[r].To, m_spots);
        if (lo > hi)
            continue;
        // The colour each spot should show, later runs over earlier ones as drawn in full.
        std::fill(m_want.begin() + lo, m_want.begin() + hi + 1, 0);
        if (m_enabled) {
            auto light = [&](int from, int to, int colorOf) {
                for (int i = std::max(from, lo); i <= std::min(to, hi); ++i)
                    m_want[i] = zone(colorOf > 0 ? colorOf : i);
            };
            if (m_direction == dirSymetric) {
                const int c = std::clamp(current, 1, m_spots);
                // All five spots take the zone colour of the centre spot.
                light(c - 2, c + 2, c);
            } else {
                light(1, current, 0);
            }
            if (m_numPeaks > 0 && current < peak)
                light(peak - m_numPeaks + 1, peak, 0);
        }
        for (int i = lo; i <= hi; ++i) {
            // Spots already showing the wanted colour are not repainted.
            if (m_want[i] == m_lit[i])
                continue;
            int x1, y1, x2, y2;
            SpotRect(i, x1, y1, x2, y2);
            if (m_want[i] == 0) {
                dib.CopyRect(m_inactive, x1, y1, x2, y2);
            } else {
                // A dotted spot covers the same pixels in any colour, so it may be painted over.
                dib.SetColor(m_want[i]);
                dib.FillRect(x1, y1, x2, y2, m_activeDoted);
            }
            m_lit[i] = m_want[i];
            // The changed area grows by each repainted spot, clipped to the canvas.
            m_changed |= QRect(x1, y1, x2 - x1, y2 - y1) & QRect(0, 0, m_w, m_h);
        }
    }
}

void TMMLevel::RedrawNow()
{
    if (m_constructing)
        return;
    DrawBar();
    // The bar is drawn now; its screen copy goes with the next paced frame.
    ScheduleScreenCopy(m_area);
}

void TMMLevel::paintEvent(QPaintEvent* Event)
{
    QPainter p(this);
    // A paint reaching outside the drawing area repaints the bevel and then the whole bar; the
    // canvas is then copied for the event rectangle in drawing-area coordinates.
    if (!m_area.contains(Event->rect())) {
        QRect inner;
        Bevel().PaintBevel(p, rect(), inner, true);
        DrawBar();
    }
    DIBCanvas().DrawTo(p, m_area.left(), m_area.top(), Event->rect().translated(-m_area.topLeft()));
}

QImage TMMLevel::RenderControl()
{
    QImage img(size(), QImage::Format_RGB32);
    // Pre-filling with the control colour covers any pixels the render leaves untouched.
    img.fill(Color());
    render(&img);
    return img;
}
