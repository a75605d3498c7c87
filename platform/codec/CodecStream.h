#pragma once
// One open conversion from a source wave format to a PCM or IEEE float format.
#include "platform/codec/CodecFormat.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

class Resampler;
class SourceDecoder;

enum class CodecQuality {
    RealTime,    // shorter filters, for conversion while audio plays
    NonRealTime, // longer filters, for files
};

// Created by CodecService::Open; closed by destroying it. A stream is used by one thread at
// a time. Convert and Reset never allocate; for MPEG sources libmpg123 keeps fed data in
// pooled buffers of its own, and Reset reopens its feed.
class CodecStream {
public:
    struct Result {
        size_t consumed = 0;         // source bytes taken; the caller keeps the rest for the next call
        size_t produced = 0;         // bytes written to the output
        const char* error = nullptr; // why the rest could not be converted; valid until the next call
    };

    CodecStream(const CodecFormat& source, const CodecFormat& target, CodecQuality quality);
    ~CodecStream();
    CodecStream(const CodecStream&) = delete;
    CodecStream& operator=(const CodecStream&) = delete;

    const CodecFormat& Source() const { return m_source; }
    const CodecFormat& Target() const { return m_target; }

    // Output room that always holds what `inputBytes` of source converts to, end of stream included.
    size_t OutputBytesFor(size_t inputBytes) const;
    // The most source bytes (whole blocks) whose conversion fits into `outputBytes`.
    size_t InputBytesFor(size_t outputBytes) const;

    // Converts whole source blocks while they fit into the output. With endOfStream a trailing
    // part of a block is decoded too and what the filters still hold is written out; a stream
    // that has given everything after endOfStream starts afresh with the next call.
    // Output that did not fit stays inside and comes first on the next call.
    Result Convert(const void* input, size_t inputBytes, void* output, size_t outputCapacity, bool endOfStream = false);

    // Drops everything held from earlier calls.
    void Reset();

private:
    size_t SourceFramesFor(size_t inputBytes) const;
    size_t MpegBytesPerSecond() const;
    const double* Mix(const double* in, size_t frames);
    size_t Encode(const double* in, size_t frames, uint8_t* out, size_t capacity);
    size_t TakePending(uint8_t* out, size_t capacity);

    CodecFormat m_source;
    CodecFormat m_target;
    std::unique_ptr<SourceDecoder> m_decoder;
    std::unique_ptr<Resampler> m_resampler;
    size_t m_chunkFrames = 0;
    std::vector<double> m_decoded;
    std::vector<double> m_mixed;
    std::vector<double> m_resampled;
    std::vector<uint8_t> m_pending;
    size_t m_pendingStart = 0;
    size_t m_pendingEnd = 0;
};

} // namespace platform
