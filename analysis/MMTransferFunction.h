#pragma once
// Dual-channel transfer function of a system measured with any signal: the reference (what goes
// into the system) and the measurement (what comes out) are cut into the same overlapped,
// windowed frames; the cross spectrum Gxy and the auto spectra Gxx, Gyy are averaged as complex
// and power sums, and H = Gxy / Gxx, the coherence |Gxy|² / (Gxx·Gyy), the impulse response (the
// inverse FFT of H) and the system's delay follow from those averages.
//
// Not thread-safe: one thread (the main thread for the live window) calls everything. Setup
// allocates; Process and every result call allocate nothing.
#include "analysis/FFTWindow.h"

#include <cstdint>
#include <memory>

struct TRealFFTTables;
struct TComplexFFTTables;

class TMMTransferFunction {
public:
    static constexpr int MinFFTLength = 4096;
    static constexpr int MaxFFTLength = 65536;
    static constexpr int MaxSmoothing = 48; // 1/48 octave
    // Gaussian noise of 65536 samples peaks near 4.5 times its RMS; a delayed system's response
    // stands far higher.
    static constexpr double PeakToRms = 8;

    // A figure of one bin or band. MagnitudeDb and PhaseDeg are NaN where H is undefined (no
    // reference there); Coherence is then 0.
    struct TPoint {
        double Frequency;
        double MagnitudeDb;
        double PhaseDeg; // -180 .. 180
        double Coherence;
    };

    struct TDelay {
        // A clear peak: false while nothing is averaged, for a silent reference, and where the
        // response shows no peak standing out (a measurement that does not follow the reference).
        bool Found;
        int Samples;     // the measurement lags the reference by this many (negative: leads)
        double Ms;
        bool Inverted;   // the impulse response peaks negative
    };

    TMMTransferFunction();
    ~TMMTransferFunction();
    TMMTransferFunction(const TMMTransferFunction&) = delete;
    TMMTransferFunction& operator=(const TMMTransferFunction&) = delete;

    // Sizes everything and clears the averages and the delay. FFTLength is clamped to 4096..65536
    // and rounded down to a power of two. Averages 0 averages every frame alike; N > 0 averages
    // the first N frames alike and then goes on exponentially with weight 1/N.
    void Setup(int FFTLength, TMMFFTWindow Window, int Averages, double SampleRate);
    // Clears the averages and the history; keeps the settings and the delay.
    void Reset();
    // Delays the reference by Samples (negative: the measurement) so that both frames hold the
    // same part of the signal; clamped to ±(FFTLength - 1). Resets.
    void SetDelay(int Samples);
    int Delay() const { return m_delay; }

    // Count interleaved frames of Channels floats: the reference in channel RefChannel, the
    // measurement in MeasChannel. Every FFTLength/2 samples a frame joins the averages.
    void Process(const float* Frames, int Count, int Channels, int RefChannel, int MeasChannel);

    int FFTLength() const { return m_n; }
    int Bins() const { return m_n / 2; } // 0 .. N/2 - 1; the Nyquist bin is not kept
    double SampleRate() const { return m_rate; }
    double BinHz() const { return m_rate / m_n; }
    TMMFFTWindow Window() const { return m_window; }
    int Averages() const { return m_averages; }
    // Frames that joined the averages since the last reset.
    int64_t FramesAveraged() const { return m_frames; }
    // Nothing averaged yet, or the reference carried nothing but silence.
    bool ReferenceSilent() const;

    // One bin; with Fraction n (1..48) the averaged spectra are summed over the 1/n-octave band
    // around it (complex for Gxy) before H is formed, and the coherence is the bins' own,
    // averaged with the reference power as weight (so a clean but uneven response stays at 1);
    // 0 leaves them alone.
    TPoint AtBin(int Bin, int Fraction = 0) const;
    // The bins whose centres lie in [LowHz, HighHz), summed as AtBin does; Frequency is the
    // geometric middle. Undefined when the range holds no bin.
    TPoint Band(double LowHz, double HighHz) const;
    // Band centres of a 1/Fraction-octave series on 1 kHz (base 2), from the first band at least
    // one bin wide (so that each holds a bin) to the last bin below Nyquist; writes up to
    // MaxCount and returns how many there are.
    int BandCentres(int Fraction, double* Centres, int MaxCount) const;

    // The inverse FFT of the averaged H, FFTLength samples; sample i is the lag i, the upper half
    // the negative lags i - FFTLength. Undefined bins count as 0. Valid until the next call.
    const float* ImpulseResponse();
    // The peak of |impulse response|, added to the delay already compensated: the delay to set.
    // The peak must stand PeakToRms times above the response's RMS to count as found.
    TDelay FindDelay();

    // Unwraps a phase curve in degrees along frequency; NaN entries are skipped and kept.
    static void UnwrapPhase(double* Degrees, int Count);

private:
    void Frame();
    void Prepare() const;
    TPoint Point(int Low, int High, double Frequency) const;

    int m_n = 0;
    int m_order = 0;
    TMMFFTWindow m_window = fwHanning;
    int m_averages = 0;
    double m_rate = 48000;
    int m_delay = 0;

    TRealFFTTables* m_real = nullptr;
    TComplexFFTTables* m_complex = nullptr;
    std::unique_ptr<float[]> m_weights;  // the window, N values
    std::unique_ptr<float[]> m_refRing;  // 2N samples each
    std::unique_ptr<float[]> m_measRing;
    std::unique_ptr<float[]> m_x;        // N
    std::unique_ptr<float[]> m_y;
    std::unique_ptr<float[]> m_ir;       // 2N: complex work, then the response in the first N
    std::unique_ptr<float[]> m_response;
    std::unique_ptr<double[]> m_gxx;     // Bins() each
    std::unique_ptr<double[]> m_gyy;
    std::unique_ptr<double[]> m_gxyRe;
    std::unique_ptr<double[]> m_gxyIm;
    // Running sums, Bins() + 1 each, for band sums in constant time.
    std::unique_ptr<double[]> m_sumXX;
    std::unique_ptr<double[]> m_sumRe;
    std::unique_ptr<double[]> m_sumIm;
    std::unique_ptr<double[]> m_sumCoherent; // Gxx·γ² = |Gxy|² / Gyy
    mutable bool m_sumsValid = false;
    mutable double m_floor = 0; // Gxx at or below this counts as no reference

    int64_t m_written = 0;
    int m_untilFrame = 1;
    int64_t m_frames = 0;
};
