/*
 * Exercises how stream components link: both link directions give the same symmetric pair,
 * self-links and loops are refused, and relinking takes a partner away. Each wave format is copied
 * down the chain, held back while loading and cleared on unlinking. The file also pins how the
 * real buffer size is rounded to whole frames when a component opens, and how chain commands move
 * the open, started and paused states. PlainProbe supplies the components, and CommandLog records
 * the commands they receive.
 */
#include "Probes.h"
#include "framework/MMPCMSupport.h"

#include <gtest/gtest.h>

namespace {

// Builds a PCM format by value with BuildPCMFormat, so each test owns the struct it passes by
// pointer.
TWaveFormatEx Pcm(int bits, int channels, uint32_t rate)
{
    TWaveFormatEx f{};
    BuildPCMFormat(f, bits, channels, rate);
    return f;
}

} // namespace

TEST(Link, OutputAndInputProduceTheSameLinks)
{
    PlainProbe a("A"), b("B"), c("C"), d("D");
    a.SetOutput(&b);
    c.SetInput(&d);
    EXPECT_EQ(a.Output(), &b);
    EXPECT_EQ(b.Input(), &a);
    // Each side records the name of the partner's property that holds it: B's input is A's Output,
    // and A's output is B's Input.
    EXPECT_EQ(b.InputPropName(), "Output");
    EXPECT_EQ(a.OutputPropName(), "Input");
    EXPECT_EQ(d.Output(), &c);
    EXPECT_EQ(c.Input(), &d);
    // Storing the second direction of an existing link finds it present.
    b.SetInput(&a);
    EXPECT_EQ(a.Output(), &b);
}

TEST(Link, SelfLinksAndLoopsAreIgnored)
{
    PlainProbe a("A"), b("B"), c("C");
    a.SetInput(&a);
    EXPECT_EQ(a.Input(), nullptr);
    a.SetOutput(&b);
    b.SetOutput(&c);
    // C→A would close the loop A→B→C→A, so it is refused, as is the same link made next from A's
    // side.
    c.SetOutput(&a);
    a.SetInput(&c);
    EXPECT_EQ(c.Output(), nullptr);
    EXPECT_EQ(a.Input(), nullptr);
    EXPECT_EQ(a.Output(), &b);
    EXPECT_EQ(b.Output(), &c);
}

TEST(Link, RelinkingTakesThePartnerAwayAndCarriesTheFormat)
{
    PlainProbe a("A"), b("B"), c("C");
    const TWaveFormatEx fa = Pcm(16, 2, 44100), fb = Pcm(8, 1, 22050);
    a.SetWaveFormat(&fa);
    a.SetOutput(&c);
    ASSERT_EQ(c.WaveFormat()->nSamplesPerSec, 44100u);
    b.SetWaveFormat(&fb);
    // C takes only one input, so linking B to it drops A's output, and C takes B's 8-bit 22050 Hz
    // format in place of A's.
    b.SetOutput(&c);
    EXPECT_EQ(a.Output(), nullptr);
    EXPECT_EQ(c.Input(), &b);
    ASSERT_NE(c.WaveFormat(), nullptr);
    EXPECT_EQ(c.WaveFormat()->nSamplesPerSec, 22050u);
    EXPECT_EQ(c.WaveFormat()->wBitsPerSample, 8);
    // A keeps its own format though it lost its partner.
    EXPECT_EQ(a.WaveFormat()->nSamplesPerSec, 44100u);
}

TEST(Link, FormatFlowsDownTheWholeChainAndUnlinkingClearsIt)
{
    PlainProbe a("A"), b("B"), c("C");
    a.SetOutput(&b);
    b.SetOutput(&c);
    const TWaveFormatEx f = Pcm(16, 2, 48000);
    a.SetWaveFormat(&f);
    ASSERT_NE(c.WaveFormat(), nullptr);
    EXPECT_EQ(c.WaveFormat()->nSamplesPerSec, 48000u);
    EXPECT_NE(c.WaveFormat(), b.WaveFormat()) << "each component holds its own copy";
    // Cutting B's input clears B's format and, further down the chain, C's.
    b.SetInput(nullptr);
    EXPECT_EQ(b.WaveFormat(), nullptr);
    EXPECT_EQ(c.WaveFormat(), nullptr);
}

TEST(Link, SettingTheCurrentInputDoesNothingButNoneStops)
{
    CommandLog log;
    PlainProbe a("A", &log), b("B", &log);
    b.SetInput(&a);
    log.entries.clear();
    // Linking the input already held sends no command at all, while clearing the input of an
    // unlinked component still sends it Stopped.
    b.SetInput(&a);
    EXPECT_TRUE(log.entries.empty());
    PlainProbe lone("L", &log);
    lone.SetInput(nullptr);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"L.Stopped"}));
}

