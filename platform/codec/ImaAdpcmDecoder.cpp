/*
 * Decodes IMA ADPCM blocks into interleaved doubles. DecodeBlocks applies DecodeBlock to each
 * whole block. DecodePartial decodes a trailing partial block up to the frames its bytes fully
 * hold. Each channel keeps its own predictor and step index, taken from its header and updated one
 * nibble at a time.
 */
#include "platform/codec/ImaAdpcmDecoder.h"

#include <algorithm>

namespace platform {
namespace {

constexpr int StepSizes[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int IndexSteps[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

} // namespace

size_t ImaAdpcmDecoder::PartialFrames(size_t bytes) const {
    const size_t header = 4 * m_channels;
    if (bytes < header)
        return 0;
    // Each full group of 4 bytes per channel adds 8 frames, capped at a full block. For example,
    // 13 mono bytes hold 1 + (13 - 4) / 4 * 8 = 17 frames.
    return std::min<size_t>(m_framesPerBlock, 1 + (bytes - header) / (4 * m_channels) * 8);
}

size_t ImaAdpcmDecoder::DecodeBlocks(const uint8_t* in, size_t count, double* out) {
    for (size_t b = 0; b < count; ++b)
        DecodeBlock(in + b * m_blockAlign, m_framesPerBlock, out + b * m_framesPerBlock * m_channels);
    return count * m_framesPerBlock;
}

void ImaAdpcmDecoder::DecodePartial(const uint8_t* in, size_t bytes, double* out) {
    DecodeBlock(in, PartialFrames(bytes), out);
}

// Each channel starts with a 4-byte header (first sample, step index); its nibbles then come
// in groups of 4 bytes (8 samples, low nibble first), the channels' groups interleaved.
void ImaAdpcmDecoder::DecodeBlock(const uint8_t* in, size_t frames, double* out) const {
    const unsigned channels = m_channels;
    for (unsigned ch = 0; ch < channels; ++ch) {
        const uint8_t* head = in + 4 * ch;
        // The first sample is stored as a signed 16-bit value and becomes output frame 0 without
        // any decoding.
        int predictor = int16_t(head[0] | (head[1] << 8));
        // A damaged header must not index past the table.
        int index = std::min<int>(head[2], 88);
        double* o = out + ch;
        *o = predictor / 32768.0;
        o += channels;
        const uint8_t* data = in + 4 * channels + 4 * ch;
        for (size_t i = 1; i < frames; ++i) {
            const size_t k = i - 1;
            // Sample k sits in group k / 8, in byte (k % 8) / 2 of this channel's share. For
            // example, in stereo, k = 9 is the high nibble of byte 8 from `data`.
            const uint8_t byte = data[(k / 8) * 4 * channels + (k % 8) / 2];
            const int nibble = (k & 1) ? byte >> 4 : byte & 0x0F;
            const int step = StepSizes[index];
            // Sums fractions of the step chosen by the three magnitude bits, with bit 3 giving the
            // sign.
            int diff = step >> 3;
            if (nibble & 4)
                diff += step;
            if (nibble & 2)
                diff += step >> 1;
            if (nibble & 1)
                diff += step >> 2;
            predictor += (nibble & 8) ? -diff : diff;
            // The predictor stays within 16-bit range, so its output stays in [-1, 1).
            predictor = std::clamp(predictor, -32768, 32767);
            index = std::clamp(index + IndexSteps[nibble & 7], 0, 88);
            *o = predictor / 32768.0;
            o += channels;
        }
    }
}

} // namespace platform
