/*
 * Estimates a system's transfer function from two interleaved channels. Process copies the
 * reference and the measurement into 2N-sample rings and, once enough history exists, calls Frame
 * every N/2 samples. Frame windows and transforms both frames and folds the auto and cross spectra
 * into running averages. Prepare lazily turns those averages into prefix sums and a noise floor.
 * Point forms H, phase and coherence from them over any inclusive bin range in constant time, and
 * AtBin and Band both go through it. ImpulseResponse inverse-transforms the averaged H, and
 * FindDelay reads its peak; every buffer is sized in Setup, which the constructor already runs.
 */
#include "analysis/MMTransferFunction.h"

#include "analysis/FFT.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
constexpr double Pi = 3.14159265358979323846;
// A bin whose reference power lies this far below the strongest one carries nothing but the
// float transform's own noise: H there would be noise divided by noise.
constexpr double FloorRatio = 1e-12;

// Largest order with 2^order <= Length, that is floor(log2): 10000 gives 13 (8192), and a Length
// below 2 gives 0.
int OrderOf(int Length)
{
    int order = 0;
    while ((1 << (order + 1)) <= Length)
        ++order;
    return order;
}

} // namespace

TMMTransferFunction::TMMTransferFunction()
{
    // m_real is still null here, so this Setup allocates every buffer and the object is usable
    // before any caller runs Setup.
    Setup(16384, fwHanning, 16, 48000);
}

TMMTransferFunction::~TMMTransferFunction()
{
    DoneRealFFT(m_real);
    DoneComplexFFT(m_complex);
}

void TMMTransferFunction::Setup(int FFTLength, TMMFFTWindow Window, int Averages, double SampleRate)
{
    // Clamping comes before rounding: 20000 stays 20000 and rounds down to 16384 (order 14), while
    // 100000 clamps to 65536.
    const int order = OrderOf(std::clamp(FFTLength, MinFFTLength, MaxFFTLength));
    const int n = 1 << order;
    // The new tables are built before the old ones are freed, so a throw from either Init leaves
    // the previous tables and buffers in place; on a complex-table failure the new real tables are
    // released first.
    if (n != m_n || !m_real) {
        TRealFFTTables* real = InitRealFFT(order);
        TComplexFFTTables* complex = nullptr;
        try {
            complex = InitComplexFFT(order);
        } catch (...) {
            DoneRealFFT(real);
            throw;
        }
        DoneRealFFT(m_real);
        DoneComplexFFT(m_complex);
        m_real = real;
        m_complex = complex;
        m_n = n;
        m_order = order;
        const int bins = n / 2;
        m_weights = std::make_unique<float[]>(n);
        // With the delay clamped to N-1, a frame reaches back at most 2N-1 samples, so 2N of
        // history always holds both frames.
        m_refRing = std::make_unique<float[]>(2 * size_t(n));
        m_measRing = std::make_unique<float[]>(2 * size_t(n));
        m_x = std::make_unique<float[]>(n);
        m_y = std::make_unique<float[]>(n);
        m_ir = std::make_unique<float[]>(2 * size_t(n));
        m_response = std::make_unique<float[]>(n);
        for (auto* a : {&m_gxx, &m_gyy, &m_gxyRe, &m_gxyIm})
            *a = std::make_unique<double[]>(bins);
        // One extra slot each: entry k+1 holds the sum over bins 0..k and entry 0 is zero.
        for (auto* a : {&m_sumXX, &m_sumRe, &m_sumIm, &m_sumCoherent})
            *a = std::make_unique<double[]>(bins + 1);
    }
    m_window = Window;
    // The weights are refilled even when the size is unchanged, because the window may differ.
    for (int i = 0; i < m_n; ++i)
        m_weights[i] = WindowValue(Window, i, m_n);
    // A negative count becomes 0, which is equal-weight averaging over every frame.
    m_averages = std::max(0, Averages);
    m_rate = SampleRate > 0 ? SampleRate : 48000;
    m_delay = 0;
    Reset();
}

