/*
 * Converts interleaved samples between the program's rate and the device's rate in steps of at
 * most ChunkFrames. Decode turns bytes into doubles at a scale of ±1, the Resampler changes the
 * rate, and Encode rounds back into the format's bytes. Capture pushes device frames through chunk
 * by chunk and hands each chunk's output to the sink. Play pulls program frames until a FIFO holds
 * enough device frames, then drains it. Every buffer is sized in the constructor.
 */
#include "platform/audio/RateAdapter.h"
#include "platform/codec/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

RateAdapter::RateAdapter(bool Capture, const SampleFormat& Format, uint32_t DeviceRate) : m_format(Format)
{
    const unsigned ch = Format.channels;
    const uint32_t from = Capture ? DeviceRate : Format.rate;
    const uint32_t to = Capture ? Format.rate : DeviceRate;
    // The better filter: its floor lies far below what 16 bits resolve, so a measurement through
    // the conversion reads the signal, not the converter.
    m_resampler = std::make_unique<Resampler>(ch, from, to, true, ChunkFrames);
    // The most frames one chunk can produce. m_out holds that many frames.
    const size_t out = m_resampler->OutputCapacity();
    m_in.resize(size_t(ChunkFrames) * ch);
    m_out.resize(out * ch);
    // m_ints and m_bytes hold Encode's output and also Play's pulled input of up to ChunkFrames,
    // so they are sized for the larger of the two.
    const size_t encoded = std::max<size_t>(out, ChunkFrames);
    m_ints.resize(encoded * ch);
    m_bytes.resize(encoded * Format.blockAlign);
    // Holds the leftover of fewer than one request plus one conversion's output.
    if (!Capture)
        m_fifo.resize((out + ChunkFrames) * ch);
    const int bits = 8 * Format.BytesPerSample();
    // S16 gives a step of 65536 and U8 gives 2^24. For 32-bit kinds the step is 1, and F32 does
    // not use it.
    m_step = bits >= 32 ? 1 : int32_t{1} << (32 - bits);
}

RateAdapter::~RateAdapter() = default;

void RateAdapter::Reset()
{
    m_resampler->Reset();
    m_fifoFrames = 0;
}

void RateAdapter::Decode(const uint8_t* In, uint32_t Frames, double* Out) const
{
    const size_t samples = size_t(Frames) * m_format.channels;
    if (m_format.kind == SampleKind::F32) { // as it is: beyond full scale and below 2^-31 too
        for (size_t i = 0; i < samples; ++i) {
            float v;
            std::memcpy(&v, In + i * 4, 4);
            Out[i] = v;
        }
        return;
    }
    const size_t width = m_format.BytesPerSample();
    for (size_t i = 0; i < samples; ++i)
        Out[i] = m_format.ToInt32(In + i * width) / 2147483648.0;
}

void RateAdapter::Encode(const double* In, uint32_t Frames, uint8_t* Out)
{
    const size_t samples = size_t(Frames) * m_format.channels;
    if (m_format.kind == SampleKind::F32) {
        for (size_t i = 0; i < samples; ++i) {
            const auto v = static_cast<float>(In[i]);
            std::memcpy(Out + i * 4, &v, 4);
        }
        return;
    }
    const double step = m_step;
    // For S16 this is 2147418112, which is 32767 shifted up 16 bits.
    const double highest = 2147483648.0 - step;
    for (size_t i = 0; i < samples; ++i) {
        // To the nearest step of the target size, so a 16-bit sample is rounded, not cut.
        const double v = std::floor(In[i] * 2147483648.0 / step + 0.5) * step;
        m_ints[i] = static_cast<int32_t>(std::clamp(v, -2147483648.0, highest));
    }
    m_format.FromInt32(m_ints.data(), samples, Out);
}

void RateAdapter::Capture(const uint8_t* In, uint32_t Frames, Deliver Sink, void* Context)
{
    const size_t width = m_format.blockAlign;
    while (Frames > 0) {
        const uint32_t n = std::min(Frames, ChunkFrames);
        Decode(In, n, m_in.data());
        // made can be 0 while the resampler holds input back.
        const auto made = static_cast<uint32_t>(m_resampler->Process(m_in.data(), n, m_out.data()));
        if (made > 0) {
            Encode(m_out.data(), made, m_bytes.data());
            Sink(Context, m_bytes.data(), made);
        }
        In += n * width;
        Frames -= n;
    }
}

void RateAdapter::Play(uint8_t* Out, uint32_t Frames, Pull Source, void* Context)
{
    const unsigned ch = m_format.channels;
    const size_t width = m_format.blockAlign;
    while (Frames > 0) {
        const uint32_t n = std::min(Frames, ChunkFrames);
        while (m_fifoFrames < n) {
            // Clamped so that each pull fits m_in and m_bytes and always takes at least one frame,
            // so the loop makes progress.
            const size_t want = std::clamp<size_t>(m_resampler->MaxInputFor(n - m_fifoFrames), 1, ChunkFrames);
            const auto k = static_cast<uint32_t>(want);
            Source(Context, m_bytes.data(), k);
            Decode(m_bytes.data(), k, m_in.data());
            const size_t made = m_resampler->Process(m_in.data(), k, m_out.data());
            std::memcpy(m_fifo.data() + m_fifoFrames * ch, m_out.data(), made * ch * sizeof(double));
            m_fifoFrames += made;
        }
        Encode(m_fifo.data(), n, Out);
        m_fifoFrames -= n;
        // The frames left over are moved to the front for the next request.
        std::memmove(m_fifo.data(), m_fifo.data() + size_t(n) * ch, m_fifoFrames * ch * sizeof(double));
        Out += n * width;
        Frames -= n;
    }
}

} // namespace platform
