/*
 * Turns a wave-format record into a SampleFormat, and converts samples between the stored bytes
 * and a left-justified int32. From accepts only self-consistent records. ToInt32 and FromInt32 are
 * inverse shifts over little-endian bytes, and the array form of FromInt32 has a separate S16
 * path.
 */
#include "platform/audio/SampleFormat.h"

#include <cmath>
#include <cstring>

namespace platform {

namespace {
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// The first two bytes of the extensible record's sub-format GUID carry the plain tag.
uint16_t SubFormatTag(const TWaveFormatEx& f)
{
    // A shorter extension cannot hold the sub-format. Returning 0 leaves the kind None in From.
    if (f.cbSize < 22)
        return 0;
    const auto* extra = reinterpret_cast<const uint8_t*>(&f) + sizeof(TWaveFormatEx);
    return static_cast<uint16_t>(extra[6] | (extra[7] << 8));
}
} // namespace

SampleFormat SampleFormat::From(const TWaveFormatEx& f)
{
    SampleFormat s;
    uint16_t tag = f.wFormatTag;
    if (tag == kFormatExtensible)
        tag = SubFormatTag(f);
    // Rejects zero fields and widths that are not whole bytes, such as 20 bits.
    if (f.nChannels == 0 || f.nSamplesPerSec == 0 || f.wBitsPerSample == 0 || f.wBitsPerSample % 8 != 0)
        return s;
    const uint32_t bytes = f.wBitsPerSample / 8u;
    // For example, 16-bit stereo at 44100 Hz needs blockAlign 4 and 176400 bytes per second; any
    // other values give an empty format.
    if (f.nBlockAlign != bytes * f.nChannels || f.nAvgBytesPerSec != f.nSamplesPerSec * f.nBlockAlign)
        return s;
    SampleKind kind = SampleKind::None;
    // 8-bit PCM is unsigned and the wider widths are signed. Float is accepted only at 32 bits.
    if (tag == WAVE_FORMAT_PCM) {
        switch (f.wBitsPerSample) {
        case 8: kind = SampleKind::U8; break;
        case 16: kind = SampleKind::S16; break;
        case 24: kind = SampleKind::S24; break;
        case 32: kind = SampleKind::S32; break;
        default: break;
        }
    } else if (tag == kFormatFloat && f.wBitsPerSample == 32) {
        kind = SampleKind::F32;
    }
    if (kind == SampleKind::None)
        return s;
    s.kind = kind;
    s.channels = f.nChannels;
    s.rate = f.nSamplesPerSec;
    s.blockAlign = f.nBlockAlign;
    return s;
}

int32_t SampleFormat::ToInt32(const uint8_t* p) const
{
    switch (kind) {
    // Offset binary: 0x80 becomes 0 and 0xFF becomes 0x7F000000.
    case SampleKind::U8: return static_cast<int32_t>(static_cast<uint32_t>(p[0] ^ 0x80) << 24);
    case SampleKind::S16: return static_cast<int32_t>(static_cast<uint32_t>(p[0] | (p[1] << 8)) << 16);
    case SampleKind::S24: return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) | (static_cast<uint32_t>(p[2]) << 24));
    case SampleKind::S32: { int32_t v; std::memcpy(&v, p, 4); return v; }
    case SampleKind::F32: {
        float f;
        std::memcpy(&f, p, 4);
        // Values at or above full scale become INT32_MAX. Values at or below -1, and NaN, become
        // INT32_MIN through the negated test.
        const double d = std::nearbyint(static_cast<double>(f) * 2147483648.0);
        if (!(d > -2147483648.0))
            return INT32_MIN;
        return d >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(d);
    }
    case SampleKind::None: break;
    }
    return 0;
}

void SampleFormat::FromInt32(int32_t v, uint8_t* p) const
{
    const auto u = static_cast<uint32_t>(v);
    switch (kind) {
    case SampleKind::U8: p[0] = static_cast<uint8_t>((u >> 24) ^ 0x80); break;
    case SampleKind::S16: p[0] = static_cast<uint8_t>(u >> 16); p[1] = static_cast<uint8_t>(u >> 24); break;
    case SampleKind::S24: p[0] = static_cast<uint8_t>(u >> 8); p[1] = static_cast<uint8_t>(u >> 16); p[2] = static_cast<uint8_t>(u >> 24); break;
    case SampleKind::S32: std::memcpy(p, &v, 4); break;
    // The inverse of the 2^31 scale, so INT32_MIN becomes -1.0.
    case SampleKind::F32: { const float f = static_cast<float>(v / 2147483648.0); std::memcpy(p, &f, 4); break; }
    case SampleKind::None: break;
    }
}

void SampleFormat::FromInt32(const int32_t* v, size_t count, uint8_t* p) const
{
    if (kind == SampleKind::S16) { // the analyzer's own format: a loop without a test inside
        for (size_t i = 0; i < count; ++i, p += 2) {
            const auto u = static_cast<uint32_t>(v[i]);
            p[0] = static_cast<uint8_t>(u >> 16);
            p[1] = static_cast<uint8_t>(u >> 24);
        }
        return;
    }
    // Each sample advances by its own width.
    const uint16_t bytes = BytesPerSample();
    for (size_t i = 0; i < count; ++i, p += bytes)
        FromInt32(v[i], p);
}

} // namespace platform
