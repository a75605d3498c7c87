// The sound level meter's figures on signals whose levels are known in closed form.
#include "analysis/SoundLevelMeter.h"
#include "platform/testing/AllocationCount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace {

// Sample rate shared by Tone and by the meter through Measured, so sample counts and the seconds
// the meter reports change together.
constexpr double Rate = 48000;

// Appends Seconds of a sine of Frequency at a peak level in dBFS (silence for -inf).
void Tone(std::vector<float>& Out, double Frequency, double PeakDb, double Seconds)
{
    // Turns the dBFS peak into a linear amplitude: -20 gives 10^(-1) = 0.1, and -inf is mapped to
    // exactly zero.
    const double amplitude = std::isinf(PeakDb) ? 0.0 : std::pow(10.0, PeakDb / 20.0);
    // Rounded rather than truncated, so 0.00025 s gives exactly 12 samples and 12 s gives 576000.
    const long long n = std::llround(Seconds * Rate);
    // Phase restarts at zero on each call; a join is seamless only when the earlier piece held
    // whole periods, as 1000 Hz over whole seconds does.
    for (long long i = 0; i < n; ++i)
        Out.push_back(float(amplitude * std::sin(2 * std::numbers::pi * Frequency * double(i) / Rate)));
}

// A linear fade over the first 0.1 s: an abrupt start adds the filters' start-up overshoot.
void FadeIn(std::vector<float>& Signal)
{
    // The ramp is 4800 samples, cut to the signal's length when the signal is shorter.
    const size_t n = std::min(Signal.size(), size_t(0.1 * Rate));
    for (size_t i = 0; i < n; ++i)
        Signal[i] *= float(i) / float(n);
}

// The setup is taken by value, so forcing its rate leaves the caller's copy alone.
TSoundLevelMeter Measured(const std::vector<float>& Signal, TSoundLevelMeter::TSetup Setup = {})
{
    Setup.SampleRate = Rate;
    TSoundLevelMeter m;
    m.Prepare(Setup);
    // In uneven blocks, as a device delivers them.
    for (size_t at = 0; at < Signal.size();) {
        // Block sizes vary between 1000 and 1776 as at % 777 changes (1000, then 1000 + 223 =
        // 1223, ...), and the last block is trimmed to what remains.
        const size_t n = std::min<size_t>(Signal.size() - at, 1000 + at % 777);
        m.Process(Signal.data() + at, (long long)n);
        at += n;
    }
    // The figures are read only after Finish.
    m.Finish();
    return m;
}

TEST(SoundLevelMeterTest, SteadySineReadsItsLevelOnEveryFigure)
{
    std::vector<float> s;
    Tone(s, 1000, -20, 12);
    // Without the fade, filter overshoot at the start would push Peak and Max above -20.
    FadeIn(s);
    const TSoundLevelMeter m = Measured(s);
    // Leq reading the same as the peak level shows that the meter's 0 dB is a full-scale sine.
    for (TWeighting w : {wtA, wtC, wtZ}) {
        EXPECT_NEAR(m.Leq(w), -20, 0.05) << WeightingName(w);
        EXPECT_NEAR(m.Peak(w), -20, 0.05) << WeightingName(w);
    }
    for (TTimeWeighting t : {twFast, twSlow}) {
        EXPECT_NEAR(m.Max(t), -20, 0.02);
        EXPECT_NEAR(m.Min(t), -20, 0.05);
        EXPECT_NEAR(m.Level(t), -20, 0.02);
    }
    // 576000 samples at 48 kHz is exactly 12 s, so an exact comparison holds.
    EXPECT_DOUBLE_EQ(m.Seconds(), 12.0);
}

TEST(SoundLevelMeterTest, TimeWeightingOfTonebursts)
{
    // A burst of T seconds in silence reaches 10·log10(1 - e^(-T/tau)) below the steady level.
    struct Case {
        double Burst;
        TTimeWeighting Time;
        double Tau;
        double Tolerance;
    };
    // Worked case: 0.2 s on F gives 1 - e^(-1.6) = 0.798, which is -0.98 dB below -10. A 0.00025 s
    // burst gives about -27 dB, so shorter bursts get wider tolerances.
    const Case cases[] = {{0.2, twFast, 0.125, 0.3}, {0.002, twFast, 0.125, 0.5}, {0.00025, twFast, 0.125, 1.0},
                          {0.2, twSlow, 1.0, 0.3}, {0.5, twSlow, 1.0, 0.3}};
    for (const Case& c : cases) {
        std::vector<float> s;
        // A frequency of 0 with -inf makes silence, so the burst is the only energy in the signal.
        Tone(s, 0, -INFINITY, 0.5);
        Tone(s, 4000, -10, c.Burst);
        Tone(s, 0, -INFINITY, 2);
        const double expected = -10 + 10 * std::log10(1 - std::exp(-c.Burst / c.Tau));
        // Max is read A-weighted, so the filter's own gain at 4 kHz is added to the expected
        // figure.
        TWeightingFilter a;
        a.Design(wtA, Rate);
        EXPECT_NEAR(Measured(s).Max(c.Time), expected + a.ResponseDb(4000), c.Tolerance) << c.Burst << " s burst";
    }
}

