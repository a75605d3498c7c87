/*
 * Exercises TMMGenerator both as a source that synthesises a waveform into pulled blocks and as an
 * effect that modulates audio taken from an upstream component or pushed down to it. Helpers in
 * the anonymous namespace lay out a header and its data in one aligned store, pull one block from
 * a component, convert between bytes and signed 8- or 16-bit samples, split interleaved channels,
 * and measure results by interpolated zero crossings or a single DFT bin. SignalSource plays an
 * upstream component that computes any signal per frame and keeps everything it delivered for
 * comparison, and Sink keeps every byte pushed to it. Generators are configured first, then Opened
 * and Started before any buffer is pulled or pushed.
 */
#include "devices/MMGenerator.h"
#include "framework/MMPCMSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace {

// acos(-1) gives pi to full double precision without depending on a nonstandard macro.
const double Pi = std::acos(-1.0);

// Value-initialising the struct keeps any field BuildPCMFormat leaves alone at zero, so the
// whole-struct memcmp comparisons below compare only meaningful bytes.
TWaveFormatEx Pcm(int bits, int channels, uint32_t rate)
{
    TWaveFormatEx f{};
    BuildPCMFormat(f, bits, channels, rate);
    return f;
}

// One block: the 60-byte header followed by its data, as the pool lays them out.
class Block {
public:
    // The store is made of uint64_t words so the header starts 8-byte aligned; the size is rounded
    // up to whole words and one spare word is added, so with a 60-byte header a capacity of 200
    // gives (60 + 200 + 7) / 8 + 1 = 34 words, 272 bytes.
    explicit Block(uint32_t capacity) : m_store((sizeof(TMMWaveHdr) + capacity + 7) / 8 + 1)
    {
        // The header is built inside m_store, so Hdr() and Data() stay valid only while this Block
        // lives.
        m_hdr = InitWaveHdr(m_store.data(), capacity);
    }
    PWaveHdr Hdr() { return m_hdr; }
    uint8_t* Data() { return m_hdr->lpData(); }
    // Copies only dwBytesRecorded bytes, so a component that delivers less than the capacity
    // yields a shorter vector.
    std::vector<uint8_t> Bytes() const { return {m_hdr->lpData(), m_hdr->lpData() + m_hdr->dwBytesRecorded}; }

private:
    std::vector<uint64_t> m_store;
    PWaveHdr m_hdr;
};

// Requests exactly `bytes` from the component in a fresh block and returns what it reports as
// delivered; `more`, when given, receives the component's answer.
std::vector<uint8_t> Pull(TMMDSPComponent& c, uint32_t bytes, bool* more = nullptr)
{
    Block b(bytes);
    // 0x5A is neither 0 nor 128, so silence checks fail if the component reports bytes it never
    // wrote.
    std::memset(b.Data(), 0x5A, bytes); // whatever an earlier buffer left behind
    bool m = false;
    c.BufferLoad(b.Hdr(), m);
    if (more)
        *more = m;
    // A component may deliver less than asked but never more than the block holds.
    EXPECT_LE(b.Hdr()->dwBytesRecorded, bytes);
    return b.Bytes();
}

// Signed samples of 8-bit (around 128) or 16-bit little-endian data, interleaved as stored.
std::vector<int> Samples(const std::vector<uint8_t>& bytes, int bits)
{
    std::vector<int> s;
    // 8-bit PCM is unsigned with 128 as zero, so byte 191 decodes to 63 and byte 65 to -63.
    if (bits == 8) {
        for (uint8_t b : bytes)
            s.push_back(int(b) - 128);
    } else {
        // The `i + 1 < size` bound drops a trailing odd byte; bytes 0x01, 0x80 combine to 0x8001,
        // which the int16_t cast turns into -32767.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            s.push_back(int16_t(uint16_t(bytes[i] | (bytes[i + 1] << 8))));
    }
    return s;
}

// Inverse of Samples for the same bit depth.
std::vector<uint8_t> Encode(const std::vector<int>& s, int bits)
{
    std::vector<uint8_t> out;
    for (int v : s) {
        if (bits == 8) {
            // Adds the 128 offset back, so -127 becomes byte 1.
            out.push_back(uint8_t(v + 128));
        } else {
            // The uint16_t cast keeps the two's-complement bits, so -1 is written as 0xFF, 0xFF,
            // low byte first.
            out.push_back(uint8_t(uint16_t(v) & 0xFF));
            out.push_back(uint8_t(uint16_t(v) >> 8));
        }
    }
    return out;
}

std::vector<int> Channel(const std::vector<int>& s, int channels, int ch)
{
    std::vector<int> out;
    // Takes every `channels`-th sample from index ch, so for stereo ch 0 is the left and ch 1 the
    // right channel.
    for (size_t i = ch; i < s.size(); i += channels)
        out.push_back(s[i]);
    return out;
}

