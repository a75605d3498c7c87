/*
 * Declares the IMA ADPCM block decoder, built from the format's block alignment, frames per block
 * and channel count; BlockDecoder::Decode drives its overrides, with each block decoding on its
 * own.
 */
#pragma once
// Decoder for IMA ADPCM wave blocks (format tag 0x0011).
#include "platform/codec/CodecFormat.h"
#include "platform/codec/SourceDecoder.h"

namespace platform {

class ImaAdpcmDecoder : public BlockDecoder {
public:
    explicit ImaAdpcmDecoder(const CodecFormat& format)
        : BlockDecoder(format.blockAlign, format.framesPerBlock, format.channels) {}

protected:
    size_t DecodeBlocks(const uint8_t* in, size_t count, double* out) override;
    size_t PartialFrames(size_t bytes) const override;
    void DecodePartial(const uint8_t* in, size_t bytes, double* out) override;
    // BlockDecoder::Decode returns this when the final trailing bytes are too few for
    // PartialFrames to find any frame.
    const char* TruncatedText() const override { return "IMA ADPCM block cut short before the end of its header"; }

private:
    void DecodeBlock(const uint8_t* in, size_t frames, double* out) const;
};

} // namespace platform
