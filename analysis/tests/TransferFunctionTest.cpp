// The transfer function against sox-made systems: pink noise through sox's peaking equalizer
// (1 kHz, Q 1, +6 dB) and a 10 ms delay. The expected figures are that biquad's own response,
// worked out independently of our code (see the guide): +18.39° at 707 Hz, -18.40° at 1414 Hz,
// +0.066 dB and +4.04° at 100 Hz, +0.048 dB at 10 kHz.
#include "analysis/MMTransferFunction.h"
#include "files/AudioFileReader.h"
#include "files/tests/WaveFixture.h"
#include "platform/testing/AllocationCount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

using wavetest::Shell;
using wavetest::TempDir;

// Reads the file in blocks of 4096 frames and keeps only the first channel of each interleaved
// frame. The loop ends as soon as Read returns 0 or less.
std::vector<float> ReadMono(const std::string& Path)
{
    TAudioFileReader r;
    r.Open(Path);
    std::vector<float> out;
    // The buffer is sized for 4096 frames of every channel, because Read fills it interleaved.
    std::vector<float> block(4096 * size_t(r.Channels()));
    for (int n; (n = r.Read(block.data(), 4096)) > 0;)
        for (int i = 0; i < n; ++i)
            out.push_back(block[size_t(i) * r.Channels()]);
    return out;
}

// Interleaves Ref into the even slots and Meas into the odd ones and passes them on in blocks.
// Only the first min(Ref, Meas) samples are used, so 10000 against 12000 samples gives blocks of
// 4096, 4096 and 1808.
void Feed(TMMTransferFunction& T, const std::vector<float>& Ref, const std::vector<float>& Meas)
{
    const size_t count = std::min(Ref.size(), Meas.size());
    std::vector<float> frames(2 * 4096);
    for (size_t at = 0; at < count; at += 4096) {
        const int n = int(std::min<size_t>(4096, count - at));
        for (int i = 0; i < n; ++i) {
            frames[2 * i] = Ref[at + i];
            frames[2 * i + 1] = Meas[at + i];
        }
        // Each frame holds two values, Ref first and Meas second, which matches the 2, 0 and 1
        // passed here.
        T.Process(frames.data(), n, 2, 0, 1);
    }
}

// As the command measures: once to find the delay, once more with it compensated.
std::unique_ptr<TMMTransferFunction> Measure(const std::vector<float>& Ref, const std::vector<float>& Meas,
                                             int FFTLength = 16384, int Averages = 0)
{
    auto t = std::make_unique<TMMTransferFunction>();
    t->Setup(FFTLength, fwHanning, Averages, 48000);
    Feed(*t, Ref, Meas);
    // This pass runs on uncompensated data, so the 10 ms sox delay shows up here as about 480
    // samples.
    const TMMTransferFunction::TDelay d = t->FindDelay();
    t->SetDelay(d.Samples);
    Feed(*t, Ref, Meas);
    return t;
}

int BinOf(const TMMTransferFunction& T, double Hz)
{
    // With 16384 points at 48 kHz a bin is 2.9297 Hz wide, so 1000 Hz is 341.33, which rounds to
    // bin 341.
    return int(std::lround(Hz / T.BinHz()));
}

double WrappedDifference(double A, double B)
{
    // std::remainder folds the difference into [-180, 180]. A reading of -176 against an expected
    // 184 therefore differs by -360, which folds to 0.
    return std::remainder(A - B, 360.0);
}

// The order of these values is the index into Fixture::result.
enum class Signal { Equalized, Inverted, Noisy };

struct Fixture {
    std::vector<float> ref, equalized, inverted, noisy;
    // Filled lazily by Result, one slot per Signal, and freed along with the Fixture in
    // TearDownTestSuite.
    std::unique_ptr<TMMTransferFunction> result[3];
};

