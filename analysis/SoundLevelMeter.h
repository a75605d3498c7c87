#pragma once
// A sound level meter on one channel: A, C and Z weighting at once; F and S time weighting of
// one chosen weighting; Leq over the whole run and over up to four sliding periods; peaks; an
// interval log and a level history for a graph. Figures are in dBFS (a full-scale sine reads
// 0 dB, on peaks as on levels); a calibration turns them into dB SPL. Prepare sizes everything,
// so Process allocates nothing.
#include "analysis/Weighting.h"

#include <array>
#include <memory>
#include <vector>

struct TComplexFFTTables;

enum TTimeWeighting { twFast, twSlow };

// One interval of the log. Levels in dBFS, -inf for digital silence.
struct TLevelInterval {
    double StartSeconds = 0;
    double Seconds = 0;
    std::array<double, 3> Leq{};  // by TWeighting: A, C, Z
    double FastMax = 0, FastMin = 0; // of the chosen weighting; Min NaN when not settled
    double PeakC = 0;
};

class TSoundLevelMeter {
public:
    static constexpr int MaxPeriods = 4;
    static constexpr double BlockSeconds = 0.1; // the step of the periods and the history
    static constexpr int IntervalCapacity = 1024;

    struct TSetup {
        double SampleRate = 48000;
        TWeighting TimeWeighted = wtA;     // the weighting of the F and S figures
        double IntervalSeconds = 1.0;      // 0: no interval log
        std::vector<double> Periods;       // seconds, at most MaxPeriods
        double HistorySeconds = 300;
        // Decibels to take out of the signal by frequency (a microphone's response); empty for none.
        std::vector<double> CorrectionFrequencies, CorrectionDb;
    };

    // Main thread, no stream running. Throws std::invalid_argument for a bad setup.
    void Prepare(const TSetup& Setup);
    const TSetup& Setup() const { return m_setup; }
    // Starts a new measurement: every figure, the log and the history are cleared.
    void Reset();

    // Count samples of one channel, Stride floats apart. Allocates nothing.
    void Process(const float* Samples, long long Count, int Stride = 1);
    // The end of a file: lets the correction filter's delay out, so every input sample is measured.
    // Call once; a new measurement starts with Reset.
    void Finish();

    double Seconds() const { return double(m_samples) / m_setup.SampleRate; }

    // Figures in dBFS; NaN when the measurement is too short for them, -inf for digital silence.
    double Leq(TWeighting Weighting) const;
    double Level(TTimeWeighting Time) const;   // now
    double Max(TTimeWeighting Time) const;
    double Min(TTimeWeighting Time) const;     // NaN until the time weighting has settled (7 time constants)
    double Peak(TWeighting Weighting) const;
    // Leq over the last Periods[Index] seconds; NaN until the run is that long.
    double PeriodLeq(int Index, TWeighting Weighting) const;

    // The interval log, oldest first; intervals beyond IntervalCapacity unread are dropped.
    bool PopInterval(TLevelInterval& Interval);
    // The F level of the chosen weighting every BlockSeconds, oldest first.
    int HistoryCount() const { return m_historyCount; }
    double HistoryAt(int Index) const;

    int CorrectionTaps() const { return int(m_fir.size()); }

private:
    void Measure(double x);
    void Correct(float x);
    void RunCorrection(int Count);
    void EndBlock();
    void EndInterval();

    TSetup m_setup;
    TWeightingFilter m_filterA, m_filterC;
    double m_fastFactor = 0, m_slowFactor = 0;
    long long m_fastSettle = 0, m_slowSettle = 0;
    long long m_blockLength = 0, m_intervalLength = 0;

    // Correction filter: a linear-phase FIR run by overlap-save FFT convolution. m_input holds
    // the last taps - 1 inputs followed by the new ones; m_spectrum the FIR's transform.
    std::vector<double> m_fir;
    std::unique_ptr<TComplexFFTTables, void (*)(TComplexFFTTables*)> m_fft{nullptr, nullptr};
    std::vector<float> m_input, m_work, m_spectrum;
    int m_fftLength = 0, m_fill = 0;
    long long m_skip = 0;

    long long m_samples = 0;
    std::array<double, 3> m_total{}, m_block{}, m_interval{};
    std::array<double, 3> m_peak{};
    double m_fast = 0, m_slow = 0;
    double m_fastMax = 0, m_slowMax = 0, m_fastMin = 0, m_slowMin = 0;
    bool m_fastMinSet = false, m_slowMinSet = false;
    long long m_blockSamples = 0, m_intervalSamples = 0, m_intervalStart = 0;
    double m_intervalFastMax = 0, m_intervalFastMin = 0, m_intervalPeakC = 0;
    bool m_intervalMinSet = false;

    // Block sums of A, C, Z for the sliding periods.
    std::vector<std::array<double, 3>> m_blocks;
    long long m_blocksDone = 0;
    std::array<std::array<double, 3>, MaxPeriods> m_periodSum{};

    std::vector<double> m_history;
    int m_historyHead = 0, m_historyCount = 0;

    std::vector<TLevelInterval> m_intervals;
    int m_intervalHead = 0, m_intervalCount = 0;
};
