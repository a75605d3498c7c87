#pragma once
// Loudness as EBU R128 and ITU-R BS.1770-4 define it: momentary (400 ms), short-term (3 s) and
// integrated loudness, loudness range, sample and true peaks. A thin adapter over libebur128,
// whose measurement passes the EBU test cases; we map channels, track the maxima and turn the
// library's figures into ours. The live window, the scan and the command share it.
#include "framework/MMErrors.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>

MM_DECLARE_ERROR(ELoudnessError);

// The figures of a whole measurement; -inf where there is none (see TLoudnessMeter).
struct TLoudnessFigures {
    static constexpr double None = -std::numeric_limits<double>::infinity();
    double Integrated = None, Range = None, TruePeak = None, SamplePeak = None; // LUFS, LU, dBTP, dBFS
    double MaxMomentary = None, MaxShortTerm = None;                           // LUFS
    double Duration = 0;                                                       // seconds
};

// Main thread (or the one thread that measures a file). With the histogram, AddFrames allocates
// nothing, as the buffer paths require.
class TLoudnessMeter {
public:
    static constexpr int MaxChannels = 6;

    TLoudnessMeter();
    ~TLoudnessMeter();
    TLoudnessMeter(const TLoudnessMeter&) = delete;
    TLoudnessMeter& operator=(const TLoudnessMeter&) = delete;

    // Why a stream of this many channels cannot be measured, or empty when it can: mono, stereo,
    // five channels (L R C Ls Rs) and 5.1 in the wave order (L R C LFE Ls Rs, the LFE unweighted).
    static std::string LayoutProblem(int Channels);

    // Begins a new measurement. Throws ELoudnessError for a layout LayoutProblem refuses, a rate
    // below 8 kHz or above 384 kHz, or when out of memory. Histogram: the gating works on a
    // histogram of 0.1 LU steps, so that memory stays fixed however long it runs and nothing is
    // allocated after the start (live input); without it every block is kept (a little memory
    // per 100 ms), which gives the exact figures a file of known length deserves.
    void Start(int SampleRate, int Channels, bool Histogram = true);
    // Files longer than this are measured with the histogram.
    static constexpr double ExactSeconds = 4 * 3600.0;
    // Forgets everything measured and begins again with the same format.
    void Reset();
    bool IsStarted() const { return m_state != nullptr; }
    int SampleRate() const { return m_rate; }
    int Channels() const { return m_channels; }

    // Interleaved frames, full scale 1.0. Allocates nothing with the histogram.
    void AddFrames(const float* Frames, int FrameCount);

    // Seconds of audio measured since the start or the last reset.
    double Duration() const { return m_rate > 0 ? double(m_frames) / m_rate : 0.0; }

    // Loudness in LUFS and ranges in LU; -inf where there is no figure: silence, or less audio
    // than the figure's window (400 ms momentary and integrated, 3 s short-term and range).
    double Momentary() const;
    double ShortTerm() const;
    double Integrated() const;
    double Range() const;
    // The highest momentary and short-term loudness so far, over full windows at 100 ms steps.
    double MaxMomentary() const { return m_maxMomentary; }
    double MaxShortTerm() const { return m_maxShortTerm; }

    // Peaks in dBFS (sample) and dBTP (true peak, 4× oversampled); -inf for silence.
    double SamplePeak(int Channel) const;
    double TruePeak(int Channel) const;
    double MaxSamplePeak() const;
    double MaxTruePeak() const;

    TLoudnessFigures Figures() const;

    // A figure as the windows show it (UTF-8): the true minus sign, and "−inf" for no figure.
    static std::string Text(double Value, int Decimals = 1);

private:
    void EndBlock();

    struct TState; // the library's state, whose type is a typedef of an unnamed struct
    TState* m_state = nullptr;
    int m_rate = 0;
    int m_channels = 0;
    bool m_histogram = true;
    int64_t m_frames = 0;
    // 100 ms blocks: the energy of the last 30, from which the maxima of the 400 ms and 3 s
    // windows follow without summing seconds of audio every 100 ms.
    int m_blockFrames = 0;
    int m_blockFill = 0;
    int64_t m_blocks = 0;
    std::array<double, 30> m_blockEnergy{};
    double m_maxMomentary = 0;
    double m_maxShortTerm = 0;
};