class TransferFunctionTest : public ::testing::Test {
protected:
    // Every fixture file comes from one 60 s pink noise. ref is its first half, and eq is ref
    // through the equalizer plus a 10 ms delay. inv is eq negated, and noisy is ref mixed with the
    // independent second half.
    static void SetUpTestSuite()
    {
        // All reading happens inside this function, while dir is still in scope.
        TempDir dir;
        // 60 s of one pink noise: the second half is independent of the first.
        const std::string pink = dir / "pink.wav", ref = dir / "ref.wav", noise = dir / "noise.wav";
        const std::string eq = dir / "eq.wav", inv = dir / "inv.wav", noisy = dir / "noisy.wav";
        // Makes sox write 32-bit float, so no step rounds the samples to integers.
        const std::string f = " -b 32 -e floating-point ";
        // -R makes sox repeatable, and -n with synth makes the noise from no input.
        ASSERT_TRUE(Shell("sox -V1 -R -n -r 48000" + f + "'" + pink + "' synth 60 pinknoise vol 0.25"));
        ASSERT_TRUE(Shell("sox -V1 '" + pink + "'" + f + "'" + ref + "' trim 0 30"));
        ASSERT_TRUE(Shell("sox -V1 '" + pink + "'" + f + "'" + noise + "' trim 30 30"));
        ASSERT_TRUE(Shell("sox -V1 '" + ref + "'" + f + "'" + eq + "' equalizer 1000 1q +6 delay 0.010"));
        ASSERT_TRUE(Shell("sox -V1 '" + eq + "'" + f + "'" + inv + "' vol -1"));
        // The 0.5 scale puts the noise 6.02 dB below ref, with no delay, in the measurement only.
        ASSERT_TRUE(Shell("sox -V1 -m -v 1 '" + ref + "' -v 0.5 '" + noise + "'" + f + "'" + noisy + "'"));
        s = new Fixture;
        s->ref = ReadMono(ref);
        s->equalized = ReadMono(eq);
        s->inverted = ReadMono(inv);
        s->noisy = ReadMono(noisy);
        // 30 s at 48 kHz is 1,440,000 samples.
        ASSERT_GE(s->ref.size(), 30u * 48000u);
    }
    // Measured on first use: ctest runs each test in a process of its own.
    static TMMTransferFunction& Result(Signal Which)
    {
        // A reference, so the measurement made here stays stored in the fixture.
        auto& r = s->result[int(Which)];
        if (!r) {
            const std::vector<float>& meas =
                Which == Signal::Equalized ? s->equalized : Which == Signal::Inverted ? s->inverted : s->noisy;
            r = Measure(s->ref, meas);
        }
        return *r;
    }
    static void TearDownTestSuite()
    {
        delete s;
        s = nullptr;
    }
    static Fixture* s;
};

Fixture* TransferFunctionTest::s = nullptr;

enum class Figure { DelaySamples, Inverted, MagnitudeDb, PhaseDeg, LeastCoherence, BandCoherence };

// lowHz is the frequency for single-bin figures, and highHz bounds only the two coherence ranges.
// For Inverted, expected is a flag, and LeastCoherence ignores tolerance.
struct Row {
    const char* what;
    Signal signal;
    Figure figure;
    double lowHz, highHz;
    double expected, tolerance;
};

// 480 samples is 10 ms at 48 kHz. The inverted phase of 184° is the equalizer's 4.0° plus 180°.
// The noisy mix has no delay, and its noise is uncorrelated with ref, so it expects 0 samples and
// 0 dB.
const Row Acceptance[] = {
    {"delay", Signal::Equalized, Figure::DelaySamples, 0, 0, 480, 1},
    {"polarity", Signal::Equalized, Figure::Inverted, 0, 0, 0, 0},
    {"magnitude at 1 kHz", Signal::Equalized, Figure::MagnitudeDb, 1000, 0, 6.00, 0.3},
    {"magnitude at 100 Hz", Signal::Equalized, Figure::MagnitudeDb, 100, 0, 0.07, 0.3},
    {"magnitude at 10 kHz", Signal::Equalized, Figure::MagnitudeDb, 10000, 0, 0.05, 0.3},
    {"phase at 707 Hz", Signal::Equalized, Figure::PhaseDeg, 707.1, 0, 18.4, 3},
    {"phase at 1414 Hz", Signal::Equalized, Figure::PhaseDeg, 1414.2, 0, -18.4, 3},
    {"phase at 100 Hz", Signal::Equalized, Figure::PhaseDeg, 100, 0, 4.0, 3},
    {"coherence 50 Hz to 20 kHz", Signal::Equalized, Figure::LeastCoherence, 50, 20000, 0.95, 0},
    {"inverted: delay", Signal::Inverted, Figure::DelaySamples, 0, 0, 480, 1},
    {"inverted: polarity", Signal::Inverted, Figure::Inverted, 0, 0, 1, 0},
    {"inverted: phase at 100 Hz", Signal::Inverted, Figure::PhaseDeg, 100, 0, 184, 3},
    {"inverted: magnitude at 1 kHz", Signal::Inverted, Figure::MagnitudeDb, 1000, 0, 6.00, 0.3},
    {"inverted: magnitude at 100 Hz", Signal::Inverted, Figure::MagnitudeDb, 100, 0, 0.07, 0.3},
    {"inverted: magnitude at 10 kHz", Signal::Inverted, Figure::MagnitudeDb, 10000, 0, 0.05, 0.3},
    {"noise 6 dB below: delay", Signal::Noisy, Figure::DelaySamples, 0, 0, 0, 0},
    // 1/(1 + 10^(-6.02/10)); single bins scatter by about ±0.03 over a file's 175 frames, so
    // the figure is read in sixth-octave bands.
    {"noise 6 dB below: coherence", Signal::Noisy, Figure::BandCoherence, 100, 10000, 0.80, 0.05},
    {"noise 6 dB below: magnitude at 1 kHz", Signal::Noisy, Figure::MagnitudeDb, 1000, 0, 0.0, 0.3},
};

