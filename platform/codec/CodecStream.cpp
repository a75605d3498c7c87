/*
 * Runs one conversion as a pipeline. A decoder chosen by the source kind turns source bytes into
 * interleaved doubles, Mix changes the channel count, an optional Resampler changes the rate, and
 * Encode writes target samples. Convert drives these stages one bounded chunk at a time so that
 * each chunk's output fits the caller's room. Samples that still do not fit go to m_pending and
 * are handed out first on the next call. All buffers are sized once in the constructor from
 * m_chunkFrames. OutputBytesFor and InputBytesFor estimate sizes in both directions from the same
 * frame arithmetic.
 */
#include "platform/codec/CodecStream.h"

#include "platform/codec/ImaAdpcmDecoder.h"
#include "platform/codec/LinearDecoder.h"
#include "platform/codec/MpegDecoder.h"
#include "platform/codec/MsAdpcmDecoder.h"
#include "platform/codec/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {
namespace {

constexpr size_t ChunkFrames = 4096;
constexpr size_t MpegFrameSamples = 1152;
constexpr char TooSmall[] = "The output buffer is too small for one block of the source";

// Lowest MPEG bit rate (8 kbit/s); the bound for streams that do not state an average.
constexpr size_t MinMpegBytesPerSecond = 1000;

} // namespace

CodecStream::CodecStream(const CodecFormat& source, const CodecFormat& target, CodecQuality quality)
    : m_source(source), m_target(target) {
    if (source.kind == CodecFormat::Mpeg) {
        m_chunkFrames = 4 * MpegFrameSamples;
        m_decoder = std::make_unique<MpegDecoder>(source, m_chunkFrames);
    } else {
        // Rounds the chunk to whole blocks near ChunkFrames, with at least one block. For example,
        // 1017-frame IMA blocks give 4 * 1017 = 4068 frames, and PCM gives 4096.
        m_chunkFrames = source.framesPerBlock * std::max<size_t>(1, ChunkFrames / source.framesPerBlock);
        if (source.kind == CodecFormat::ImaAdpcm)
            m_decoder = std::make_unique<ImaAdpcmDecoder>(source);
        else if (source.kind == CodecFormat::MsAdpcm)
            m_decoder = std::make_unique<MsAdpcmDecoder>(source);
        else
            m_decoder = std::make_unique<LinearDecoder>(source);
    }
    m_decoded.resize(m_chunkFrames * source.channels);
    // The mix buffer is needed only when the channel count changes, because Mix otherwise returns
    // its input.
    if (source.channels != target.channels)
        m_mixed.resize(m_chunkFrames * target.channels);
    size_t outFrames = m_chunkFrames;
    if (source.rate != target.rate) {
        m_resampler = std::make_unique<Resampler>(target.channels, source.rate, target.rate,
                                                  quality == CodecQuality::NonRealTime, m_chunkFrames);
        outFrames = m_resampler->OutputCapacity();
        m_resampled.resize(outFrames * target.channels);
    }
    // The pending store holds one chunk of target bytes, the most that Encode can push aside in a
    // call.
    m_pending.resize(outFrames * target.blockAlign);
}

CodecStream::~CodecStream() = default;

void CodecStream::Reset() {
    m_decoder->Reset();
    if (m_resampler)
        m_resampler->Reset();
    // Dropping the pending bytes here keeps the next Convert from returning output from before the
    // reset.
    m_pendingStart = m_pendingEnd = 0;
}

size_t CodecStream::SourceFramesFor(size_t inputBytes) const {
    if (m_source.kind != CodecFormat::Mpeg)
        return (inputBytes + m_source.blockAlign - 1) / m_source.blockAlign * m_source.framesPerBlock;
    // Frames straddle calls, so allow two more than the bytes hold at the average rate.
    return size_t((uint64_t(inputBytes) * m_source.rate + MpegBytesPerSecond() - 1) / MpegBytesPerSecond()) +
           2 * MpegFrameSamples;
}

