/*
 * Tests a detector that cuts PCM buffers into FFT blocks, keeps a per-bin maximum over each buffer
 * and left/right peak levels, and hands every buffer on unchanged to an output sink, or analyses
 * it after pulling it from an input source. Buffer lays a header and its data out in one block, as
 * the detector receives them. Detector applies the format, FFT length, window, channel and output,
 * then calls Opened and Started, which a detector needs before it analyses anything.
 * ReferenceMagnitudes recomputes the spectrum by a direct DFT so the max-hold test can compare bin
 * by bin; the remaining tests cover length clamping, bin arithmetic, refused formats,
 * reference-corrected levels, integration and pass-through.
 */
#include "analysis/MMPeakDetect.h"
#include "analysis/tests/DetectorProbes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

// Value-initialises the format, so any field BuildPCMFormat leaves alone is zero.
TWaveFormatEx Format(int bits, int channels, uint32_t rate = 44100)
{
    TWaveFormatEx f{};
    BuildPCMFormat(f, bits, channels, rate);
    return f;
}

// A block with header, as a device hands it down.
struct Buffer {
    // The header sits at the start of the block and the data follows it; at least one data byte is
    // reserved, so an empty buffer still gets a valid layout.
    explicit Buffer(const std::vector<uint8_t>& data) : block(sizeof(TMMWaveHdr) + std::max<size_t>(data.size(), 1))
    {
        hdr = InitWaveHdr(block.data(), uint32_t(data.size()));
        std::copy(data.begin(), data.end(), hdr->lpData());
        // The detector analyses dwBytesRecorded bytes; the zero-byte case in BlocksPerBuffer
        // relies on this to produce no transforms.
        hdr->dwBytesRecorded = uint32_t(data.size());
    }
    std::vector<uint8_t> block;
    PWaveHdr hdr;
};

// An open, started detector for one format, with a sink behind it.
struct Detector {
    // The setters run before Opened and Started, so the detector opens with the final format,
    // length, window and channel.
    Detector(const TWaveFormatEx& f, int fftLength, TMMFFTWindow window = fwHamming, TMMChannel channel = chBoth)
        : sink(1 << 20)
    {
        peak.SetWaveFormat(&f);
        peak.SetFFTLength(fftLength);
        peak.SetWindow(window);
        peak.SetChannel(channel);
        peak.SetOutput(&sink);
        peak.Opened();
        peak.Started();
    }
    TMMPeakDetect peak;
    ProbeSink sink;
};

void Put16(std::vector<uint8_t>& d, int v)
{
    // Clamps to the int16 range before writing low byte first: 40000 becomes 32767, stored as FF
    // 7F.
    const auto s = static_cast<int16_t>(std::clamp(v, -32768, 32767));
    d.push_back(uint8_t(s & 0xFF));
    d.push_back(uint8_t((s >> 8) & 0xFF));
}

// Reference windows evaluated independently of the detector's table. d runs from -n/(n+1) to
// (n-2)/(n+1), so Welch and Parzen stay above zero at the edges. Hamming at i = 0 gives 0.08 and
// Gaussian gives exp(-5) ≈ 0.0067; any other value, such as the rectangular window, gives 1.
double WindowAt(TMMFFTWindow w, int i, int n)
{
    const double c = 2 * std::numbers::pi * i / n;
    const double d = (2.0 * i - n) / (n + 1);
    switch (w) {
    case fwHamming: return 0.54 - 0.46 * std::cos(c);
    case fwHanning: return 0.5 - 0.5 * std::cos(c);
    case fwBlackman: return 0.42 - 0.5 * std::cos(c) + 0.08 * std::cos(2 * c);
    case fwGaussian: return std::exp(-5.0 * (2.0 * i - n) * (2.0 * i - n) / (double(n) * n));
    case fwWelch: return 1 - d * d;
    case fwParzen: return 1 - std::abs(d);
    default: return 1;
    }
}

