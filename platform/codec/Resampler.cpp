/*
 * Changes the sample rate with a Kaiser-windowed sinc filter. The constructor tabulates one half
 * of the filter at Phases points per input frame and sizes every buffer, so Process and Flush only
 * copy and sum. Process appends input to m_history, and Produce writes each output frame whose 2 ×
 * m_half taps have all arrived. Compact then drops input that no later output reaches. Output
 * frame j sits at input position j × inRate / outRate. Flush appends m_half silent frames once and
 * then drains up to OutputLength of all input.
 */
#include "platform/codec/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>

namespace platform {
namespace {

constexpr int Phases = 512;

// Sums the series of ((x/2)^k / k!)^2, stopping when a term falls below 1e-17 of the sum or after
// 49 terms.
double BesselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

} // namespace

Resampler::Resampler(unsigned channels, unsigned inRate, unsigned outRate, bool highQuality, size_t maxInput)
    : m_channels(channels), m_inRate(inRate), m_outRate(outRate) {
    const double ratio = double(outRate) / inRate;
    // When downsampling the cutoff falls with the ratio, e.g. 48000 to 44100 in high quality gives
    // 0.91875 × 0.97 = 0.8911875.
    m_cutoff = std::min(1.0, ratio) * (highQuality ? 0.97 : 0.92);
    const double crossings = highQuality ? 32 : 12;
    // A lower cutoff widens the filter: 32 / 0.8911875 ≈ 35.9 is rounded up to 36 input frames per
    // side.
    m_half = int(std::ceil(crossings / m_cutoff));
    const double beta = highQuality ? 10.0 : 7.0;
    const double i0Beta = BesselI0(beta);
    // The two extra entries let Tap interpolate from the last in-range point; entries at or beyond
    // m_half stay zero.
    m_table.resize(size_t(m_half) * Phases + 2);
    for (size_t i = 0; i < m_table.size(); ++i) {
        const double d = double(i) / Phases;
        if (d >= m_half) {
            m_table[i] = 0;
            continue;
        }
        const double x = m_cutoff * d * std::numbers::pi;
        // At distance 0 the sinc takes its limit of 1.
        const double sinc = i == 0 ? 1.0 : std::sin(x) / x;
        const double r = d / m_half;
        // Scaling by m_cutoff keeps the summed taps near 1, so steady input keeps its level at any
        // cutoff.
        m_table[i] = m_cutoff * sinc * BesselI0(beta * std::sqrt(1 - r * r)) / i0Beta;
    }
    m_weights.resize(size_t(2 * m_half));
    // The history holds one maximal input plus the frames kept for the filter and the m_half
    // silent frames Flush appends; OutputCapacity subtracts the same margin.
    m_history.resize((maxInput + 3 * size_t(m_half) + 4) * channels);
    // An output frame's weights depend only on where it falls between two input frames, and
    // for rates with a large common divisor (48000 and 44100: 160 places) there are few such
    // places: their weights are worked out once, exactly as Produce would.
    m_phaseStep = std::gcd(m_inRate, m_outRate);
    // For example, 44100 to 48000 gives a step of 300 and 160 places; at 66 weights each that is
    // 10560 values, within the limit.
    const uint64_t places = m_outRate / m_phaseStep;
    if (places * m_weights.size() <= MostPhaseWeights) {
        m_phaseWeights.resize(size_t(places) * m_weights.size());
        for (uint64_t p = 0; p < places; ++p) {
            // Place p matches Produce's place / outRate, because every place is a multiple of the
            // step.
            const double frac = double(p * m_phaseStep) / double(m_outRate);
            for (int i = 0; i < 2 * m_half; ++i)
                m_phaseWeights[size_t(p) * m_weights.size() + size_t(i)] = Tap(double(m_half - 1 - i) + frac);
        }
    }
    Reset();
}

void Resampler::Reset() {
    std::fill(m_history.begin(), m_history.end(), 0.0);
    // History starts with m_half silent frames before input 0, so the first outputs have taps on
    // their left.
    m_first = -m_half;
    m_filled = size_t(m_half);
    m_outIndex = 0;
    m_inTotal = 0;
    m_flushing = false;
}

double Resampler::Tap(double distance) const {
    const double p = std::fabs(distance) * Phases;
    const size_t i = size_t(p);
    // Distances past the tabulated half-width weigh nothing.
    if (i + 1 >= m_table.size())
        return 0;
    const double f = p - double(i);
    return m_table[i] + (m_table[i + 1] - m_table[i]) * f;
}

uint64_t Resampler::OutputLength(uint64_t inputFrames) const {
    // Rounds up: 1000 frames from 44100 to 48000 give 48000000 / 44100 ≈ 1088.4, so 1089.
    return (inputFrames * m_outRate + m_inRate - 1) / m_inRate;
}

size_t Resampler::MaxOutput(size_t inputFrames) const {
    // Output j is complete once input InputIndex(j) + m_half has arrived.
    const int64_t last = m_first + int64_t(m_filled + inputFrames) - 1 - m_half;
    if (last < 0)
        return 0;
    // Outputs j with InputIndex(j) ≤ last are complete, and their count is (last + 1) × outRate /
    // inRate rounded up.
    const uint64_t end = (uint64_t(last + 1) * m_outRate + m_inRate - 1) / m_inRate;
    return end > m_outIndex ? size_t(end - m_outIndex) : 0;
}

size_t Resampler::MaxInputFor(size_t outputFrames) const {
    const int64_t next = InputIndex(m_outIndex + outputFrames);
    // This stops one frame short of the input that output m_outIndex + outputFrames needs, so at
    // most outputFrames outputs become complete.
    const int64_t frames = next + m_half - (m_first + int64_t(m_filled));
    return frames > 0 ? size_t(frames) : 0;
}

size_t Resampler::OutputCapacity() const {
    // Recovers the maxInput given to the constructor from the history size.
    const size_t maxInput = m_history.size() / m_channels - 3 * size_t(m_half) - 4;
    return size_t((uint64_t(maxInput) * m_outRate + m_inRate - 1) / m_inRate) + 2;
}

size_t Resampler::Produce(double* out, size_t maxFrames) {
    const unsigned channels = m_channels;
    const int64_t lastIndex = m_first + int64_t(m_filled) - 1;
    const uint64_t end = OutputLength(m_inTotal);
    size_t count = 0;
    while (count < maxFrames) {
        // While flushing, output stops at the stream's length, so the padding silence yields no
        // extra frames.
        if (m_flushing && m_outIndex >= end)
            break;
        const int64_t n = InputIndex(m_outIndex);
        // An output needs inputs n − m_half + 1 through n + m_half.
        if (n + m_half > lastIndex)
            break;
        // place / outRate is how far the output lies past input n, e.g. 1 × 44100 mod 48000 =
        // 44100 gives 0.91875.
        const uint64_t place = (m_outIndex * m_inRate) % m_outRate;
        const int64_t k0 = n - m_half + 1;
        const double* w;
        if (!m_phaseWeights.empty()) {
            w = m_phaseWeights.data() + size_t(place / m_phaseStep) * m_weights.size();
        } else {
            const double frac = double(place) / double(m_outRate);
            for (int i = 0; i < 2 * m_half; ++i)
                m_weights[size_t(i)] = Tap(double(n - (k0 + i)) + frac);
            w = m_weights.data();
        }
        // Compact always keeps k0 at or after m_first, so this offset is never negative.
        const double* x = m_history.data() + size_t(k0 - m_first) * channels;
        double* y = out + count * channels;
        for (unsigned c = 0; c < channels; ++c) {
            double sum = 0;
            for (int i = 0; i < 2 * m_half; ++i)
                sum += w[size_t(i)] * x[size_t(i) * channels + c];
            y[c] = sum;
        }
        ++m_outIndex;
        ++count;
    }
    return count;
}

void Resampler::Compact() {
    // Frames before the next output's oldest tap are never read again.
    const int64_t keepFrom = InputIndex(m_outIndex) - m_half + 1;
    if (keepFrom <= m_first)
        return;
    const size_t drop = std::min(size_t(keepFrom - m_first), m_filled);
    std::memmove(m_history.data(), m_history.data() + drop * m_channels, (m_filled - drop) * m_channels * sizeof(double));
    m_filled -= drop;
    m_first += int64_t(drop);
}

size_t Resampler::Process(const double* in, size_t frames, double* out) {
    std::memcpy(m_history.data() + m_filled * m_channels, in, frames * m_channels * sizeof(double));
    m_filled += frames;
    m_inTotal += frames;
    // Output is limited only by OutputCapacity, so out must hold that many frames.
    const size_t count = Produce(out, OutputCapacity());
    Compact();
    return count;
}

size_t Resampler::Pending() const {
    const uint64_t end = OutputLength(m_inTotal);
    return end > m_outIndex ? size_t(end - m_outIndex) : 0;
}

size_t Resampler::Flush(double* out, size_t maxFrames) {
    if (!m_flushing) {
        // Silence after the end lets the last outputs complete.
        std::fill_n(m_history.data() + m_filled * m_channels, size_t(m_half) * m_channels, 0.0);
        m_filled += size_t(m_half);
        m_flushing = true;
    }
    const size_t count = Produce(out, maxFrames);
    Compact();
    return count;
}

} // namespace platform
