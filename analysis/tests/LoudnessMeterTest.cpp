// The loudness meter against the EBU Tech 3341 and 3342 cases and a true-peak case, made by sox
// (loudness-signals.sh), read as the command reads them; its channel maps, edges and allocations.
#include "analysis/LoudnessMeter.h"
#include "files/AudioFileReader.h"
#include "platform/testing/AllocationCount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Builds the signal files once per test run: the static initialiser runs the generating shell
// script on the first call only, so every test shares one generation. A non-zero exit is reported
// as a test failure, but the directory is returned either way.
const std::string& Signals()
{
    static const std::string dir = [] {
        const std::string d = SONALYX_LOUDNESS_SIGNAL_DIR;
        // Both paths are wrapped in single quotes so the shell takes each as one argument even if
        // it contains spaces.
        const std::string command = std::string("sh '") + SONALYX_LOUDNESS_SIGNALS + "' '" + d + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return d;
    }();
    return dir;
}

// Runs the file through Meter in steps of Step frames, calling AfterStep after each.
void Measure(TLoudnessMeter& Meter, const std::string& Name, int Step = 4800,
             const std::function<void()>& AfterStep = {}, bool Histogram = true)
{
    TAudioFileReader reader;
    reader.Open(Signals() + "/" + Name + ".wav");
    // Start must come before AddFrames; it takes the file's own rate and channel count, so the
    // same helper serves mono, stereo and 5.1 files.
    Meter.Start(reader.SampleRate(), reader.Channels(), Histogram);
    // Interleaved buffer of Step frames: a stereo file at the default step needs 4800 · 2 = 9600
    // floats.
    std::vector<float> frames(size_t(Step) * size_t(reader.Channels()));
    // Read returns the number of frames it filled; the final block may be short, so only n frames
    // are passed on, and a return of 0 ends the loop.
    while (const int n = reader.Read(frames.data(), Step)) {
        Meter.AddFrames(frames.data(), n);
        if (AfterStep)
            AfterStep();
    }
}

struct TFileCase {
    const char* File;
    // NAN where the case does not state the figure.
    double Integrated; // LUFS, +-0.1
    double Range;      // LU, +-1
};

class LoudnessReferenceTest : public testing::TestWithParam<TFileCase> {};

// Every case runs twice, with the histogram on and off, and both runs must meet the same
// tolerance.
TEST_P(LoudnessReferenceTest, MeetsTheCase)
{
    const TFileCase& c = GetParam();
    for (const bool histogram : {true, false}) {
        TLoudnessMeter meter;
        Measure(meter, c.File, 4800, {}, histogram);
        if (!std::isnan(c.Integrated)) {
            EXPECT_NEAR(meter.Integrated(), c.Integrated, 0.1) << c.File << (histogram ? " histogram" : " exact");
        }
        if (!std::isnan(c.Range)) {
            EXPECT_NEAR(meter.Range(), c.Range, 1.0) << c.File << (histogram ? " histogram" : " exact");
        }
    }
}

// The name generator turns '-' into '_' because test parameter names may contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Tech3341And3342, LoudnessReferenceTest,
                         testing::Values(TFileCase{"tech3341-1", -23.0, NAN}, TFileCase{"tech3341-2", -33.0, NAN},
                                         TFileCase{"tech3341-3", -23.0, NAN}, TFileCase{"tech3341-4", -23.0, NAN},
                                         TFileCase{"tech3341-5", -23.0, NAN}, TFileCase{"tech3342-1", NAN, 10.0},
                                         TFileCase{"tech3342-2", NAN, 5.0}, TFileCase{"tech3342-3", NAN, 20.0},
                                         TFileCase{"tech3342-4", NAN, 15.0}),
                         [](const auto& Info) {
                             std::string n = Info.param.File;
                             for (char& ch : n)
                                 if (ch == '-')
                                     ch = '_';
                             return n;
                         });

// Cases 9 and 12: a window exactly one period long reads the same wherever it lies.
struct TWindowCase {
    const char* File;
    double Window; // seconds
    // Member-function pointers choose which reading is sampled and which maximum is checked; they
    // are called as (meter.*c.Now)().
    double (TLoudnessMeter::*Now)() const;
    double (TLoudnessMeter::*Max)() const;
};

class LoudnessWindowTest : public testing::TestWithParam<TWindowCase> {};

