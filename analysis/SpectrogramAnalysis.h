#pragma once
// A spectrogram's frames: the samples cut into windowed FFT frames a hop apart, each turned into
// levels per bin in dBFS. The window's coherent gain is taken out, so a bin-centred sine reads its
// own level in every window. Channels are mixed to their mean before the transform.
#include "analysis/FFTWindow.h"
#include "framework/MMErrors.h"

#include <bit>
#include <cstdint>
#include <functional>
#include <vector>

struct TRealFFTTables;

MM_DECLARE_ERROR(EMMSpectrogramError);

class TSpectrogramAnalysis {
public:
    static constexpr int MinFFTLength = 256;
    static constexpr int MaxFFTLength = 65536;
    // What a bin of pure silence reads instead of minus infinity.
    static constexpr float SilenceDb = -200.0f;

    TSpectrogramAnalysis();
    ~TSpectrogramAnalysis();
    TSpectrogramAnalysis(const TSpectrogramAnalysis&) = delete;
    TSpectrogramAnalysis& operator=(const TSpectrogramAnalysis&) = delete;

    static bool ValidFFTLength(int Length) { return Length >= MinFFTLength && Length <= MaxFFTLength && (Length & (Length - 1)) == 0; }

    // Sizes everything for a stream and starts it at time 0. Throws EMMSpectrogramError with a
    // readable reason for a length that is not a power of two in 256 … 65536, a hop outside
    // 1 … FFTLength, or a rate or channel count below 1.
    void Configure(int SampleRate, int Channels, int FFTLength, int Hop, TMMFFTWindow Window = fwHanning);
    bool Configured() const { return m_fftLength > 0; }
    // Forgets the buffered samples; the next frame starts at time 0 again.
    void Restart();

    // Interleaved frames of the configured channel count. Every frame completed calls OnFrame.
    // Allocates nothing; the levels handed to OnFrame are valid during the call only.
    void Push(const float* Frames, int Count);

    // Levels of Bins() bins (0 … FFTLength/2 − 1), the frame's centre in seconds from the start.
    std::function<void(const float* Levels, double CentreSeconds)> OnFrame;

    int SampleRate() const { return m_rate; }
    int Channels() const { return m_channels; }
    int FFTLength() const { return m_fftLength; }
    int Hop() const { return m_hop; }
    TMMFFTWindow Window() const { return m_window; }
    int Bins() const { return m_fftLength / 2; }
    double BinHz() const { return m_fftLength > 0 ? double(m_rate) / m_fftLength : 0.0; }
    double BinFrequency(int Bin) const { return Bin * BinHz(); }
    // Frames completed since the start.
    int64_t FrameCount() const { return m_frames; }
    // Centre of frame Index in seconds.
    double FrameCentre(int64_t Index) const;
    // Frames a stream of SampleCount samples gives.
    int64_t FramesFor(int64_t SampleCount) const;

    // 10·log10(Power) for a positive, finite Power, within 1e-4 dB: a long file takes millions
    // of these, and the library's logarithm is the slowest step of a frame.
    static float PowerDb(float Power);
    // Count powers in place to levels: PowerDb plus Offset, no lower than SilenceDb; a power
    // below 1e-30 (or NaN) reads as silence. Vector code where the processor has it.
    static void PowersToLevels(float* Values, int Count, float Offset);

private:
    void Transform();

    TRealFFTTables* m_tables = nullptr;
    std::vector<float> m_weights; // the window
    std::vector<float> m_input;   // the mono samples of the frame being filled
    std::vector<float> m_work;    // the transform's data
    std::vector<float> m_levels;
    int m_rate = 0;
    int m_channels = 0;
    int m_fftLength = 0;
    int m_hop = 0;
    TMMFFTWindow m_window = fwHanning;
    int m_fill = 0;
    int64_t m_frames = 0;
    float m_dbOffset = 0.0f; // bin power to dBFS: 20·log10(2 / (N · coherent gain))
    float m_dcOffset = 0.0f; // the same for bin 0, which has no mirror image
};

inline float TSpectrogramAnalysis::PowerDb(float Power)
{
    // Power = m · 2^e with m in [sqrt(1/2), sqrt(2)); ln m from the series of atanh in
    // t = (m − 1)/(m + 1), |t| < 0.172, whose terms beyond t^9 stay below 1e-9.
    uint32_t bits = std::bit_cast<uint32_t>(Power);
    int e = static_cast<int>((bits >> 23) & 255) - 127;
    bits = (bits & 0x7FFFFFu) | 0x3F800000u;
    float m = std::bit_cast<float>(bits);
    const bool high = m > 1.41421356f;
    m = high ? m * 0.5f : m;
    e += high ? 1 : 0;
    const float t = (m - 1.0f) / (m + 1.0f), t2 = t * t;
    const float ln = 2.0f * t * (1.0f + t2 * (1.0f / 3 + t2 * (1.0f / 5 + t2 * (1.0f / 7 + t2 * (1.0f / 9)))));
    // 10 / ln 10 and 10 · log10 2.
    return 4.342944819f * ln + 3.010299957f * static_cast<float>(e);
}