TEST_F(TransferFunctionTest, MeetsTheAcceptanceFigures)
{
    for (const Row& row : Acceptance) {
        SCOPED_TRACE(row.what);
        TMMTransferFunction& t = Result(row.signal);
        switch (row.figure) {
        case Figure::DelaySamples: {
            const auto d = t.FindDelay();
            ASSERT_TRUE(d.Found);
            EXPECT_NEAR(d.Samples, row.expected, row.tolerance);
            // At 48 kHz Ms should equal Samples / 48, so 480 gives 10 ms. The 1e-9 lets a row with
            // zero tolerance pass despite rounding.
            EXPECT_NEAR(d.Ms, row.expected / 48.0, row.tolerance / 48.0 + 1e-9);
            break;
        }
        case Figure::Inverted:
            EXPECT_EQ(t.FindDelay().Inverted, row.expected != 0);
            break;
        case Figure::MagnitudeDb:
            EXPECT_NEAR(t.AtBin(BinOf(t, row.lowHz)).MagnitudeDb, row.expected, row.tolerance);
            break;
        case Figure::PhaseDeg:
            // The difference is wrapped, so 184° passes even when AtBin reports it as -176°.
            EXPECT_NEAR(WrappedDifference(t.AtBin(BinOf(t, row.lowHz)).PhaseDeg, row.expected), 0, row.tolerance);
            break;
        case Figure::LeastCoherence: {
            double least = 1;
            // An inclusive range of bins: from 50 Hz (bin 17) to 20 kHz (bin 6827) at 16384
            // points.
            for (int k = BinOf(t, row.lowHz); k <= BinOf(t, row.highHz); ++k)
                least = std::min(least, t.AtBin(k).Coherence);
            EXPECT_GE(least, row.expected);
            break;
        }
        case Figure::BandCoherence:
            for (int k = BinOf(t, row.lowHz); k <= BinOf(t, row.highHz); ++k)
                ASSERT_NEAR(t.AtBin(k, 6).Coherence, row.expected, row.tolerance) << k * t.BinHz() << " Hz";
            break;
        }
    }
}

TEST_F(TransferFunctionTest, FindsTheDelayAtEveryFFTLength)
{
    // A single pass without SetDelay, so FindDelay sees the full 480-sample offset at each length.
    for (int n : {4096, 8192, 32768, 65536}) {
        SCOPED_TRACE(n);
        TMMTransferFunction t;
        t.Setup(n, fwHanning, 0, 48000);
        Feed(t, s->ref, s->equalized);
        const auto d = t.FindDelay();
        EXPECT_TRUE(d.Found);
        EXPECT_NEAR(d.Samples, 480, 1);
        EXPECT_FALSE(d.Inverted);
    }
}

// Reference and measurement swapped: the measurement leads, and H is the equalizer's inverse.
TEST_F(TransferFunctionTest, ASwappedPairLeadsAndInvertsTheResponse)
{
    // With the arguments swapped, the measurement leads the reference by 480 samples. The response
    // divides by the boost instead of applying it.
    const auto t = Measure(s->equalized, s->ref);
    const auto d = t->FindDelay();
    EXPECT_NEAR(d.Samples, -480, 1);
    EXPECT_NEAR(t->AtBin(BinOf(*t, 1000)).MagnitudeDb, -6.0, 0.3);
    EXPECT_NEAR(t->AtBin(BinOf(*t, 707.1)).PhaseDeg, -18.4, 3);
}

