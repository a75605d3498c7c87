/*
 * Turns interleaved float samples into spectrogram frames. Push mixes the channels to mono into
 * m_input, and each time FFTLength samples are buffered, Transform windows them, runs the real
 * FFT, converts the bin powers to dBFS through PowersToLevels and hands the levels to OnFrame with
 * the frame's centre time. After each frame the last FFTLength − Hop samples are kept, so frames
 * overlap. Push does nothing until Configure has sized the buffers, built the window and FFT
 * tables and restarted the stream. The tables belong to this object and are released on a change
 * of length and in the destructor.
 */
#include "analysis/SpectrogramAnalysis.h"
#include "analysis/FFT.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
// Selects the four-wide loop in PowersToLevels; without it the scalar loop converts every value.
#define SONALYX_SPECTROGRAM_SSE2 1
#endif

TSpectrogramAnalysis::TSpectrogramAnalysis() = default;

TSpectrogramAnalysis::~TSpectrogramAnalysis()
{
    // Releases the tables built by the last Configure, which this object owns.
    DoneRealFFT(m_tables);
}

void TSpectrogramAnalysis::Configure(int SampleRate, int Channels, int FFTLength, int Hop, TMMFFTWindow Window)
{
    // Every check runs before any member changes, so a Configure that throws leaves the previous
    // configuration in place.
    if (!ValidFFTLength(FFTLength))
        throw EMMSpectrogramError("the FFT length must be a power of two from 256 to 65536, not " + std::to_string(FFTLength));
    if (Hop < 1 || Hop > FFTLength)
        throw EMMSpectrogramError("the hop must be 1 to the FFT length (" + std::to_string(FFTLength) + "), not " +
                                  std::to_string(Hop));
    if (SampleRate < 1)
        throw EMMSpectrogramError("the sample rate must be above 0, not " + std::to_string(SampleRate));
    if (Channels < 1)
        throw EMMSpectrogramError("the stream has no channels");
    // FFTLength is a power of two here, so its count of trailing zeros is its base-2 order: 1024
    // gives 10.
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
    // sum is the weights' total. PowerDb yields 10·log10|X|² = 20·log10|X|, so adding 20·log10(2 /
    // sum) reads the amplitude A. With weights summing to 512, a full-scale sine gives |X| = 256,
    // which is 48.16 dB, and the offset of −48.16 dB brings it to 0 dBFS.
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
    // Bin 0 has no mirror image: a constant A gives |X| = A · sum, so the factor 2 is left out.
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
    // Frame Index starts Index · Hop samples in and is centred half a length later. With length
    // 1024, hop 256 and 48000 Hz, frame 2 is centred at (512 + 512) / 48000 ≈ 21.3 ms.
    return (static_cast<double>(Index) * m_hop + m_fftLength / 2.0) / m_rate;
}

int64_t TSpectrogramAnalysis::FramesFor(int64_t SampleCount) const
{
    if (m_fftLength <= 0 || SampleCount < m_fftLength)
        return 0;
    // One frame for the first full length, then one more per whole hop: 1024 + 600 samples with
    // hop 256 give 600 / 256 + 1 = 3.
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
                // The mean, not the sum, so a signal that is the same in every channel keeps its
                // level.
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
            // With length 1024 and hop 256 the last 768 samples move to the front, and the next
            // frame completes after 256 more. A hop equal to the length keeps nothing.
            if (keep > 0)
                std::memmove(m_input.data(), m_input.data() + m_hop, sizeof(float) * keep);
            m_fill = keep;
        }
    }
}

