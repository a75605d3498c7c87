#pragma once
// Turns the bytes of one wave format into interleaved samples at full scale ±1.
#include <cstddef>
#include <cstdint>

namespace platform {

class SourceDecoder {
public:
    struct Step {
        size_t consumed = 0;         // input bytes taken
        size_t frames = 0;           // frames written
        const char* error = nullptr; // set when the input cannot be decoded
    };

    virtual ~SourceDecoder() = default;

    // Decodes at most maxFrames frames into out. Only whole blocks are taken unless `final`,
    // when a trailing part of a block is decoded as far as it carries samples; a part too
    // short to carry any is refused and left unconsumed.
    // Called on the converting thread; must not allocate.
    virtual Step Decode(const uint8_t* in, size_t bytes, double* out, size_t maxFrames, bool final) = 0;

    // Forgets what earlier calls left behind.
    virtual void Reset() {}
};

// Decoders whose input comes in fixed blocks that decode independently.
class BlockDecoder : public SourceDecoder {
public:
    BlockDecoder(unsigned blockAlign, unsigned framesPerBlock, unsigned channels)
        : m_blockAlign(blockAlign), m_framesPerBlock(framesPerBlock), m_channels(channels) {}

    Step Decode(const uint8_t* in, size_t bytes, double* out, size_t maxFrames, bool final) override;

protected:
    // Decodes `count` whole blocks; returns the frames written.
    virtual size_t DecodeBlocks(const uint8_t* in, size_t count, double* out) = 0;
    // Frames that a block cut short after `bytes` bytes still carries (0: none).
    virtual size_t PartialFrames(size_t bytes) const = 0;
    // Decodes such a cut-short block; writes PartialFrames(bytes) frames.
    virtual void DecodePartial(const uint8_t* in, size_t bytes, double* out) = 0;
    virtual const char* TruncatedText() const = 0;

    const unsigned m_blockAlign;
    const unsigned m_framesPerBlock;
    const unsigned m_channels;
};

} // namespace platform
