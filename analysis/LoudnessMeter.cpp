/*
 * Wraps a libebur128 state. Start checks the layout and rate, creates the state and maps the
 * channels. AddFrames feeds the library in pieces that end exactly on 100 ms block boundaries. At
 * each boundary, EndBlock reads that block's loudness into a ring of 30 energies, from which it
 * keeps the highest 4-block (momentary) and 30-block (short-term) loudness. The queries ask the
 * library and turn failures and non-finite answers into -inf. Until Start succeeds, AddFrames does
 * nothing and every figure is -inf, with a Duration of 0.
 */
#include "analysis/LoudnessMeter.h"

#include <ebur128.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <limits>

namespace {

constexpr double NoFigure = -std::numeric_limits<double>::infinity();
// BS.1770's loudness of a mean square of 1: L = -0.691 + 10 log10(energy).
constexpr double LoudnessOffset = -0.691;

// Loudness(1) is -0.691, and Energy inverts Loudness. Energy maps -inf (a silent block) to 0, so
// silent blocks still count in a window's mean.
double Loudness(double Energy) { return Energy > 0 ? LoudnessOffset + 10.0 * std::log10(Energy) : NoFigure; }
double Energy(double Lufs) { return std::isfinite(Lufs) ? std::pow(10.0, (Lufs - LoudnessOffset) / 10.0) : 0.0; }
double Db(double Linear) { return Linear > 0 ? 20.0 * std::log10(Linear) : NoFigure; }

} // namespace

struct TLoudnessMeter::TState {
    ebur128_state* St = nullptr;
    // Frees the library state whenever the meter deletes its TState.
    ~TState() { ebur128_destroy(&St); }
};

TLoudnessMeter::TLoudnessMeter() = default;

TLoudnessMeter::~TLoudnessMeter()
{
    delete m_state;
}

std::string TLoudnessMeter::LayoutProblem(int Channels)
{
    if (Channels == 1 || Channels == 2 || Channels == 5 || Channels == 6)
        return {};
    // The message names the count and the layouts that are accepted.
    return std::to_string(Channels) + (Channels == 1 ? " channel" : " channels") +
           ": loudness is defined for mono, stereo, five channels (L R C Ls Rs) and 5.1 (L R C LFE Ls Rs)";
}

void TLoudnessMeter::Start(int SampleRate, int Channels, bool Histogram)
{
    const std::string problem = LayoutProblem(Channels);
    if (!problem.empty())
        throw ELoudnessError(problem);
    if (SampleRate < 8000 || SampleRate > 384000)
        throw ELoudnessError(std::to_string(SampleRate) + " Hz: loudness needs a sample rate from 8 kHz to 384 kHz");
    // The old state goes only after the layout and rate checks pass, so those throws keep the
    // previous measurement. An out-of-memory throw leaves the meter unstarted.
    delete m_state;
    m_state = nullptr;
    const int mode = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK |
                     EBUR128_MODE_TRUE_PEAK | (Histogram ? EBUR128_MODE_HISTOGRAM : 0);
    ebur128_state* st = ebur128_init(unsigned(Channels), static_cast<unsigned long>(SampleRate), mode);
    if (!st)
        throw ELoudnessError("not enough memory for a loudness measurement");
    m_state = new TState{st};
    m_rate = SampleRate;
    m_channels = Channels;
    m_histogram = Histogram;
    // Mono is one channel of weight 1, as BS.1770 counts it; a mono signal meant for two
    // loudspeakers reads 3 LU lower than on them.
    static constexpr int Five[] = {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_LEFT_SURROUND,
                                   EBUR128_RIGHT_SURROUND};
    static constexpr int FivePointOne[] = {EBUR128_LEFT,   EBUR128_RIGHT,         EBUR128_CENTER,
                                           EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND};
    // Mono and stereo keep the library's default channel assignment. In 5.1 the fourth channel is
    // marked unused, so the LFE adds nothing.
    const int* map = Channels == 5 ? Five : Channels == 6 ? FivePointOne : nullptr;
    for (int c = 0; map && c < Channels; ++c)
        ebur128_set_channel(m_state->St, unsigned(c), map[c]);
    // As the library counts a 100 ms block.
    m_blockFrames = (SampleRate + 5) / 10;
    m_frames = 0;
    m_blockFill = 0;
    m_blocks = 0;
    m_blockEnergy.fill(0.0);
    m_maxMomentary = m_maxShortTerm = NoFigure;
}

void TLoudnessMeter::Reset()
{
    // Without a prior Start, this does nothing. The format was accepted once already, so only an
    // out-of-memory failure can throw here.
    if (m_state)
        Start(m_rate, m_channels, m_histogram);
}

void TLoudnessMeter::AddFrames(const float* Frames, int FrameCount)
{
    if (!m_state)
        return;
    while (FrameCount > 0) {
        // n never crosses a block boundary. For example, with a 4410-frame block holding 1000
        // frames, 5000 new frames go in as 3410 and then 1590, with EndBlock between them.
        const int n = std::min(FrameCount, m_blockFrames - m_blockFill);
        ebur128_add_frames_float(m_state->St, Frames, size_t(n));
        // Frames are interleaved, so n frames span n · channels floats.
        Frames += size_t(n) * size_t(m_channels);
        FrameCount -= n;
        m_frames += n;
        m_blockFill += n;
        if (m_blockFill == m_blockFrames)
            EndBlock();
    }
}