// Frequency from the first and last rising zero crossing, linearly interpolated.
double ZeroCrossingFrequency(const std::vector<int>& s, double rate)
{
    // -1 marks "no crossing yet"; any interpolated crossing time is at least 0.
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t n = 1; n < s.size(); ++n) {
        // Only rising crossings count, from a negative sample to a non-negative one, so each
        // period contributes one.
        if (s[n - 1] < 0 && s[n] >= 0) {
            // Interpolates where the line between the two samples meets zero: s[n-1] = -100 and
            // s[n] = 300 give t = (n - 1) + 100 / 400, a quarter sample after n - 1.
            const double t = double(n - 1) + double(-s[n - 1]) / double(s[n] - s[n - 1]);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    // With fewer than two crossings no full period is measured, so 0 is returned.
    if (crossings < 2)
        return 0.0;
    // The first and last crossings enclose crossings - 1 full periods: three crossings at t = 0
    // and t = 88.2 at 44100 Hz give 2 * 44100 / 88.2 = 1000 Hz.
    return (crossings - 1) * rate / (last - first);
}

// Amplitude of the component at `freq`, by a single DFT bin.
double DftAmplitude(const std::vector<int>& s, double freq, double rate)
{
    std::complex<double> sum = 0;
    // Correlates the signal with a complex exponential at `freq`, which is the DFT sum for that
    // one frequency.
    for (size_t n = 0; n < s.size(); ++n)
        sum += double(s[n]) * std::polar(1.0, -2 * Pi * freq * double(n) / rate);
    // A real sinusoid of peak A gives a sum of magnitude about A·N/2 when the signal covers whole
    // periods, so 2|sum|/N recovers A.
    return 2 * std::abs(sum) / double(s.size());
}

// Defaults for Configure; an amplitude of 16384 is treated as full scale throughout these tests.
struct GenSetup {
    int rate = 44100;
    int bits = 16;
    int channels = 1;
    double frequency = 1000;
    TMMWaveForm waveForm = wfSine;
    TMMVolumeRange amplitude = 16384;
};

// Sets every property a source generator needs to produce the described signal.
void Configure(TMMGenerator& g, const GenSetup& s)
{
    g.SetSampleRate(s.rate);
    g.SetBitLength(s.bits == 16 ? b16Bit : b8Bit);
    g.SetMode(s.channels == 2 ? mStereo : mMono);
    g.SetFrequency(s.frequency);
    g.SetWaveForm(s.waveForm);
    g.SetAmplitude(s.amplitude);
}

// Opened comes before Started, the order the tests use before moving any buffer.
void OpenAndStart(TMMDSPComponent& c)
{
    c.Opened();
    c.Started();
}

// An upstream source of a stated signal; `more` is what it answers for MoreBuffers.
class SignalSource : public TMMDSPComponent {
public:
    // The format set here is what a generator copies when this component becomes its input.
    SignalSource(int bits, int channels, uint32_t rate, std::function<int(int64_t frame, int ch)> signal)
        : m_bits(bits), m_channels(channels), m_signal(std::move(signal))
    {
        const TWaveFormatEx f = Pcm(bits, channels, rate);
        SetWaveFormat(&f);
    }
    // Returned as moreBuffers by every BufferLoad, so a test can end the stream by clearing it.
    bool more = true;
    // Every sample handed downstream, interleaved, in delivery order.
    std::vector<int> delivered;

    void BufferLoad(PWaveHdr h, bool& moreBuffers) override
    {
        std::vector<int> s;
        // Whole frames only: a 4000-byte request at 16-bit mono gives 2000 frames, and any
        // leftover bytes of a partial frame are left unfilled.
        const int frames = int(h->dwBufferLength) / (m_channels * m_bits / 8);
        for (int f = 0; f < frames; ++f, ++m_frame)
            for (int ch = 0; ch < m_channels; ++ch)
                s.push_back(m_signal(m_frame, ch));
        const std::vector<uint8_t> bytes = Encode(s, m_bits);
        // A zero-length request produces no bytes, and memcpy is skipped for the empty vector.
        if (!bytes.empty())
            std::memcpy(h->lpData(), bytes.data(), bytes.size());
        h->dwBytesRecorded = uint32_t(bytes.size());
        delivered.insert(delivered.end(), s.begin(), s.end());
        moreBuffers = more;
    }

private:
    int m_bits, m_channels;
    std::function<int(int64_t, int)> m_signal;
    // Counts frames across calls, so the signal continues seamlessly from one buffer to the next.
    int64_t m_frame = 0;
};

// Records what is pushed down to it.
class Sink : public TMMDSPComponent {
public:
    // All pushed bytes, appended in arrival order.
    std::vector<uint8_t> received;
    void BufferReady(PWaveHdr h) override
    {
        // Takes exactly dwBytesRecorded bytes of each header, whatever its capacity.
        received.insert(received.end(), h->lpData(), h->lpData() + h->dwBytesRecorded);
    }
};

// The largest positive sample value at each bit depth, the level a full-amplitude waveform
// reaches.
int64_t PeakOf(int bits) { return bits == 16 ? 32767 : 127; }

} // namespace

