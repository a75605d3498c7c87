/*
 * Finds a chain of codec-service conversions from a source to a target format, through
 * intermediate PCM formats when no single conversion opens, and runs source blocks through that
 * chain. OpenConversion builds a TMMConversion handle with one codec stream and its buffers per
 * step; the caller fills ConversionSourceBuffer, calls ConvertBuffer for each block and
 * FinishConversion for the last, reads ConversionOutputBuffer, and ends with CloseConversion. Each
 * stage keeps the input its codec did not consume and puts it before the next call's bytes.
 */
#include "files/MMConversion.h"
#include "framework/MMPCMSupport.h"
#include "platform/codec/CodecError.h"
#include "platform/codec/CodecService.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Blob = std::vector<uint8_t>;

platform::CodecQuality Codec(TMMConvertQuality Q)
{
    // Only cqHigh gets the non-real-time quality; every other value gets real time.
    return Q == cqHigh ? platform::CodecQuality::NonRealTime : platform::CodecQuality::RealTime;
}

Blob Copy(const TWaveFormatEx* f)
{
    const auto* p = reinterpret_cast<const uint8_t*>(f);
    return Blob(p, p + FormatSize(f));
}

const TWaveFormatEx* Fmt(const Blob& b)
{
    return reinterpret_cast<const TWaveFormatEx*>(b.data());
}

platform::WaveFormatView View(const Blob& b)
{
    return platform::WaveFormatView(b);
}

bool Agree(const TWaveFormatEx* a, const TWaveFormatEx* b)
{
    // Only tag, bits, channels and rate are compared; block alignment and extra bytes are ignored.
    return a->wFormatTag == b->wFormatTag && a->wBitsPerSample == b->wBitsPerSample && a->nChannels == b->nChannels &&
           a->nSamplesPerSec == b->nSamplesPerSec;
}

bool Opens(const Blob& s, const Blob& t, TMMConvertQuality q)
{
    return platform::CodecService::Query(View(s), View(t), Codec(q)).empty();
}

bool Suggest(const Blob& s, TWaveFormatEx& t, unsigned fixed)
{
    return platform::CodecService::SuggestFormat(View(s), t, fixed).empty();
}

// The formats from S to T, one stage between each neighbour; S itself is not listed.
bool FindPath(const Blob& S, const Blob& T, TMMConvertQuality Q, std::vector<Blob>& Path, int Depth = 0)
{
    // Calls at depths 0 to 4 each add at most one intermediate before the last entry, so a path
    // holds at most five formats and a conversion at most five stages.
    if (Depth > 4)
        return false;
    if (Agree(Fmt(S), Fmt(T)) || Opens(S, T, Q)) {
        Path.push_back(T);
        return true;
    }
    TWaveFormatEx i{};
    const TWaveFormatEx* s = Fmt(S);
    const TWaveFormatEx* t = Fmt(T);
    // The intermediate is PCM at the target's channels and rate; the service fills in the rest.
    i.wFormatTag = WAVE_FORMAT_PCM;
    i.nChannels = t->nChannels;
    i.nSamplesPerSec = t->nSamplesPerSec;
    using namespace platform;
    if (s->wFormatTag == WAVE_FORMAT_PCM) {
        // A PCM source already at the target's channels and rate fails here, as the intermediate
        // would differ from it only in bits.
        if (s->nChannels == t->nChannels && s->nSamplesPerSec == t->nSamplesPerSec)
            return false;
        if (!Suggest(S, i, SuggestTag | SuggestChannels | SuggestRate))
            return false;
        if (!Opens(Copy(&i), T, Q)) {
            // If the suggested width cannot reach the target, the other of 8 and 16 bits is tried,
            // now fixed in the request.
            i.wBitsPerSample = i.wBitsPerSample == 16 ? 8 : 16;
            if (!Suggest(S, i, SuggestTag | SuggestChannels | SuggestRate | SuggestBits))
                return false;
        }
    } else if (!Suggest(S, i, SuggestTag | SuggestChannels | SuggestRate)) {
        // When no PCM at the target's layout is offered, any PCM the service suggests is taken and
        // the recursion adjusts channels and rate.
        i = TWaveFormatEx{};
        i.wFormatTag = WAVE_FORMAT_PCM;
        if (!Suggest(S, i, SuggestTag))
            return false;
    }
    const Blob I = Copy(&i);
    if (!Opens(S, I, Q))
        return false;
    // Entries pushed before a failed recursion stay in Path; the callers here discard it on false.
    Path.push_back(I);
    return Agree(&i, t) || FindPath(I, T, Q, Path, Depth + 1);
}

} // namespace

struct TMMConversion {
    struct Stage {
        std::unique_ptr<platform::CodecStream> stream;
        Blob in;
        size_t left = 0;
        Blob out;
    };
    std::vector<Stage> stages;
    Blob ownSource;
    uint8_t* source = nullptr;
    size_t sourceSize = 0;
    const uint8_t* output = nullptr;
    const char* error = nullptr;
};