TEST(SoundLevelMeterTest, MinimaWaitForTheDetectorToSettle)
{
    std::vector<float> s;
    Tone(s, 1000, -20, 6);
    const TSoundLevelMeter m = Measured(s);
    EXPECT_NEAR(m.Min(twFast), -20, 0.05);
    // Over 6 s only F has settled; S reports NaN instead of a minimum.
    EXPECT_TRUE(std::isnan(m.Min(twSlow))) << "S needs 7 s before its minimum means anything";
    s.clear();
    Tone(s, 1000, -20, 10);
    Tone(s, 1000, -30, 10);
    const TSoundLevelMeter drop = Measured(s);
    EXPECT_NEAR(drop.Min(twFast), -30, 0.1);
    EXPECT_NEAR(drop.Max(twFast), -20, 0.1);
    // Leq is the energy mean of two equal halves: (0.01 + 0.001) / 2 = 0.0055, which is -22.6 dB.
    EXPECT_NEAR(drop.Leq(wtA), 10 * std::log10((0.01 + 0.001) / 2), 0.05);
}

TEST(SoundLevelMeterTest, PeriodsSlideAndSayWhenTheRunIsTooShort)
{
    std::vector<float> s;
    Tone(s, 1000, -20, 3);
    Tone(s, 1000, -40, 2);
    TSoundLevelMeter::TSetup setup;
    // Three sliding windows over a 5 s run; only the first two fit inside it.
    setup.Periods = {1.0, 4.0, 10.0};
    const TSoundLevelMeter m = Measured(s, setup);
    EXPECT_NEAR(m.PeriodLeq(0, wtZ), -40, 0.05);
    // The last 4 s hold 2 s at 0.01 and 2 s at 0.0001: 0.0202 / 4 is -22.97 dB.
    EXPECT_NEAR(m.PeriodLeq(1, wtZ), 10 * std::log10((2 * 0.01 + 2 * 0.0001) / 4), 0.05);
    EXPECT_TRUE(std::isnan(m.PeriodLeq(2, wtZ)));
    // An index past the configured periods also reads NaN.
    EXPECT_TRUE(std::isnan(m.PeriodLeq(3, wtZ)));
}

TEST(SoundLevelMeterTest, IntervalLogHoldsEachInterval)
{
    std::vector<float> s;
    Tone(s, 1000, -20, 2);
    Tone(s, 1000, -30, 1.5);
    TSoundLevelMeter m = Measured(s);
    std::vector<TLevelInterval> log;
    // Intervals come out oldest first, which is why log[2] starts at 2 s.
    for (TLevelInterval r; m.PopInterval(r);)
        log.push_back(r);
    ASSERT_EQ(log.size(), 3u) << "the half interval at the end is no interval";
    EXPECT_DOUBLE_EQ(log[2].StartSeconds, 2.0);
    EXPECT_NEAR(log[1].Leq[wtA], -20, 0.05);
    EXPECT_NEAR(log[2].Leq[wtZ], -30, 0.1);
    EXPECT_NEAR(log[1].PeakC, -20, 0.05);
    EXPECT_NEAR(log[0].FastMin, -20, 0.05);
    EXPECT_NEAR(log[2].FastMin, -30, 0.1);
    // F falls from -20 at the start of the third interval, so that interval's maximum is the
    // louder level.
    EXPECT_NEAR(log[2].FastMax, -20, 0.2) << "F still falls from the louder part";
    EXPECT_GT(m.HistoryCount(), 30);
    // The newest history entry is the final level.
    EXPECT_NEAR(m.HistoryAt(m.HistoryCount() - 1), -30, 0.1);
}

TEST(SoundLevelMeterTest, CorrectionTakesTheResponseOutAndKeepsTheLength)
{
    TSoundLevelMeter::TSetup setup;
    setup.CorrectionFrequencies = {1000, 10000};
    // The meter removes the correction: 0 dB at 1 kHz and +3 dB at 10 kHz.
    setup.CorrectionDb = {0, 3};
    // At 5 kHz the correction is interpolated on log frequency: 3 · log10(5) = 2.1 dB, giving
    // -22.1. At 500 Hz, below the first point, it stays at 0 dB.
    for (auto [f, expected] : {std::pair{10000.0, -23.0}, {5000.0, -20.0 - 3 * std::log10(5.0)}, {500.0, -20.0}}) {
        std::vector<float> s;
        Tone(s, f, -20, 2);
        const TSoundLevelMeter m = Measured(s, setup);
        EXPECT_NEAR(m.Leq(wtZ), expected, 0.05) << f << " Hz";
        // The correction leaves the run length unchanged.
        EXPECT_DOUBLE_EQ(m.Seconds(), 2.0);
    }
}

TEST(SoundLevelMeterTest, ProcessAllocatesNothing)
{
    TSoundLevelMeter::TSetup setup;
    setup.SampleRate = Rate;
    setup.Periods = {1, 60};
    setup.CorrectionFrequencies = {100, 10000};
    setup.CorrectionDb = {1, -1};
    TSoundLevelMeter m;
    // Prepare runs before counting starts, so sizing done there is not counted.
    m.Prepare(setup);
    std::vector<float> s;
    Tone(s, 1000, -20, 3);
    alloc_count::Start(std::this_thread::get_id());
    // 144000 samples make exactly 300 blocks of 480; Finish is never called.
    for (size_t at = 0; at < s.size(); at += 480)
        m.Process(s.data() + at, 480);
    alloc_count::Stop();
    EXPECT_EQ(alloc_count::Count(), 0);
    EXPECT_NEAR(m.Leq(wtZ), -20, 0.05);
}

TEST(SoundLevelMeterTest, RefusesABadSetup)
{
    TSoundLevelMeter m;
    TSoundLevelMeter::TSetup setup;
    setup.Periods = {1, 2, 3, 4, 5};
    EXPECT_THROW(m.Prepare(setup), std::invalid_argument);
    setup.Periods = {0};
    EXPECT_THROW(m.Prepare(setup), std::invalid_argument);
    // Reset so that only the zero sample rate is wrong.
    setup = {};
    setup.SampleRate = 0;
    EXPECT_THROW(m.Prepare(setup), std::invalid_argument);
}

} // namespace