TEST_P(LoudnessWindowTest, StaysAtMinus23OnceTheWindowIsFull)
{
    const TWindowCase& c = GetParam();
    TLoudnessMeter meter;
    int readings = 0;
    // The start values are chosen so that any reading near -23 pulls lowest down and highest up on
    // the first sample.
    double lowest = 0, highest = -100;
    // Steps of 10 ms, so that readings fall at every phase of the period.
    Measure(meter, c.File, 480, [&] {
        // Readings count only once Duration covers a whole window, because a partly filled window
        // would read differently.
        if (meter.Duration() < c.Window)
            return;
        const double v = (meter.*c.Now)();
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
        ++readings;
    });
    // Requiring more than 100 readings ensures the window was sampled at many positions, not just
    // a few.
    EXPECT_GT(readings, 100);
    EXPECT_NEAR(lowest, -23.0, 0.1) << c.File;
    EXPECT_NEAR(highest, -23.0, 0.1) << c.File;
    EXPECT_NEAR((meter.*c.Max)(), -23.0, 0.1) << c.File;
}

INSTANTIATE_TEST_SUITE_P(Tech3341, LoudnessWindowTest,
                         testing::Values(TWindowCase{"tech3341-9", 3.0, &TLoudnessMeter::ShortTerm,
                                                     &TLoudnessMeter::MaxShortTerm},
                                         TWindowCase{"tech3341-12", 0.4, &TLoudnessMeter::Momentary,
                                                     &TLoudnessMeter::MaxMomentary}));

TEST(LoudnessMeterTest, TruePeakFindsThePeakBetweenTheSamples)
{
    TLoudnessMeter meter;
    Measure(meter, "true-peak");
    // An amplitude of 0.5 is about -6.02 dB, so the sample peak is expected near -9.03 and the
    // true peak between about -6.42 and -5.82.
    const double amplitude = 20 * std::log10(0.5);
    for (int c = 0; c < 2; ++c) {
        EXPECT_NEAR(meter.SamplePeak(c), amplitude - 3.01, 0.05) << c;
        EXPECT_LE(meter.TruePeak(c), amplitude + 0.2) << c;
        EXPECT_GE(meter.TruePeak(c), amplitude - 0.4) << c;
    }
    // The overall maximum must be exactly the larger of the two per-channel true peaks.
    EXPECT_DOUBLE_EQ(meter.MaxTruePeak(), std::max(meter.TruePeak(0), meter.TruePeak(1)));
}

// A 1 kHz sine at -23 dBFS on one channel of Channels, 10 s at 48 kHz.
TLoudnessMeter& ToneOn(TLoudnessMeter& Meter, int Channels, int Channel, double Seconds = 10.0)
{
    // ToneOn calls Start itself, so it also restarts a meter that was already used; everything is
    // delivered in a single AddFrames call.
    Meter.Start(48000, Channels);
    const int frames = int(Seconds * 48000);
    std::vector<float> block(size_t(frames) * size_t(Channels), 0.0f);
    // 10^(-23/20) ≈ 0.0708, the peak amplitude of the sine; every channel except Channel stays
    // zero.
    const double amplitude = std::pow(10.0, -23.0 / 20.0);
    for (int i = 0; i < frames; ++i)
        block[size_t(i) * size_t(Channels) + size_t(Channel)] = float(amplitude * std::sin(2 * M_PI * 1000.0 * i / 48000));
    Meter.AddFrames(block.data(), frames);
    return Meter;
}

TEST(LoudnessMeterTest, WeighsEachChannelOfTheKnownLayouts)
{
    // One channel of a front pair reads 3.01 dB below the pair; the surrounds weigh 1.41 (+1.49 dB);
    // the LFE of 5.1 does not count.
    const double front = -23.0 - 3.01, surround = front + 1.49;
    struct {
        int Channels, Channel;
        double Lufs;
    } cases[] = {{1, 0, front}, {2, 0, front}, {2, 1, front},    {5, 2, front},    {5, 3, surround},
                 {5, 4, surround}, {6, 2, front}, {6, 4, surround}, {6, 5, surround}};
    for (const auto& c : cases) {
        TLoudnessMeter meter;
        EXPECT_NEAR(ToneOn(meter, c.Channels, c.Channel).Integrated(), c.Lufs, 0.1)
            << c.Channels << " channels, tone on " << c.Channel;
    }
    TLoudnessMeter lfe;
    // Channel 3 of six is the LFE: it adds nothing to loudness, yet its true peak still reads the
    // tone's -23 dB amplitude.
    EXPECT_EQ(ToneOn(lfe, 6, 3).Integrated(), -INFINITY);
    EXPECT_NEAR(lfe.TruePeak(3), -23.0, 0.2);
}

