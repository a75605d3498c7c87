/*
 * Wraps libmpg123 in feed mode as a SourceDecoder. Decode first drains audio already decoded
 * (Collect). It feeds the new bytes only if room is left, then drains again. An error met after
 * some frames in the same call is held back by Deferred and reported on the next call. Output is
 * forced to signed 16-bit at the record's rate and channel count and scaled to ±1. The resync
 * search stays short until the first audio comes out (Synced), then becomes unlimited. Reset
 * restores the short search.
 */
#include "platform/codec/MpegDecoder.h"

#include "platform/codec/CodecError.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace platform {

// m_pcm holds the most frames one Collect may pull and is allocated here, not on the converting
// thread.
MpegDecoder::MpegDecoder(const CodecFormat& format, size_t maxFrames)
    : m_channels(format.channels), m_rate(format.rate), m_pcm(maxFrames * format.channels) {
    static std::once_flag once;
    // The library is initialised once per process, however many decoders are made.
    std::call_once(once, [] { mpg123_init(); });
    int err = MPG123_OK;
    m_handle = mpg123_new(nullptr, &err);
    if (!m_handle)
        throw CodecError(std::string("The MPEG decoder cannot be created: ") + mpg123_plain_strerror(err));
    // MPG123_QUIET keeps the library from printing its own messages.
    mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Fed data goes into pooled buffers; a larger pool lets steady feeding reuse them.
    mpg123_param(m_handle, MPG123_FEEDPOOL, 16, 0);
    mpg123_param(m_handle, MPG123_FEEDBUFFER, 16384, 0);
    // The output must be what the format record promises, which the rest of the chain trusts:
    // the decoder mixes between mono and stereo and resamples a stream of another rate.
    mpg123_format_none(m_handle);
    err = mpg123_format(m_handle, long(m_rate), m_channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (err == MPG123_OK)
        err = mpg123_open_feed(m_handle);
    // The handle is deleted here because the destructor does not run when the constructor throws.
    if (err != MPG123_OK) {
        std::string text = mpg123_strerror(m_handle);
        mpg123_delete(m_handle);
        throw CodecError("The MPEG decoder does not accept " + std::to_string(m_rate) + " Hz, " +
                         std::to_string(m_channels) + " channels: " + text);
    }
}

MpegDecoder::~MpegDecoder() {
    mpg123_delete(m_handle);
}

namespace {
constexpr long FirstFrameSearch = 1024; // the library's own default
} // namespace

void MpegDecoder::Reset() {
    // Closing and reopening the feed drops buffered input and decoder state, and the resync limit
    // goes back to the short search until audio is found again.
    mpg123_close(m_handle);
    mpg123_param(m_handle, MPG123_RESYNC_LIMIT, FirstFrameSearch, 0);
    mpg123_open_feed(m_handle);
    m_synced = false;
    m_pendingError = nullptr;
}

void MpegDecoder::Synced() {
    if (m_synced)
        return;
    m_synced = true;
    mpg123_param(m_handle, MPG123_RESYNC_LIMIT, -1, 0);
}

// MPG123_ERR means the details are held by the handle; other codes have a fixed text. The message
// lives in m_error, so the returned pointer stays valid only until the next Fail.
const char* MpegDecoder::Fail(const char* what, int code) {
    std::snprintf(m_error, sizeof m_error, "%s: %s", what,
                  code == MPG123_ERR ? mpg123_strerror(m_handle) : mpg123_plain_strerror(code));
    return m_error;
}

size_t MpegDecoder::Collect(double* out, size_t maxFrames, const char*& error) {
    size_t frames = 0;
    // Capping by m_pcm keeps mpg123 from writing past the scratch buffer, whatever the caller asks
    // for.
    maxFrames = std::min(maxFrames, m_pcm.size() / m_channels);
    while (frames < maxFrames) {
        size_t done = 0;
        const size_t room = (maxFrames - frames) * m_channels * sizeof(int16_t);
        // No input is passed, so this only decodes what earlier feeds left inside the decoder.
        const int r = mpg123_decode(m_handle, nullptr, 0, reinterpret_cast<unsigned char*>(m_pcm.data()), room, &done);
        // done counts bytes: e.g. 4608 bytes of stereo give 2304 samples, which is 1152 frames.
        const size_t got = done / sizeof(int16_t);
        for (size_t i = 0; i < got; ++i)
            out[frames * m_channels + i] = m_pcm[i] / 32768.0;
        frames += got / m_channels;
        if (got > 0)
            Synced();
        // A new-format notice means a stream header was read, so decoding has started. Only one
        // output format was allowed, so the loop reads the format and decodes on.
        if (r == MPG123_NEW_FORMAT) {
            Synced();
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(m_handle, &rate, &channels, &encoding);
            continue;
        }
        if (r == MPG123_NEED_MORE || r == MPG123_DONE)
            break;
        if (r != MPG123_OK) {
            error = Fail("The MPEG data cannot be decoded", r);
            break;
        }
        // An OK return with no bytes written means nothing more can come out now.
        if (done == 0)
            break;
    }
    return frames;
}

SourceDecoder::Step MpegDecoder::Decode(const uint8_t* in, size_t bytes, double* out, size_t maxFrames, bool) {
    Step step;
    // A held-back error is reported alone, with nothing consumed, before any more decoding.
    if (m_pendingError) {
        step.error = m_pendingError;
        m_pendingError = nullptr;
        return step;
    }
    step.frames = Collect(out, maxFrames, step.error);
    // Input is not fed when the output is full, an error occurred or there is nothing to feed. A
    // result with consumed 0 tells the caller to offer the same bytes again, so at most one call's
    // input waits inside the decoder.
    if (step.error || step.frames == maxFrames || bytes == 0)
        return Deferred(step);
    // If the feed fails, consumed stays 0 and the frames already collected are returned with the
    // error.
    const int r = mpg123_feed(m_handle, in, bytes);
    if (r != MPG123_OK) {
        step.error = Fail("The MPEG data cannot be taken in", r);
        return step;
    }
    step.consumed = bytes;
    // The second drain writes after the first one's frames, into the room that is left.
    step.frames += Collect(out + step.frames * m_channels, maxFrames - step.frames, step.error);
    return Deferred(step);
}

SourceDecoder::Step MpegDecoder::Deferred(Step step) {
    if (step.error && step.frames > 0) {
        // The frames before the error are good audio: they go out now, the error with the next call.
        m_pendingError = step.error;
        step.error = nullptr;
    }
    return step;
}

} // namespace platform