// The default format is 8-bit mono at 11025 Hz, so a frame is one byte and the byte rate equals
// the sample rate.
TEST(GeneratorProperties, DefaultsAndOwnFormat)
{
    TMMGenerator g;
    EXPECT_TRUE(g.Enabled());
    EXPECT_EQ(g.SampleRate(), 11025);
    EXPECT_EQ(g.BitLength(), b8Bit);
    EXPECT_EQ(g.Mode(), mMono);
    EXPECT_EQ(g.Channel(), chBoth);
    EXPECT_EQ(g.WaveForm(), wfSine);
    EXPECT_EQ(g.Modulation(), moAM);
    EXPECT_DOUBLE_EQ(g.Frequency(), 1000.0);
    EXPECT_EQ(g.Amplitude(), 16384);
    EXPECT_EQ(g.DryAmplitude(), 0);
    ASSERT_NE(g.WaveFormat(), nullptr);
    const TWaveFormatEx* f = g.WaveFormat();
    EXPECT_EQ(f->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(f->nChannels, 1);
    EXPECT_EQ(f->nSamplesPerSec, 11025u);
    EXPECT_EQ(f->wBitsPerSample, 8);
    EXPECT_EQ(f->nBlockAlign, 1);
    EXPECT_EQ(f->nAvgBytesPerSec, 11025u);
}

TEST(GeneratorProperties, OutOfRangeValuesAreClampedOrIgnored)
{
    struct FreqCase {
        double in, stored;
    };
    // Frequencies are kept within 0.01 to 100000 Hz, and a non-finite value is stored as the upper
    // bound.
    const FreqCase freqs[] = {{0, 0.01}, {-5, 0.01}, {200000, 100000}, {440.5, 440.5},
                              {std::numeric_limits<double>::infinity(), 100000}, {std::nan(""), 100000}};
    TMMGenerator g;
    for (const auto& c : freqs) {
        SCOPED_TRACE(c.in);
        g.SetFrequency(c.in);
        EXPECT_DOUBLE_EQ(g.Frequency(), c.stored);
    }

    struct RateCase {
        int in, stored;
    };
    // Rates are kept within 8000 to 88200 Hz, and the stored format follows the clamped value.
    for (const auto& c : {RateCase{96000, 88200}, RateCase{7999, 8000}, RateCase{0, 8000}, RateCase{44100, 44100}}) {
        SCOPED_TRACE(c.in);
        g.SetSampleRate(c.in);
        EXPECT_EQ(g.SampleRate(), c.stored);
        EXPECT_EQ(g.WaveFormat()->nSamplesPerSec, uint32_t(c.stored));
    }

    // Both amplitudes are capped at 16384, the full-scale value.
    g.SetAmplitude(20000);
    EXPECT_EQ(g.Amplitude(), 16384);
    g.SetDryAmplitude(65535);
    EXPECT_EQ(g.DryAmplitude(), 16384);
    g.SetAmplitude(8212);
    EXPECT_EQ(g.Amplitude(), 8212);

    // mMultiChannel is not taken: the earlier stereo setting and its 2-channel format remain.
    g.SetMode(mStereo);
    g.SetMode(mMultiChannel);
    EXPECT_EQ(g.Mode(), mStereo);
    EXPECT_EQ(g.WaveFormat()->nChannels, 2);
    // Each of these out-of-range enum values leaves the default in place.
    g.SetBitLength(static_cast<TMMBits>(7));
    EXPECT_EQ(g.BitLength(), b8Bit);
    g.SetWaveForm(static_cast<TMMWaveForm>(9));
    EXPECT_EQ(g.WaveForm(), wfSine);
    g.SetModulation(static_cast<TMMModulation>(-1));
    EXPECT_EQ(g.Modulation(), moAM);
    g.SetChannel(static_cast<TMMChannel>(3));
    EXPECT_EQ(g.Channel(), chBoth);
}

// With an output attached, each property change rebuilds the format and hands it down, so both
// must equal the PCM format built from the final settings.
TEST(GeneratorFormat, PropertyChangesRebuildTheFormatAndPassItDown)
{
    TMMGenerator g;
    Sink out;
    g.SetOutput(&out);
    g.SetBitLength(b16Bit);
    g.SetMode(mStereo);
    g.SetSampleRate(44100);
    const TWaveFormatEx want = Pcm(16, 2, 44100);
    ASSERT_NE(out.WaveFormat(), nullptr);
    EXPECT_EQ(std::memcmp(g.WaveFormat(), &want, sizeof want), 0);
    EXPECT_EQ(std::memcmp(out.WaveFormat(), &want, sizeof want), 0);
}

// A valid PCM format sets rate, bit length and mode from its fields and is stored byte for byte.
TEST(GeneratorFormat, ValidPcmSetsRateBitsAndMode)
{
    TMMGenerator g;
    const TWaveFormatEx f = Pcm(16, 2, 48000);
    g.SetWaveFormat(&f);
    EXPECT_EQ(g.SampleRate(), 48000);
    EXPECT_EQ(g.BitLength(), b16Bit);
    EXPECT_EQ(g.Mode(), mStereo);
    EXPECT_EQ(std::memcmp(g.WaveFormat(), &f, sizeof f), 0);
}

TEST(GeneratorFormat, InvalidFormatRaisesAndKeepsTheSettings)
{
    TWaveFormatEx floatFmt = Pcm(32, 2, 44100);
    // Tag 3 is not PCM, so only the tag makes this one invalid.
    floatFmt.wFormatTag = 3;
    // Non-PCM, 24 bits, 3 channels and a rate above the 88200 Hz limit: each is rejected on its
    // own.
    const TWaveFormatEx bad[] = {floatFmt, Pcm(24, 2, 44100), Pcm(16, 3, 44100), Pcm(16, 2, 200000)};
    for (const auto& f : bad) {
        // bits * 1000 + channels tells the four cases apart: 32002, 24002, 16003, 16002.
        SCOPED_TRACE(f.wBitsPerSample * 1000 + f.nChannels);
        TMMGenerator g;
        g.SetBitLength(b16Bit);
        g.SetSampleRate(22050);
        // Snapshot of the full format so a partial update would be caught by memcmp.
        const TWaveFormatEx before = *g.WaveFormat();
        try {
            g.SetWaveFormat(&f);
            ADD_FAILURE() << "no exception";
        } catch (const EMMGeneratorError& e) {
            EXPECT_STREQ(e.what(), "Invalid WaveFormat");
        }
        EXPECT_EQ(g.SampleRate(), 22050);
        EXPECT_EQ(g.BitLength(), b16Bit);
        // Mode stays mono, the default, even though every rejected format is stereo or more.
        EXPECT_EQ(g.Mode(), mMono);
        EXPECT_EQ(std::memcmp(g.WaveFormat(), &before, sizeof before), 0);
    }
}

// While designing, SetWaveFormat takes even a non-PCM format without throwing and still reads bits
// and channels from it.
TEST(GeneratorFormat, AnyFormatIsTakenAtDesignTime)
{
    TMMGenerator g;
    g.SetDesigning(true);
    TWaveFormatEx f = Pcm(16, 2, 44100);
    f.wFormatTag = 3;
    EXPECT_NO_THROW(g.SetWaveFormat(&f));
    EXPECT_EQ(g.WaveFormat()->wFormatTag, 3);
    EXPECT_EQ(g.BitLength(), b16Bit);
    EXPECT_EQ(g.Mode(), mStereo);
}

// Connecting an input makes the generator adopt the input's format and pass it to the output;
// removing the input keeps rate, bits and mode and rebuilds a valid PCM format from them.
TEST(GeneratorFormat, AnEffectTakesItsInputsFormatAndBecomesASourceAgainWithoutIt)
{
    SignalSource src(16, 2, 32000, [](int64_t, int) { return 0; });
    TMMGenerator g;
    Sink out;
    g.SetOutput(&out);
    g.SetInput(&src);
    EXPECT_EQ(g.SampleRate(), 32000);
    EXPECT_EQ(g.BitLength(), b16Bit);
    EXPECT_EQ(g.Mode(), mStereo);
    EXPECT_EQ(out.WaveFormat()->nSamplesPerSec, 32000u);

    g.SetInput(nullptr);
    ASSERT_NE(g.WaveFormat(), nullptr);
    EXPECT_TRUE(IsValidPCMFormat(g.WaveFormat()));
    const TWaveFormatEx want = Pcm(16, 2, 32000);
    EXPECT_EQ(std::memcmp(g.WaveFormat(), &want, sizeof want), 0);
    ASSERT_NE(out.WaveFormat(), nullptr);
    EXPECT_EQ(std::memcmp(out.WaveFormat(), &want, sizeof want), 0);
}

// One period read entry by entry: at 441 Hz and 44100 Hz the table advances 1000 entries per
// sample, so 100 samples cover it exactly. Each waveform is compared with its analytic shape.
TEST(GeneratorSource, EveryWaveFormHasItsShape)
{
    // Each shape gives the ideal waveform over one period, scaled to peak 1.
    struct Shape {
        TMMWaveForm wf;
        const char* name;
        std::function<double(double x)> unit; // one period, x in [0, 1), peak 1
    };
    const Shape shapes[] = {
        {wfSine, "sine", [](double x) { return std::sin(2 * Pi * x); }},
        {wfSquare, "square", [](double x) { return x <= 0.5 ? -1.0 : 1.0; }},
        {wfTriangle, "triangle",
         [](double x) { return x <= 0.25 ? 4 * x : (x <= 0.75 ? 2 - 4 * x : 4 * x - 4); }},
        {wfSawtoothPos, "rising sawtooth", [](double x) { return x <= 0.5 ? 2 * x : 2 * x - 2; }},
        {wfSawtoothNeg, "falling sawtooth", [](double x) { return x <= 0.5 ? -2 * x : 2 - 2 * x; }},
    };
    for (int bits : {16, 8}) {
        for (const auto& shape : shapes) {
            SCOPED_TRACE(std::string(shape.name) + " " + std::to_string(bits) + " bit");
            TMMGenerator g;
            // At 441 Hz and 44100 Hz one period is exactly 100 samples.
            Configure(g, {44100, bits, 1, 441, shape.wf, 16384});
            OpenAndStart(g);
            // 100 samples need 100 * bits / 8 bytes: 200 at 16 bit, 100 at 8 bit.
            const std::vector<int> s = Samples(Pull(g, 100 * bits / 8), bits);
            ASSERT_EQ(s.size(), 100u);
            for (int n = 0; n < 100; ++n) {
                // A tolerance of 1 allows for the truncation of table values to integers.
                const double want = shape.unit(n / 100.0) * double(PeakOf(bits));
                ASSERT_NEAR(s[n], want, 1.0) << "sample " << n;
            }
        }
    }
}

TEST(GeneratorSource, FirstSampleAfterStartIsTheTablesFirstEntry)
{
    struct Case {
        TMMWaveForm wf;
        int bits;
        TMMVolumeRange amplitude;
        int first;
    };
    // A square starts at its low value scaled by amplitude and truncated: 32767 * 10000 / 16384 =
    // 19999.39 gives -19999, and 127 * 10000 / 16384 = 77.51 gives -77; the other shapes start at
    // 0.
    const Case cases[] = {
        {wfSine, 16, 16384, 0},        {wfTriangle, 16, 16384, 0},     {wfSawtoothPos, 8, 16384, 0},
        {wfSawtoothNeg, 16, 9000, 0},  {wfSquare, 16, 16384, -32767},  {wfSquare, 16, 10000, -19999},
        {wfSquare, 8, 10000, -77},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.wf) * 100 + c.bits);
        TMMGenerator g;
        Configure(g, {44100, c.bits, 1, 1234.5, c.wf, c.amplitude});
        OpenAndStart(g);
        // 4000 bytes at 1234.5 Hz leave the phase part-way through a period, so the restart is
        // really tested.
        Pull(g, 4000); // somewhere in the middle of a period
        // Stopped followed by Started returns the phase to the first table entry.
        g.Stopped();
        g.Started();
        // Four bytes are two 16-bit samples or four 8-bit ones; only the first is checked.
        EXPECT_EQ(Samples(Pull(g, 4), c.bits)[0], c.first);
    }
}

