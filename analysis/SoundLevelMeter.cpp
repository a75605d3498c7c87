/*
 * Measures one channel sample by sample. Prepare checks the setup, designs the A and C filters,
 * sizes every buffer (including an optional correction FIR and its transform), then calls Reset.
 * Process sends each sample either straight to Measure or, with a correction, through Correct and
 * RunCorrection, which convolve by overlap-save. Measure adds the squared A, C and Z values to the
 * block, interval and peak figures, runs the F and S detectors, and closes blocks in EndBlock and
 * intervals in EndInterval. The getters convert sums to dB only when read.
 */
#include "analysis/SoundLevelMeter.h"
#include "analysis/FFT.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double FastSeconds = 0.125;
constexpr double SlowSeconds = 1.0;
// A detector started from zero is within 0.005 dB of a steady level after seven time constants.
constexpr double SettleConstants = 7.0;

// dBFS of a mean square, AES17: a sine's RMS reads its peak level.
double MeanSquareDb(double MeanSquare)
{
    // A full-scale sine has mean square 0.5, and 2 × 0.5 = 1 gives 0 dB. Zero gives minus
    // infinity.
    return MeanSquare > 0 ? 10.0 * std::log10(2.0 * MeanSquare) : -std::numeric_limits<double>::infinity();
}

double PeakDb(double Peak)
{
    return Peak > 0 ? 20.0 * std::log10(Peak) : -std::numeric_limits<double>::infinity();
}

// Interpolated like the response files: linear in dB over log frequency, held beyond the ends.
double Interpolate(const std::vector<double>& F, const std::vector<double>& Db, double f)
{
    // F must be non-empty and rising, with Db the same length. For f strictly inside, upper_bound
    // finds a point above f that has one below it.
    if (f <= F.front())
        return Db.front();
    if (f >= F.back())
        return Db.back();
    const size_t i = size_t(std::upper_bound(F.begin(), F.end(), f) - F.begin());
    const double t = std::log(f / F[i - 1]) / std::log(F[i] / F[i - 1]);
    return Db[i - 1] + t * (Db[i] - Db[i - 1]);
}

} // namespace