void TMMTransferFunction::Reset()
{
    const int bins = m_n / 2;
    std::fill_n(m_gxx.get(), bins, 0.0);
    std::fill_n(m_gyy.get(), bins, 0.0);
    std::fill_n(m_gxyRe.get(), bins, 0.0);
    std::fill_n(m_gxyIm.get(), bins, 0.0);
    std::fill_n(m_refRing.get(), 2 * size_t(m_n), 0.0f);
    std::fill_n(m_measRing.get(), 2 * size_t(m_n), 0.0f);
    m_written = 0;
    // Starting at 1 takes the first frame on the very sample that completes the needed history;
    // later frames follow every N/2 samples, a 50% overlap.
    m_untilFrame = 1;
    m_frames = 0;
    m_sumsValid = false;
}

void TMMTransferFunction::SetDelay(int Samples)
{
    // The clamp keeps N + |delay| within the 2N ring; the reset is needed because frames already
    // averaged were aligned with the old delay.
    m_delay = std::clamp(Samples, -(m_n - 1), m_n - 1);
    Reset();
}

void TMMTransferFunction::Process(const float* Frames, int Count, int Channels, int RefChannel, int MeasChannel)
{
    if (!Frames || Count <= 0 || Channels <= 0)
        return;
    RefChannel = std::clamp(RefChannel, 0, Channels - 1);
    MeasChannel = std::clamp(MeasChannel, 0, Channels - 1);
    // 2N is a power of two, so & mask maps the ever-growing write count onto a ring position.
    const int64_t mask = 2 * int64_t(m_n) - 1;
    // The frame needs N samples of both channels after the later one is pushed back by the delay.
    const int64_t needed = m_n + std::abs(m_delay);
    for (int i = 0; i < Count; ++i) {
        const float* f = Frames + size_t(i) * Channels;
        m_refRing[m_written & mask] = f[RefChannel];
        m_measRing[m_written & mask] = f[MeasChannel];
        ++m_written;
        // The countdown only runs once history suffices: with N = 4096 and delay 100 the first
        // frame comes at sample 4196, then one every 2048 samples.
        if (m_written >= needed && --m_untilFrame <= 0) {
            Frame();
            m_untilFrame = m_n / 2;
        }
    }
}

void TMMTransferFunction::Frame()
{
    const int64_t mask = 2 * int64_t(m_n) - 1;
    // The delayed channel's frame starts further back: with delay 100 the reference covers
    // written-4196 .. written-101 while the measurement covers the newest 4096 samples.
    const int64_t refStart = m_written - m_n - std::max(m_delay, 0);
    const int64_t measStart = m_written - m_n - std::max(-m_delay, 0);
    for (int i = 0; i < m_n; ++i) {
        m_x[i] = m_refRing[(refStart + i) & mask] * m_weights[i];
        m_y[i] = m_measRing[(measStart + i) & mask] * m_weights[i];
    }
    // The in-place transforms are read here as re/im pairs, bin k at 2k and 2k+1; only bins
    // 0..N/2-1 are used.
    DoRealFFT(m_real, m_x.get(), 1);
    DoRealFFT(m_real, m_y.get(), 1);
    ++m_frames;
    // A weight of 1/frames gives the exact mean; with m_averages = 16 frames 1..16 weigh 1, 1/2 ..
    // 1/16 and every later frame 1/16, an exponential average.
    const double weight = 1.0 / double(m_averages > 0 ? std::min<int64_t>(m_frames, m_averages) : m_frames);
    const int bins = m_n / 2;
    for (int k = 0; k < bins; ++k) {
        const double xr = m_x[2 * k], xi = m_x[2 * k + 1];
        const double yr = m_y[2 * k], yi = m_y[2 * k + 1];
        // conj(X)·Y
        const double cr = xr * yr + xi * yi;
        const double ci = xr * yi - xi * yr;
        // avg += (new - avg)·w is the incremental mean; the first frame's weight of 1 replaces
        // whatever the slot held.
        m_gxx[k] += (xr * xr + xi * xi - m_gxx[k]) * weight;
        m_gyy[k] += (yr * yr + yi * yi - m_gyy[k]) * weight;
        m_gxyRe[k] += (cr - m_gxyRe[k]) * weight;
        m_gxyIm[k] += (ci - m_gxyIm[k]) * weight;
    }
    // The prefix sums now lag the averages and are rebuilt on the next query.
    m_sumsValid = false;
}