size_t CodecStream::MpegBytesPerSecond() const {
    // The floor keeps a record with avgBytesPerSec 0 from dividing by zero.
    return std::max<size_t>(MinMpegBytesPerSecond, m_source.avgBytesPerSec);
}

size_t CodecStream::OutputBytesFor(size_t inputBytes) const {
    uint64_t frames = SourceFramesFor(inputBytes);
    if (m_resampler)
        frames = m_resampler->OutputLength(frames) + m_resampler->OutputCapacity() - m_resampler->OutputLength(m_chunkFrames);
    return size_t(frames * m_target.blockAlign);
}

// Makes a rough inverse of OutputBytesFor and then steps down until that function confirms the
// fit.
size_t CodecStream::InputBytesFor(size_t outputBytes) const {
    const uint64_t outFrames = outputBytes / m_target.blockAlign;
    uint64_t frames = outFrames;
    if (m_resampler) {
        const uint64_t slack = m_resampler->OutputCapacity() - m_resampler->OutputLength(m_chunkFrames) + 1;
        // Removes the same resampler margin, plus one frame, before scaling back to source frames.
        // Output smaller than the margin yields no input.
        frames = outFrames > slack ? (outFrames - slack) * m_source.rate / m_target.rate : 0;
    }
    size_t bytes;
    if (m_source.kind == CodecFormat::Mpeg)
        bytes = size_t(frames > 2 * MpegFrameSamples ? (frames - 2 * MpegFrameSamples) : 0) * MpegBytesPerSecond() /
                m_source.rate;
    else
        bytes = size_t(frames / m_source.framesPerBlock) * m_source.blockAlign;
    const size_t step = m_source.kind == CodecFormat::Mpeg ? 1 : m_source.blockAlign;
    // Steps down one block at a time, or one byte for MPEG, so the result always satisfies
    // OutputBytesFor(result) <= outputBytes.
    while (bytes > 0 && OutputBytesFor(bytes) > outputBytes)
        bytes = bytes > step ? bytes - step : 0;
    return bytes;
}

const double* CodecStream::Mix(const double* in, size_t frames) {
    const unsigned from = m_source.channels, to = m_target.channels;
    if (from == to)
        return in;
    double* out = m_mixed.data();
    for (size_t f = 0; f < frames; ++f, in += from, out += to) {
        if (to == 1) {
            double sum = 0;
            for (unsigned c = 0; c < from; ++c)
                sum += in[c];
            // Mono output is the plain average of all source channels.
            out[0] = sum / from;
        } else if (from == 1) {
            std::fill_n(out, to, in[0]);
        } else {
            // Only the front pair reaches a stereo target from more channels.
            out[0] = in[0];
            out[1] = in[1];
        }
    }
    return m_mixed.data();
}

size_t CodecStream::Encode(const double* in, size_t frames, uint8_t* out, size_t capacity) {
    const size_t samples = frames * m_target.channels;
    const unsigned bytes = m_target.containerBytes;
    // Counts only whole target frames that fit into `capacity`.
    const size_t fits = std::min(samples, capacity / m_target.blockAlign * m_target.channels);
    uint8_t* o = out;
    for (size_t i = 0; i < samples; ++i) {
        // From this sample on, output goes to the start of the pending store instead of the
        // caller's buffer.
        if (i == fits) {
            // What does not fit waits in the pending store, which holds one chunk.
            o = m_pending.data();
            m_pendingStart = 0;
        }
        const double x = in[i];
        if (m_target.kind == CodecFormat::Float) {
            if (bytes == 4) {
                const float f = float(x);
                std::memcpy(o, &f, 4);
            } else {
                std::memcpy(o, &x, 8);
            }
            o += bytes;
            continue;
        }
        // Scales to the signed integer range of the container. For 2 bytes the scale is 32768, so
        // x = 0.5 rounds to 16384.
        const double scale = std::ldexp(1.0, int(8 * bytes - 1));
        double v = std::floor(x * scale + 0.5);
        // Written as a negated comparison so that NaN also lands on the lowest value.
        if (!(v >= -scale))
            v = -scale;
        // Clamps at the top, so x = 1.0 at 2 bytes gives 32767.
        if (v > scale - 1)
            v = scale - 1;
        const int64_t s = int64_t(v);
        if (bytes == 1) {
            *o++ = uint8_t(s + 128);
        } else {
            // The remaining widths are written as two's complement, lowest byte first.
            for (unsigned b = 0; b < bytes; ++b)
                *o++ = uint8_t(uint64_t(s) >> (8 * b));
        }
    }
    if (fits < samples)
        m_pendingEnd = size_t(o - m_pending.data());
    // Reports only the bytes written to `out`; the rest is recorded in m_pendingEnd.
    return fits * bytes;
}

