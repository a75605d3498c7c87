#pragma once
// Decoder for sample-per-frame formats: integer PCM, IEEE float, A-law and mu-law.
#include "platform/codec/CodecFormat.h"
#include "platform/codec/SourceDecoder.h"

namespace platform {

class LinearDecoder : public BlockDecoder {
public:
    explicit LinearDecoder(const CodecFormat& format);

protected:
    size_t DecodeBlocks(const uint8_t* in, size_t count, double* out) override;
    size_t PartialFrames(size_t) const override { return 0; }
    void DecodePartial(const uint8_t*, size_t, double*) override {}
    const char* TruncatedText() const override { return "The data ends inside a sample frame"; }

private:
    CodecFormat::Kind m_kind;
    unsigned m_bytes;
};

} // namespace platform
