#pragma once
// The sample layouts the devices move, read from a wave format record.
#include "platform/WaveFormat.h"

#include <cstddef>
#include <cstdint>

namespace platform {

enum class SampleKind { None, U8, S16, S24, S32, F32 };

struct SampleFormat {
    SampleKind kind = SampleKind::None;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t blockAlign = 0;

    bool Valid() const { return kind != SampleKind::None; }

    // PCM, IEEE float and the extensible record with either sub-format; anything whose
    // fields disagree (block align, byte rate) is refused rather than guessed at.
    static SampleFormat From(const TWaveFormatEx& format);

    // One sample as a left-justified 32-bit integer, and back.
    int32_t ToInt32(const uint8_t* p) const;
    void FromInt32(int32_t v, uint8_t* p) const;
    // Count samples, one after the other, as FromInt32 writes each.
    void FromInt32(const int32_t* v, size_t count, uint8_t* p) const;
    uint8_t SilenceByte() const { return kind == SampleKind::U8 ? 0x80 : 0x00; }
    uint16_t BytesPerSample() const { return static_cast<uint16_t>(blockAlign / channels); }
};

} // namespace platform
