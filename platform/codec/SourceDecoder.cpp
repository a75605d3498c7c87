/*
 * Implements Decode for every block format. Whole blocks go through DecodeBlocks as far as the
 * output room allows. On the final call, and only when every whole block fitted, a trailing
 * cut-short block is decoded, or refused with the format's TruncatedText.
 */
#include "platform/codec/SourceDecoder.h"

#include <algorithm>

namespace platform {

SourceDecoder::Step BlockDecoder::Decode(const uint8_t* in, size_t bytes, double* out, size_t maxFrames, bool final) {
    Step step;
    const size_t whole = bytes / m_blockAlign;
    const size_t count = std::min(whole, maxFrames / m_framesPerBlock);
    if (count > 0) {
        step.frames = DecodeBlocks(in, count, out);
        step.consumed = count * m_blockAlign;
    }
    const size_t rest = bytes - whole * m_blockAlign;
    // For example, 2100 bytes of 1024-byte blocks give two whole blocks and a rest of 52 bytes,
    // which is looked at only when final.
    if (!final || count != whole || rest == 0)
        return step;
    const size_t frames = PartialFrames(rest);
    if (frames == 0) {
        step.error = TruncatedText();
        return step;
    }
    if (step.frames + frames > maxFrames)
        return step;
    DecodePartial(in + step.consumed, rest, out + step.frames * m_channels);
    step.frames += frames;
    step.consumed += rest;
    return step;
}

} // namespace platform