size_t CodecStream::TakePending(uint8_t* out, size_t capacity) {
    const size_t n = std::min(capacity, m_pendingEnd - m_pendingStart);
    std::memcpy(out, m_pending.data() + m_pendingStart, n);
    m_pendingStart += n;
    if (m_pendingStart == m_pendingEnd)
        m_pendingStart = m_pendingEnd = 0;
    return n;
}

CodecStream::Result CodecStream::Convert(const void* input, size_t inputBytes, void* output, size_t outputCapacity,
                                         bool endOfStream) {
    Result r;
    const auto* in = static_cast<const uint8_t*>(input);
    auto* out = static_cast<uint8_t*>(output);
    const size_t align = m_target.blockAlign;
    // Trims the room to whole target frames. For example, 1001 bytes with 4-byte frames leaves
    // 1000.
    outputCapacity -= outputCapacity % align;

    r.produced = TakePending(out, outputCapacity);
    // While earlier output is still waiting, no new input is taken, which keeps output in order.
    if (m_pendingEnd > 0)
        return r;

    // A filter that is giving out its tail takes no new input until it is done.
    bool decoderIdle = m_resampler && m_resampler->Flushing();
    while (!decoderIdle) {
        const size_t room = (outputCapacity - r.produced) / align;
        if (room == 0)
            break;
        // Bounds the decode so that the resampled result fits the remaining room, and never more
        // than one chunk.
        const size_t maxFrames = std::min(m_chunkFrames, m_resampler ? m_resampler->MaxInputFor(room) : room);
        const SourceDecoder::Step step =
            m_decoder->Decode(in + r.consumed, inputBytes - r.consumed, m_decoded.data(), maxFrames, endOfStream);
        r.consumed += step.consumed;
        if (step.frames > 0) {
            const double* data = Mix(m_decoded.data(), step.frames);
            size_t frames = step.frames;
            if (m_resampler) {
                frames = m_resampler->Process(data, frames, m_resampled.data());
                data = m_resampled.data();
            }
            r.produced += Encode(data, frames, out + r.produced, outputCapacity - r.produced);
        }
        if (step.error) {
            r.error = step.error;
            return r;
        }
        // Once output has spilled into the pending store, the loop stops so the store is not
        // overwritten.
        if (m_pendingEnd > 0)
            break;
        // The loop ends when the decoder neither takes bytes nor yields frames.
        decoderIdle = step.frames == 0 && step.consumed == 0;
    }

    // The filter tail is released only at end of stream, once all of this call's input is
    // consumed.
    if (endOfStream && decoderIdle && m_resampler && r.consumed == inputBytes) {
        const size_t room = (outputCapacity - r.produced) / align;
        if (room > 0) {
            const size_t frames = m_resampler->Flush(m_resampled.data(), std::min(room, m_resampler->OutputCapacity()));
            r.produced += Encode(m_resampled.data(), frames, out + r.produced, outputCapacity - r.produced);
            // Once fully drained, the resampler is reset, so the next call starts a fresh stream.
            if (m_resampler->Pending() == 0)
                m_resampler->Reset();
        }
    }

    // Reports that the output is too small when nothing moved although at least one whole block
    // was offered.
    if (r.consumed == 0 && r.produced == 0 && m_source.kind != CodecFormat::Mpeg && inputBytes >= m_source.blockAlign)
        r.error = TooSmall;
    return r;
}

} // namespace platform