TEST(Link, OutputOnlyComponentIsLinkedAsOutputOnlyWhenItAcceptsTheLink)
{
    PlainProbe a("A");
    PlainProbe source("S", nullptr, /*publishesInput=*/false, /*publishesOutput=*/true);
    // S publishes no input, so the link is refused while AcceptOutputLink is false.
    a.SetOutput(&source);
    EXPECT_EQ(a.Output(), nullptr);
    source.AcceptOutputLink = true;
    a.SetOutput(&source);
    // The flag is read only while linking, so resetting it leaves the link in place.
    source.AcceptOutputLink = false;
    EXPECT_EQ(a.Output(), &source);
    EXPECT_EQ(source.Input(), &a);
}

TEST(Link, DestroyedPartnerLeavesNoDanglingLink)
{
    PlainProbe a("A"), c("C");
    {
        PlainProbe b("B");
        a.SetOutput(&b);
        b.SetOutput(&c);
    }
    EXPECT_EQ(a.Output(), nullptr);
    EXPECT_EQ(c.Input(), nullptr);
    {
        PlainProbe hidden("H", nullptr, false, true);
        hidden.AcceptOutputLink = true;
        a.SetOutput(&hidden);
    }
    EXPECT_EQ(a.Output(), nullptr) << "a link the broadcast cannot see is still removed";
}

TEST(Link, LoadingDefersFormatsUntilLoaded)
{
    PlainProbe a("A"), b("B");
    a.BeginLoading();
    b.BeginLoading();
    const TWaveFormatEx f = Pcm(16, 1, 8000);
    a.SetWaveFormat(&f);
    // Both ends are loading, so B gets no format yet; the format arrives once loading has ended on
    // both, here with A ending last.
    a.SetOutput(&b);
    EXPECT_EQ(b.WaveFormat(), nullptr);
    b.EndLoading();
    a.EndLoading();
    ASSERT_NE(b.WaveFormat(), nullptr);
    EXPECT_EQ(b.WaveFormat()->nSamplesPerSec, 8000u);
}

struct RealSizeCase {
    int bufferSize;
    bool withFormat;
    int expected;
};

class RealBufferSize : public ::testing::TestWithParam<RealSizeCase> {};

TEST_P(RealBufferSize, IsWholeFramesAndAtLeastOne)
{
    PlainProbe a("A");
    const TWaveFormatEx f = Pcm(16, 2, 44100);
    if (GetParam().withFormat)
        a.SetWaveFormat(&f);
    a.SetBufferSize(GetParam().bufferSize);
    // Opened fixes the real size. With 4-byte frames, 2050 rounds down to 2048 and 3 rises to one
    // whole frame of 4; without a format the size stays as asked.
    a.Opened();
    EXPECT_EQ(a.RealBufferSize(), GetParam().expected);
    EXPECT_EQ(a.BufferSize(), GetParam().expected);
    a.SetBufferSize(1000);
    a.Opened(); // a second Opened without Closed changes nothing
    EXPECT_EQ(a.RealBufferSize(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RealBufferSize,
                         ::testing::Values(RealSizeCase{2050, true, 2048}, RealSizeCase{3, true, 4},
                                           RealSizeCase{2050, false, 2050}, RealSizeCase{16384, true, 16384}),
                         [](const auto& info) {
                             // Parameter names must be unique, so the two 2050 cases are told
                             // apart by the Framed or NoFormat suffix.
                             return "Size" + std::to_string(info.param.bufferSize) + (info.param.withFormat ? "Framed" : "NoFormat");
                         });

TEST(BufferSize, ChangingItStopsAStartedComponentAndWaitsForTheNextOpen)
{
    CommandLog log;
    PlainProbe a("A", &log);
    a.Opened();
    a.Started();
    ASSERT_TRUE(a.IsStarted());
    log.entries.clear();
    // Changing the size while started sends only Stopped. The real size of 2048 holds until
    // Closed, and the new 4096 takes effect at the next Opened.
    a.SetBufferSize(4096);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"A.Stopped"}));
    EXPECT_FALSE(a.IsStarted());
    EXPECT_EQ(a.BufferSize(), 2048) << "the real size holds while open";
    a.Closed();
    EXPECT_EQ(a.BufferSize(), 4096);
    a.Opened();
    EXPECT_EQ(a.RealBufferSize(), 4096);
}

TEST(ChainState, FollowsTheCommands)
{
    PlainProbe a("A");
    a.Started();
    EXPECT_FALSE(a.IsStarted()) << "Started has no effect on a closed component";
    a.Opened();
    a.Started();
    a.Paused();
    EXPECT_TRUE(a.IsPaused());
    a.Restarted();
    EXPECT_FALSE(a.IsPaused());
    a.Paused();
    // Stopped clears both the started and paused states.
    a.Stopped();
    EXPECT_FALSE(a.IsStarted());
    EXPECT_FALSE(a.IsPaused());
    EXPECT_TRUE(a.IsOpen()) << "Stopped does not close";
    a.Closed();
    EXPECT_FALSE(a.IsOpen());
}