TEST(GeneratorSource, HalfAmplitudeSinePeaks)
{
    struct Case {
        int bits;
        int high, low;        // signed values
        int highByte, lowByte; // as stored for 8-bit
    };
    // Half amplitude truncates the peak: 32767 * 8192 / 16384 = 16383.5 gives 16383, and 127 / 2 =
    // 63.5 gives 63, stored as bytes 191 and 65.
    for (const auto& c : {Case{16, 16383, -16383, 0, 0}, Case{8, 63, -63, 191, 65}}) {
        SCOPED_TRACE(c.bits);
        TMMGenerator g;
        Configure(g, {44100, c.bits, 1, 441, wfSine, 8192});
        OpenAndStart(g);
        const std::vector<uint8_t> bytes = Pull(g, 100 * c.bits / 8);
        const std::vector<int> s = Samples(bytes, c.bits);
        // Samples 25 and 75 are a quarter and three quarters of the 100-sample period, where the
        // sine is at its extremes.
        EXPECT_EQ(s[25], c.high);
        EXPECT_EQ(s[75], c.low);
        EXPECT_EQ(*std::max_element(s.begin(), s.end()), c.high);
        EXPECT_EQ(*std::min_element(s.begin(), s.end()), c.low);
        if (c.bits == 8) {
            EXPECT_EQ(bytes[25], c.highByte);
            EXPECT_EQ(bytes[75], c.lowByte);
        }
    }
}

