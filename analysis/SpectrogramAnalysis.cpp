#include "analysis/SpectrogramAnalysis.h"
#include "analysis/FFT.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

TSpectrogramAnalysis::TSpectrogramAnalysis() = default;

TSpectrogramAnalysis::~TSpectrogramAnalysis()
{
    DoneRealFFT(m_tables);
}

void TSpectrogramAnalysis::Configure(int SampleRate, int Channels, int FFTLength, int Hop, TMMFFTWindow Window)
{
    if (!ValidFFTLength(FFTLength))
        throw EMMSpectrogramError("the FFT length must be a power of two from 256 to 65536, not " + std::to_string(FFTLength));
    if (Hop < 1 || Hop > FFTLength)
        throw EMMSpectrogramError("the hop must be 1 to the FFT length (" + std::to_string(FFTLength) + "), not " +
                                  std::to_string(Hop));
    if (SampleRate < 1)
        throw EMMSpectrogramError("the sample rate must be above 0, not " + std::to_string(SampleRate));
    if (Channels < 1)
        throw EMMSpectrogramError("the stream has no channels");
    const int order = std::countr_zero(static_cast<unsigned>(FFTLength));
    if (FFTLength != m_fftLength) {
        DoneRealFFT(m_tables);
        m_tables = InitRealFFT(order);
    }
    m_rate = SampleRate;
    m_channels = Channels;
    m_fftLength = FFTLength;
    m_hop = Hop;
    m_window = Window;
    m_weights.resize(FFTLength);
    double sum = 0.0;
    for (int i = 0; i < FFTLength; ++i) {
        m_weights[i] = WindowValue(Window, i, FFTLength);
        sum += m_weights[i];
    }
    m_input.assign(FFTLength, 0.0f);
    m_work.assign(FFTLength, 0.0f);
    m_levels.assign(FFTLength / 2, SilenceDb);
    // A bin-centred sine of amplitude A gives |X| = A · sum(w) / 2 (sum(w) = N · coherent gain).
    m_dbOffset = static_cast<float>(20.0 * std::log10(2.0 / sum));
    m_dcOffset = static_cast<float>(20.0 * std::log10(1.0 / sum));
    Restart();
}

void TSpectrogramAnalysis::Restart()
{
    m_fill = 0;
    m_frames = 0;
}

double TSpectrogramAnalysis::FrameCentre(int64_t Index) const
{
    if (m_rate <= 0)
        return 0.0;
    return (static_cast<double>(Index) * m_hop + m_fftLength / 2.0) / m_rate;
}

int64_t TSpectrogramAnalysis::FramesFor(int64_t SampleCount) const
{
    if (m_fftLength <= 0 || SampleCount < m_fftLength)
        return 0;
    return (SampleCount - m_fftLength) / m_hop + 1;
}

void TSpectrogramAnalysis::Push(const float* Frames, int Count)
{
    if (!Configured() || !Frames)
        return;
    const float scale = 1.0f / m_channels;
    int used = 0;
    while (used < Count) {
        const int take = std::min(Count - used, m_fftLength - m_fill);
        const float* src = Frames + static_cast<size_t>(used) * m_channels;
        float* dst = m_input.data() + m_fill;
        if (m_channels == 1) {
            std::memcpy(dst, src, sizeof(float) * take);
        } else {
            for (int i = 0; i < take; ++i) {
                float s = 0.0f;
                for (int c = 0; c < m_channels; ++c)
                    s += src[c];
                dst[i] = s * scale;
                src += m_channels;
            }
        }
        m_fill += take;
        used += take;
        if (m_fill == m_fftLength) {
            Transform();
            // Keep the overlap for the next frame.
            const int keep = m_fftLength - m_hop;
            if (keep > 0)
                std::memmove(m_input.data(), m_input.data() + m_hop, sizeof(float) * keep);
            m_fill = keep;
        }
    }
}

float TSpectrogramAnalysis::PowerDb(float Power)
{
    // Power = m · 2^e with m in [sqrt(1/2), sqrt(2)); ln m from the series of atanh in
    // t = (m − 1)/(m + 1), |t| < 0.172, whose terms beyond t^9 stay below 1e-9.
    uint32_t bits = std::bit_cast<uint32_t>(Power);
    int e = static_cast<int>((bits >> 23) & 255) - 127;
    bits = (bits & 0x7FFFFFu) | 0x3F800000u;
    float m = std::bit_cast<float>(bits);
    if (m > 1.41421356f) {
        m *= 0.5f;
        ++e;
    }
    const float t = (m - 1.0f) / (m + 1.0f), t2 = t * t;
    const float ln = 2.0f * t * (1.0f + t2 * (1.0f / 3 + t2 * (1.0f / 5 + t2 * (1.0f / 7 + t2 * (1.0f / 9)))));
    // 10 / ln 10 and 10 · log10 2.
    return 4.342944819f * ln + 3.010299957f * static_cast<float>(e);
}

void TSpectrogramAnalysis::Transform()
{
    const int n = m_fftLength;
    for (int i = 0; i < n; ++i)
        m_work[i] = m_input[i] * m_weights[i];
    DoRealFFT(m_tables, m_work.data(), 1);
    // Power below this reads as silence rather than minus infinity.
    const float tiny = 1e-30f;
    const float* x = m_work.data();
    const float dc = x[0] * x[0];
    m_levels[0] = dc > tiny ? PowerDb(dc) + m_dcOffset : SilenceDb;
    for (int k = 1; k < n / 2; ++k) {
        const float re = x[2 * k], im = x[2 * k + 1];
        const float p = re * re + im * im;
        m_levels[k] = p > tiny ? std::max(PowerDb(p) + m_dbOffset, SilenceDb) : SilenceDb;
    }
    const double centre = FrameCentre(m_frames);
    ++m_frames;
    if (OnFrame)
        OnFrame(m_levels.data(), centre);
}