// Const for callers, it rebuilds the mutable caches only after a new frame has invalidated them.
void TMMTransferFunction::Prepare() const
{
    if (m_sumsValid)
        return;
    const int bins = m_n / 2;
    double top = 0;
    m_sumXX[0] = m_sumRe[0] = m_sumIm[0] = m_sumCoherent[0] = 0;
    for (int k = 0; k < bins; ++k) {
        // The floor is relative to the strongest reference bin, so it scales with the signal
        // level.
        top = std::max(top, m_gxx[k]);
        m_sumXX[k + 1] = m_sumXX[k] + m_gxx[k];
        m_sumRe[k + 1] = m_sumRe[k] + m_gxyRe[k];
        m_sumIm[k + 1] = m_sumIm[k] + m_gxyIm[k];
        const double cross = m_gxyRe[k] * m_gxyRe[k] + m_gxyIm[k] * m_gxyIm[k];
        // Each bin adds Gxx·γ² = |Gxy|²/Gyy, capped at Gxx so its coherence cannot exceed 1; a bin
        // with no output power adds 0.
        m_sumCoherent[k + 1] = m_sumCoherent[k] + (m_gyy[k] > 0 ? std::min(cross / m_gyy[k], m_gxx[k]) : 0.0);
    }
    m_floor = top * FloorRatio;
    m_sumsValid = true;
}

bool TMMTransferFunction::ReferenceSilent() const
{
    Prepare();
    // A zero floor means every averaged reference bin was zero.
    return m_frames == 0 || !(m_floor > 0);
}

TMMTransferFunction::TPoint TMMTransferFunction::Point(int Low, int High, double Frequency) const
{
    // Bins Low .. High inclusive.
    Prepare();
    TPoint p{Frequency, Nan, Nan, 0};
    if (Low > High || m_frames == 0 || !(m_floor > 0))
        return p;
    // Band sums are prefix differences: bins Low..High sum to sum[High+1] - sum[Low].
    const int count = High - Low + 1;
    const double xx = m_sumXX[High + 1] - m_sumXX[Low];
    const double re = m_sumRe[High + 1] - m_sumRe[Low];
    const double im = m_sumIm[High + 1] - m_sumIm[Low];
    // The band needs more than the floor per bin on average: 5 bins need xx above 5·floor.
    if (!(xx > m_floor * count))
        return p;
    const double cross = std::hypot(re, im);
    if (!(cross > 0))
        return p;
    // Gxy is summed as complex values before the magnitude is taken, so bins with opposing phase
    // cancel in |ΣGxy|/ΣGxx.
    p.MagnitudeDb = 20 * std::log10(cross / xx);
    p.PhaseDeg = std::atan2(im, re) * 180 / Pi;
    // ΣGxx·γ² / ΣGxx is each bin's coherence weighted by its reference power; the clamp absorbs
    // rounding.
    p.Coherence = std::clamp((m_sumCoherent[High + 1] - m_sumCoherent[Low]) / xx, 0.0, 1.0);
    return p;
}

TMMTransferFunction::TPoint TMMTransferFunction::AtBin(int Bin, int Fraction) const
{
    const int bins = m_n / 2;
    Bin = std::clamp(Bin, 0, bins - 1);
    const double frequency = Bin * BinHz();
    // DC is never smoothed, because a band around 0 Hz has no octave width.
    if (Fraction <= 0 || Bin == 0)
        return Point(Bin, Bin, frequency);
    Fraction = std::min(Fraction, MaxSmoothing);
    // half is the ratio from the centre to each band edge: at 1/3 octave it is 2^(1/6) ≈ 1.122, so
    // bin 100 spans ceil(89.1) = 90 .. floor(112.2) = 112.
    const double half = std::pow(2.0, 0.5 / Fraction);
    // Low is kept at 1 or above (out of DC) and never above Bin; high stays within the last bin
    // and never below Bin, so the range always holds the centre.
    const int low = std::max(1, std::min(Bin, int(std::ceil(Bin / half))));
    const int high = std::min(bins - 1, std::max(Bin, int(std::floor(Bin * half))));
    return Point(low, high, frequency);
}

TMMTransferFunction::TPoint TMMTransferFunction::Band(double LowHz, double HighHz) const
{
    const int bins = m_n / 2;
    const double centre = std::sqrt(std::max(LowHz, 0.0) * std::max(HighHz, 0.0));
    // These bounds keep the bins with LowHz <= k·BinHz < HighHz: at 48 kHz and N = 16384 (2.93 Hz
    // per bin), 100..200 Hz gives bins 35..68.
    const int low = std::max(0, int(std::ceil(LowHz / BinHz())));
    int high = std::min(bins - 1, int(std::ceil(HighHz / BinHz())) - 1);
    return Point(low, high, centre);
}

