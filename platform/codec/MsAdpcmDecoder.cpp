#include "platform/codec/MsAdpcmDecoder.h"

#include <algorithm>

namespace platform {
namespace {

constexpr int Adaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
constexpr int MaxChannels = 64;
// Far above anything an encoder produces; keeps damaged blocks from overflowing.
constexpr int64_t MaxDelta = 1 << 24;

int16_t Le16(const uint8_t* p) { return int16_t(p[0] | (p[1] << 8)); }

} // namespace

size_t MsAdpcmDecoder::PartialFrames(size_t bytes) const {
    const size_t header = 7 * m_channels;
    if (bytes < header)
        return 0;
    return std::min<size_t>(m_framesPerBlock, 2 + (bytes - header) * 2 / m_channels);
}

size_t MsAdpcmDecoder::DecodeBlocks(const uint8_t* in, size_t count, double* out) {
    for (size_t b = 0; b < count; ++b)
        DecodeBlock(in + b * m_blockAlign, m_framesPerBlock, out + b * m_framesPerBlock * m_channels);
    return count * m_framesPerBlock;
}

void MsAdpcmDecoder::DecodePartial(const uint8_t* in, size_t bytes, double* out) {
    DecodeBlock(in, PartialFrames(bytes), out);
}

// Header: a predictor number per channel, then the channels' deltas, their second and their
// first samples (16 bits each); nibbles follow high first, the channels taking turns.
void MsAdpcmDecoder::DecodeBlock(const uint8_t* in, size_t frames, double* out) const {
    const unsigned channels = m_channels;
    int c1[MaxChannels], c2[MaxChannels];
    int64_t delta[MaxChannels], s1[MaxChannels], s2[MaxChannels];
    for (unsigned ch = 0; ch < channels; ++ch) {
        // A predictor number past the table falls back to the first pair rather than reading beyond it.
        size_t p = in[ch];
        if (p >= m_coefficients.size())
            p = 0;
        c1[ch] = m_coefficients[p][0];
        c2[ch] = m_coefficients[p][1];
        delta[ch] = Le16(in + channels + 2 * ch);
        s1[ch] = Le16(in + 3 * channels + 2 * ch);
        s2[ch] = Le16(in + 5 * channels + 2 * ch);
        out[ch] = double(s2[ch]) / 32768.0;
        if (frames > 1)
            out[channels + ch] = double(s1[ch]) / 32768.0;
    }
    const uint8_t* data = in + 7 * channels;
    const size_t nibbles = frames > 2 ? (frames - 2) * channels : 0;
    double* o = out + 2 * channels;
    for (size_t k = 0; k < nibbles; ++k) {
        const unsigned ch = k % channels;
        const int nibble = (k & 1) ? data[k / 2] & 0x0F : data[k / 2] >> 4;
        const int64_t predicted = (s1[ch] * c1[ch] + s2[ch] * c2[ch]) >> 8;
        const int64_t sample = std::clamp<int64_t>(predicted + (nibble - ((nibble & 8) << 1)) * delta[ch], -32768, 32767);
        delta[ch] = std::clamp<int64_t>((Adaptation[nibble] * delta[ch]) >> 8, 16, MaxDelta);
        s2[ch] = s1[ch];
        s1[ch] = sample;
        o[k] = double(sample) / 32768.0;
    }
}

} // namespace platform