void SuggestPCMFormat(const TWaveFormatEx* Source, TWaveFormatEx& Target)
{
    std::memset(&Target, 0, sizeof Target);
    if (!Source)
        return;
    if (IsValidPCMFormat(Source)) {
        // Only the base struct is copied and cbSize cleared, so no extra bytes are claimed.
        std::memcpy(&Target, Source, sizeof Target);
        Target.cbSize = 0;
        return;
    }
    // The service decodes wider PCM too; the devices take 8 or 16 bits.
    TWaveFormatEx t{};
    // A source with no PCM suggestion leaves Target all zero, as does a null source.
    if (Suggest(Copy(Source), t, 0) && t.wFormatTag == WAVE_FORMAT_PCM)
        Target = t;
}

bool CanConvertFormat(const TWaveFormatEx* Source, const TWaveFormatEx* Target, TMMConvertQuality Quality)
{
    if (!Source || !Target)
        return false;
    std::vector<Blob> path;
    return FindPath(Copy(Source), Copy(Target), Quality, path);
}

TMMConversion* OpenConversion(const TWaveFormatEx* Source, const TWaveFormatEx* Target, void* SourceBuffer,
                              TMMConvertQuality Quality, int SourceBytes)
{
    if (!Source || !Target || SourceBytes <= 0)
        return nullptr;
    std::vector<Blob> path;
    Blob from = Copy(Source);
    if (!FindPath(from, Copy(Target), Quality, path))
        return nullptr;
    auto c = std::make_unique<TMMConversion>();
    const size_t align = std::max<size_t>(Source->nBlockAlign, 1);
    // The source block is rounded down to the input's block alignment, at least one block: 1000
    // bytes at alignment 36 give 972.
    c->sourceSize = std::max(align, size_t(SourceBytes) - size_t(SourceBytes) % align);
    if (SourceBuffer) {
        // The caller's buffer is used in place, so it must hold sourceSize bytes and outlive the
        // handle.
        c->source = static_cast<uint8_t*>(SourceBuffer);
    } else {
        c->ownSource.assign(c->sourceSize, 0);
        c->source = c->ownSource.data();
    }
    size_t inputBytes = c->sourceSize;
    try {
        for (const Blob& to : path) {
            TMMConversion::Stage st;
            st.stream = platform::CodecService::Open(View(from), View(to), Codec(Quality));
            // Room for the new bytes behind what an earlier call left.
            st.in.assign(2 * inputBytes + 2 * std::max<size_t>(Fmt(from)->nBlockAlign, 1), 0);
            st.out.assign(st.stream->OutputBytesFor(st.in.size()) + 64, 0);
            // Each stage's output size sets the next stage's input size.
            inputBytes = st.out.size();
            c->stages.push_back(std::move(st));
            from = to;
        }
    } catch (const platform::CodecError&) {
        // The unique_ptr frees the handle and any streams already opened.
        return nullptr;
    }
    return c.release();
}

namespace {

int Run(TMMConversion* c, int Bytes, bool end)
{
    if (!c)
        return -1;
    c->error = nullptr;
    const uint8_t* data = c->source;
    // Negative counts become 0 and counts above the block size are cut to it.
    size_t n = std::min<size_t>(size_t(std::max(Bytes, 0)), c->sourceSize);
    for (TMMConversion::Stage& st : c->stages) {
        // Leftover plus new bytes that outgrow a stage's input buffer fail the whole call with -1.
        if (st.left + n > st.in.size()) {
            c->error = "The conversion cannot take more input before it gives output";
            return -1;
        }
        std::memcpy(st.in.data() + st.left, data, n);
        const size_t total = st.left + n;
        const auto r = st.stream->Convert(st.in.data(), total, st.out.data(), st.out.size(), end);
        if (r.error) {
            c->error = r.error;
            return -1;
        }
        st.left = total - r.consumed;
        std::memmove(st.in.data(), st.in.data() + r.consumed, st.left);
        data = st.out.data();
        n = r.produced;
    }
    // The output points into the last stage's buffer and is valid only until the next call.
    c->output = data;
    return int(n);
}

} // namespace

int ConvertBuffer(TMMConversion* Conversion, int Bytes)
{
    return Run(Conversion, Bytes, false);
}

int FinishConversion(TMMConversion* Conversion, int Bytes)
{
    // The end flag tells every stage to give out what it still holds.
    return Run(Conversion, Bytes, true);
}

void ResetConversion(TMMConversion* Conversion)
{
    if (!Conversion)
        return;
    for (TMMConversion::Stage& st : Conversion->stages) {
        st.stream->Reset();
        // Leftover input is dropped with the codec's state; the source buffer is untouched.
        st.left = 0;
    }
}

void CloseConversion(TMMConversion*& Conversion)
{
    delete Conversion;
    // The caller's pointer is cleared, so a second close deletes nothing.
    Conversion = nullptr;
}

uint8_t* ConversionSourceBuffer(TMMConversion* Conversion)
{
    return Conversion ? Conversion->source : nullptr;
}

int ConversionSourceSize(const TMMConversion* Conversion)
{
    return Conversion ? int(Conversion->sourceSize) : 0;
}

const uint8_t* ConversionOutputBuffer(const TMMConversion* Conversion)
{
    return Conversion ? Conversion->output : nullptr;
}

int ConversionLeftOver(const TMMConversion* Conversion)
{
    int n = 0;
    if (Conversion)
        for (const TMMConversion::Stage& st : Conversion->stages)
            n += int(st.left);
    return n;
}

const char* ConversionError(const TMMConversion* Conversion)
{
    // An empty string rather than null when no error is recorded.
    return Conversion && Conversion->error ? Conversion->error : "";
}
