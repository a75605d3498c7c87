#pragma once
// The platform's wave format record, shared by the audio devices, the codecs and the stream chain.
#include <cstdint>

#pragma pack(push, 1)
// Same layout as the body of a RIFF "fmt " chunk; cbSize extra bytes may follow in memory.
struct TWaveFormatEx {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(TWaveFormatEx) == 18);
using PWaveFormatEx = TWaveFormatEx*;

constexpr uint16_t WAVE_FORMAT_PCM = 1;

// Header flags owned by the device.
constexpr uint32_t WHDR_DONE = 0x01;
constexpr uint32_t WHDR_PREPARED = 0x02;
constexpr uint32_t WHDR_BEGINLOOP = 0x04;
constexpr uint32_t WHDR_ENDLOOP = 0x08;
constexpr uint32_t WHDR_INQUEUE = 0x10;