TEST(LoudnessMeterTest, RefusesLayoutsWithoutDefinedWeights)
{
    // These channel counts have no defined weighting; Start must throw and leave the meter
    // unstarted, and LayoutProblem must give a non-empty reason.
    for (int channels : {0, 3, 4, 7, 8}) {
        TLoudnessMeter meter;
        EXPECT_FALSE(TLoudnessMeter::LayoutProblem(channels).empty()) << channels;
        EXPECT_THROW(meter.Start(48000, channels), ELoudnessError) << channels;
        EXPECT_FALSE(meter.IsStarted());
    }
    TLoudnessMeter meter;
    // A stereo layout is still refused when the sample rate is 4000 Hz.
    EXPECT_THROW(meter.Start(4000, 2), ELoudnessError);
}

TEST(LoudnessMeterTest, SilenceAndShortAudioHaveNoFigures)
{
    TLoudnessMeter silent;
    silent.Start(48000, 2);
    // Ten seconds of stereo zeros: 48000 · 2 · 10 floats.
    std::vector<float> zeros(48000 * 2 * 10, 0.0f);
    silent.AddFrames(zeros.data(), 48000 * 10);
    for (double v : {silent.Integrated(), silent.Range(), silent.Momentary(), silent.ShortTerm(),
                     silent.MaxMomentary(), silent.MaxShortTerm(), silent.MaxTruePeak(), silent.MaxSamplePeak()})
        EXPECT_EQ(v, -INFINITY);

    // 0.2 s of a loud tone: too short for any window, yet its peaks are known.
    TLoudnessMeter brief;
    // 0.2 s is 9600 frames, shorter than the 0.4 s momentary window, so no loudness figure exists
    // yet while the peaks already do.
    ToneOn(brief, 2, 0, 0.2);
    EXPECT_NEAR(brief.Duration(), 0.2, 1e-9);
    for (double v : {brief.Integrated(), brief.Range(), brief.Momentary(), brief.ShortTerm(), brief.MaxMomentary(),
                     brief.MaxShortTerm()})
        EXPECT_EQ(v, -INFINITY);
    EXPECT_NEAR(brief.SamplePeak(0), -23.0, 0.01);
    // Channel 1 received only zeros, so its peak is -inf dB.
    EXPECT_EQ(brief.SamplePeak(1), -INFINITY);
}

TEST(LoudnessMeterTest, ResetForgetsAndMeasuresAgain)
{
    TLoudnessMeter meter;
    ToneOn(meter, 2, 0);
    const double first = meter.Integrated();
    // Reset keeps the layout, so AddFrames works afterwards without calling Start again.
    meter.Reset();
    EXPECT_EQ(meter.Integrated(), -INFINITY);
    EXPECT_EQ(meter.MaxMomentary(), -INFINITY);
    EXPECT_EQ(meter.Duration(), 0.0);
    EXPECT_EQ(meter.Channels(), 2);
    // Stereo interleaved: only even indices (the left channel) carry the tone, and i / 2 is the
    // frame index.
    std::vector<float> block(48000 * 2 * 5);
    for (size_t i = 0; i < block.size(); i += 2)
        block[i] = float(std::pow(10.0, -23.0 / 20.0) * std::sin(2 * M_PI * 1000.0 * double(i / 2) / 48000));
    meter.AddFrames(block.data(), 48000 * 5);
    // A steady tone gives the same integrated figure over 5 s as over 10 s.
    EXPECT_NEAR(meter.Integrated(), first, 0.05);
}

TEST(LoudnessMeterTest, MeasuresWithoutAllocating)
{
    TLoudnessMeter meter;
    meter.Start(48000, 2);
    std::vector<float> block(1024 * 2);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = float(0.1 * std::sin(double(i) * 0.05));
    double last = 0;
    // Only this thread's allocations between Start and Stop are counted, so those made by
    // meter.Start earlier are excluded.
    alloc_count::Start(std::this_thread::get_id());
    // 60 s in the blocks a sound card delivers, with the window's reads between them.
    for (int i = 0; i < 60 * 48000 / 1024; ++i) {
        meter.AddFrames(block.data(), 1024);
        last = meter.Momentary() + meter.ShortTerm() + meter.MaxTruePeak();
    }
    alloc_count::Stop();
    EXPECT_EQ(alloc_count::Count(), 0);
    // A finite sum proves that none of the three readings was -inf during the run.
    EXPECT_TRUE(std::isfinite(last));
    EXPECT_TRUE(std::isfinite(meter.Integrated()));
}

} // namespace
