/*
 * Computes window weights in long double, rounds them into an integer table of 0..32767, measures
 * that table's coherent gain, and applies it to 8- or 16-bit PCM while turning the samples into
 * floats. A table from BuildWindowTable is meant to be passed to both WindowCoherentGain and
 * WindowPCMBlock; nothing else is shared between them. WindowPCMBlock checks the format once, then
 * hands the work to one Convert instantiation per sample width, whose weight functor supplies both
 * the stereo mean and the scaling.
 */
#include "analysis/FFTWindow.h"

#include "platform/WaveFormat.h"

#include <cmath>
#include <cstring>
#include <numbers>

float WindowValue(TMMFFTWindow Window, int Index, int Length)
{
    // Any window gives 1 here, which also keeps n from being zero in the divisions below.
    if (Length < 1)
        return 1.0f;
    using Ext = long double;
    const Ext i = Index, n = Length;
    const Ext c = 2.0L * std::numbers::pi_v<Ext> * i / n;
    // d runs from -n/(n+1) at Index 0 to n/(n+1) at Index n, so Welch and Parzen stay above zero
    // at the ends: for n = 4, Index 0 gives d = -0.8, Welch 0.36 and Parzen 0.2, and Index 2 gives
    // 1 for both.
    const Ext d = (2.0L * i - n) / (n + 1.0L);
    Ext v = 1.0L;
    switch (Window) {
    case fwHamming: v = 0.54L - 0.46L * std::cos(c); break;
    case fwHanning: v = 0.5L - 0.5L * std::cos(c); break;
    case fwBlackman: v = 0.42L - 0.5L * std::cos(c) + 0.08L * std::cos(4.0L * std::numbers::pi_v<Ext> * i / n); break;
    // At Index 0 the exponent is -5, so the ends fall to about 0.0067, and at Index n/2 it is 0,
    // giving 1.
    case fwGaussian: v = std::exp(-5.0L * (2.0L * i - n) * (2.0L * i - n) / (n * n)); break;
    case fwWelch: v = 1.0L - d * d; break;
    case fwParzen: v = 1.0L - std::fabs(d); break;
    // fwRectangular and any unknown value keep v = 1.
    default: break;
    }
    return static_cast<float>(v);
}

void BuildWindowTable(int32_t* Table, TMMFFTWindow Window, int Order)
{
    if (!Table || Order < 0 || Order > 31)
        return;
    const int64_t n = int64_t{1} << Order;
    // 2^31 does not fit in an int, so Order 31 uses INT32_MAX as the length.
    const int length = Order == 31 ? INT32_MAX : static_cast<int>(n);
    for (int64_t i = 0; i < n; ++i) {
        const double v = WindowValue(Window, static_cast<int>(i), length);
        // Rounds half up: a Hanning value of 0.5 gives floor(16383.5 + 0.5) = 16384.
        Table[i] = static_cast<int32_t>(std::floor(v * 32767.0 + 0.5));
    }
}

double WindowCoherentGain(const int32_t* Table, int Count)
{
    if (!Table || Count <= 0)
        return 1.0;
    int64_t sum = 0;
    for (int i = 0; i < Count; ++i)
        sum += Table[i];
    // A sum that is not positive (for example a table of all zeros) gives 1, so that a caller
    // dividing by the gain never divides by zero.
    return sum > 0 ? static_cast<double>(sum) / (32767.0 * Count) : 1.0;
}

namespace {

// Samples are read byte-wise: a block may start at any address.
template <class Sample>
Sample Load(const uint8_t* p)
{
    Sample s;
    std::memcpy(&s, p, sizeof s);
    return s;
}

template <class Sample, class Weight>
void Convert(const void* source, const int32_t* w, int count, int channels, TMMChannel channel, float* dest,
             Weight weight)
{
    const auto* bytes = static_cast<const uint8_t*>(source);
    // This is the byte stride between frames: 4 for 16-bit stereo, 1 for 8-bit mono.
    const size_t frame = sizeof(Sample) * static_cast<size_t>(channels);
    // Mono reads the one channel whatever Channel says.
    const bool both = channels == 2 && channel == chBoth;
    // Only a right channel in stereo moves off the frame's first sample; mono, left and chBoth
    // with one channel all read offset 0.
    const size_t offset = channels == 2 && channel == chRight ? sizeof(Sample) : 0;
    // Two loops without a test inside, so that each becomes vector code.
    if (both) {
        for (int i = 0; i < count; ++i) {
            const uint8_t* f = bytes + static_cast<size_t>(i) * frame;
            dest[i] = weight(weight.Mean(Load<Sample>(f), Load<Sample>(f + sizeof(Sample))), w[i]);
        }
        return;
    }
    for (int i = 0; i < count; ++i)
        dest[i] = weight(Load<Sample>(bytes + static_cast<size_t>(i) * frame + offset), w[i]);
}

// The products fit 32 bits: a sample's 16 bits times a weight of at most 32767.
struct Weight16 {
    // Division truncates toward zero, so (-3 + 0) / 2 gives -1, not -2.
    static int32_t Mean(int16_t l, int16_t r) { return (int32_t{l} + r) / 2; }
    // Full scale: 32767 · 32767 / 32768 gives 32766, and -32768 · 32767 / 32768 gives -32767.
    float operator()(int32_t s, int32_t w) const { return static_cast<float>(s * w / 32768); }
};

struct Weight8 {
    static int32_t Mean(uint8_t l, uint8_t r) { return (int32_t{l} + r) >> 1; }
    // Subtracting 128 centres the unsigned sample. A sample of 255 gives 127 · 32767 / 128 =
    // 32511, and 0 gives -32767.
    float operator()(int32_t s, int32_t w) const { return static_cast<float>((s - 128) * w / 128); }
};

} // namespace

void WindowPCMBlock(const void* Source, const int32_t* Window, int Count, const TWaveFormatEx& Format,
                    TMMChannel Channel, float* Dest)
{
    // With no Dest or no frames, nothing is written.
    if (!Dest || Count <= 0)
        return;
    const int channels = Format.nChannels;
    const bool supported = Source && Window && Format.wFormatTag == WAVE_FORMAT_PCM && (channels == 1 || channels == 2)
        && (Format.wBitsPerSample == 8 || Format.wBitsPerSample == 16);
    if (!supported) {
        // Null Source or Window and unsupported formats still leave Count defined values in Dest.
        std::memset(Dest, 0, sizeof(float) * static_cast<size_t>(Count));
        return;
    }
    if (Format.wBitsPerSample == 16)
        Convert<int16_t>(Source, Window, Count, channels, Channel, Dest, Weight16{});
    else
        Convert<uint8_t>(Source, Window, Count, channels, Channel, Dest, Weight8{});
}
