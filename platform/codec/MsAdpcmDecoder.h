/*
 * Declares the Microsoft ADPCM block decoder. It copies the format's coefficient pairs at
 * construction; each block header picks one pair per channel by number. BlockDecoder sizes the
 * blocks from the block alignment and frames per block.
 */
#pragma once
// Decoder for Microsoft ADPCM wave blocks (format tag 0x0002).
#include "platform/codec/CodecFormat.h"
#include "platform/codec/SourceDecoder.h"

#include <array>
#include <vector>

namespace platform {

class MsAdpcmDecoder : public BlockDecoder {
public:
    explicit MsAdpcmDecoder(const CodecFormat& format)
        : BlockDecoder(format.blockAlign, format.framesPerBlock, format.channels), m_coefficients(format.coefficients) {}

protected:
    size_t DecodeBlocks(const uint8_t* in, size_t count, double* out) override;
    size_t PartialFrames(size_t bytes) const override;
    void DecodePartial(const uint8_t* in, size_t bytes, double* out) override;
    const char* TruncatedText() const override { return "Microsoft ADPCM block cut short before the end of its header"; }

private:
    void DecodeBlock(const uint8_t* in, size_t frames, double* out) const;

    // Indexed by each block's predictor number; a number past the end falls back to pair 0.
    std::vector<std::array<int16_t, 2>> m_coefficients;
};

} // namespace platform