// Magnitudes of one block of N frames as the detector should report them, by a direct DFT in
// double precision: the chosen channel's samples on the full-scale grid, windowed, |X[k]| / (N/2).
std::vector<double> ReferenceMagnitudes(const std::vector<uint8_t>& data, size_t offset, const TWaveFormatEx& f, int n,
                                        TMMFFTWindow w, TMMChannel ch)
{
    const int frame = f.nBlockAlign;
    std::vector<double> x(size_t(n), 0.0);
    for (int i = 0; i < n; ++i) {
        const size_t at = offset + size_t(i) * frame;
        double s;
        // Frames past the end of the data count as silence, which zero-pads the last, partial
        // block as the detector is expected to do.
        if (at + frame > data.size()) {
            s = 0; // silence fills the block
        } else if (f.wBitsPerSample == 16) {
            auto sample = [&](int c) { return int(int16_t(data[at + 2 * c] | (data[at + 2 * c + 1] << 8))); };
            // For both channels, 16-bit samples are averaged with integer division, which
            // truncates toward zero: -3 and 0 give -1.
            s = f.nChannels == 1 ? sample(0) : ch == chLeft ? sample(0) : ch == chRight ? sample(1) : (sample(0) + sample(1)) / 2;
            s /= 32768.0;
        } else {
            auto sample = [&](int c) { return int(data[at + c]); };
            // 8-bit channels are averaged on the raw unsigned bytes with a shift, before the
            // offset of 128 is removed.
            const int raw = f.nChannels == 1 ? sample(0) : ch == chLeft ? sample(0) : ch == chRight ? sample(1) : (sample(0) + sample(1)) >> 1;
            s = (raw - 128) / 128.0;
        }
        // Every format is brought to the ±32767 grid and then windowed; a 16-bit sample of 16384
        // becomes 0.5 · 32767 ≈ 16383.5 before windowing.
        x[size_t(i)] = s * 32767.0 * WindowAt(w, i, n);
    }
    std::vector<double> cosT(static_cast<size_t>(n)), sinT(static_cast<size_t>(n));
    // One-period tables: the index m advances by k modulo n, so x[i] meets the angle 2πki/n
    // without a cos or sin call per term.
    for (int m = 0; m < n; ++m) {
        cosT[size_t(m)] = std::cos(2 * std::numbers::pi * m / n);
        sinT[size_t(m)] = std::sin(2 * std::numbers::pi * m / n);
    }
    int last = n - 1;
    // Trailing zeros are skipped; they add nothing to any sum, so only the padded blocks get
    // cheaper.
    while (last > 0 && x[size_t(last)] == 0.0)
        --last;
    std::vector<double> mag(size_t(n / 2));
    for (int k = 0; k < n / 2; ++k) {
        double re = 0, im = 0;
        size_t m = 0;
        for (int i = 0; i <= last; ++i) {
            re += x[size_t(i)] * cosT[m];
            im -= x[size_t(i)] * sinT[m];
            m += size_t(k);
            if (m >= size_t(n))
                m -= size_t(n);
        }
        // Dividing by n/2 makes a rectangular-windowed full-scale sine centred on bin k read
        // 32767.
        mag[size_t(k)] = std::hypot(re, im) / (n / 2.0);
    }
    return mag;
}

struct MaxHoldCase {
    const char* name;
    int bits, channels;
    TMMChannel channel;
    TMMFFTWindow window;
    int fftLength;
    // Can be fractional: 2.5 · 256 = 640 frames, which is three transforms, the last one half
    // padded.
    double blocks; // buffer length in FFT blocks
};

class PeakDetectMaxHoldTest : public ::testing::TestWithParam<MaxHoldCase> {};

// Each block carries its own tones, so the max hold must collect its maxima from several blocks.
std::vector<uint8_t> TestSignal(const TWaveFormatEx& f, int frames, int fftLength)
{
    std::vector<uint8_t> d;
    // A linear congruential generator with a fixed seed keeps the noise (±0.005) the same on every
    // run.
    uint32_t noise = 12345;
    for (int i = 0; i < frames; ++i) {
        const int block = i / fftLength;
        for (int c = 0; c < f.nChannels; ++c) {
            // Tones move by 5.3 bins per block and 11.25 bins per channel, and amplitudes cycle
            // through 0.3, 0.5 and 0.7, so blocks and channels peak in different bins.
            const double bin = 3.0 + 5.3 * block + 11.0 * c + 0.25 * c;
            const double amp = 0.3 + 0.2 * ((block + c) % 3);
            noise = noise * 1664525u + 1013904223u;
            const double v = amp * std::sin(2 * std::numbers::pi * bin * i / fftLength) + ((noise >> 16) / 65536.0 - 0.5) * 0.01;
            if (f.wBitsPerSample == 16)
                Put16(d, int(std::lround(v * 32767)));
            else
                d.push_back(uint8_t(std::clamp(128 + int(std::lround(v * 127)), 0, 255)));
        }
    }
    return d;
}

