// The file tools' classes on real files, checked against sox and mpg123.
#include "ToolTestSupport.h"
#include "analyzer/tools/TMp3WavConverter.h"
#include "analyzer/tools/TWavMp3Encoder.h"
#include "analyzer/tools/TWavNormalizer.h"
#include "analyzer/tools/TWavSplitter.h"
#include "analyzer/tools/TWavSwapper.h"
#include "analyzer/tools/ToolErrors.h"
#include "files/MMMP3Encoder.h"
#include "files/MMWave.h"
#include "platform/Clock.h"
#include "platform/MessageWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

using namespace tooltest;
using wavetest::TempDir;
namespace fs = std::filesystem;

// Turns whatever Work throws into the text ToolErrorText gives that exception, so tests can
// compare messages as strings. An empty result means nothing was thrown, which is why successful
// calls are checked against "".
std::string ErrorOf(const std::function<void()>& Work)
{
    try {
        Work();
    } catch (...) {
        return ToolErrorText(std::current_exception());
    }
    return {};
}

// The format of a wave file as our reader sees it.
struct Format {
    int channels, rate, bits;
};
// Reads the format back through the program's own TMMWave reader rather than sox, so the tests
// check what the analyzer itself will see when it opens the file.
Format FormatOf(const std::string& Path)
{
    TMMWave w;
    w.SetFileName(Path);
    return {w.WaveFormat()->nChannels, int(w.WaveFormat()->nSamplesPerSec), w.BitLength()};
}

// ---- MP3 to wave -------------------------------------------------------------------------------

struct DecodeCase {
    // Shown by PrintTo in gtest's messages and also used to build the instantiated test names.
    const char* name;
    const char* encoder;
    // Rate and channel options for the wave that mpegtest::Encode builds first; options (a
    // bitrate) go to the encoder named above.
    const char* wavOptions;
    const char* options;
    // Passed to the TMp3WavConverter constructor, so each case can decode with a different buffer
    // size.
    int bufferSize;
};