void TSpectrogramAnalysis::PowersToLevels(float* Values, int Count, float Offset)
{
    constexpr float Tiny = 1e-30f;
    int k = 0;
#ifdef SONALYX_SPECTROGRAM_SSE2
    // PowerDb four at a time.
    const __m128 tiny = _mm_set1_ps(Tiny), silence = _mm_set1_ps(SilenceDb), sqrt2 = _mm_set1_ps(1.41421356f);
    const __m128 half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
    const __m128 c3 = _mm_set1_ps(1.0f / 3), c5 = _mm_set1_ps(1.0f / 5), c7 = _mm_set1_ps(1.0f / 7), c9 = _mm_set1_ps(1.0f / 9);
    const __m128 lnToDb = _mm_set1_ps(4.342944819f), octaveDb = _mm_set1_ps(3.010299957f), offset = _mm_set1_ps(Offset);
    const __m128i mantissa = _mm_set1_epi32(0x7FFFFF), oneBits = _mm_set1_epi32(0x3F800000), bias = _mm_set1_epi32(127);
    for (; k + 4 <= Count; k += 4) {
        // maxps answers its second operand when the first is NaN.
        const __m128 p = _mm_max_ps(_mm_loadu_ps(Values + k), tiny);
        // After the max every lane is positive, so the sign bit is clear and a shift by 23 leaves
        // only the exponent field. Subtracting 127 gives e with p = m · 2^e and m in [1, 2).
        const __m128i bits = _mm_castps_si128(p);
        __m128i e = _mm_sub_epi32(_mm_srli_epi32(bits, 23), bias);
        __m128 m = _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, mantissa), oneBits));
        // Lanes with m above √2 are halved and get e raised by one, as PowerDb does: m = 1.6
        // becomes 0.8.
        const __m128 high = _mm_cmpgt_ps(m, sqrt2);
        m = _mm_or_ps(_mm_and_ps(high, _mm_mul_ps(m, half)), _mm_andnot_ps(high, m));
        e = _mm_sub_epi32(e, _mm_castps_si128(high)); // the mask is −1 where m was halved
        const __m128 t = _mm_div_ps(_mm_sub_ps(m, one), _mm_add_ps(m, one));
        const __m128 t2 = _mm_mul_ps(t, t);
        __m128 poly = _mm_add_ps(_mm_mul_ps(c9, t2), c7);
        poly = _mm_add_ps(_mm_mul_ps(poly, t2), c5);
        poly = _mm_add_ps(_mm_mul_ps(poly, t2), c3);
        poly = _mm_add_ps(_mm_mul_ps(poly, t2), one);
        const __m128 ln = _mm_mul_ps(_mm_mul_ps(two, t), poly);
        // ln is turned into dB by the factor 10 / ln 10, and each power of two adds about 3.01 dB.
        // A power of 8 gives m = 1 and e = 3, so 9.03 dB.
        __m128 db = _mm_add_ps(_mm_mul_ps(lnToDb, ln), _mm_mul_ps(octaveDb, _mm_cvtepi32_ps(e)));
        db = _mm_max_ps(_mm_add_ps(db, offset), silence);
        _mm_storeu_ps(Values + k, db);
    }
#endif
    // Handles the values left over from the vector loop, or all of them without SSE2.
    // std::max(Tiny, NaN) also yields Tiny, as the vector path does.
    for (; k < Count; ++k)
        Values[k] = std::max(PowerDb(std::max(Tiny, Values[k])) + Offset, SilenceDb);
}

void TSpectrogramAnalysis::Transform()
{
    const int n = m_fftLength;
    for (int i = 0; i < n; ++i)
        m_work[i] = m_input[i] * m_weights[i];
    DoRealFFT(m_tables, m_work.data(), 1);
    const float* x = m_work.data();
    float* levels = m_levels.data();
    levels[0] = x[0] * x[0];
    PowersToLevels(levels, 1, m_dcOffset);
    for (int k = 1; k < n / 2; ++k)
        levels[k] = x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1];
    PowersToLevels(levels + 1, n / 2 - 1, m_dbOffset);
    // The centre is taken before the count rises, so the first frame is frame 0.
    const double centre = FrameCentre(m_frames);
    ++m_frames;
    if (OnFrame)
        OnFrame(m_levels.data(), centre);
}