// A second of signal pulled in buffers the size of a device's, measured independently.
TEST(GeneratorSource, FrequencyAndLevelOverManyBuffers)
{
    struct Case {
        int rate, bits, channels;
        double frequency;
        TMMVolumeRange amplitude;
        double heard = 0; // what arrives, when it is an alias of `frequency`
    };
    // Above the rate the table is stepped through several periods per sample; the table's
    // period of 99999 entries puts the alias 10 ppm of 30000 Hz away from 2000 Hz.
    const Case cases[] = {
        {44100, 16, 2, 1000, 8212},  {8000, 16, 1, 3000, 16384},   {88200, 16, 1, 20000, 16384},
        {11025, 8, 1, 50, 16384},    {48000, 16, 2, 997.3, 12000}, {22050, 8, 2, 4321, 16384},
        {8000, 16, 1, 30000, 16384, 32000 - 30000 * 100000.0 / 99999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz rate, " + std::to_string(c.frequency) + " Hz");
        TMMGenerator g;
        Configure(g, {c.rate, c.bits, c.channels, c.frequency, wfSine, c.amplitude});
        OpenAndStart(g);
        std::vector<int> all;
        // Bytes per frame, used to keep every request a whole number of frames.
        const int frameBytes = c.bits / 8 * c.channels;
        // Pulls until at least one second of frames has arrived; the last buffer may overshoot.
        for (int got = 0; got < c.rate;) {
            // 4096 bytes rounded down to whole frames, like a device buffer.
            const std::vector<int> s = Samples(Pull(g, 4096 / frameBytes * frameBytes), c.bits);
            all.insert(all.end(), s.begin(), s.end());
            got += int(s.size()) / c.channels;
        }
        for (int ch = 0; ch < c.channels; ++ch) {
            const std::vector<int> x = Channel(all, c.channels, ch);
            const double heard = c.heard > 0 ? c.heard : c.frequency;
            // The measured frequency must be within 100 ppm of the expected one.
            EXPECT_NEAR(ZeroCrossingFrequency(x, c.rate), heard, heard * 1e-4);
            double sq = 0;
            for (int v : x)
                sq += double(v) * v;
            // For a sine, RMS times sqrt(2) is the peak, expected at PeakOf(bits) * amplitude /
            // 16384: 8212 at 16 bit gives about 16423.5.
            const double want = double(PeakOf(c.bits)) * c.amplitude / 16384;
            // 1% plus half a step allows for truncation and the partial period at the end.
            EXPECT_NEAR(std::sqrt(2 * sq / double(x.size())), want, want * 0.01 + 0.5);
        }
    }
}

TEST(GeneratorSource, BuffersJoinWithoutABreak)
{
    for (int bits : {16, 8}) {
        SCOPED_TRACE(bits);
        GenSetup setup{44100, bits, 2, 1234.5, wfTriangle, 16000};
        TMMGenerator whole, pieces;
        Configure(whole, setup);
        Configure(pieces, setup);
        OpenAndStart(whole);
        OpenAndStart(pieces);
        const int frameBytes = bits / 8 * 2;
        // 5000 frames in one pull, compared with the same frames pulled in pieces.
        const std::vector<uint8_t> once = Pull(whole, 5000 * frameBytes);
        std::vector<uint8_t> joined;
        // The piece sizes add up to 5000 frames and include single and odd-sized frames, so phase
        // must carry across every buffer edge.
        for (int frames : {1, 7, 1000, 333, 2048, 1611}) {
            const std::vector<uint8_t> b = Pull(pieces, frames * frameBytes);
            joined.insert(joined.end(), b.begin(), b.end());
        }
        EXPECT_EQ(joined, once);
        // And the joined signal never jumps more than a triangle moves in one sample, give or
        // take the rounding to a table entry.
        const std::vector<int> left = Channel(Samples(joined, bits), 2, 0);
        // A triangle covers 4 peaks per period, scaled by the amplitude 16000 / 16384.
        const double slope = 4.0 * double(PeakOf(bits)) * 16000 / 16384;
        // One sample advances 1234.5 / 44100 of a period, about 3583 steps at 16 bit, plus one
        // table entry of rounding and 2 for truncation.
        const double maxStep = slope * (1234.5 / 44100 + 1.0 / TMMGenerator::TableSize) + 2.0; // two truncations
        for (size_t n = 1; n < left.size(); ++n)
            ASSERT_LE(std::abs(left[n] - left[n - 1]), maxStep) << "at " << n;
    }
}

TEST(GeneratorSource, ChannelSelectsWhereTheSignalGoes)
{
    struct Case {
        int bits;
        TMMChannel channel;
    };
    const Case cases[] = {{16, chBoth}, {16, chLeft}, {16, chRight}, {8, chBoth}, {8, chLeft}, {8, chRight}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits * 10 + int(c.channel));
        TMMGenerator g;
        Configure(g, {44100, c.bits, 2, 1000, wfSine, 16384});
        g.SetChannel(c.channel);
        OpenAndStart(g);
        // 2000 stereo frames at the requested bit depth.
        const std::vector<int> s = Samples(Pull(g, 2000 * c.bits / 8 * 2), c.bits);
        const std::vector<int> l = Channel(s, 2, 0), r = Channel(s, 2, 1);
        // Decoded silence is 0 at both bit depths; at 8 bit that is byte 128.
        const std::vector<int> silence(l.size(), 0);
        // Checks the channel that should carry the tone: the right one for chRight, the left one
        // otherwise.
        EXPECT_NEAR(ZeroCrossingFrequency(c.channel == chRight ? r : l, 44100), 1000, 0.5);
        // chBoth writes identical samples to both channels.
        if (c.channel == chBoth)
            EXPECT_EQ(l, r);
        else
            EXPECT_EQ(c.channel == chLeft ? r : l, silence);
    }
}