// Without this overload gtest would print a failing parameter as raw bytes; here it prints only
// the case name.
void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConverterDecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(ConverterDecodeTest, EqualsMpg123SampleForSample)
{
    const DecodeCase& c = GetParam();
    TempDir dir;
    // A 2.3 s source. Encode leaves its intermediate wave src.mp3.src.wav beside the MP3, which is
    // why the listing below expects three files.
    const std::string mp3 = mpegtest::Encode(dir, "src.mp3", c.encoder, c.wavOptions, c.options, 2.3);
    const std::string out = dir / "out.wav";
    TMp3WavConverter converter(c.bufferSize);
    converter.SetSource(mp3);
    converter.Start(out);
    ASSERT_TRUE(WaitFor(converter));
    ASSERT_EQ(converter.Error(), "");
    // The converter must add exactly out.wav: no temporary or partial files may remain after a
    // successful run.
    EXPECT_EQ(Listing(dir.Path().string()), (std::vector<std::string>{"out.wav", "src.mp3", "src.mp3.src.wav"}));
    const auto expected = mpegtest::Reference(mp3);
    const auto got = Int16Samples(WavData(out));
    // Guards against a trivially empty reference: without it, two empty vectors would compare
    // equal and the test would prove nothing.
    ASSERT_GT(expected.size(), 10000u);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

// In the LargeBuffers case, 1 << 20 = 1048576 bytes is more than the whole decoded stream (2.3 s x
// 44100 x 4 bytes = 405720). A single buffer then takes everything, while the other cases need
// several 32768-byte buffers.
INSTANTIATE_TEST_SUITE_P(
    Sources, ConverterDecodeTest,
    testing::Values(DecodeCase{"Stereo", "lame", "-r 44100 -c 2", "-b 128", 32768},
                    DecodeCase{"Mono", "lame", "-r 44100 -c 1", "-b 64", 32768},
                    DecodeCase{"Mpeg2", "lame", "-r 22050 -c 2", "-b 64", 32768},
                    DecodeCase{"Layer2", "twolame", "-r 48000 -c 2", "-b 192", 32768},
                    DecodeCase{"LargeBuffers", "lame", "-r 44100 -c 2", "-b 192", 1 << 20}),
    [](const auto& info) { return std::string(info.param.name); });

// A stream that ends exactly at a buffer's end: the closing silence must not reach the file.
TEST(ConverterTest, StreamEndingOnABufferBoundary)
{
    TempDir dir;
    const std::string wav = dir / "exact.wav";
    // 8 buffers of 32768 bytes: 65536 stereo frames.
    ASSERT_TRUE(wavetest::Shell("sox -r 44100 -n -c 2 -b 16 '" + wav + "' synth 65536s sine 300 gain -3"));
    ASSERT_TRUE(wavetest::Shell("lame --quiet -b 128 '" + wav + "' '" + (dir / "exact.mp3") + "'"));
    const auto expected = mpegtest::Reference(dir / "exact.mp3");
    // Checks the premise of the test. If mpg123 decoded to any other length, the stream would not
    // end on a buffer boundary and the comparison below would not test that case.
    ASSERT_EQ(expected.size(), 65536u * 2);
    TMp3WavConverter converter(32768);
    converter.SetSource(dir / "exact.mp3");
    converter.Start(dir / "out.wav");
    ASSERT_TRUE(WaitFor(converter));
    EXPECT_EQ(converter.Error(), "");
    EXPECT_TRUE(Int16Samples(WavData(dir / "out.wav")) == expected);
}

// A wave source is copied in its own PCM format, untouched (no fade at either end).
TEST(ConverterTest, WaveSourceIsCopiedInItsOwnFormat)
{
    TempDir dir;
    // A second of 8-bit mono plus 7 bytes. The samples are unsigned around 128 (8 to 248), so the
    // extremes 255 and 0 set below stand out.
    Bytes data(22050 + 7);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(128 + 120 * std::sin(double(i) * 0.05));
    data.front() = 255; // a fade-in would change these
    data.back() = 0;
    WriteWav(dir / "eight.wav", 1, 22050, 8, data);
    TMp3WavConverter converter;
    converter.SetSource(dir / "eight.wav");
    // An existing target is replaced.
    wavetest::WriteFile(dir / "out.wav", Bytes(100000, 1));
    converter.Start(dir / "out.wav");
    ASSERT_TRUE(WaitFor(converter));
    EXPECT_EQ(converter.Error(), "");
    const Format f = FormatOf(dir / "out.wav");
    EXPECT_EQ(f.channels, 1);
    EXPECT_EQ(f.rate, 22050);
    EXPECT_EQ(f.bits, 8);
    // Byte-for-byte equality shows that there was no resampling, no change of sample size and no
    // fade.
    EXPECT_TRUE(WavData(dir / "out.wav") == data);
}

struct BadSource {
    const char* name;
    const char* file;
    Bytes content; // none: the file does not exist
    const char* message;
};

TEST(ConverterTest, BadSourcesAreRefusedWithTheirMessage)
{
    TempDir dir;
    // Each case must be refused by SetSource itself, before any Start, with a message that begins
    // as given.
    const BadSource cases[] = {
        {"missing", "missing.mp3", {}, "Error reading wave file"},
        {"text", "notes.mp3", wavetest::Text("these are no audio frames at all, only words"), "This is not a valid Audiofile"},
        {"empty", "empty.wav", Bytes{}, "This is not a valid Audiofile"},
        {"riff without data", "nodata.wav", wavetest::Riff(wavetest::Chunk("fmt ", wavetest::PcmFormat(2, 44100, 16))),
         "This is not a valid Audiofile"},
    };
    for (const BadSource& c : cases) {
        // The missing case writes nothing, so the file is absent. The empty case writes a
        // zero-length file, which must be refused as invalid audio rather than as unreadable.
        if (c.name != std::string("missing"))
            wavetest::WriteFile(dir / c.file, c.content);
        TMp3WavConverter converter;
        const std::string error = ErrorOf([&] { converter.SetSource(dir / c.file); });
        // Only the prefix is compared, since the message may carry more text after it; the full
        // error is printed on failure.
        EXPECT_EQ(error.substr(0, std::string(c.message).size()), c.message) << c.name << ": " << error;
    }
}

// A truncated source converts what it holds, as mpg123 reads it.
TEST(ConverterTest, TruncatedMp3ConvertsWhatItHolds)
{
    TempDir dir;
    const std::string mp3 = mpegtest::Encode(dir, "whole.mp3", "lame", "-r 44100 -c 2", "-b 128", 3.0);
    Bytes b = wavetest::ReadFile(mp3);
    // Keeps a little over half the bytes, so the file ends wherever that byte falls, not at the
    // end of the stream.
    b.resize(b.size() / 2 + 77);
    wavetest::WriteFile(dir / "cut.mp3", b);
    TMp3WavConverter converter;
    converter.SetSource(dir / "cut.mp3");
    converter.Start(dir / "out.wav");
    ASSERT_TRUE(WaitFor(converter));
    EXPECT_EQ(converter.Error(), "");
    const auto expected = mpegtest::Reference(dir / "cut.mp3");
    const auto got = Int16Samples(WavData(dir / "out.wav"));
    // 44100 samples are half a second of stereo. The 3 s source gives about 264600 samples in all,
    // so a real part of the stream must come through, and exactly as mpg123 decodes the same cut
    // file.
    EXPECT_GT(got.size(), 44100u);
    EXPECT_TRUE(got == expected);
}

TEST(ConverterTest, TargetThatCannotBeWrittenLeavesNothing)
{
    TempDir dir;
    const std::string mp3 = mpegtest::Encode(dir, "src.mp3", "lame", "-r 44100 -c 2", "-b 128", 0.5);
    TMp3WavConverter converter;
    converter.SetSource(mp3);
    // The folder does not exist, so creating the target fails at once. The error is thrown from
    // Start and carries the target path and the system's reason.
    const std::string target = (dir / "no such folder") + "/out.wav";
    const std::string error = ErrorOf([&] { converter.Start(target); });
    EXPECT_EQ(error, "Unable to create wave file (" + target + ": No such file or directory)");
    // A failed Start leaves no run behind, and the listing shows that nothing was created beside
    // the source.
    EXPECT_FALSE(converter.Running());
    EXPECT_EQ(Listing(dir.Path().string()), (std::vector<std::string>{"src.mp3", "src.mp3.src.wav"}));
}

TEST(ConverterTest, FullVolumeLeavesNoTarget)
{
    TempDir dir;
    // 6 s of 16-bit stereo decodes to about 1058400 bytes, far beyond the 300k volume. Where no
    // such volume can be mounted, the test is skipped.
    SmallVolume volume(dir / "small", "300k");
    if (!volume.Mounted())
        GTEST_SKIP() << "no small volume can be mounted here";
    const std::string mp3 = mpegtest::Encode(dir, "src.mp3", "lame", "-r 44100 -c 2", "-b 128", 6.0);
    TMp3WavConverter converter;
    converter.SetSource(mp3);
    converter.Start(dir / "small/out.wav");
    ASSERT_TRUE(WaitFor(converter));
    // A write failure during the run is not thrown; it is reported through Error() once the run
    // has ended.
    EXPECT_EQ(converter.Error(), STargetNotWritten);
    EXPECT_TRUE(Listing(dir / "small").empty());
    EXPECT_TRUE(fs::exists(mp3));
}

TEST(ConverterTest, CancelLeavesNoTarget)
{
    TempDir dir;
    const std::string mp3 = mpegtest::Encode(dir, "src.mp3", "lame", "-r 44100 -c 2", "-b 128", 20.0);
    // A 4096-byte buffer and a 20 s source keep the run busy long enough for Cancel to find it
    // still running.
    TMp3WavConverter converter(4096);
    converter.SetSource(mp3);
    converter.Start(dir / "out.wav");
    ASSERT_TRUE(converter.Running());
    converter.Cancel();
    ASSERT_TRUE(WaitFor(converter));
    EXPECT_EQ(converter.Error(), SToolCancelled);
    // A cancelled conversion removes its partial out.wav.
    EXPECT_EQ(Listing(dir.Path().string()), (std::vector<std::string>{"src.mp3", "src.mp3.src.wav"}));
}

// A window that goes while it converts takes its run along: nothing is left behind.
TEST(ConverterTest, DestroyedWhileRunningLeavesNoTarget)
{
    TempDir dir;
    const std::string mp3 = mpegtest::Encode(dir, "src.mp3", "lame", "-r 44100 -c 2", "-b 128", 20.0);
    // Held in a unique_ptr so that it can be destroyed while its run is still going.
    auto converter = std::make_unique<TMp3WavConverter>(4096);
    bool done = false;
    converter->OnDone = [&](const std::string&) { done = true; };
    converter->SetSource(mp3);
    converter->Start(dir / "out.wav");
    ASSERT_TRUE(converter->Running());
    // Destroying the converter ends the run without calling OnDone, and its partial target goes
    // too, as the listing shows.
    converter.reset();
    EXPECT_FALSE(done);
    EXPECT_EQ(Listing(dir.Path().string()), (std::vector<std::string>{"src.mp3", "src.mp3.src.wav"}));
}

// ---- wave to MP3 -------------------------------------------------------------------------------

TEST(WavMp3EncoderTest, TargetNames)
{
    // These names show the last three characters of the file name being replaced by Mp3 whether or
    // not they form an extension. A two-character name is replaced whole, while the folder part
    // stays.
    const std::pair<const char*, const char*> names[] = {
        {"/a/song.wav", "/a/song.Mp3"}, {"/a/x.wave", "/a/x.wMp3"}, {"/a/b.c/take", "/a/b.c/tMp3"}, {"/a/ab", "/a/Mp3"}};
    for (const auto& [source, target] : names)
        EXPECT_EQ(TWavMp3Encoder::TargetName(source), target);
}

TEST(WavMp3EncoderTest, EncodesBesideTheSourceReplacingAnOldFile)
{
    TempDir dir;
    wavetest::SoxSignal(dir / "song.wav", "-r 44100 -c 2 -b 16", 2.1);
    // A stale 10-byte file at the target name, which the encoder must replace.
    wavetest::WriteFile(dir / "song.Mp3", Bytes(10, 7));
    TWavMp3Encoder encoder;
    encoder.MP3Encoder().SetBitrate(192);
    encoder.SetSource(dir / "song.wav");
    encoder.Start(TWavMp3Encoder::TargetName(dir / "song.wav"));
    ASSERT_TRUE(WaitFor(encoder));
    EXPECT_EQ(encoder.Error(), "");
    EXPECT_EQ(Listing(dir.Path().string()), (std::vector<std::string>{"song.Mp3", "song.wav"}));
    const Bytes mp3 = wavetest::ReadFile(dir / "song.Mp3");
    ASSERT_GT(mp3.size(), 1000u);
    // The encoder must write an information frame near the start of the file; its "Info" tag has
    // to appear within the first 400 bytes.
    EXPECT_NE(std::string(mp3.begin(), mp3.begin() + 400).find("Info"), std::string::npos);
    // Reference gives 16-bit samples and WavData gives bytes, so halving the byte count compares
    // sample counts. The decoded MP3 must be exactly as long as the source.
    EXPECT_EQ(mpegtest::Reference(dir / "song.Mp3").size(), WavData(dir / "song.wav").size() / 2);
}

// Cancel keeps a shorter file that plays and carries its information frame.
TEST(WavMp3EncoderTest, CancelKeepsAShorterPlayableFile)
{
    TempDir dir;
    wavetest::SoxSignal(dir / "long.wav", "-r 44100 -c 2 -b 16", 60.0);
    TWavMp3Encoder encoder;
    encoder.SetSource(dir / "long.wav");
    encoder.Start(dir / "long.Mp3");
    // Waits at most 30 s of wall time, pumping events until at least 3 % of the 60 s source has
    // been encoded, so that Cancel hits a run in progress.
    const int64_t end = platform::MilliClock() + 30000;
    while (encoder.Running() && encoder.Percent() < 3 && platform::MilliClock() < end)
        platform::ProcessPendingEvents(5);
    ASSERT_TRUE(encoder.Running());
    encoder.Cancel();
    ASSERT_TRUE(WaitFor(encoder));
    // Unlike the converter, a cancelled encoder reports no error; Cancelled() says what happened,
    // and the file written so far is kept.
    EXPECT_EQ(encoder.Error(), "");
    EXPECT_TRUE(encoder.Cancelled());
    const Bytes mp3 = wavetest::ReadFile(dir / "long.Mp3");
    EXPECT_NE(std::string(mp3.begin(), mp3.begin() + 400).find("Info"), std::string::npos);
    const size_t decoded = mpegtest::Reference(dir / "long.Mp3").size();
    EXPECT_GT(decoded, 44100u);
    // More than half a second of stereo, but less than the whole 60 s (5292000 samples).
    EXPECT_LT(decoded, 60u * 44100 * 2);
}

TEST(WavMp3EncoderTest, RefusesAnythingButSixteenBitPcm)
{
    TempDir dir;
    wavetest::SoxSignal(dir / "eight.wav", "-r 44100 -c 2 -b 8", 0.3);
    TWavMp3Encoder encoder;
    encoder.SetSource(dir / "eight.wav");
    // 8-bit input is refused at Start, before any target or temporary file is created, as the
    // listing then shows.
    EXPECT_EQ(ErrorOf([&] { encoder.Start(dir / "eight.Mp3"); }), "Unsupported Input Format");
    EXPECT_EQ(Listing(dir.Path().string()), (std::vector<std::string>{"eight.wav"}));
    // 23 is the length of "Error reading wave file", so only that prefix is compared.
    EXPECT_EQ(ErrorOf([&] { encoder.SetSource(dir / "none.wav"); }).substr(0, 23), "Error reading wave file");
}

// A target the system refuses: the message names the target (not the temporary file) and why.
TEST(WavMp3EncoderTest, TargetThatCannotBeCreatedIsNamedWithTheReason)
{
    TempDir dir;
    wavetest::SoxSignal(dir / "song.wav", "-r 44100 -c 2 -b 16", 0.3);
    // A plain file in place of the folder, so creating plain/song.Mp3 fails with "Not a
    // directory".
    wavetest::WriteFile(dir / "plain", Bytes(3, 0));
    TWavMp3Encoder encoder;
    encoder.SetSource(dir / "song.wav");
    const std::string target = (dir / "plain") + "/song.Mp3";
    EXPECT_EQ(ErrorOf([&] { encoder.Start(target); }), "Unable to create file (" + target + ": Not a directory)");
    EXPECT_FALSE(encoder.Running());
    EXPECT_EQ(Listing(dir.Path().string()), (std::vector<std::string>{"plain", "song.wav"}));
}

TEST(WavMp3EncoderTest, FullVolumeLeavesNoTarget)
{
    TempDir dir;
    // A 96k volume is far too small for the MP3 of 15 s of stereo. The failure must leave the
    // volume empty, with no temporary file either.
    SmallVolume volume(dir / "small", "96k");
    if (!volume.Mounted())
        GTEST_SKIP() << "no small volume can be mounted here";
    wavetest::SoxSignal(dir / "song.wav", "-r 44100 -c 2 -b 16", 15.0);
    TWavMp3Encoder encoder;
    encoder.SetSource(dir / "song.wav");
    encoder.Start(dir / "small/song.Mp3");
    ASSERT_TRUE(WaitFor(encoder));
    EXPECT_EQ(encoder.Error(), STargetNotWritten);
    EXPECT_TRUE(Listing(dir / "small").empty());
}

// ---- normalize ---------------------------------------------------------------------------------

struct NormalizeCase {
    const char* name;
    int channels, bits;
    // The raw sample bytes of the data chunk: unsigned 8-bit or 16-bit signed, as bits says.
    Bytes data;
    // The signed sample value that Scan must report as the peak, not its magnitude.
    int peak;
    bool changes;
    // The exact text GainText must give, including its leading space padding.
    const char* gainText;
};

// Concatenates times copies of pattern and converts the samples to bytes with Int16Bytes.
Bytes Repeat(std::vector<int16_t> pattern, size_t times)
{
    std::vector<int16_t> s;
    for (size_t i = 0; i < times; ++i)
        s.insert(s.end(), pattern.begin(), pattern.end());
    return Int16Bytes(s);
}

// The expected gain pass: halves to even, clamped.
Bytes Scaled(const Bytes& Data, int Bits, double Gain)
{
    Bytes out = Data;
    // 8-bit samples are unsigned around 128, so the offset is taken off before the gain is applied
    // and put back after, within 0..255.
    if (Bits == 8) {
        for (auto& b : out)
            b = uint8_t(std::clamp(std::nearbyint((int(b) - 128) * Gain) + 128, 0.0, 255.0));
        return out;
    }
    auto s = Int16Samples(Data);
    for (auto& v : s)
        v = int16_t(std::clamp(std::nearbyint(v * Gain), -32768.0, 32767.0));
    return Int16Bytes(s);
}

TEST(NormalizerTest, PeakGainAndSamples)
{
    // The gain is full scale over the peak's magnitude. Half scale: 32767 / 16384 = 1.99994, shown
    // as 1.9999. Eight bit: the peak byte 64 is 64 below 128, so the gain is 127 / 64 = 1.984375,
    // shown as 1.9844. Tie: 32767 / 1000 = 32.767. A peak already at full scale, either sign, or
    // silence needs no gain.
    const NormalizeCase cases[] = {
        {"half scale", 2, 16, Repeat({100, -200, 16384, -16000, 3, 5, -7, 1}, 3000), 16384, true, " 1.9999 db"},
        {"negative full scale", 2, 16, Repeat({100, -32768, 5, 7}, 2000), -32768, false, " 1.0000 db"},
        {"positive full scale", 1, 16, Repeat({32767, 0, -5}, 2000), 32767, false, " 1.0000 db"},
        {"silence", 2, 16, Repeat({0, 0}, 5000), 0, false, " 1.0000 db"},
        // A tie across channels: the left channel's sample comes first and stays.
        {"tie", 2, 16, Repeat({-1000, 1000, 3, 4}, 100), -1000, true, "32.7670 db"},
        {"eight bit", 1, 8, Bytes{128, 130, 64, 192, 100, 128, 129, 64, 191}, 64, true, " 1.9844 db"},
        {"eight bit full", 2, 8, Bytes{128, 0, 200, 100}, 0, false, " 1.0000 db"},
        // Halves: 3 * 2.5 = 7.5 goes to 8, 5 * 2.5 = 12.5 to 12, -1 * 2.5 = -2.5 to -2.
        {"rounding", 1, 16, Int16Bytes({13107, 3, 5, -1, 0}), 13107, true, " 2.5000 db"},
    };
    for (const NormalizeCase& c : cases) {
        TempDir dir;
        WriteWav(dir / "src.wav", c.channels, 44100, c.bits, c.data);
        TWavNormalizer n;
        n.Load(dir / "src.wav");
        // Each case must give the peak, the decision and the gain text before the gain is applied.
        EXPECT_EQ(n.Scan(), c.peak) << c.name;
        EXPECT_EQ(n.NeedsGain(), c.changes) << c.name;
        EXPECT_EQ(n.GainText(), c.gainText) << c.name;
        n.Apply(dir / "dst.wav");
        // Where no gain is needed the target must equal the source byte for byte; otherwise the
        // tool's own Gain() is applied by Scaled.
        const Bytes expected = c.changes ? Scaled(c.data, c.bits, n.Gain()) : c.data;
        EXPECT_TRUE(WavData(dir / "dst.wav") == expected) << c.name;
        // The source file is never altered by Apply.
        EXPECT_TRUE(WavData(dir / "src.wav") == c.data) << c.name;
    }
}

TEST(NormalizerTest, EdgeValuesReachFullScale)
{
    TempDir dir;
    // The gain is 32767 / 16384 = 1.99994. 16384 becomes 32767, -16384 becomes -32767 (not
    // -32768), and 8192 gives 16383.5, which rounds to 16384.
    WriteWav(dir / "a.wav", 1, 8000, 16, Int16Bytes({16384, -16384, 8192}));
    TWavNormalizer n;
    n.Load(dir / "a.wav");
    n.Apply(dir / "b.wav");
    EXPECT_EQ(Int16Samples(WavData(dir / "b.wav")), (std::vector<int16_t>{32767, -32767, 16384}));
    // The same normalizer is loaded again with an 8-bit file. Here 64 and 192 sit 64 below and
    // above 128, the gain is 127 / 64, and they reach 1 and 255.
    WriteWav(dir / "c.wav", 1, 8000, 8, Bytes{64, 128, 192});
    n.Load(dir / "c.wav");
    n.Apply(dir / "d.wav");
    EXPECT_EQ(WavData(dir / "d.wav"), (Bytes{1, 128, 255}));
}

TEST(NormalizerTest, RefusesOtherSampleSizes)
{
    TempDir dir;
    wavetest::SoxSignal(dir / "24.wav", "-r 44100 -c 2 -b 24", 0.1);
    TWavNormalizer n;
    // 24-bit input is refused at Load, before any scan.
    EXPECT_EQ(ErrorOf([&] { n.Load(dir / "24.wav"); }), SNotAValidInputFile);
    EXPECT_EQ(ErrorOf([&] { n.Load(dir / "none.wav"); }).substr(0, 23), "Error reading wave file");
}

// ---- split and swap ----------------------------------------------------------------------------

TEST(SplitSwapTest, SplitEqualsSoxRemix)
{
    TempDir dir;
    wavetest::SoxSignal(dir / "song.wav", "-r 48000 -c 2 -b 16", 1.3);
    TWavSplitter splitter;
    splitter.Load(dir / "song.wav");
    splitter.Run();
    ASSERT_TRUE(wavetest::Shell("sox '" + (dir / "song.wav") + "' '" + (dir / "l.wav") + "' remix 1"));
    ASSERT_TRUE(wavetest::Shell("sox '" + (dir / "song.wav") + "' '" + (dir / "r.wav") + "' remix 2"));
    // sox's remix 1 and remix 2 take the left and right channel alone; the splitter's outputs must
    // match them sample for sample.
    EXPECT_TRUE(WavData(dir / "song_L.wav") == WavData(dir / "l.wav"));
    EXPECT_TRUE(WavData(dir / "song_R.wav") == WavData(dir / "r.wav"));
    // Each mono target holds exactly half of the source's data bytes.
    EXPECT_EQ(splitter.TargetBytes() * 2, splitter.SourceBytes());
    const Format f = FormatOf(dir / "song_L.wav");
    EXPECT_EQ(f.channels, 1);
    EXPECT_EQ(f.rate, 48000);
    EXPECT_EQ(f.bits, 16);
}

TEST(SplitSwapTest, SwapEqualsSoxRemixAndTwiceGivesTheSource)
{
    TempDir dir;
    wavetest::SoxSignal(dir / "song.wav", "-r 44100 -c 2 -b 16", 1.1);
    TWavSwapper swapper;
    swapper.Load(dir / "song.wav");
    swapper.Run();
    // remix 2 1 swaps the channels; the swapper's output must equal it.
    ASSERT_TRUE(wavetest::Shell("sox '" + (dir / "song.wav") + "' '" + (dir / "s.wav") + "' remix 2 1"));
    EXPECT_TRUE(WavData(dir / "song_Swap.wav") == WavData(dir / "s.wav"));
    // Swapping the swapped file must restore the source exactly, and the suffix is added again,
    // giving _Swap_Swap.
    swapper.Load(dir / "song_Swap.wav");
    swapper.Run();
    EXPECT_TRUE(WavData(dir / "song_Swap_Swap.wav") == WavData(dir / "song.wav"));
}

TEST(SplitSwapTest, NamesWithoutExtension)
{
    // The suffix goes before the last extension of the file name. Without an extension it is
    // appended, and dots in folder names are not taken as an extension.
    EXPECT_EQ(TWavSplitter::LeftName("/a/take"), "/a/take_L");
    EXPECT_EQ(TWavSplitter::RightName("/a/take"), "/a/take_R");
    EXPECT_EQ(TWavSwapper::TargetName("/a/take"), "/a/take_Swap");
    EXPECT_EQ(TWavSwapper::TargetName("/a.b/song.x.wav"), "/a.b/song.x_Swap.wav");
    TempDir dir;
    // A file with no extension still loads, and the split targets get no extension either.
    WriteWav(dir / "take", 2, 8000, 16, Int16Bytes({1, 2, 3, 4}));
    TWavSplitter splitter;
    splitter.Load(dir / "take");
    splitter.Run();
    EXPECT_EQ(Listing(dir.Path().string()), (std::vector<std::string>{"take", "take_L", "take_R"}));
}

TEST(SplitSwapTest, OnlySixteenBitStereoIsAccepted)
{
    TempDir dir;
    wavetest::SoxSignal(dir / "mono.wav", "-r 44100 -c 1 -b 16", 0.1);
    wavetest::SoxSignal(dir / "eight.wav", "-r 44100 -c 2 -b 8", 0.1);
    wavetest::SoxSignal(dir / "float.wav", "-r 44100 -c 2 -e floating-point -b 32", 0.1);
    // Mono, 8-bit and floating-point input are each refused at Load by both tools.
    for (const char* name : {"mono.wav", "eight.wav", "float.wav"}) {
        TWavSplitter splitter;
        TWavSwapper swapper;
        EXPECT_EQ(ErrorOf([&] { splitter.Load(dir / name); }), SNotAValidInputFile) << name;
        EXPECT_EQ(ErrorOf([&] { swapper.Load(dir / name); }), SNotAValidInputFile) << name;
    }
    // Refused loads create no files.
    EXPECT_EQ(Listing(dir.Path().string()), (std::vector<std::string>{"eight.wav", "float.wav", "mono.wav"}));
}

TEST(SplitSwapTest, FullVolumeLeavesNoTarget)
{
    TempDir dir;
    SmallVolume volume(dir / "small", "400k");
    if (!volume.Mounted())
        GTEST_SKIP() << "no small volume can be mounted here";
    wavetest::SoxSignal(dir / "small/song.wav", "-r 44100 -c 2 -b 16", 1.5); // 265 kB of 400
    // Splitting writes two halves of about 132 kB each and swapping writes a whole copy, while
    // only about 135 kB are free, so both tools must fail and leave only the source.
    for (int tool = 0; tool < 2; ++tool) {
        std::string error;
        if (tool == 0) {
            TWavSplitter s;
            s.Load(dir / "small/song.wav");
            error = ErrorOf([&] { s.Run(); });
        } else {
            TWavSwapper s;
            s.Load(dir / "small/song.wav");
            error = ErrorOf([&] { s.Run(); });
        }
        EXPECT_EQ(error, STargetNotWritten) << tool;
        EXPECT_EQ(Listing(dir / "small"), (std::vector<std::string>{"song.wav"}));
    }
}

TEST(SplitSwapTest, CancelLeavesNoTarget)
{
    TempDir dir;
    wavetest::SoxSignal(dir / "song.wav", "-r 44100 -c 2 -b 16", 1.0);
    TWavSwapper swapper;
    // Returning false from OnProgress cancels; this callback lets the run go until 30 % and stops
    // it there.
    swapper.OnProgress = [](int Percent) { return Percent < 30; };
    swapper.Load(dir / "song.wav");
    EXPECT_EQ(ErrorOf([&] { swapper.Run(); }), SToolCancelled);
    TWavNormalizer normalizer;
    normalizer.OnProgress = [](int Percent) { return Percent < 30; };
    normalizer.Load(dir / "song.wav");
    EXPECT_EQ(ErrorOf([&] { normalizer.Apply(dir / "n.wav"); }), SToolCancelled);
    // Neither the cancelled swap nor the cancelled normalize leaves a target behind.
    EXPECT_EQ(Listing(dir.Path().string()), (std::vector<std::string>{"song.wav"}));
}

} // namespace
