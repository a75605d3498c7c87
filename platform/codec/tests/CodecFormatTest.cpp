// What the service accepts, suggests and refuses, from hand-made format records.
#include "platform/codec/CodecError.h"
#include "platform/codec/CodecService.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace platform;

namespace {

// A format record followed by `extra`; cbSize is the extra size unless `cbSize` says otherwise.
std::vector<uint8_t> Record(uint16_t tag, unsigned channels, unsigned rate, unsigned align, unsigned bits,
                            std::vector<uint8_t> extra = {}, int cbSize = -1) {
    // The fixed part takes nAvgBytesPerSec as rate * align, so 44100 Hz with align 4 gives 176400.
    // cbSize is the length of `extra` unless a non-negative `cbSize` is passed, which lets a case
    // make the field disagree with the bytes actually appended.
    TWaveFormatEx f{tag, uint16_t(channels), rate, rate * align, uint16_t(align), uint16_t(bits),
                    uint16_t(cbSize < 0 ? extra.size() : size_t(cbSize))};
    // The record is copied byte for byte, so the vector holds sizeof(TWaveFormatEx) bytes with the
    // extra bytes right behind them, as the tests pass it to WaveFormatView.
    std::vector<uint8_t> r(sizeof f);
    std::memcpy(r.data(), &f, sizeof f);
    r.insert(r.end(), extra.begin(), extra.end());
    return r;
}

// Block align is whole bytes per frame, so stereo 16-bit gives 4. The integer division truncates
// odd sizes: mono 20-bit gives 20 / 8 = 2.
std::vector<uint8_t> Pcm(unsigned channels, unsigned rate, unsigned bits) {
    return Record(WAVE_FORMAT_PCM, channels, rate, channels * bits / 8, bits);
}

// samplesPerBlock goes into the extra bytes as a little-endian 16-bit value, so cbSize is 2, and
// bits are fixed at 4.
std::vector<uint8_t> Ima(unsigned channels, unsigned rate, unsigned align, unsigned samplesPerBlock) {
    return Record(WAVE_FORMAT_IMA_ADPCM, channels, rate, align, 4, {uint8_t(samplesPerBlock), uint8_t(samplesPerBlock >> 8)});
}

// The 22 extra bytes are a 16-bit valid-bits field, a zero 4-byte channel mask and a 16-byte
// sub-format whose first two bytes carry subTag. Passing a cbSize below 22 lets the record claim
// less extra than the bytes appended. The rate is always 44100.
std::vector<uint8_t> Extensible(unsigned channels, unsigned bits, uint16_t subTag, unsigned cbSize = 22) {
    std::vector<uint8_t> extra = {uint8_t(bits), 0, 0, 0, 0, 0, uint8_t(subTag), uint8_t(subTag >> 8), 0, 0,
                                  0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    return Record(WAVE_FORMAT_EXTENSIBLE, channels, 44100, channels * bits / 8, bits, extra, int(cbSize));
}

// The extra bytes start with samples per block and the predictor count, then are zero-padded by 4
// bytes per table entry. tableEntries can therefore be set below `coefficients` to give a table
// too short for its count. The format is mono, 22050 Hz, with 256-byte blocks.
std::vector<uint8_t> MsAdpcm(unsigned samplesPerBlock, unsigned coefficients, unsigned tableEntries) {
    std::vector<uint8_t> extra = {uint8_t(samplesPerBlock), uint8_t(samplesPerBlock >> 8), uint8_t(coefficients),
                                  uint8_t(coefficients >> 8)};
    extra.resize(4 + 4 * tableEntries, 0);
    return Record(WAVE_FORMAT_ADPCM, 1, 22050, 256, 4, extra);
}

// Holds one refused source and target pair, plus the part of the text the refusal must contain.
struct Refusal {
    const char* what;
    std::vector<uint8_t> source;
    std::vector<uint8_t> target;
    const char* text; // part of the expected message
};

// Each case must get from Query a text containing the expected part. Open on the same pair must
// then throw a CodecError whose message is exactly that Query text.
TEST(CodecQuery, RefusesBadRecordsWithAClearText) {
    const auto pcm16 = Pcm(2, 44100, 16);
    // The tag has no codec, as the expected "No codec for format tag" text below requires.
    std::vector<uint8_t> gsm = Record(0x0031, 1, 8000, 65, 0, {0x40, 0x01});
    std::vector<uint8_t> weirdGuid = Extensible(2, 16, WAVE_FORMAT_PCM);
    // This flips one byte in the fixed tail of the sub-format, at offset 20 of the 22 extra bytes.
    // The sub-format is then not recognised even though its first two bytes still name PCM.
    weirdGuid[sizeof(TWaveFormatEx) + 20] ^= 0xFF;
    std::vector<uint8_t> oversizedCb = Pcm(2, 44100, 16);
    // Bytes 16 and 17 are cbSize in the 18-byte record. Setting both to 0xFF claims 65535 extra
    // bytes when none follow.
    oversizedCb[16] = 0xFF;
    oversizedCb[17] = 0xFF;
    // Most cases pair the bad record with a valid 16-bit stereo PCM record, so the refusal can
    // only come from the record under test. The last cases instead make the pair itself
    // unconvertible. "Ima(2, 44100, 6, 1)" is refused because a stereo IMA block needs more than 6
    // bytes of header.
    const Refusal cases[] = {
        {"zero block align, PCM", Record(WAVE_FORMAT_PCM, 2, 44100, 0, 16), pcm16, "nBlockAlign is 0"},
        {"zero block align, IMA", Ima(2, 44100, 0, 505), pcm16, "nBlockAlign is 0"},
        {"zero block align, MPEG", Record(WAVE_FORMAT_MPEGLAYER3, 2, 44100, 0, 0), pcm16, "nBlockAlign is 0"},
        {"no channels", Record(WAVE_FORMAT_PCM, 0, 44100, 2, 16), pcm16, "nChannels 0"},
        {"no rate", Record(WAVE_FORMAT_PCM, 1, 0, 2, 16), pcm16, "nSamplesPerSec 0"},
        {"cbSize beyond the record", oversizedCb, pcm16, "cbSize 65535 claims more extra bytes"},
        {"cbSize beyond the record, target", pcm16, oversizedCb, "Target format: cbSize 65535"},
        {"extensible too short", Extensible(2, 16, WAVE_FORMAT_PCM, 10), pcm16, "at least 22"},
        {"extensible unknown sub-format", weirdGuid, pcm16, "sub-format"},
        {"block align not per channel", Record(WAVE_FORMAT_PCM, 2, 44100, 3, 16), pcm16, "whole number of bytes"},
        {"bits beyond container", Record(WAVE_FORMAT_PCM, 1, 44100, 2, 20), pcm16, "wBitsPerSample 20"},
        {"PCM samples of 5 bytes", Record(WAVE_FORMAT_PCM, 1, 44100, 5, 40), pcm16, "5 bytes"},
        {"float of 16 bits", Record(WAVE_FORMAT_IEEE_FLOAT, 1, 44100, 2, 16), pcm16, "4 or 8 bytes"},
        {"A-law of 16 bits", Record(WAVE_FORMAT_ALAW, 1, 8000, 2, 16), pcm16, "8 bits"},
        {"IMA block shorter than its header", Ima(2, 44100, 6, 1), pcm16, "too small"},
        {"IMA samples beyond the block", Ima(1, 44100, 256, 5000), pcm16, "wSamplesPerBlock 5000"},
        {"IMA zero samples", Ima(1, 44100, 256, 0), pcm16, "wSamplesPerBlock 0"},
        {"IMA of 8 bits", Record(WAVE_FORMAT_IMA_ADPCM, 1, 44100, 256, 8), pcm16, "4 bits"},
        {"MS ADPCM no predictors", MsAdpcm(500, 0, 0), pcm16, "wNumCoef 0"},
        {"MS ADPCM predictors missing", MsAdpcm(500, 7, 0), pcm16, "too small for 7"},
        {"MS ADPCM absurd predictor count", MsAdpcm(500, 5000, 0), pcm16, "wNumCoef 5000"},
        {"MS ADPCM samples beyond the block", MsAdpcm(600, 7, 7), pcm16, "wSamplesPerBlock 600"},
        {"unknown tag", gsm, pcm16, "No codec for format tag 0x0031"},
        {"MPEG with 6 channels", Record(WAVE_FORMAT_MPEGLAYER3, 6, 44100, 1, 0), Pcm(6, 44100, 16), "1 or 2 channels"},
        {"compressed target", pcm16, Ima(2, 44100, 2048, 2041), "targets are PCM or IEEE float"},
        {"stereo to six channels", pcm16, Pcm(6, 44100, 16), "Cannot turn 2 channels into 6"},
        {"absurd rate change", pcm16, Pcm(2, 400, 16), "sample rate from 44100 to 400"},
        {"record shorter than 18 bytes", std::vector<uint8_t>(10), pcm16, "shorter than 18 bytes"},
    };
    // A failure is reported with the case name from SCOPED_TRACE, and then the loop moves on to
    // the next case.
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        // Query returns an empty string when it accepts a pair, as the bare-record test shows, and
        // the refusal text otherwise.
        const std::string text = CodecService::Query(WaveFormatView(c.source), WaveFormatView(c.target));
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        try {
            CodecService::Open(WaveFormatView(c.source), WaveFormatView(c.target));
            // Open must never succeed where Query refused; reaching this line means it returned a
            // stream.
            ADD_FAILURE() << "opened";
        } catch (const CodecError& e) {
            // Comparing the whole strings keeps Open's exception text identical to Query's.
            EXPECT_EQ(e.what(), text);
        }
    }
}

// A bare TWaveFormatEx has no bytes after it, so cbSize 2 claims extra bytes that do not exist and
// the pair is refused. With cbSize 0 the same pair is accepted.
TEST(CodecQuery, BareRecordMayNotClaimExtraBytes) {
    // Mono 16-bit at 8000 Hz: align 2 and 8000 × 2 = 16000 bytes per second.
    TWaveFormatEx f{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 2};
    TWaveFormatEx t = f;
    t.cbSize = 0;
    EXPECT_NE(CodecService::Query(f, t), "");
    f.cbSize = 0;
    EXPECT_EQ(CodecService::Query(f, t), "");
}

// Holds a source, a mask of the fields the caller fixes, the values for those fields, and the full
// record expected back.
struct Suggestion {
    const char* what;
    std::vector<uint8_t> source;
    unsigned fixed;
    TWaveFormatEx given;    // fields named by `fixed` are read from here
    TWaveFormatEx expected; // tag, channels, rate, bytes/s, align, bits
};

// With nothing fixed, the suggestion is PCM at the source's channels and rate, 16-bit unless the
// source is 8-bit PCM. Fixed fields come from `given`, and the remaining fields are derived from
// them. For "float fixed", tag 3 implies 32 bits, so align is 2 × 4 = 8 and bytes per second are
// 44100 × 8 = 352800.
TEST(CodecSuggest, GivesPcmAtTheSourcesChannelsAndRate) {
    const Suggestion cases[] = {
        {"IMA stereo", Ima(2, 22050, 2048, 2041), 0, {}, {1, 2, 22050, 88200, 4, 16, 0}},
        {"8-bit PCM stays 8-bit", Pcm(1, 8000, 8), 0, {}, {1, 1, 8000, 8000, 1, 8, 0}},
        {"24-bit PCM", Pcm(2, 96000, 24), 0, {}, {1, 2, 96000, 384000, 4, 16, 0}},
        {"extensible float", Extensible(3, 32, WAVE_FORMAT_IEEE_FLOAT), 0, {}, {1, 3, 44100, 264600, 6, 16, 0}},
        {"A-law", Record(WAVE_FORMAT_ALAW, 1, 8000, 1, 8), 0, {}, {1, 1, 8000, 16000, 2, 16, 0}},
        {"MPEG", Record(WAVE_FORMAT_MPEGLAYER3, 2, 48000, 1, 0, std::vector<uint8_t>(12)), 0, {}, {1, 2, 48000, 192000, 4, 16, 0}},
        {"channels and rate fixed", Ima(2, 44100, 2048, 2041), SuggestChannels | SuggestRate, {0, 1, 11025, 0, 0, 0, 0},
         {1, 1, 11025, 22050, 2, 16, 0}},
        {"bits fixed", Ima(2, 44100, 2048, 2041), SuggestBits, {0, 0, 0, 0, 0, 8, 0}, {1, 2, 44100, 88200, 2, 8, 0}},
        {"float fixed", Pcm(2, 44100, 16), SuggestTag, {WAVE_FORMAT_IEEE_FLOAT, 0, 0, 0, 0, 0, 0}, {3, 2, 44100, 352800, 8, 32, 0}},
    };
    for (const Suggestion& c : cases) {
        SCOPED_TRACE(c.what);
        // The target starts as `given`, so the fields named by `fixed` hold their values before
        // the call.
        TWaveFormatEx target = c.given;
        ASSERT_EQ(CodecService::SuggestFormat(WaveFormatView(c.source), target, c.fixed), "");
        // Comparing the whole record also requires cbSize to come back as 0.
        EXPECT_EQ(std::memcmp(&target, &c.expected, sizeof target), 0)
            << target.wFormatTag << " " << target.nChannels << " " << target.nSamplesPerSec << " "
            << target.nAvgBytesPerSec << " " << target.nBlockAlign << " " << target.wBitsPerSample;
        // Every suggestion must then be a target that Query accepts for the same source.
        EXPECT_EQ(CodecService::Query(WaveFormatView(c.source), target), "");
    }
}

// For each case, a refused suggestion must leave every byte of the target unchanged. The cases are
// an IMA target requested as the fixed tag, a source tag with no codec, and a source with zero
// block align.
TEST(CodecSuggest, RefusalsLeaveTheTargetAsItWas) {
    const std::pair<std::vector<uint8_t>, TWaveFormatEx> cases[] = {
        {Ima(2, 44100, 2048, 2041), {WAVE_FORMAT_IMA_ADPCM, 0, 0, 0, 0, 0, 0}},
        {Record(0x0031, 1, 8000, 65, 0), {WAVE_FORMAT_PCM, 0, 0, 0, 0, 0, 0}},
        {Record(WAVE_FORMAT_PCM, 2, 44100, 0, 16), {WAVE_FORMAT_PCM, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& [source, given] : cases) {
        TWaveFormatEx target = given;
        EXPECT_NE(CodecService::SuggestFormat(WaveFormatView(source), target, SuggestTag), "");
        EXPECT_EQ(std::memcmp(&target, &given, sizeof target), 0);
    }
}

// Tags with a codec get a display name. A tag without one gets an empty string rather than a null
// pointer, which EXPECT_STREQ would reject.
TEST(CodecNames, NamesTheTagsItHasCodecsFor) {
    EXPECT_STREQ(CodecService::FormatTagName(WAVE_FORMAT_IMA_ADPCM), "IMA ADPCM");
    EXPECT_STREQ(CodecService::FormatTagName(WAVE_FORMAT_MPEGLAYER3), "MPEG Layer-3");
    EXPECT_STREQ(CodecService::FormatTagName(0x1234), "");
}

} // namespace
