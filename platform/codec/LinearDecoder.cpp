/*
 * Converts formats with one sample per channel per frame (8-bit unsigned, left-justified signed
 * integers, 32- or 64-bit float, A-law and mu-law) to doubles at full scale ±1. A-law and mu-law
 * bytes are looked up in 256-entry tables that Laws() builds once. The block size is one frame, so
 * DecodeBlocks converts count × channels samples and returns count. Cut-short frames are never
 * decoded.
 */
#include "platform/codec/LinearDecoder.h"

#include <array>
#include <cmath>
#include <cstring>

namespace platform {
namespace {

// Bits 4 to 6 of the xored byte pick the segment and the low four bits the step within it; a set
// top bit gives a positive value, e.g. 0x85 after the xor gives 5 << 4 + 8 = 88.
int16_t ALawToLinear(uint8_t a) {
    a ^= 0x55;
    int t = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0)
        t += 8;
    else
        t = (t + 0x108) << (segment - 1);
    return int16_t((a & 0x80) ? t : -t);
}

// After inversion the value is ((mantissa << 3) + 0x84) << exponent less the 0x84 bias, so an
// inverted 0 gives 0; a set top bit gives a negative value.
int16_t MuLawToLinear(uint8_t u) {
    u = uint8_t(~u);
    const int t = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
    return int16_t((u & 0x80) ? 0x84 - t : t - 0x84);
}

// Values are divided by 32768 so the 16-bit range maps to ±1.
struct LawTables {
    std::array<double, 256> alaw{};
    std::array<double, 256> mulaw{};
    LawTables() {
        for (int i = 0; i < 256; ++i) {
            alaw[i] = ALawToLinear(uint8_t(i)) / 32768.0;
            mulaw[i] = MuLawToLinear(uint8_t(i)) / 32768.0;
        }
    }
};

// The function-local static is built once, on the first call, and its initialisation is
// thread-safe.
const LawTables& Laws() {
    static const LawTables tables;
    return tables;
}

} // namespace

LinearDecoder::LinearDecoder(const CodecFormat& format)
    : BlockDecoder(format.blockAlign, 1, format.channels), m_kind(format.kind), m_bytes(format.containerBytes) {
    // Calling it here makes the one-time table build happen at construction rather than inside the
    // first decode on the converting thread.
    Laws();
}

size_t LinearDecoder::DecodeBlocks(const uint8_t* in, size_t count, double* out) {
    const size_t samples = count * m_channels;
    switch (m_kind) {
    case CodecFormat::ALaw:
    case CodecFormat::MuLaw: {
        const auto& table = m_kind == CodecFormat::ALaw ? Laws().alaw : Laws().mulaw;
        for (size_t i = 0; i < samples; ++i)
            out[i] = table[in[i]];
        break;
    }
    case CodecFormat::Float:
        for (size_t i = 0; i < samples; ++i, in += m_bytes) {
            double v;
            if (m_bytes == 4) {
                float f;
                std::memcpy(&f, in, 4);
                v = f;
            } else {
                std::memcpy(&v, in, 8);
            }
            // NaN samples become silence; infinities pass through unchanged.
            out[i] = std::isnan(v) ? 0.0 : v;
        }
        break;
    default:
        // 8-bit samples are unsigned with 128 as zero: 0 gives -1.0 and 255 gives 0.9921875.
        if (m_bytes == 1) {
            for (size_t i = 0; i < samples; ++i)
                out[i] = (int(in[i]) - 128) / 128.0;
            break;
        }
        // Samples are left-justified in their container, so the top bytes carry the value.
        for (size_t i = 0; i < samples; ++i, in += m_bytes) {
            uint32_t u = 0;
            for (unsigned b = 0; b < m_bytes; ++b)
                u |= uint32_t(in[b]) << (8 * (4 - m_bytes + b));
            // Dividing by 2^31 maps the most negative value to exactly -1.0.
            out[i] = int32_t(u) / 2147483648.0;
        }
        break;
    }
    return count;
}

} // namespace platform
