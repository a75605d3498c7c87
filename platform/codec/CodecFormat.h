#pragma once
// What the codec service understands of a wave format record, after checking it.
#include "platform/WaveFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr uint16_t WAVE_FORMAT_ADPCM = 0x0002;
constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 0x0003;
constexpr uint16_t WAVE_FORMAT_ALAW = 0x0006;
constexpr uint16_t WAVE_FORMAT_MULAW = 0x0007;
constexpr uint16_t WAVE_FORMAT_IMA_ADPCM = 0x0011;
constexpr uint16_t WAVE_FORMAT_MPEG = 0x0050;
constexpr uint16_t WAVE_FORMAT_MPEGLAYER3 = 0x0055;
constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// A format record together with the number of bytes readable at its address. The service
// never reads past `bytes`, whatever cbSize claims, so a damaged record cannot lead it astray.
struct WaveFormatView {
    const TWaveFormatEx* format = nullptr;
    size_t bytes = 0;

    WaveFormatView() = default;
    // Only the 18-byte record itself is readable: any cbSize above 0 is refused.
    WaveFormatView(const TWaveFormatEx& f) : format(&f), bytes(sizeof(TWaveFormatEx)) {}
    WaveFormatView(const TWaveFormatEx* f, size_t n) : format(f), bytes(n) {}
    explicit WaveFormatView(const std::vector<uint8_t>& blob)
        : format(blob.size() >= sizeof(TWaveFormatEx) ? reinterpret_cast<const TWaveFormatEx*>(blob.data()) : nullptr),
          bytes(blob.size()) {}
    // For records this program allocated itself, whose cbSize extra bytes are known to follow.
    static WaveFormatView Trusted(const TWaveFormatEx* f) {
        return {f, f ? sizeof(TWaveFormatEx) + f->cbSize : 0};
    }
};

struct CodecFormat {
    enum Kind { Pcm, Float, ALaw, MuLaw, ImaAdpcm, MsAdpcm, Mpeg };

    Kind kind = Pcm;
    uint16_t tag = 0;             // as in the record (WAVE_FORMAT_EXTENSIBLE stays)
    unsigned channels = 0;
    unsigned rate = 0;
    unsigned blockAlign = 0;
    unsigned avgBytesPerSec = 0;
    unsigned containerBytes = 0;  // bytes per sample for PCM, float and the G.711 laws
    unsigned framesPerBlock = 0;  // frames one block decodes to; 0 for MPEG (frames vary)
    std::vector<std::array<int16_t, 2>> coefficients; // Microsoft ADPCM predictors

    // Checks the record; returns an empty text and fills `out` when the service can read it,
    // otherwise a sentence saying what is wrong.
    static std::string Parse(WaveFormatView view, CodecFormat& out);

    bool IsLinear() const { return kind == Pcm || kind == Float; }
};

// The service's name for a format tag; empty for tags it has no codec for.
const char* CodecFormatTagName(uint16_t tag);

} // namespace platform