TEST(GeneratorSource, DisabledGivesSilenceAndNeverEndsTheStream)
{
    for (int bits : {16, 8}) {
        SCOPED_TRACE(bits);
        TMMGenerator g;
        Configure(g, {44100, bits, 2, 1000, wfSquare, 16384});
        g.SetEnabled(false);
        OpenAndStart(g);
        bool more = false;
        // A disabled source still fills the whole buffer, with silence, and still asks for more.
        const std::vector<uint8_t> b = Pull(g, 1000, &more);
        EXPECT_TRUE(more);
        ASSERT_EQ(b.size(), 1000u);
        EXPECT_EQ(b, std::vector<uint8_t>(1000, bits == 8 ? 128 : 0));
        // Re-enabling keeps the stream open.
        g.SetEnabled(true);
        Pull(g, 1000, &more);
        EXPECT_TRUE(more);
    }
}

TEST(GeneratorSource, WaveTableFollowsChangesOnlyWhileOpen)
{
    TMMGenerator g;
    Configure(g, {44100, 16, 1, 441, wfSine, 16384});
    OpenAndStart(g);
    // Sample 25 is a quarter period at 441 Hz, the sine's positive peak.
    EXPECT_EQ(Samples(Pull(g, 200), 16)[25], 32767);
    // While open, a waveform change is applied; Started resets the phase, so sample 25 reads the
    // square's low half.
    g.SetWaveForm(wfSquare);
    g.Started();
    EXPECT_EQ(Samples(Pull(g, 200), 16)[25], -32767);
    // The new bit length changes the peak, so the same square sample becomes -127.
    g.SetBitLength(b8Bit); // new peak
    g.Started();
    EXPECT_EQ(Samples(Pull(g, 100), 8)[25], -127);

    // After Closed the waveform change is not applied to the table, so the square remains.
    g.Closed();
    g.SetWaveForm(wfSawtoothPos);
    g.Started();
    EXPECT_EQ(Samples(Pull(g, 100), 8)[25], -127); // still the square
    g.Opened();
    g.Started();
    // Once reopened, the rising sawtooth at a quarter period is 2 * 0.25 * 127 = 63.5, truncated
    // to 63.
    EXPECT_EQ(Samples(Pull(g, 100), 8)[25], 63); // rising sawtooth at a quarter period
}

TEST(GeneratorSource, NoiseIsOneUniformRandomPeriod)
{
    for (int bits : {16, 8}) {
        SCOPED_TRACE(bits);
        TMMGenerator g;
        // 0.1 Hz at 10000 Hz reads the table entry by entry.
        Configure(g, {10000, bits, 1, 0.1, wfNoise, 16384});
        OpenAndStart(g);
        // Two periods of 99999 samples each, so the second can be checked against the first.
        const std::vector<int> s = Samples(Pull(g, 2 * 99999 * bits / 8), bits);
        const int64_t P = PeakOf(bits);
        double sum = 0, sq = 0;
        for (int n = 0; n < 99999; ++n) {
            // Noise values span the full signed range, -P to P - 1.
            ASSERT_GE(s[n], -P);
            ASSERT_LE(s[n], P - 1);
            sum += s[n];
            sq += double(s[n]) * s[n];
            ASSERT_EQ(s[n + 99999], s[n]) << "the period repeats";
        }
        // The mean of integers spread evenly over -P to P - 1 is -0.5.
        EXPECT_NEAR(sum / 99999, -0.5, P * 0.01);
        // Values uniform over ±P have an RMS of P / sqrt(3).
        EXPECT_NEAR(std::sqrt(sq / 99999), P / std::sqrt(3.0), P * 0.01);
        // At 8 bit, 99999 samples are enough for each of the 256 values to appear, including both
        // ends.
        if (bits == 8) { // every value occurs in a period
            EXPECT_EQ(*std::min_element(s.begin(), s.end()), -P);
            EXPECT_EQ(*std::max_element(s.begin(), s.end()), P - 1);
        }
    }
}

namespace {

// Amplitude modulation as defined, computed here from the input and the carrier alone.
int ExpectedAM(int s, int carrier, int dry, int bits)
{
    // Full scale of the signed range, 32768 or 128, used as the carrier's divisor.
    const int64_t full = bits == 16 ? 32768 : 128;
    // The dry part scales the input by dry / 16384 and the ring part multiplies it by carrier /
    // full, each truncated toward zero: input 30000, square carrier 32767 and dry 16384 give 30000
    // + 29999 = 59999.
    const int64_t v = int64_t(s) * dry / 16384 + int64_t(carrier) * s / full;
    // Results beyond the sample range are clamped, so 59999 becomes 32767.
    return int(std::clamp<int64_t>(v, -full, full - 1));
}

} // namespace

