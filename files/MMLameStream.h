#pragma once
// The MP3 encoder's stream interface (initialise a stream from a configuration record, encode
// chunks of 16-bit samples, flush, close, write the information tag), as a thin adapter on
// libmp3lame. The encoder component reaches it only through the binding table below.
#include <cstdint>

using TBEErr = uint32_t;
constexpr TBEErr BE_ERR_SUCCESSFUL = 0;
constexpr TBEErr BE_ERR_INVALID_FORMAT = 1;
constexpr TBEErr BE_ERR_INVALID_FORMAT_PARAMETERS = 2;
constexpr TBEErr BE_ERR_NO_MORE_HANDLES = 3;
constexpr TBEErr BE_ERR_INVALID_HANDLE = 4;
constexpr TBEErr BE_ERR_BUFFER_TOO_SMALL = 5;

constexpr uint32_t BE_CONFIG_LAME = 256;
constexpr uint32_t BE_MPEG1 = 1;
constexpr uint32_t BE_MPEG2 = 0;
constexpr uint32_t BE_MPEG25 = 2;

// The configuration record in its LAME form: 331 bytes, no padding. Booleans are 32-bit, true
// written as all bits set. dwVbrAbr_bps below 1000 is read as kbit/s, from 1000 on as bit/s.
#pragma pack(push, 1)
struct TBEConfig {
    uint32_t dwConfig;
    struct {
        uint32_t dwStructVersion;
        uint32_t dwStructSize;
        uint32_t dwSampleRate;
        uint32_t dwReSampleRate;
        int32_t nMode; // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
        uint32_t dwBitrate;
        uint32_t dwMaxBitrate;
        int32_t nPreset;
        uint32_t dwMpegVersion;
        uint32_t dwPsyModel;
        uint32_t dwEmphasis;
        int32_t bPrivate;
        int32_t bCRC;
        int32_t bCopyright;
        int32_t bOriginal;
        int32_t bWriteVBRHeader;
        int32_t bEnableVBR;
        int32_t nVBRQuality;
        uint32_t dwVbrAbr_bps;
        int32_t nVbrMethod; // -1 none, 0 default, 1 old, 2 new, 3 MTRH, 4 ABR
        int32_t bNoRes;
        int32_t bStrictIso;
        uint16_t nQuality;
        uint8_t btReserved[237];
    } LHV1;
};
#pragma pack(pop)
static_assert(sizeof(TBEConfig) == 331, "the configuration record is 331 bytes");

struct TBEVersion {
    uint8_t byDLLMajorVersion, byDLLMinorVersion;
    uint8_t byMajorVersion, byMinorVersion;
    uint8_t byDay, byMonth;
    uint16_t wYear;
    char zHomepage[129];
};

struct TBEStreamState;
using HBE_STREAM = TBEStreamState*;

// The entry points by their names. A missing one is null.
struct TMMLameBinding {
    // Samples: the chunk length in 16-bit samples (all channels); BufferSize: output bytes needed per chunk.
    TBEErr (*beInitStream)(TBEConfig* Config, uint32_t* Samples, uint32_t* BufferSize, HBE_STREAM* Stream);
    // Encodes Samples 16-bit samples, interleaved; Output receives *OutputBytes bytes (0 allowed).
    TBEErr (*beEncodeChunk)(HBE_STREAM Stream, uint32_t Samples, const int16_t* Pcm, uint8_t* Output, uint32_t* OutputBytes);
    // Flushes what the encoder still holds.
    TBEErr (*beDeinitStream)(HBE_STREAM Stream, uint8_t* Output, uint32_t* OutputBytes);
    TBEErr (*beCloseStream)(HBE_STREAM Stream);
    TBEErr (*beVersion)(TBEVersion* Version);
    TBEErr (*beWriteVBRHeader)(const char* FileName);
    // Writes the stream's information frame over the first frame of the finished file.
    TBEErr (*beWriteInfoTag)(HBE_STREAM Stream, const char* FileName);
};

// The process's binding, or null when the encoder library cannot be had. Linked at build time,
// so it is always there.
const TMMLameBinding* LoadLameBinding();
