/*
 * Checks and builds PCM formats, copies format records, converts between bytes, samples and
 * milliseconds, finds peak samples and turns raw samples into floats. The conversions take their
 * rates from nSamplesPerSec and nAvgBytesPerSec, and byte results are rounded up to whole frames
 * through nBlockAlign.
 */
#include "framework/MMPCMSupport.h"
#include "framework/MMErrors.h"

#include <cstdlib>
#include <cstring>

bool IsValidPCMFormat(const TWaveFormatEx* Fmt)
{
    // Only 8 or 16 bit PCM with one, two or four channels at 4000 to 100000 samples per second
    // passes; a null pointer fails.
    return Fmt && Fmt->wFormatTag == WAVE_FORMAT_PCM && (Fmt->wBitsPerSample == 8 || Fmt->wBitsPerSample == 16) &&
           (Fmt->nChannels == 1 || Fmt->nChannels == 2 || Fmt->nChannels == 4) && Fmt->nSamplesPerSec >= 4000 &&
           Fmt->nSamplesPerSec <= 100000;
}

void BuildPCMFormat(TWaveFormatEx& Fmt, int Bits, int Channels, uint32_t SampleRate)
{
    Fmt.wFormatTag = WAVE_FORMAT_PCM;
    Fmt.nChannels = static_cast<uint16_t>(Channels);
    Fmt.nSamplesPerSec = SampleRate;
    Fmt.wBitsPerSample = static_cast<uint16_t>(Bits);
    // For 16 bits stereo: 2 × 16 = 32, shifted right by 3 gives a 4-byte block, and at 44100 Hz
    // nAvgBytesPerSec becomes 176400.
    Fmt.nBlockAlign = static_cast<uint16_t>(static_cast<uint16_t>(Channels * Bits) >> 3);
    Fmt.nAvgBytesPerSec = Fmt.nBlockAlign * SampleRate;
    Fmt.cbSize = 0;
}

size_t FormatSize(const TWaveFormatEx* Fmt)
{
    if (!Fmt)
        return 0;
    if (Fmt->wFormatTag == WAVE_FORMAT_PCM)
        return sizeof(TWaveFormatEx);
    return sizeof(TWaveFormatEx) + Fmt->cbSize;
}

TWaveFormatEx* CopyFormat(const TWaveFormatEx* Fmt)
{
    if (!Fmt)
        return nullptr;
    const size_t size = FormatSize(Fmt);
    // GlobalAllocMem zero-fills and throws instead of returning null, so the copy is released with
    // GlobalFreeMem.
    auto* copy = static_cast<TWaveFormatEx*>(GlobalAllocMem(size));
    std::memcpy(copy, Fmt, size);
    if (copy->wFormatTag == WAVE_FORMAT_PCM)
        copy->cbSize = 0;
    return copy;
}

int64_t RoundDiv(int64_t A, int64_t B, int64_t C)
{
    const int64_t p = A * B;
    // Rounds half up for non-negative values: 1000 bytes at 176400 bytes/s to milliseconds gives
    // 1000000 / 176400 = 5, remainder 118000, and 236000 / 176400 = 1, so 6.
    return p / C + ((p % C) * 2) / C;
}

namespace {

int64_t RoundUpToBlock(const TWaveFormatEx* Fmt, int64_t Bytes)
{
    const int64_t align = Fmt->nBlockAlign;
    if (align <= 1)
        return Bytes;
    const int64_t rest = Bytes % align;
    // With a 4-byte block, 1001 becomes 1004 while 1000 stays 1000.
    return rest ? Bytes + (align - rest) : Bytes;
}

} // namespace

int64_t BytesToSamples(const TWaveFormatEx* Fmt, int64_t Bytes)
{
    return RoundDiv(Bytes, Fmt->nSamplesPerSec, Fmt->nAvgBytesPerSec);
}

int64_t BytesToTime(const TWaveFormatEx* Fmt, int64_t Bytes)
{
    return RoundDiv(Bytes, 1000, Fmt->nAvgBytesPerSec);
}

int64_t SamplesToBytes(const TWaveFormatEx* Fmt, int64_t Samples)
{
    return RoundUpToBlock(Fmt, RoundDiv(Samples, Fmt->nAvgBytesPerSec, Fmt->nSamplesPerSec));
}

int64_t SamplesToTime(const TWaveFormatEx* Fmt, int64_t Samples)
{
    return RoundDiv(Samples, 1000, Fmt->nSamplesPerSec);
}

int64_t TimeToSamples(const TWaveFormatEx* Fmt, int64_t Ms)
{
    return RoundDiv(Ms, Fmt->nSamplesPerSec, 1000);
}

