#pragma once
// Decoder for MPEG audio carried in wave data (format tags 0x0050 and 0x0055), through libmpg123.
#include "platform/codec/CodecFormat.h"
#include "platform/codec/SourceDecoder.h"

#include <vector>

struct mpg123_handle_struct;

namespace platform {

class MpegDecoder : public SourceDecoder {
public:
    // Throws CodecError when the decoder cannot be set up.
    MpegDecoder(const CodecFormat& format, size_t maxFrames);
    ~MpegDecoder() override;
    MpegDecoder(const MpegDecoder&) = delete;
    MpegDecoder& operator=(const MpegDecoder&) = delete;

    // Takes all input it is given, but only while it holds no decoded output that has not
    // been collected; so at most one call's input waits inside the decoder.
    Step Decode(const uint8_t* in, size_t bytes, double* out, size_t maxFrames, bool final) override;
    void Reset() override;

private:
    // Once a first frame has decoded, damage inside the stream is skipped up to the next good
    // frame, however far; before it, a short search keeps other data from passing as MPEG.
    void Synced();
    Step Deferred(Step step);

    size_t Collect(double* out, size_t maxFrames, const char*& error);
    const char* Fail(const char* what, int code);

    mpg123_handle_struct* m_handle = nullptr;
    unsigned m_channels;
    unsigned m_rate;
    std::vector<int16_t> m_pcm;
    char m_error[160] = {};
    bool m_synced = false;
    // An error met after good audio in the same call: that audio goes out first, the error next.
    const char* m_pendingError = nullptr;
};

} // namespace platform
