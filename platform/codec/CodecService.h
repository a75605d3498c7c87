#pragma once
// The codec service: which conversions exist, what a source suggests, and opening streams.
// Stateless and safe to call from any thread.
#include "platform/codec/CodecFormat.h"
#include "platform/codec/CodecStream.h"

#include <memory>
#include <string>

namespace platform {

// Fields of the suggestion that the caller fixes in advance.
enum CodecSuggest : unsigned {
    SuggestTag = 1,
    SuggestChannels = 2,
    SuggestRate = 4,
    SuggestBits = 8,
};

class CodecService {
public:
    // Fills `target` with the format the service would decode `source` to: PCM, 16 bits unless
    // the source is 8-bit PCM, with the source's channels and rate; the fields named in
    // `fixed` are kept as `target` has them. Returns an empty text, or why there is none.
    static std::string SuggestFormat(WaveFormatView source, TWaveFormatEx& target, unsigned fixed = 0);

    // Whether a stream from source to target can be opened: an empty text, or why not.
    static std::string Query(WaveFormatView source, WaveFormatView target,
                             CodecQuality quality = CodecQuality::RealTime);

    // Opens a stream; throws CodecError with the reason when it cannot.
    static std::unique_ptr<CodecStream> Open(WaveFormatView source, WaveFormatView target,
                                             CodecQuality quality = CodecQuality::RealTime);

    // The service's name for a format tag; empty for tags it has no codec for.
    static const char* FormatTagName(uint16_t tag) { return CodecFormatTagName(tag); }

private:
    static std::string Check(WaveFormatView source, WaveFormatView target, CodecFormat& s, CodecFormat& t);
};

} // namespace platform