void TLoudnessMeter::EndBlock()
{
    m_blockFill = 0;
    double block = NoFigure;
    ebur128_loudness_window(m_state->St, 100, &block);
    // The index m_blocks mod 30 overwrites the oldest block's energy.
    m_blockEnergy[size_t(m_blocks % int64_t(m_blockEnergy.size()))] = Energy(block);
    ++m_blocks;
    // Averages energy rather than LUFS. One block at -20 LUFS and three silent ones give a quarter
    // of the energy, which reads 6.02 LU lower.
    auto meanOfLast = [&](int Count) {
        double sum = 0;
        for (int i = 1; i <= Count; ++i)
            sum += m_blockEnergy[size_t((m_blocks - i) % int64_t(m_blockEnergy.size()))];
        return sum / Count;
    };
    // A maximum is only taken over full windows: 4 blocks (400 ms) or 30 blocks (3 s).
    if (m_blocks >= 4)
        m_maxMomentary = std::max(m_maxMomentary, Loudness(meanOfLast(4)));
    if (m_blocks >= 30)
        m_maxShortTerm = std::max(m_maxShortTerm, Loudness(meanOfLast(30)));
}

double TLoudnessMeter::Momentary() const
{
    double out = NoFigure;
    // Below a full 400 ms of frames, the answer is -inf rather than the library's figure for a
    // partial window.
    if (m_state && m_frames >= 4 * int64_t(m_blockFrames) && ebur128_loudness_momentary(m_state->St, &out) == EBUR128_SUCCESS)
        return std::isfinite(out) ? out : NoFigure;
    return NoFigure;
}

double TLoudnessMeter::ShortTerm() const
{
    double out = NoFigure;
    if (m_state && m_frames >= 30 * int64_t(m_blockFrames) && ebur128_loudness_shortterm(m_state->St, &out) == EBUR128_SUCCESS)
        return std::isfinite(out) ? out : NoFigure;
    return NoFigure;
}

double TLoudnessMeter::Integrated() const
{
    double out = NoFigure;
    // There is no frame-count check here; the library's gating decides, and a non-finite answer
    // becomes -inf.
    if (m_state && ebur128_loudness_global(m_state->St, &out) == EBUR128_SUCCESS)
        return std::isfinite(out) ? out : NoFigure;
    return NoFigure;
}

double TLoudnessMeter::Range() const
{
    // The library answers 0 LU for too little audio or silence; that is no range at all.
    if (!m_state || m_frames < 30 * int64_t(m_blockFrames) || !std::isfinite(Integrated()))
        return NoFigure;
    // This point is reached only with at least 3 s of audio and a finite integrated loudness.
    double out = NoFigure;
    if (ebur128_loudness_range(m_state->St, &out) == EBUR128_SUCCESS && std::isfinite(out))
        return out;
    return NoFigure;
}

double TLoudnessMeter::SamplePeak(int Channel) const
{
    double out = 0;
    if (m_state && Channel >= 0 && Channel < m_channels)
        ebur128_sample_peak(m_state->St, unsigned(Channel), &out);
    // out stays 0 without a state or for a channel out of range, so Db gives -inf. A linear peak
    // of 1.0 reads 0 dB.
    return Db(out);
}

double TLoudnessMeter::TruePeak(int Channel) const
{
    double out = 0;
    if (m_state && Channel >= 0 && Channel < m_channels)
        ebur128_true_peak(m_state->St, unsigned(Channel), &out);
    return Db(out);
}

double TLoudnessMeter::MaxSamplePeak() const
{
    double peak = NoFigure;
    // When not started, m_channels is 0, so the loop never runs and the result is -inf.
    for (int c = 0; c < m_channels; ++c)
        peak = std::max(peak, SamplePeak(c));
    return peak;
}

double TLoudnessMeter::MaxTruePeak() const
{
    double peak = NoFigure;
    for (int c = 0; c < m_channels; ++c)
        peak = std::max(peak, TruePeak(c));
    return peak;
}

TLoudnessFigures TLoudnessMeter::Figures() const
{
    // The order follows TLoudnessFigures' fields: integrated, range, true peak, sample peak, the
    // two maxima, then duration.
    return {Integrated(), Range(), MaxTruePeak(), MaxSamplePeak(), MaxMomentary(), MaxShortTerm(), Duration()};
}

std::string TLoudnessMeter::Text(double Value, int Decimals)
{
    static const std::string Minus = "\u2212";
    if (!std::isfinite(Value))
        return Value > 0 ? "inf" : Minus + "inf";
    char text[32];
    // The absolute value is formatted so that the minus sign can be added separately.
    std::snprintf(text, sizeof text, "%.*f", Decimals, std::abs(Value));
    // No minus on a figure that rounds to zero.
    const bool negative = Value < 0 && std::string(text).find_first_not_of("0.") != std::string::npos;
    return negative ? Minus + text : std::string(text);
}