void TSoundLevelMeter::Prepare(const TSetup& Setup)
{
    // Written as negated ranges so that a NaN, which fails every comparison, is refused too.
    if (!(Setup.SampleRate >= 8000 && Setup.SampleRate <= 768000))
        throw std::invalid_argument("the sample rate must lie between 8000 and 768000 Hz");
    if (Setup.Periods.size() > size_t(MaxPeriods))
        throw std::invalid_argument("at most four periods");
    for (double p : Setup.Periods)
        if (!(p >= BlockSeconds && p <= 24 * 3600.0))
            throw std::invalid_argument("a period must lie between 0.1 s and 24 h");
    if (!(Setup.IntervalSeconds == 0 || (Setup.IntervalSeconds >= 0.1 && Setup.IntervalSeconds <= 24 * 3600.0)))
        throw std::invalid_argument("the interval must lie between 0.1 s and 24 h");
    if (Setup.CorrectionFrequencies.size() != Setup.CorrectionDb.size())
        throw std::invalid_argument("a correction needs a gain for every frequency");
    m_setup = Setup;
    const double rate = Setup.SampleRate;
    m_filterA.Design(wtA, rate);
    m_filterC.Design(wtC, rate);
    // One-pole averages of the squared signal. At 48 kHz the F factor is about 1/6000 and the S
    // factor about 1/48000.
    m_fastFactor = 1.0 - std::exp(-1.0 / (FastSeconds * rate));
    m_slowFactor = 1.0 - std::exp(-1.0 / (SlowSeconds * rate));
    // At 48 kHz, F settles after 42000 samples and S after 336000.
    m_fastSettle = std::llround(SettleConstants * FastSeconds * rate);
    m_slowSettle = std::llround(SettleConstants * SlowSeconds * rate);
    m_blockLength = std::max<long long>(1, std::llround(BlockSeconds * rate));
    m_intervalLength = Setup.IntervalSeconds > 0 ? std::max<long long>(1, std::llround(Setup.IntervalSeconds * rate)) : 0;

    // The block ring holds the longest period, so a 60 s period needs 600 blocks. With no periods
    // it holds one.
    long long longest = 1;
    for (double p : Setup.Periods)
        longest = std::max(longest, std::llround(p / BlockSeconds));
    m_blocks.assign(size_t(longest), {});
    m_history.assign(size_t(std::max(1.0, std::ceil(Setup.HistorySeconds / BlockSeconds))), 0.0);
    m_intervals.assign(IntervalCapacity, {});

    m_fir.clear();
    if (!Setup.CorrectionFrequencies.empty()) {
        // Frequency sampling with a Hann window: about rate / 24 taps resolve 25 Hz steps.
        int half = 16;
        // At 48 kHz this gives half 1024, 2049 taps, and a grid of 4096 points spaced about 11.7
        // Hz.
        while (half < rate / 48)
            half *= 2;
        const int taps = 2 * half + 1;
        const int grid = 4 * half;
        std::vector<double> gain(size_t(grid / 2 + 1));
        for (size_t k = 0; k < gain.size(); ++k) {
            // The inverse of the response is sampled: a microphone reading 3 dB high gets a gain
            // of about 0.708 there. Bin 0 uses half a bin so its frequency is not zero.
            const double f = std::max(double(k), 0.5) * rate / grid;
            gain[k] = std::pow(10.0, -Interpolate(Setup.CorrectionFrequencies, Setup.CorrectionDb, f) / 20.0);
        }
        m_fir.assign(size_t(taps), 0.0);
        // Each tap is the inverse DFT of the real, even gain spectrum. Stored at n + half, the
        // filter is symmetric and delays by half samples.
        for (int n = -half; n <= half; ++n) {
            double h = gain[0];
            for (int k = 1; k < grid / 2; ++k)
                h += 2.0 * gain[size_t(k)] * std::cos(2.0 * std::numbers::pi * k * n / grid);
            h += gain[size_t(grid / 2)] * std::cos(std::numbers::pi * n);
            const double w = 0.5 + 0.5 * std::cos(std::numbers::pi * n / (half + 1));
            m_fir[size_t(n + half)] = h / grid * w;
        }
    }
    m_fft.reset();
    m_input.clear();
    m_work.clear();
    m_spectrum.clear();
    if (!m_fir.empty()) {
        // Blocks of at least three times the filter's length keep the overlap's share small.
        int order = 1;
        // The smallest power of two at least four times taps - 1. For 2049 taps this is 8192,
        // leaving 6144 new samples per transform.
        while ((1u << order) < 4 * (m_fir.size() - 1))
            ++order;
        m_fftLength = 1 << order;
        m_fft = {InitComplexFFT(order), [](TComplexFFTTables* t) { DoneComplexFFT(t); }};
        m_input.assign(size_t(m_fftLength), 0.0f);
        m_work.assign(2 * size_t(m_fftLength), 0.0f);
        m_spectrum.assign(2 * size_t(m_fftLength), 0.0f);
        for (size_t k = 0; k < m_fir.size(); ++k)
            m_spectrum[2 * k] = float(m_fir[k]);
        DoComplexFFT(m_fft.get(), m_spectrum.data(), 1);
    }
    Reset();
}

void TSoundLevelMeter::Reset()
{
    m_filterA.Reset();
    m_filterC.Reset();
    std::fill(m_input.begin(), m_input.end(), 0.0f);
    m_fill = 0;
    // The first half outputs are the filter's start-up and are dropped, so the measured signal
    // lines up with the input.
    m_skip = m_fir.empty() ? 0 : (long long)(m_fir.size() / 2);
    m_samples = 0;
    m_total = m_block = m_interval = m_peak = {};
    m_fast = m_slow = 0;
    m_fastMax = m_slowMax = m_fastMin = m_slowMin = 0;
    m_fastMinSet = m_slowMinSet = false;
    m_blockSamples = m_intervalSamples = m_intervalStart = 0;
    m_intervalFastMax = m_intervalFastMin = m_intervalPeakC = 0;
    m_intervalMinSet = false;
    std::fill(m_blocks.begin(), m_blocks.end(), std::array<double, 3>{});
    m_blocksDone = 0;
    m_periodSum = {};
    m_historyHead = m_historyCount = 0;
    m_intervalHead = m_intervalCount = 0;
}

void TSoundLevelMeter::Process(const float* Samples, long long Count, int Stride)
{
    if (m_fir.empty()) {
        // Sample i is read at i × Stride, so one channel of interleaved audio is measured in
        // place.
        for (long long i = 0; i < Count; ++i)
            Measure(Samples[i * Stride]);
        return;
    }
    for (long long i = 0; i < Count; ++i)
        Correct(Samples[i * Stride]);
}

void TSoundLevelMeter::Correct(float x)
{
    const int overlap = int(m_fir.size()) - 1;
    m_input[size_t(overlap + m_fill)] = x;
    if (++m_fill == m_fftLength - overlap)
        RunCorrection(m_fill);
}

