/*
 * Answers questions about conversions. Check parses both records with CodecFormat::Parse and then
 * applies the service's own limits. Query returns Check's text. Open throws that text as
 * CodecError or builds a CodecStream from the two parsed formats. SuggestFormat builds a candidate
 * target and runs it through Query before writing it back.
 */
#include "platform/codec/CodecService.h"

#include "platform/codec/CodecError.h"

namespace platform {
namespace {

// Filters grow with the ratio; beyond this the conversion is more likely a damaged record.
constexpr unsigned MaxRateRatio = 64;

std::string Num(unsigned v) { return std::to_string(v); }

} // namespace

std::string CodecService::Check(WaveFormatView source, WaveFormatView target, CodecFormat& s, CodecFormat& t) {
    std::string error = CodecFormat::Parse(source, s);
    if (!error.empty())
        return "Source format: " + error;
    error = CodecFormat::Parse(target, t);
    if (!error.empty())
        return "Target format: " + error;
    // Only PCM and IEEE float targets pass, because the stream's encoder writes nothing else.
    if (!t.IsLinear())
        return std::string("Cannot convert to ") + (CodecFormatTagName(t.tag)[0] ? CodecFormatTagName(t.tag) : "this format") +
               ": targets are PCM or IEEE float";
    // Allowed changes are the same count, any count to mono, mono to any count, or any count to
    // stereo. For example, 6 to 2 passes, but 2 to 6 is refused.
    if (s.channels != t.channels && t.channels != 1 && s.channels != 1 && t.channels != 2)
        return "Cannot turn " + Num(s.channels) + " channels into " + Num(t.channels);
    // Multiplies in 64 bits so that a rate times 64 cannot overflow. For example, 8000 to
    // 1,536,000 Hz exceeds 8000 * 64 = 512,000 and is refused.
    if (uint64_t(s.rate) > uint64_t(t.rate) * MaxRateRatio || uint64_t(t.rate) > uint64_t(s.rate) * MaxRateRatio)
        return "Cannot change the sample rate from " + Num(s.rate) + " to " + Num(t.rate) + " Hz in one stream";
    return {};
}

std::string CodecService::Query(WaveFormatView source, WaveFormatView target, CodecQuality) {
    CodecFormat s, t;
    return Check(source, target, s, t);
}

std::unique_ptr<CodecStream> CodecService::Open(WaveFormatView source, WaveFormatView target, CodecQuality quality) {
    CodecFormat s, t;
    const std::string error = Check(source, target, s, t);
    if (!error.empty())
        throw CodecError(error);
    return std::make_unique<CodecStream>(s, t, quality);
}

std::string CodecService::SuggestFormat(WaveFormatView source, TWaveFormatEx& target, unsigned fixed) {
    CodecFormat s;
    std::string error = CodecFormat::Parse(source, s);
    if (!error.empty())
        return "Source format: " + error;
    // Zeroing leaves cbSize at 0, so the 18-byte view made for Query holds the whole record.
    TWaveFormatEx t{};
    t.wFormatTag = (fixed & SuggestTag) ? target.wFormatTag : WAVE_FORMAT_PCM;
    if (t.wFormatTag != WAVE_FORMAT_PCM && t.wFormatTag != WAVE_FORMAT_IEEE_FLOAT)
        return "No suggestion with that format tag: the service decodes to PCM or IEEE float";
    t.nChannels = uint16_t((fixed & SuggestChannels) ? target.nChannels : s.channels);
    t.nSamplesPerSec = (fixed & SuggestRate) ? target.nSamplesPerSec : s.rate;
    if (fixed & SuggestBits)
        t.wBitsPerSample = target.wBitsPerSample;
    else if (t.wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
        t.wBitsPerSample = 32;
    else
        t.wBitsPerSample = s.kind == CodecFormat::Pcm && s.containerBytes == 1 ? 8 : 16;
    if (t.wBitsPerSample % 8 != 0)
        return "No suggestion with " + Num(t.wBitsPerSample) + " bits per sample";
    t.nBlockAlign = uint16_t(t.nChannels * (t.wBitsPerSample / 8));
    t.nAvgBytesPerSec = t.nSamplesPerSec * t.nBlockAlign;
    error = Query(source, t);
    if (!error.empty())
        return error;
    // `target` changes only when Query accepts the whole suggestion.
    target = t;
    return {};
}

} // namespace platform