TEST_F(TransferFunctionTest, UnwrappingFollowsTheDelayLeftIn)
{
    // Ten samples left in: the phase falls by 360° · f · 10 / 48000 on top of the equalizer's.
    TMMTransferFunction t;
    t.Setup(16384, fwHanning, 0, 48000);
    // Compensates 470 of the 480 samples, leaving 10. At 10 kHz (bin 3413, 9999 Hz) that adds
    // -749.9°, so the target is about -753.4°, which only unwrapped phase can reach.
    t.SetDelay(470);
    Feed(t, s->ref, s->equalized);
    std::vector<double> phase(t.Bins());
    for (int k = 0; k < t.Bins(); ++k)
        phase[k] = t.AtBin(k).PhaseDeg;
    // Unwraps in place across all bins, from the raw AtBin phases collected above.
    TMMTransferFunction::UnwrapPhase(phase.data(), t.Bins());
    const struct {
        double hz, equalizer;
    } points[] = {{707.1, 18.39}, {10000, -3.44}, {20000, -0.71}};
    for (const auto& p : points) {
        SCOPED_TRACE(p.hz);
        const int k = BinOf(t, p.hz);
        EXPECT_NEAR(phase[k], p.equalizer - 360.0 * k * t.BinHz() * 10 / 48000, 3);
    }
}

TEST_F(TransferFunctionTest, SmoothingSumsTheSpectraOverTheBand)
{
    const TMMTransferFunction& t = Result(Signal::Equalized);
    // Bin 341 at 16384 points.
    const int k = BinOf(t, 1000);
    // A narrow band keeps the peak; a third of an octave lowers it towards its edges (the
    // equalizer gives +4.90 dB at 891 Hz and 1122 Hz); a whole octave lower still.
    EXPECT_NEAR(t.AtBin(k, 48).MagnitudeDb, 6.0, 0.1);
    const double third = t.AtBin(k, 3).MagnitudeDb;
    const double octave = t.AtBin(k, 1).MagnitudeDb;
    EXPECT_GT(third, 4.9);
    EXPECT_LT(third, 5.95);
    EXPECT_LT(octave, third);
    // The band of the command's output agrees with the smoothed bin of the same width.
    const TMMTransferFunction::TPoint band = t.Band(1000 / std::pow(2, 1 / 6.0), 1000 * std::pow(2, 1 / 6.0));
    EXPECT_NEAR(band.MagnitudeDb, third, 0.05);
    EXPECT_NEAR(band.Frequency, 1000, 1e-6);
    // A clean system stays coherent however uneven its response is within the band.
    EXPECT_GT(t.AtBin(k, 1).Coherence, 0.99);
    EXPECT_GT(t.AtBin(k, 3).Coherence, 0.99);
}

TEST(TransferFunctionBandTest, CentresFollowTheFractionalOctaveSeries)
{
    TMMTransferFunction t;
    t.Setup(16384, fwHanning, 0, 48000);
    // 2000 slots is far more than the 32 centres expected.
    std::vector<double> c(2000);
    const int thirds = t.BandCentres(3, c.data(), int(c.size()));
    // Bins 2.93 Hz apart: a third of an octave is that wide from 12.65 Hz on, so the series runs
    // from 15.63 Hz (2^-18/3 kHz) to 20.16 kHz (2^13/3 kHz).
    ASSERT_EQ(thirds, 32);
    EXPECT_NEAR(c[0], 1000 * std::pow(2, -18 / 3.0), 1e-9);
    EXPECT_NEAR(c[thirds - 1], 1000 * std::pow(2, 13 / 3.0), 1e-6);
    // A 48th of an octave from 202.9 Hz: 2^(-110/48) kHz = 204.4 Hz .. 2^(220/48) kHz = 23.9 kHz.
    EXPECT_EQ(t.BandCentres(48, nullptr, 0), 331);
}

// Normal noise with a standard deviation of 0.1. A fixed seed makes each call repeatable, and
// different seeds, such as 5 and 6, give unrelated signals.
std::vector<float> WhiteNoise(size_t Count, unsigned Seed)
{
    std::mt19937 gen(Seed);
    std::normal_distribution<float> d(0, 0.1f);
    std::vector<float> v(Count);
    for (float& x : v)
        x = d(gen);
    return v;
}