int TMMTransferFunction::BandCentres(int Fraction, double* Centres, int MaxCount) const
{
    Fraction = std::clamp(Fraction, 1, MaxSmoothing);
    // first is the centre frequency whose band width, f·(2^(1/2n) - 2^(-1/2n)), equals one bin.
    const double first = BinHz() / (std::pow(2.0, 0.5 / Fraction) - std::pow(2.0, -0.5 / Fraction));
    const double last = (m_n / 2 - 1) * BinHz();
    // Series members are 1000·2^(k/n), and k starts at the first one at or above first; k is
    // negative below 1 kHz.
    int k = int(std::ceil(Fraction * std::log2(first / 1000.0)));
    int count = 0;
    for (;; ++k) {
        const double f = 1000.0 * std::pow(2.0, double(k) / Fraction);
        if (f > last)
            break;
        // Counting goes on past MaxCount, so a caller can pass null to learn the size first.
        if (count < MaxCount && Centres)
            Centres[count] = f;
        ++count;
    }
    return count;
}

const float* TMMTransferFunction::ImpulseResponse()
{
    Prepare();
    const int n = m_n;
    float* c = m_ir.get();
    // The buffer is zeroed on each call, so skipped bins and the Nyquist bin stay 0.
    std::fill_n(c, 2 * size_t(n), 0.0f);
    if (m_frames > 0 && m_floor > 0) {
        for (int k = 0; k < n / 2; ++k) {
            if (!(m_gxx[k] > m_floor))
                continue;
            const double hr = m_gxyRe[k] / m_gxx[k];
            // DC's imaginary part is forced to 0, and each bin is mirrored as its conjugate into
            // N-k, so the spectrum is Hermitian and the inverse comes out real.
            const double hi = k == 0 ? 0.0 : m_gxyIm[k] / m_gxx[k];
            c[2 * k] = float(hr);
            c[2 * k + 1] = float(hi);
            if (k > 0) {
                c[2 * (n - k)] = float(hr);
                c[2 * (n - k) + 1] = float(-hi);
            }
        }
        DoComplexFFT(m_complex, c, -1);
    }
    // Only the real parts are kept; with no frames or no reference the response is all zeros.
    for (int i = 0; i < n; ++i)
        m_response[i] = c[2 * i];
    return m_response.get();
}

TMMTransferFunction::TDelay TMMTransferFunction::FindDelay()
{
    // The fallback reports the delay already set, marked not found.
    TDelay d{false, m_delay, m_delay * 1000.0 / m_rate, false};
    if (ReferenceSilent())
        return d;
    const float* ir = ImpulseResponse();
    int best = 0;
    float peak = 0;
    double power = 0;
    for (int i = 0; i < m_n; ++i) {
        power += double(ir[i]) * ir[i];
        if (std::fabs(ir[i]) > peak) {
            peak = std::fabs(ir[i]);
            best = i;
        }
    }
    // With N = 16384 and an RMS of 0.01, the peak must exceed 0.08.
    if (!(peak > 0) || peak < PeakToRms * std::sqrt(power / m_n))
        return d;
    // Indices in the upper half are negative lags: with N = 16384, index 16300 means -84 samples.
    const int lag = best < m_n / 2 ? best : best - m_n;
    d.Found = true;
    // The lag is measured on frames already shifted by m_delay, so the sum is the total to pass to
    // SetDelay.
    d.Samples = m_delay + lag;
    d.Ms = d.Samples * 1000.0 / m_rate;
    d.Inverted = ir[best] < 0;
    return d;
}

// Each step between neighbouring defined values is rounded to whole turns and removed: 170
// followed by -170 is a -340 step, round(-340/360) = -1, so the offset becomes +360 and -170
// becomes 190; NaN gaps keep the last defined value as the reference.
void TMMTransferFunction::UnwrapPhase(double* Degrees, int Count)
{
    double offset = 0;
    double previous = Nan;
    for (int i = 0; i < Count; ++i) {
        if (std::isnan(Degrees[i]))
            continue;
        const double raw = Degrees[i];
        if (!std::isnan(previous)) {
            const double step = raw - previous;
            offset -= 360.0 * std::round(step / 360.0);
        }
        previous = raw;
        Degrees[i] = raw + offset;
    }
}