TEST(GeneratorEffect, AmplitudeModulationOfPulledAudio)
{
    struct Case {
        int bits, channels;
        TMMChannel channel;
        TMMVolumeRange dry, amplitude;
        TMMWaveForm wf;
    };
    const Case cases[] = {
        {16, 1, chBoth, 0, 16384, wfSine},        {16, 2, chBoth, 8192, 12000, wfTriangle},
        {16, 2, chLeft, 4000, 16384, wfSquare},   {16, 2, chRight, 16384, 16384, wfSquare},
        {8, 1, chBoth, 0, 16384, wfSine},         {8, 2, chBoth, 16384, 16384, wfSawtoothPos},
        {8, 2, chRight, 6000, 9000, wfSine},
    };
    const int frames = 3000;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bit, " + std::to_string(c.channels) + " ch, channel " +
                     std::to_string(int(c.channel)) + ", dry " + std::to_string(c.dry));
        const int full = c.bits == 16 ? 32767 : 127;
        // A 0.97-of-full sine at 230 Hz on the left and 300 Hz on the right, distinct per channel.
        auto signal = [full](int64_t f, int ch) {
            return int(std::lrint(full * 0.97 * std::sin(2 * Pi * (230.0 + 70 * ch) * double(f) / 44100)));
        };
        SignalSource src(c.bits, c.channels, 44100, signal);
        TMMGenerator g;
        g.SetInput(&src);
        g.SetFrequency(1000);
        g.SetWaveForm(c.wf);
        g.SetAmplitude(c.amplitude);
        g.SetDryAmplitude(c.dry);
        g.SetChannel(c.channel);
        OpenAndStart(g);
        // The carrier, as the same generator delivers it as a source.
        TMMGenerator carrier;
        Configure(carrier, {44100, c.bits, 1, 1000, c.wf, c.amplitude});
        OpenAndStart(carrier);
        const std::vector<int> C = Samples(Pull(carrier, frames * c.bits / 8), c.bits);

        const int frameBytes = c.bits / 8 * c.channels;
        std::vector<int> out;
        // Three pulls of 1000 frames cover the 3000 frames.
        for (int done = 0; done < frames; done += 1000) {
            const std::vector<int> b = Samples(Pull(g, 1000 * frameBytes), c.bits);
            out.insert(out.end(), b.begin(), b.end());
        }
        // The effect returns as many samples as it took from its input.
        ASSERT_EQ(out.size(), src.delivered.size());
        for (int f = 0; f < frames; ++f) {
            for (int ch = 0; ch < c.channels; ++ch) {
                const size_t i = size_t(f * c.channels + ch);
                // Mono always modulates; in stereo chBoth modulates both channels, otherwise only
                // the selected one.
                const bool modulated = c.channels == 1 || c.channel == chBoth || ch == (c.channel == chLeft ? 0 : 1);
                // An unmodulated channel must come out exactly as the input delivered it.
                const int want = modulated ? ExpectedAM(src.delivered[i], C[size_t(f)], c.dry, c.bits) : src.delivered[i];
                ASSERT_EQ(out[i], want) << "frame " << f << " channel " << ch;
            }
        }
    }
}

TEST(GeneratorEffect, RingModulationMovesTheInputToSidebands)
{
    // With dry at 0 and full amplitude, the 200 Hz input times the 1000 Hz sine carrier splits
    // into 800 and 1200 Hz components at half the input level, 8000.
    SignalSource src(16, 1, 44100, [](int64_t f, int) { return int(std::lrint(16000 * std::sin(2 * Pi * 200 * double(f) / 44100))); });
    TMMGenerator g;
    g.SetInput(&src);
    g.SetFrequency(1000);
    OpenAndStart(g);
    // Two seconds hold whole periods of 200, 800, 1000 and 1200 Hz, so each DFT bin is exact.
    const std::vector<int> s = Samples(Pull(g, 2 * 44100), 16);
    EXPECT_NEAR(DftAmplitude(s, 800, 44100), 8000, 80);
    EXPECT_NEAR(DftAmplitude(s, 1200, 44100), 8000, 80);
    // Neither the input nor the carrier survives on its own.
    EXPECT_LT(DftAmplitude(s, 200, 44100), 10);
    EXPECT_LT(DftAmplitude(s, 1000, 44100), 10);
}

TEST(GeneratorEffect, ModulationIsClippedNotWrapped)
{
    // With full dry and a square carrier, 30000 plus or minus 29999 tests both the clamp and the
    // low result.
    SignalSource src(16, 1, 44100, [](int64_t, int) { return 30000; });
    TMMGenerator g;
    g.SetInput(&src);
    g.SetWaveForm(wfSquare);
    g.SetDryAmplitude(16384);
    OpenAndStart(g);
    const std::vector<int> s = Samples(Pull(g, 2000), 16);
    EXPECT_EQ(*std::max_element(s.begin(), s.end()), 32767); // 30000 + 29999
    EXPECT_EQ(*std::min_element(s.begin(), s.end()), 1);     // 30000 - 29999
}

TEST(GeneratorEffect, PassesTheInputUnchanged)
{
    struct Case {
        const char* name;
        std::function<void(TMMGenerator&)> set;
    };
    const Case cases[] = {
        {"AM with full dry and no carrier", [](TMMGenerator& g) { g.SetDryAmplitude(16384); g.SetAmplitude(0); }},
        {"PM", [](TMMGenerator& g) { g.SetModulation(moPM); }},
        {"disabled", [](TMMGenerator& g) { g.SetEnabled(false); }},
        {"disabled FM", [](TMMGenerator& g) { g.SetModulation(moFM); g.SetEnabled(false); }},
    };
    for (int bits : {16, 8}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(bits));
            // A ramp wrapped into ±30000 at 16 bit or ±125 at 8 bit, offset per channel so a
            // channel swap would be seen.
            SignalSource src(bits, 2, 44100, [bits](int64_t f, int ch) { return int((f * 37 + ch * 11) % (bits == 16 ? 60000 : 250)) - (bits == 16 ? 30000 : 125); });
            TMMGenerator g;
            g.SetInput(&src);
            c.set(g);
            OpenAndStart(g);
            const std::vector<int> s = Samples(Pull(g, 4000), bits);
            EXPECT_EQ(s, src.delivered);
        }
    }
}