TEST_P(PeakDetectMaxHoldTest, MatchesAnIndependentDFT)
{
    const MaxHoldCase& p = GetParam();
    const TWaveFormatEx f = Format(p.bits, p.channels);
    Detector d(f, p.fftLength, p.window, p.channel);
    const int frames = int(p.blocks * p.fftLength);
    const std::vector<uint8_t> data = TestSignal(f, frames, p.fftLength);
    const int bins = p.fftLength / 2;
    // Ceiling division: 640 frames of 256 gives (640 + 255) / 256 = 3 blocks.
    const int blocks = (frames + p.fftLength - 1) / p.fftLength;

    int events = 0;
    std::vector<int> lastBlock(size_t(bins), -1);
    // Each transform reports every bin once; later blocks overwrite earlier values, so lastBlock
    // ends up holding the final block's magnitudes.
    d.peak.OnPeakReady = [&](TObject* sender, int index, int value) {
        EXPECT_EQ(sender, &d.peak);
        ++events;
        lastBlock[size_t(index)] = value;
    };
    Buffer b(data);
    d.peak.BufferReady(b.hdr);

    EXPECT_EQ(events, blocks * bins);
    std::vector<double> hold(size_t(bins), 0.0), last;
    // The reference maximum is taken across every block, and last is left with the final block,
    // matching what lastBlock holds.
    for (int blk = 0; blk < blocks; ++blk) {
        last = ReferenceMagnitudes(data, size_t(blk) * p.fftLength * f.nBlockAlign, f, p.fftLength, p.window, p.channel);
        for (int k = 0; k < bins; ++k)
            hold[size_t(k)] = std::max(hold[size_t(k)], last[size_t(k)]);
    }
    // Rounding of the integer window table and the truncations of the conversion stay within a few units.
    auto tolerance = [](double v) { return 3.0 + 2e-4 * v; };
    int strongest = 0;
    for (int k = 0; k < bins; ++k) {
        // ASSERT stops at the first bad bin instead of reporting every bin after it.
        ASSERT_NEAR(d.peak.MaxHold(k), hold[size_t(k)], tolerance(hold[size_t(k)])) << "bin " << k;
        ASSERT_EQ(d.peak.GetMaxHold(k), d.peak.MaxHold(k));
        ASSERT_NEAR(lastBlock[size_t(k)], last[size_t(k)], tolerance(last[size_t(k)])) << "bin " << k;
        strongest = std::max(strongest, d.peak.MaxHold(k));
    }
    // Noise alone stays well below 300, so a maximum above it shows that the tones were detected.
    EXPECT_GT(strongest, 300); // the tones are there, not just noise
    // The buffer passes on unchanged.
    EXPECT_EQ(d.sink.received, data);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PeakDetectMaxHoldTest,
    ::testing::Values(MaxHoldCase{"Stereo16LeftHamming", 16, 2, chLeft, fwHamming, 256, 2.5},
                      MaxHoldCase{"Stereo16BothWelchOneBlock", 16, 2, chBoth, fwWelch, 1024, 1.0},
                      MaxHoldCase{"Stereo16RightRectangular", 16, 2, chRight, fwRectangular, 64, 3.0},
                      MaxHoldCase{"Mono16HanningShortBuffer", 16, 1, chBoth, fwHanning, 512, 0.3},
                      MaxHoldCase{"Stereo8BothBlackman", 8, 2, chBoth, fwBlackman, 256, 3.0},
                      MaxHoldCase{"Mono8Parzen", 8, 1, chBoth, fwParzen, 128, 1.7},
                      MaxHoldCase{"Stereo16LeftGaussian", 16, 2, chLeft, fwGaussian, 2048, 1.5},
                      MaxHoldCase{"MainWindowBuffer16384Welch", 16, 2, chBoth, fwWelch, 16384, 0.25}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PeakDetectTest, FFTLengthIsClampedAndRoundedDown)
{
    const struct {
        int asked, got;
    } cases[] = {{40000, 32768}, {5, 8}, {1000, 512}, {128, 128}, {32768, 32768}, {-3, 8}, {16383, 8192}};
    TMMPeakDetect p;
    EXPECT_EQ(p.FFTLength(), 128);
    for (const auto& c : cases) {
        p.SetFFTLength(c.asked);
        EXPECT_EQ(p.FFTLength(), c.got) << c.asked;
        EXPECT_EQ(p.BinCount(), c.got / 2);
    }
}

TEST(PeakDetectTest, BinsAndFrequencies)
{
    TMMPeakDetect p;
    // Without a format there is no rate, so the bin width and every bin index are 0.
    EXPECT_EQ(p.BinWidth(), 0.0f);
    EXPECT_EQ(p.FreqToBin(1000.0f), 0);
    const TWaveFormatEx f = Format(16, 2, 44100);
    p.SetWaveFormat(&f);
    p.SetFFTLength(16384);
    EXPECT_FLOAT_EQ(p.BinWidth(), 44100.0f / 16384.0f);
    // Frequencies are clamped into 0…BinCount: Nyquist and anything above it map to BinCount, and
    // negative frequencies map to 0.
    EXPECT_EQ(p.FreqToBin(22050.0f), p.BinCount());
    // Out-of-range indices read 0 from GetMaxHold instead of failing.
    EXPECT_EQ(p.GetMaxHold(p.BinCount()), 0);
    EXPECT_EQ(p.GetMaxHold(-1), 0);
    EXPECT_EQ(p.FreqToBin(1000.0f), 371); // trunc(1000 / 2.69165)
    EXPECT_EQ(p.FreqToBin(96000.0f), p.BinCount());
    EXPECT_EQ(p.FreqToBin(-5.0f), 0);
}

TEST(PeakDetectTest, InvalidFormatIsRefused)
{
    TMMPeakDetect p;
    // A 24-bit sample size, three channels and a 3999 Hz rate are each refused with the same
    // message, and no format is kept.
    for (TWaveFormatEx f : {Format(24, 2), Format(16, 3), Format(16, 2, 3999)}) {
        try {
            p.SetWaveFormat(&f);
            FAIL() << f.wBitsPerSample << " bits, " << f.nChannels << " channels, " << f.nSamplesPerSec << " Hz";
        } catch (const EMMPeakError& e) {
            EXPECT_STREQ(e.what(), "Invalid WaveFormat");
        }
    }
    EXPECT_EQ(p.WaveFormat(), nullptr);
}

TEST(PeakDetectTest, SilenceLeavesEverythingAtZero)
{
    Detector d(Format(16, 2), 1024);
    // 8192 bytes are 2048 stereo frames, two full 1024-frame blocks.
    Buffer b(std::vector<uint8_t>(8192, 0));
    d.peak.BufferReady(b.hdr);
    for (int k = 0; k < d.peak.BinCount(); ++k)
        ASSERT_EQ(d.peak.MaxHold(k), 0) << k;
    EXPECT_EQ(d.peak.LevelLeft(), 0);
    EXPECT_EQ(d.peak.LevelRight(), 0);
}

// Every buffer's maxima start from zero, also those of bins a longer transform filled before.
TEST(PeakDetectTest, EachBufferStartsTheMaximaAfresh)
{
    Detector d(Format(16, 2), 1024);
    std::vector<uint8_t> loud(8192);
    for (size_t i = 0; i + 1 < loud.size(); i += 2) {
        // i / 4 is the frame index, so both channels step through seven values from -12000 to
        // 12000 and repeat every seven frames.
        const int16_t s = static_cast<int16_t>((i / 4) % 7 * 4000 - 12000);
        std::memcpy(&loud[i], &s, 2);
    }
    Buffer noisy(loud);
    d.peak.BufferReady(noisy.hdr);
    int lit = 0;
    for (int k = 0; k < 512; ++k)
        lit += d.peak.MaxHold(k) > 0;
    ASSERT_GT(lit, 100);
    // After shrinking to 64 bins, bins 64 to 511 left over from the longer transform must also
    // read zero.
    d.peak.SetFFTLength(128);
    Buffer silent(std::vector<uint8_t>(8192, 0));
    d.peak.BufferReady(silent.hdr);
    for (int k = 0; k < 512; ++k)
        ASSERT_EQ(d.peak.MaxHold(k), 0) << "bin " << k;
}

TEST(PeakDetectTest, BlocksPerBuffer)
{
    const struct {
        int bytes, transforms;
    } cases[] = {{256 * 4, 1}, {256 * 4 + 4, 2}, {4, 1}, {256 * 4 * 3, 3}, {0, 0}};
    for (const auto& c : cases) {
        Detector d(Format(16, 2), 256);
        int events = 0;
        d.peak.OnPeakReady = [&](TObject*, int, int) { ++events; };
        Buffer b(std::vector<uint8_t>(size_t(c.bytes), 7));
        d.peak.BufferReady(b.hdr);
        EXPECT_EQ(events, c.transforms * 128) << c.bytes << " bytes";
    }
}

// Stereo 16-bit buffer whose left and right peaks are given.
std::vector<uint8_t> Peaks16(int left, int right)
{
    // 64 frames: the left peak is at frame 10 and the right at frame 20, and the other frames are
    // smaller, so each level should be that single peak.
    std::vector<uint8_t> d;
    for (int i = 0; i < 64; ++i) {
        Put16(d, i == 10 ? left : left / 3);
        Put16(d, i == 20 ? right : right / 4);
    }
    return d;
}

TEST(PeakDetectTest, LevelsWithReferenceCorrection)
{
    const struct {
        int left, right;
        bool refMinus18, refMinus20;
        int standard;
        int16_t wantLeft, wantRight;
    } cases[] = {
        {20000, -12000, false, false, 0, 20000, 12000},
        {-32768, 32767, false, false, 2, 32767, 32767}, // |−32768| is held at the top
        {10000, 5000, true, false, 0, 19920, 9960},     // trunc(v · 0.707 · 2.81765)
        {10000, 5000, true, false, 1, 15880, 7940},     // 2.2462
        {10000, 5000, true, true, 1, 19919, 9959},      // 2.8174
        {10000, 5000, true, false, 2, 20303, 10151},    // 2.8718
        {10000, 5000, true, false, 3, 19822, 9911},     // 2.8038
        {10000, 5000, true, false, 4, 10000, 5000},     // dB full scale: none
        // 39841 does not fit 16 bits; it is held at 32767 instead of wrapping to −25695.
        {20000, 20000, true, false, 0, 32767, 32767},
    };
    for (const auto& c : cases) {
        Detector d(Format(16, 2), 64);
        d.peak.SetRefMinus18(c.refMinus18);
        d.peak.SetRefMinus20(c.refMinus20);
        d.peak.SetMeterStandard(c.standard);
        Buffer b(Peaks16(c.left, c.right));
        d.peak.BufferReady(b.hdr);
        EXPECT_EQ(d.peak.LevelLeft(), c.wantLeft) << c.left << " standard " << c.standard;
        EXPECT_EQ(d.peak.LevelRight(), c.wantRight) << c.right << " standard " << c.standard;
    }
}

TEST(PeakDetectTest, EightBitLevelsAreRawBytes)
{
    Detector d(Format(8, 2), 64);
    // 64 bytes are 32 stereo 8-bit frames: byte 4 is frame 2 left and byte 9 is frame 4 right; the
    // level is the raw byte farthest from 128.
    std::vector<uint8_t> data(64, 128);
    data[4] = 200; // left, 72 above silence
    data[9] = 10;  // right, 118 below
    Buffer b(data);
    d.peak.BufferReady(b.hdr);
    EXPECT_EQ(d.peak.LevelLeft(), 200);
    EXPECT_EQ(d.peak.LevelRight(), 10);
}

TEST(PeakDetectTest, IntegrationAveragesTheLastBlocks)
{
    Detector d(Format(16, 2), 64);
    d.peak.SetIntegrate(true);
    d.peak.SetIntegrationBlocks(3);
    // Filling: the mean of what has arrived, current buffer included; then a running mean of three.
    const struct {
        int peak, want;
    } steps[] = {{300, 300}, {600, 450}, {900, 600}, {1200, 900}, {0, 700}, {0, 400}, {0, 0}};
    for (const auto& s : steps) {
        Buffer b(Peaks16(s.peak, s.peak));
        d.peak.BufferReady(b.hdr);
        EXPECT_EQ(d.peak.LevelLeft(), s.want) << s.peak;
        EXPECT_EQ(d.peak.LevelRight(), s.want) << s.peak;
    }
    // The block count is clamped to 1…300.
    d.peak.SetIntegrationBlocks(0);
    EXPECT_EQ(d.peak.IntegrationBlocks(), 1);
    d.peak.SetIntegrationBlocks(1000);
    EXPECT_EQ(d.peak.IntegrationBlocks(), 300);
}

TEST(PeakDetectTest, NoLevelsWithoutDetectPeaks)
{
    Detector d(Format(16, 2), 64);
    // With peak detection off the levels stay 0 while the spectrum is still computed.
    d.peak.SetDetectPeaks(false);
    Buffer b(Peaks16(20000, 20000));
    d.peak.BufferReady(b.hdr);
    EXPECT_EQ(d.peak.LevelLeft(), 0);
    EXPECT_EQ(d.peak.LevelRight(), 0);
    EXPECT_GT(d.peak.MaxHold(0), 0);
}

// Buffers pass untouched, unanalysed, while disabled or not open.
TEST(PeakDetectTest, PassesThroughWithoutAnalysis)
{
    const std::vector<uint8_t> data = Peaks16(20000, 20000);
    // Variant 0 is opened and then disabled; variant 1 is never opened or started. Both must
    // deliver the exact bytes to the sink and fire no events.
    for (int variant = 0; variant < 2; ++variant) {
        const TWaveFormatEx f = Format(16, 2);
        TMMPeakDetect p;
        ProbeSink sink(4096);
        p.SetWaveFormat(&f);
        p.SetOutput(&sink);
        if (variant == 0) {
            p.Opened();
            p.SetEnabled(false);
        }
        int events = 0;
        p.OnPeakReady = [&](TObject*, int, int) { ++events; };
        Buffer b(data);
        p.BufferReady(b.hdr);
        EXPECT_EQ(events, 0) << variant;
        EXPECT_EQ(p.LevelLeft(), 0);
        EXPECT_EQ(sink.received, data);
    }
}

// Pulled buffers are analysed after they came back from upstream.
TEST(PeakDetectTest, AnalysesPulledBuffers)
{
    ProbeSource source(4096);
    TMMPeakDetect p;
    p.SetInput(&source);
    // SetInput takes its format from the source, so no SetWaveFormat call is needed.
    ASSERT_NE(p.WaveFormat(), nullptr);
    p.SetFFTLength(256);
    p.Opened();
    p.Started();
    int events = 0;
    p.OnPeakReady = [&](TObject*, int, int) { ++events; };
    std::vector<uint8_t> block(sizeof(TMMWaveHdr) + 4096);
    PWaveHdr h = InitWaveHdr(block.data(), 4096);
    bool more = false;
    // 4096 bytes are analysed as four 256-frame transforms (4 · 128 events) once the source has
    // filled them, and the data must still match the source pattern byte for byte.
    p.BufferLoad(h, more);
    EXPECT_EQ(h->dwBytesRecorded, 4096u);
    EXPECT_EQ(events, 4 * 128);
    EXPECT_GT(p.LevelLeft(), 0);
    for (uint32_t i = 0; i < h->dwBytesRecorded; ++i)
        ASSERT_EQ(h->lpData()[i], PatternByte(i));
}

// Each change must clear both the max hold and the levels; restarting needs Stopped before
// Started.
TEST(PeakDetectTest, SettingsClearTheMaxHold)
{
    const struct {
        const char* what;
        void (*change)(TMMPeakDetect&);
    } cases[] = {
        {"FFTLength", [](TMMPeakDetect& p) { p.SetFFTLength(512); }},
        {"Window", [](TMMPeakDetect& p) { p.SetWindow(fwBlackman); }},
        {"Channel", [](TMMPeakDetect& p) { p.SetChannel(chRight); }},
        {"Start", [](TMMPeakDetect& p) { p.Stopped(); p.Started(); }},
        {"Format", [](TMMPeakDetect& p) { const TWaveFormatEx f = Format(16, 2, 48000); p.SetWaveFormat(&f); }},
    };
    for (const auto& c : cases) {
        Detector d(Format(16, 2), 256);
        Buffer b(Peaks16(20000, 10000));
        d.peak.BufferReady(b.hdr);
        ASSERT_GT(d.peak.MaxHold(0), 0);
        c.change(d.peak);
        EXPECT_EQ(d.peak.MaxHold(0), 0) << c.what;
        EXPECT_EQ(d.peak.LevelLeft(), 0) << c.what;
    }
}

} // namespace