void TSoundLevelMeter::RunCorrection(int Count)
{
    const size_t n = size_t(m_fftLength);
    const size_t overlap = m_fir.size() - 1;
    for (size_t i = 0; i < n; ++i) {
        m_work[2 * i] = m_input[i];
        m_work[2 * i + 1] = 0.0f;
    }
    DoComplexFFT(m_fft.get(), m_work.data(), 1);
    for (size_t k = 0; k < n; ++k) {
        const float re = m_work[2 * k], im = m_work[2 * k + 1];
        const float hr = m_spectrum[2 * k], hi = m_spectrum[2 * k + 1];
        m_work[2 * k] = re * hr - im * hi;
        m_work[2 * k + 1] = re * hi + im * hr;
    }
    DoComplexFFT(m_fft.get(), m_work.data(), -1);
    // The first taps - 1 outputs wrap around; the rest are the filtered new samples.
    for (int i = 0; i < Count; ++i) {
        // Only Count outputs are measured, so the padding of a part block from Finish is never
        // measured.
        const double y = m_work[2 * (overlap + size_t(i))];
        if (m_skip > 0)
            --m_skip;
        else
            Measure(y);
    }
    // The last taps - 1 inputs end at Count + overlap for both full and part blocks. The rest is
    // zeroed so the next part block is zero-padded.
    std::copy(m_input.begin() + long(Count), m_input.begin() + long(Count + overlap), m_input.begin());
    std::fill(m_input.begin() + long(overlap), m_input.end(), 0.0f);
    m_fill = 0;
}

void TSoundLevelMeter::Finish()
{
    if (m_fir.empty())
        return;
    // The filter holds half its length of input; the samples still to skip are its start-up.
    for (size_t n = m_fir.size() / 2; n > 0; --n)
        Correct(0.0f);
    // The remaining samples run as a part block, so the last input samples are measured.
    if (m_fill > 0)
        RunCorrection(m_fill);
}

void TSoundLevelMeter::Measure(double x)
{
    const double a = m_filterA.Process(x);
    const double c = m_filterC.Process(x);
    // The order A, C, Z follows TWeighting, so sq[TimeWeighted] picks the chosen weighting.
    const double sq[3] = {a * a, c * c, x * x};
    for (int w = 0; w < 3; ++w) {
        m_block[size_t(w)] += sq[w];
        m_interval[size_t(w)] += sq[w];
    }
    m_peak[wtA] = std::max(m_peak[wtA], std::abs(a));
    m_peak[wtC] = std::max(m_peak[wtC], std::abs(c));
    m_peak[wtZ] = std::max(m_peak[wtZ], std::abs(x));
    m_intervalPeakC = std::max(m_intervalPeakC, std::abs(c));

    const double v = sq[m_setup.TimeWeighted];
    m_fast += (v - m_fast) * m_fastFactor;
    m_slow += (v - m_slow) * m_slowFactor;
    ++m_samples;
    m_fastMax = std::max(m_fastMax, m_fast);
    m_slowMax = std::max(m_slowMax, m_slow);
    m_intervalFastMax = std::max(m_intervalFastMax, m_fast);
    // Minima wait for seven time constants, so the rise from zero at the start is not read as a
    // minimum.
    if (m_samples >= m_fastSettle) {
        if (!m_fastMinSet || m_fast < m_fastMin)
            m_fastMin = m_fast;
        m_fastMinSet = true;
        if (!m_intervalMinSet || m_fast < m_intervalFastMin)
            m_intervalFastMin = m_fast;
        m_intervalMinSet = true;
    }
    if (m_samples >= m_slowSettle) {
        if (!m_slowMinSet || m_slow < m_slowMin)
            m_slowMin = m_slow;
        m_slowMinSet = true;
    }
    if (++m_blockSamples == m_blockLength)
        EndBlock();
    if (m_intervalLength && ++m_intervalSamples == m_intervalLength)
        EndInterval();
}