TEST(TransferFunctionSilenceTest, ASilentReferenceLeavesEverythingUndefined)
{
    TMMTransferFunction t;
    t.Setup(4096, fwHanning, 16, 48000);
    Feed(t, std::vector<float>(48000, 0.0f), WhiteNoise(48000, 1));
    EXPECT_GT(t.FramesAveraged(), 0);
    EXPECT_TRUE(t.ReferenceSilent());
    for (int k : {0, 1, 100, t.Bins() - 1}) {
        // Odd bins are read with 3 and even ones with 0, so both values of AtBin's second argument
        // meet the silent case.
        const auto p = t.AtBin(k, k % 2 ? 3 : 0);
        EXPECT_TRUE(std::isnan(p.MagnitudeDb)) << k;
        EXPECT_TRUE(std::isnan(p.PhaseDeg)) << k;
        EXPECT_EQ(p.Coherence, 0) << k;
    }
    EXPECT_FALSE(t.FindDelay().Found);
    // All FFTLength samples of the impulse response must be zero.
    const float* ir = t.ImpulseResponse();
    for (int i = 0; i < t.FFTLength(); ++i)
        ASSERT_EQ(ir[i], 0.0f);
}

TEST(TransferFunctionSilenceTest, NothingIsDefinedBeforeTheFirstFrame)
{
    TMMTransferFunction t;
    t.Setup(8192, fwHanning, 16, 48000);
    // 8191 samples is one short of a full 8192-point frame. The single sample fed below completes
    // the first frame.
    const auto noise = WhiteNoise(8191, 2);
    Feed(t, noise, noise);
    EXPECT_EQ(t.FramesAveraged(), 0);
    EXPECT_TRUE(std::isnan(t.AtBin(100).MagnitudeDb));
    EXPECT_FALSE(t.FindDelay().Found);
    Feed(t, std::vector<float>(1, 0.1f), std::vector<float>(1, 0.1f));
    EXPECT_EQ(t.FramesAveraged(), 1);
    // Both channels carry identical noise, so the response at bin 100 is 0 dB.
    EXPECT_NEAR(t.AtBin(100).MagnitudeDb, 0, 1e-3);
}

TEST(TransferFunctionSilenceTest, AMeasurementThatDoesNotFollowHasNoDelay)
{
    for (int n : {4096, 65536}) {
        SCOPED_TRACE(n);
        TMMTransferFunction t;
        t.Setup(n, fwHanning, 0, 48000);
        // Eight FFT lengths of two unrelated noises, at both extremes of the length.
        Feed(t, WhiteNoise(8 * size_t(n), 5), WhiteNoise(8 * size_t(n), 6));
        EXPECT_FALSE(t.ReferenceSilent());
        EXPECT_FALSE(t.FindDelay().Found);
    }
}

TEST(TransferFunctionAveragingTest, AFixedCountFollowsAChangeAndZeroAveragesAll)
{
    // 23 frames at unity gain, then 41 at half gain (-6.02 dB).
    const auto noise = WhiteNoise(60 * 4096 + 4096, 3);
    std::vector<float> first(noise.begin(), noise.begin() + 20 * 4096 + 4096);
    std::vector<float> second(noise.begin() + 20 * 4096, noise.end());
    std::vector<float> half(second);
    for (float& x : half)
        x *= 0.5f;
    const struct {
        int averages;
        double low, high;
    } cases[] = {{4, -6.1, -5.9}, {0, -4.0, -2.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.averages);
        TMMTransferFunction t;
        t.Setup(8192, fwHanning, c.averages, 48000);
        Feed(t, first, first);
        Feed(t, second, half);
        // Bin 500 at 8192 points is 2929.7 Hz.
        const double db = t.AtBin(500).MagnitudeDb;
        EXPECT_GT(db, c.low);
        EXPECT_LT(db, c.high);
    }
}

TEST(TransferFunctionAllocationTest, ProcessingAndResultsAllocateNothing)
{
    TMMTransferFunction t;
    t.Setup(8192, fwBlackman, 8, 48000);
    const auto noise = WhiteNoise(2 * 48000, 4);
    // The same noise goes in both slots, so the expected delay is 0 and coherence is near 1.
    std::vector<float> frames(2 * noise.size());
    for (size_t i = 0; i < noise.size(); ++i)
        frames[2 * i] = frames[2 * i + 1] = noise[i];
    // The count covers Process, FindDelay and the smoothed AtBin reads.
    alloc_count::Start(std::this_thread::get_id());
    t.Process(frames.data(), int(noise.size()), 2, 0, 1);
    const auto d = t.FindDelay();
    double sum = 0;
    for (int k = 1; k < t.Bins(); ++k)
        sum += t.AtBin(k, 6).Coherence;
    alloc_count::Stop();
    EXPECT_EQ(alloc_count::Count(), 0);
    EXPECT_EQ(d.Samples, 0);
    // The delay and coherence checks show the counted work produced real results.
    EXPECT_GT(sum, 0.99 * (t.Bins() - 1));
}

} // namespace
