/*
 * Validates a wave format record and condenses it into a CodecFormat. Parse reads only the 18-byte
 * header and the cbSize extra bytes that fit inside the view, checks channels, rate and block
 * size, and then passes the record by format tag to a helper for its family. ParseLinear handles
 * PCM, IEEE float and the two G.711 laws, which WAVE_FORMAT_EXTENSIBLE also reaches through its
 * sub-format tag. ParseIma and ParseMsAdpcm derive the frames per block from the block size and
 * any declared count. Every step returns an empty text on success or a sentence naming the bad
 * field, and the first failure ends parsing with `out` partly filled.
 */
#include "platform/codec/CodecFormat.h"

#include <cstring>

namespace platform {
namespace {

constexpr unsigned MaxChannels = 64;
constexpr unsigned MaxRate = 1'536'000;
constexpr unsigned MaxCoefficients = 256;

// The standard predictor pairs; files without a table of their own use these.
constexpr int16_t StandardCoefficients[7][2] = {
    {256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};

// KSDATAFORMAT_SUBTYPE_* share this tail after the leading 32-bit format tag.
constexpr uint8_t SubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Builds the value from bytes in file order, whatever the host's byte order, and needs no
// alignment, so it can read the extra bytes at any address.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

std::string Num(unsigned v) { return std::to_string(v); }

// Derives the bytes per sample from nBlockAlign rather than from wBitsPerSample. For example,
// nBlockAlign 6 with 2 channels gives 3-byte samples, which accept 17 to 24 bits for PCM.
std::string ParseLinear(CodecFormat& f, unsigned bits, uint16_t codingTag) {
    // For example, nBlockAlign 5 with 2 channels is refused here, because the samples of one frame
    // would not share a whole byte count.
    if (f.blockAlign % f.channels != 0)
        return "nBlockAlign " + Num(f.blockAlign) + " is not a whole number of bytes per channel for " +
               Num(f.channels) + " channels";
    f.containerBytes = f.blockAlign / f.channels;
    f.framesPerBlock = 1;
    if (codingTag == WAVE_FORMAT_PCM) {
        f.kind = CodecFormat::Pcm;
        if (f.containerBytes > 4)
            return "PCM samples of " + Num(f.containerBytes) + " bytes are not supported";
        // Bits may be fewer than the container holds, as with 20 valid bits in 3 bytes; 0 bits is
        // refused.
        if (bits == 0 || bits > f.containerBytes * 8)
            return "wBitsPerSample " + Num(bits) + " does not fit samples of " + Num(f.containerBytes) + " bytes";
    } else if (codingTag == WAVE_FORMAT_IEEE_FLOAT) {
        f.kind = CodecFormat::Float;
        if (f.containerBytes != 4 && f.containerBytes != 8)
            return "IEEE float samples must be 4 or 8 bytes, not " + Num(f.containerBytes);
        if (bits != f.containerBytes * 8)
            return "wBitsPerSample " + Num(bits) + " does not match IEEE float samples of " + Num(f.containerBytes) + " bytes";
    } else {
        // Only the four linear tags reach ParseLinear, so any tag left over here is mu-law.
        f.kind = codingTag == WAVE_FORMAT_ALAW ? CodecFormat::ALaw : CodecFormat::MuLaw;
        if (f.containerBytes != 1 || bits != 8)
            return "A-law and mu-law samples must be 8 bits, one byte per channel";
    }
    return {};
}

// Frames per block come from wSamplesPerBlock when cbSize holds it, otherwise from the most the
// block can carry.
std::string ParseIma(CodecFormat& f, unsigned bits, const uint8_t* extra, unsigned cbSize) {
    f.kind = CodecFormat::ImaAdpcm;
    if (bits != 4)
        return "IMA ADPCM needs 4 bits per sample, not " + Num(bits);
    const unsigned header = 4 * f.channels;
    if (f.blockAlign < header)
        return "nBlockAlign " + Num(f.blockAlign) + " is too small for an IMA ADPCM block of " + Num(f.channels) +
               " channels";
    // Each channel's 4-byte header holds one sample, and each further 4 bytes per channel hold 8.
    // For example, nBlockAlign 1024 with 2 channels gives (1024 - 8) / 8 * 8 + 1 = 1017.
    const unsigned most = (f.blockAlign - header) / (4 * f.channels) * 8 + 1;
    unsigned declared = most;
    if (cbSize >= 2) {
        declared = Le16(extra);
        // A declared count below the maximum is kept, so the last bytes of each block go unused.
        if (declared == 0 || declared > most)
            return "wSamplesPerBlock " + Num(declared) + " does not fit an IMA ADPCM block of " + Num(f.blockAlign) +
                   " bytes (at most " + Num(most) + ")";
    }
    f.framesPerBlock = declared;
    return {};
}

std::string ParseMsAdpcm(CodecFormat& f, unsigned bits, const uint8_t* extra, unsigned cbSize) {
    f.kind = CodecFormat::MsAdpcm;
    if (bits != 4)
        return "Microsoft ADPCM needs 4 bits per sample, not " + Num(bits);
    // Each channel's header takes 7 bytes and yields the block's first two samples.
    const unsigned header = 7 * f.channels;
    if (f.blockAlign < header)
        return "nBlockAlign " + Num(f.blockAlign) + " is too small for a Microsoft ADPCM block of " +
               Num(f.channels) + " channels";
    // Each byte after the headers holds two 4-bit samples shared out among the channels, plus the
    // two header samples. For example, nBlockAlign 256 mono gives 249 * 2 + 2 = 500.
    const unsigned most = (f.blockAlign - header) * 2 / f.channels + 2;
    unsigned declared = most;
    // Cleared so that the fallback and the read table both start from an empty list.
    f.coefficients.clear();
    // With at least 4 extra bytes, the record states its own samples per block and predictor
    // table.
    if (cbSize >= 4) {
        declared = Le16(extra);
        const unsigned count = Le16(extra + 2);
        if (declared < 2 || declared > most)
            return "wSamplesPerBlock " + Num(declared) + " does not fit a Microsoft ADPCM block of " +
                   Num(f.blockAlign) + " bytes (2 to " + Num(most) + ")";
        if (count == 0 || count > MaxCoefficients)
            return "wNumCoef " + Num(count) + " is not a usable number of Microsoft ADPCM predictors";
        // Each predictor is a pair of 16-bit values, so 7 predictors need cbSize of at least 4 +
        // 28 = 32.
        if (cbSize < 4 + 4 * count)
            return "cbSize " + Num(cbSize) + " is too small for " + Num(count) + " Microsoft ADPCM predictors";
        for (unsigned i = 0; i < count; ++i)
            f.coefficients.push_back({int16_t(Le16(extra + 4 + 4 * i)), int16_t(Le16(extra + 6 + 4 * i))});
    } else {
        for (const auto& c : StandardCoefficients)
            f.coefficients.push_back({c[0], c[1]});
    }
    f.framesPerBlock = declared;
    return {};
}

} // namespace

std::string CodecFormat::Parse(WaveFormatView view, CodecFormat& out) {
    // Resets the output first, so that coefficients or fields from an earlier parse do not survive
    // a failed or shorter one.
    out = CodecFormat{};
    if (!view.format || view.bytes < sizeof(TWaveFormatEx))
        return "The wave format record is missing or shorter than 18 bytes";
    const TWaveFormatEx& w = *view.format;
    const unsigned cbSize = w.cbSize;
    // The subtraction cannot wrap, because the check above guarantees at least 18 bytes.
    if (cbSize > view.bytes - sizeof(TWaveFormatEx))
        return "cbSize " + Num(cbSize) + " claims more extra bytes than the format record holds (" +
               Num(unsigned(view.bytes - sizeof(TWaveFormatEx))) + ")";
    const uint8_t* extra = reinterpret_cast<const uint8_t*>(view.format) + sizeof(TWaveFormatEx);

    out.tag = w.wFormatTag;
    out.channels = w.nChannels;
    out.rate = w.nSamplesPerSec;
    out.blockAlign = w.nBlockAlign;
    out.avgBytesPerSec = w.nAvgBytesPerSec;
    if (out.channels == 0 || out.channels > MaxChannels)
        return "nChannels " + Num(out.channels) + " is outside 1 to " + Num(MaxChannels);
    if (out.rate == 0 || out.rate > MaxRate)
        return "nSamplesPerSec " + Num(out.rate) + " is outside 1 to " + Num(MaxRate);
    // A zero block size is refused before anything divides by it.
    if (out.blockAlign == 0)
        return "nBlockAlign is 0";

    switch (w.wFormatTag) {
    case WAVE_FORMAT_PCM:
    case WAVE_FORMAT_IEEE_FLOAT:
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
        return ParseLinear(out, w.wBitsPerSample, w.wFormatTag);
    case WAVE_FORMAT_EXTENSIBLE: {
        // The extensible part needs 22 bytes: 2 for the valid bits, 4 skipped here, and the
        // 16-byte sub-format GUID read from offset 6.
        if (cbSize < 22)
            return "WAVE_FORMAT_EXTENSIBLE needs cbSize of at least 22, not " + Num(cbSize);
        const unsigned validBits = Le16(extra);
        const uint8_t* guid = extra + 6;
        // The GUID's first 4 bytes carry the sub-format's tag, read little-endian and then
        // compared against the four linear tags.
        const uint32_t subTag = Le32(guid);
        if (std::memcmp(guid + 4, SubFormatTail, sizeof SubFormatTail) != 0 ||
            (subTag != WAVE_FORMAT_PCM && subTag != WAVE_FORMAT_IEEE_FLOAT && subTag != WAVE_FORMAT_ALAW &&
             subTag != WAVE_FORMAT_MULAW))
            return "WAVE_FORMAT_EXTENSIBLE sub-format is not PCM, IEEE float, A-law or mu-law";
        if (validBits > w.wBitsPerSample)
            return "wValidBitsPerSample " + Num(validBits) + " exceeds wBitsPerSample " + Num(w.wBitsPerSample);
        // The family is chosen by the sub-format, while out.tag keeps WAVE_FORMAT_EXTENSIBLE.
        return ParseLinear(out, w.wBitsPerSample, uint16_t(subTag));
    }
    case WAVE_FORMAT_IMA_ADPCM:
        return ParseIma(out, w.wBitsPerSample, extra, cbSize);
    case WAVE_FORMAT_ADPCM:
        return ParseMsAdpcm(out, w.wBitsPerSample, extra, cbSize);
    case WAVE_FORMAT_MPEG:
    case WAVE_FORMAT_MPEGLAYER3:
        // MPEG gets no block checks, and framesPerBlock stays 0 because frame sizes vary.
        out.kind = Mpeg;
        if (out.channels > 2)
            return "MPEG audio carries 1 or 2 channels, not " + Num(out.channels);
        return {};
    default: {
        // Writes the tag as four uppercase hex digits, from the lowest digit into the last
        // position. For example, 0x1A2B fills positions 5, 4, 3 and 2 with B, 2, A and 1.
        const char* hex = "0123456789ABCDEF";
        std::string t = "0x0000";
        for (int i = 0; i < 4; ++i)
            t[5 - i] = hex[(w.wFormatTag >> (4 * i)) & 15];
        return "No codec for format tag " + t;
    }
    }
}

// Callers test the first character, because unnamed tags return an empty text rather than null.
const char* CodecFormatTagName(uint16_t tag) {
    switch (tag) {
    case WAVE_FORMAT_PCM: return "PCM";
    case WAVE_FORMAT_ADPCM: return "Microsoft ADPCM";
    case WAVE_FORMAT_IEEE_FLOAT: return "IEEE Float";
    case WAVE_FORMAT_ALAW: return "CCITT A-Law";
    case WAVE_FORMAT_MULAW: return "CCITT u-Law";
    case WAVE_FORMAT_IMA_ADPCM: return "IMA ADPCM";
    case WAVE_FORMAT_MPEG: return "MPEG 1";
    case WAVE_FORMAT_MPEGLAYER3: return "MPEG Layer-3";
    case WAVE_FORMAT_EXTENSIBLE: return "Extensible";
    default: return "";
    }
}

} // namespace platform