TEST(GeneratorEffect, FrequencyModulationFollowsTheInput)
{
    struct Case {
        int bits, channels;
        TMMChannel channel;
        int input;     // constant input sample, signed
        double factor; // expected carrier frequency ÷ Frequency
    };
    // The carrier frequency is scaled by 1 + input / full scale: 16384 / 32768 gives 1.5, -8192
    // gives 0.75, and at 8 bit 64 / 128 gives 1.5 and -32 / 128 gives 0.75.
    const Case cases[] = {
        {16, 1, chBoth, 0, 1.0},     {16, 1, chBoth, 16384, 1.5},  {16, 1, chBoth, -16384, 0.5},
        {16, 2, chBoth, 16384, 1.5}, {16, 2, chLeft, -8192, 0.75}, {8, 1, chBoth, 64, 1.5},
        {8, 2, chRight, -32, 0.75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bit, " + std::to_string(c.channels) + " ch, input " + std::to_string(c.input));
        // Any value other than the modulating input, so a modulated channel could not be mistaken
        // for it.
        const int other = c.bits == 16 ? 1234 : 12;
        // The channel left out carries a different constant, which must pass untouched.
        SignalSource src(c.bits, c.channels, 44100, [&](int64_t, int ch) {
            return c.channels == 1 || c.channel == chBoth || ch == (c.channel == chLeft ? 0 : 1) ? c.input : other;
        });
        TMMGenerator g;
        g.SetInput(&src);
        g.SetModulation(moFM);
        g.SetFrequency(1000);
        g.SetChannel(c.channel);
        OpenAndStart(g);
        // One second of frames at the requested depth and channel count.
        const std::vector<int> s = Samples(Pull(g, uint32_t(44100 * c.bits / 8 * c.channels)), c.bits);
        for (int ch = 0; ch < c.channels; ++ch) {
            const std::vector<int> x = Channel(s, c.channels, ch);
            const bool modulated = c.channels == 1 || c.channel == chBoth || ch == (c.channel == chLeft ? 0 : 1);
            if (modulated)
                EXPECT_NEAR(ZeroCrossingFrequency(x, 44100), 1000 * c.factor, 0.1) << "channel " << ch;
            else
                EXPECT_EQ(x, std::vector<int>(x.size(), other)) << "channel " << ch;
        }
    }
}

TEST(GeneratorEffect, FullNegativeInputStopsTheCarrier)
{
    // -32768 scales the frequency by 1 - 1 = 0, so the phase never moves and the square holds its
    // first, low entry.
    SignalSource src(16, 1, 44100, [](int64_t, int) { return -32768; });
    TMMGenerator g;
    g.SetInput(&src);
    g.SetModulation(moFM);
    g.SetWaveForm(wfSquare);
    OpenAndStart(g);
    const std::vector<int> s = Samples(Pull(g, 4000), 16);
    EXPECT_EQ(s, std::vector<int>(s.size(), -32767));
}

TEST(GeneratorEffect, PushedBuffersAreModulatedThenPassedOn)
{
    TMMGenerator g;
    Sink out;
    g.SetOutput(&out);
    const TWaveFormatEx f = Pcm(16, 1, 44100);
    // With no input, the format is set directly for pushed buffers.
    g.SetWaveFormat(&f);
    g.SetFrequency(441);
    g.SetWaveForm(wfSquare);
    int notified = 0;
    // The callback must fire once per pushed buffer, with the generator as sender.
    g.OnBufferReady = [&](TObject* sender, PWaveHdr) {
        EXPECT_EQ(sender, &g);
        ++notified;
    };
    OpenAndStart(g);
    std::vector<int> in(100);
    for (int n = 0; n < 100; ++n)
        in[size_t(n)] = 1000 + n;
    Block b(200);
    const std::vector<uint8_t> bytes = Encode(in, 16);
    std::memcpy(b.Data(), bytes.data(), bytes.size());
    b.Hdr()->dwBytesRecorded = 200;
    g.BufferReady(b.Hdr());
    EXPECT_EQ(notified, 1);
    const std::vector<int> got = Samples(out.received, 16);
    ASSERT_EQ(got.size(), 100u);
    // At 441 Hz a period is 100 samples and the square is low while n / 100 <= 0.5, through sample
    // 50; with dry 0 the output is the input times ±32767 / 32768.
    for (int n = 0; n < 100; ++n) // square carrier: low for the first half period
        EXPECT_EQ(got[size_t(n)], ExpectedAM(in[size_t(n)], n <= 50 ? -32767 : 32767, 0, 16)) << n;

    // A disabled effect passes pushed bytes through unchanged.
    g.SetEnabled(false);
    std::memcpy(b.Data(), bytes.data(), bytes.size());
    out.received.clear();
    g.BufferReady(b.Hdr());
    EXPECT_EQ(out.received, bytes);
}

TEST(GeneratorEffect, OnlyTheDeliveredBytesAreTouched)
{
    SignalSource src(16, 1, 44100, [](int64_t, int) { return 500; });
    TMMGenerator g;
    g.SetInput(&src);
    g.SetWaveForm(wfSquare);
    g.SetDryAmplitude(16384);
    OpenAndStart(g);
    // A request for nothing delivers nothing.
    Block b(64);
    // A zero-length request must report zero bytes.
    b.Hdr()->dwBufferLength = 0;
    bool more = true;
    g.BufferLoad(b.Hdr(), more);
    EXPECT_EQ(b.Hdr()->dwBytesRecorded, 0u);
    // A pushed header that claims more than it holds is processed only up to its capacity.
    const std::vector<uint8_t> fill = Encode(std::vector<int>(32, 500), 16);
    Block p(64);
    std::memcpy(p.Data(), fill.data(), 64);
    // The header holds 64 bytes but its length says 32, and the recorded count claims far more;
    // processing must stop at 32 bytes, the first 16 samples.
    p.Hdr()->dwBufferLength = 32;
    p.Hdr()->dwBytesRecorded = 1 << 20;
    g.BufferReady(p.Hdr());
    const std::vector<int> got = Samples({p.Data(), p.Data() + 64}, 16);
    // 500 plus the low square term -32767 * 500 / 32768 = -499 gives 1.
    EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 16), std::vector<int>(16, 1)); // 500 - 499
    // Bytes past the header's length keep the input value.
    EXPECT_EQ(std::vector<int>(got.begin() + 16, got.end()), std::vector<int>(16, 500));
}

// The effect's answer for more buffers follows the input: true while the input reports more, false
// once it stops.
TEST(GeneratorEffect, TheStreamEndsWhenTheInputEnds)
{
    SignalSource src(16, 1, 44100, [](int64_t, int) { return 100; });
    TMMGenerator g;
    g.SetInput(&src);
    OpenAndStart(g);
    bool more = false;
    Pull(g, 100, &more);
    EXPECT_TRUE(more);
    src.more = false;
    Pull(g, 100, &more);
    EXPECT_FALSE(more);
}