void TSoundLevelMeter::EndBlock()
{
    const size_t capacity = m_blocks.size();
    const size_t slot = size_t(m_blocksDone % (long long)capacity);
    for (size_t p = 0; p < m_setup.Periods.size(); ++p) {
        // Each period keeps a running sum of its last length blocks; for 1 s (10 blocks), the 11th
        // block removes block 0. The leaving block is read before its slot is overwritten, because
        // for the longest period it is that slot.
        const long long length = std::llround(m_setup.Periods[p] / BlockSeconds);
        for (int w = 0; w < 3; ++w)
            m_periodSum[p][size_t(w)] += m_block[size_t(w)];
        if (m_blocksDone >= length) {
            // The block that leaves this period's window; the ring holds the longest period.
            const auto& old = m_blocks[size_t((m_blocksDone - length) % (long long)capacity)];
            for (int w = 0; w < 3; ++w)
                m_periodSum[p][size_t(w)] = std::max(0.0, m_periodSum[p][size_t(w)] - old[size_t(w)]);
        }
    }
    m_blocks[slot] = m_block;
    ++m_blocksDone;
    for (int w = 0; w < 3; ++w)
        m_total[size_t(w)] += m_block[size_t(w)];
    m_block = {};
    m_blockSamples = 0;

    m_history[size_t(m_historyHead)] = MeanSquareDb(m_fast);
    m_historyHead = (m_historyHead + 1) % int(m_history.size());
    m_historyCount = std::min(m_historyCount + 1, int(m_history.size()));
}

void TSoundLevelMeter::EndInterval()
{
    // When the ring is full, this slot is the oldest entry; it is overwritten and the head moves
    // past it.
    TLevelInterval& r = m_intervals[size_t((m_intervalHead + m_intervalCount) % IntervalCapacity)];
    if (m_intervalCount == IntervalCapacity)
        m_intervalHead = (m_intervalHead + 1) % IntervalCapacity;
    else
        ++m_intervalCount;
    r.StartSeconds = double(m_intervalStart) / m_setup.SampleRate;
    r.Seconds = double(m_intervalSamples) / m_setup.SampleRate;
    for (int w = 0; w < 3; ++w)
        r.Leq[size_t(w)] = MeanSquareDb(m_interval[size_t(w)] / double(m_intervalSamples));
    r.FastMax = MeanSquareDb(m_intervalFastMax);
    r.FastMin = m_intervalMinSet ? MeanSquareDb(m_intervalFastMin) : NaN;
    r.PeakC = PeakDb(m_intervalPeakC);
    m_intervalStart = m_samples;
    m_intervalSamples = 0;
    m_interval = {};
    m_intervalFastMax = m_intervalPeakC = 0;
    m_intervalFastMin = 0;
    m_intervalMinSet = false;
}

double TSoundLevelMeter::Leq(TWeighting Weighting) const
{
    if (m_samples == 0)
        return NaN;
    // The open block is added, so the Leq covers every sample measured so far.
    return MeanSquareDb((m_total[Weighting] + m_block[Weighting]) / double(m_samples));
}

double TSoundLevelMeter::Level(TTimeWeighting Time) const
{
    if (m_samples == 0)
        return NaN;
    return MeanSquareDb(Time == twFast ? m_fast : m_slow);
}

double TSoundLevelMeter::Max(TTimeWeighting Time) const
{
    if (m_samples == 0)
        return NaN;
    return MeanSquareDb(Time == twFast ? m_fastMax : m_slowMax);
}

double TSoundLevelMeter::Min(TTimeWeighting Time) const
{
    const bool set = Time == twFast ? m_fastMinSet : m_slowMinSet;
    return set ? MeanSquareDb(Time == twFast ? m_fastMin : m_slowMin) : NaN;
}

double TSoundLevelMeter::Peak(TWeighting Weighting) const
{
    return m_samples == 0 ? NaN : PeakDb(m_peak[Weighting]);
}

double TSoundLevelMeter::PeriodLeq(int Index, TWeighting Weighting) const
{
    if (Index < 0 || size_t(Index) >= m_setup.Periods.size())
        return NaN;
    const long long length = std::llround(m_setup.Periods[size_t(Index)] / BlockSeconds);
    // The mean square divides by the window's length × blockLength samples.
    if (m_blocksDone < length)
        return NaN;
    return MeanSquareDb(m_periodSum[size_t(Index)][Weighting] / double(length * m_blockLength));
}

bool TSoundLevelMeter::PopInterval(TLevelInterval& Interval)
{
    if (m_intervalCount == 0)
        return false;
    Interval = m_intervals[size_t(m_intervalHead)];
    m_intervalHead = (m_intervalHead + 1) % IntervalCapacity;
    --m_intervalCount;
    return true;
}

double TSoundLevelMeter::HistoryAt(int Index) const
{
    const int size = int(m_history.size());
    // Adding size keeps the operand non-negative. For example, with size 3000, head 5 and a full
    // ring, index 0 reads entry 5.
    return m_history[size_t((m_historyHead - m_historyCount + Index + size) % size)];
}