int64_t TimeToBytes(const TWaveFormatEx* Fmt, int64_t Ms)
{
    return RoundUpToBlock(Fmt, RoundDiv(Ms, Fmt->nAvgBytesPerSec, 1000));
}

int64_t SamplesToBytes64(const TWaveFormatEx* Fmt, int64_t Samples)
{
    // The product is formed in long double, not int64; the quotient is truncated, not rounded,
    // before the block round-up.
    const long double bytes = static_cast<long double>(Samples) * Fmt->nAvgBytesPerSec / Fmt->nSamplesPerSec;
    return RoundUpToBlock(Fmt, static_cast<int64_t>(bytes));
}

int64_t SamplesToTime64(const TWaveFormatEx* Fmt, int64_t Samples)
{
    return static_cast<int64_t>(static_cast<long double>(Samples) * 1000 / Fmt->nSamplesPerSec);
}

void FindPeak(int16_t& RightPeak, int16_t& LeftPeak, int ByteCount, const void* Data, const TWaveFormatEx* Fmt)
{
    LeftPeak = 0;
    RightPeak = 0;
    if (!Data || !Fmt || ByteCount <= 0)
        return;
    // Only exactly two channels count as stereo; with one or four channels every sample feeds the
    // left peak, and the right peak copies it.
    const bool stereo = Fmt->nChannels == 2;
    const bool eight = Fmt->wBitsPerSample == 8;
    int best[2] = {0, 0};
    int16_t result[2] = {0, 0};
    auto consider = [&](int ch, int raw, int magnitude) {
        // Strict comparison keeps the first sample of the largest magnitude; the stored value is
        // the raw sample, so an 8-bit peak stays unsigned around 128.
        if (magnitude > best[ch]) {
            best[ch] = magnitude;
            result[ch] = static_cast<int16_t>(raw);
        }
    };
    if (eight) {
        const auto* p = static_cast<const uint8_t*>(Data);
        const int n = stereo ? ByteCount & ~1 : ByteCount;
        for (int i = 0; i < n; ++i) {
            const int ch = stereo ? (i & 1) : 0;
            consider(ch, p[i], p[i] >= 128 ? p[i] - 128 : 128 - p[i]);
        }
    } else {
        const auto* p = static_cast<const uint8_t*>(Data);
        const int n = (stereo ? ByteCount & ~3 : ByteCount & ~1) / 2;
        for (int i = 0; i < n; ++i) {
            const auto s = static_cast<int16_t>(p[2 * i] | (p[2 * i + 1] << 8));
            const int ch = stereo ? (i & 1) : 0;
            consider(ch, s, s < 0 ? -s : s);
        }
    }
    LeftPeak = result[0];
    RightPeak = stereo ? result[1] : result[0];
}

void* GlobalAllocMem(size_t Size)
{
    void* p = std::calloc(1, Size ? Size : 1);
    if (!p)
        throw EMMOutOfMemoryError("Out of memory");
    return p;
}

void GlobalFreeMem(void*& P)
{
    std::free(P);
    P = nullptr;
}

void FillSilence(void* Data, size_t Count, uint8_t Value)
{
    if (Data && Count)
        std::memset(Data, Value, Count);
}

void PcmToFloat(const uint8_t* In, int BytesPerSample, bool Float, int Samples, float* Out)
{
    // Samples counts single values across all channels; 8-bit input is unsigned around 128, wider
    // integers are signed little-endian, and any other width leaves Out untouched.
    switch (BytesPerSample) {
    case 1:
        for (int i = 0; i < Samples; ++i)
            Out[i] = float(int(In[i]) - 128) * (1.0f / 128.0f);
        break;
    case 2:
        for (int i = 0; i < Samples; ++i)
            Out[i] = float(int16_t(uint16_t(In[2 * i] | In[2 * i + 1] << 8))) * (1.0f / 32768.0f);
        break;
    case 3:
        for (int i = 0; i < Samples; ++i) {
            const uint8_t* p = In + 3 * i;
            // The three bytes fill the top of a 32-bit word and the shift right by 8 sign-extends
            // them; 2^23 then scales to -1 up to just under 1.
            const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
            Out[i] = float(v) * (1.0f / 8388608.0f);
        }
        break;
    case 4:
        for (int i = 0; i < Samples; ++i) {
            const uint8_t* p = In + 4 * i;
            const uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            // With Float set the four bytes are taken as an IEEE float as they stand; otherwise as
            // a signed integer scaled by 2^31.
            if (Float) {
                float v;
                std::memcpy(&v, &u, 4);
                Out[i] = v;
            } else {
                Out[i] = float(double(int32_t(u)) * (1.0 / 2147483648.0));
            }
        }
        break;
    default:
        break;
    }
}
