// The conversion service and the converter components: suggestions, paths, pulled and pushed
// conversion, the PCM converter's destination rules, and the audio file source decoding
// through a PCM converter.
#include "MpegFixture.h"
#include "files/MMAudioFile.h"
#include "files/MMPCMConverter.h"
#include "files/MMWave.h"
#include "files/MMWaveFile.h"
#include "framework/MMPCMSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace wavetest;
using namespace mpegtest;

namespace {

// A plain PCM format built by BuildPCMFormat from width, channels and rate.
TWaveFormatEx Pcm(int bits, int channels, uint32_t rate)
{
    TWaveFormatEx f{};
    BuildPCMFormat(f, bits, channels, rate);
    return f;
}

// Fills the fields in declaration order: tag, channels, rate, average bytes per second as rate
// times align, block align, bits and no extra bytes, so formats BuildPCMFormat does not make can
// be described.
TWaveFormatEx Raw(uint16_t tag, int bits, int channels, uint32_t rate, uint16_t align)
{
    TWaveFormatEx f{tag, uint16_t(channels), rate, rate * align, align, uint16_t(bits), 0};
    return f;
}

// Records what is pushed into it.
class ProbeSink : public TMMDSPComponent {
public:
    // Bytes and per-buffer sizes of every header handed to BufferReady, in arrival order.
    Bytes data;
    std::vector<uint32_t> sizes;
    void BufferReady(PWaveHdr h) override
    {
        data.insert(data.end(), h->lpData(), h->lpData() + h->dwBytesRecorded);
        sizes.push_back(h->dwBytesRecorded);
    }
};

// Pulls until MoreBuffers is false.
Bytes PullAll(TMMDSPComponent& c, uint32_t size)
{
    // The header is built anew for every pull, so no loop state or shortened length carries over.
    Bytes block(sizeof(TMMWaveHdr) + size), all;
    for (int guard = 0; guard < 100000; ++guard) {
        PWaveHdr h = InitWaveHdr(block.data(), size);
        bool more = false;
        c.BufferLoad(h, more);
        all.insert(all.end(), h->lpData(), h->lpData() + h->dwBytesRecorded);
        if (!more)
            break;
    }
    return all;
}

// Root mean square of one channel over frames from to to, stepping through interleaved samples by
// channels; it stops at the end of s and returns 0 when no sample falls in range.
double Rms(const std::vector<int16_t>& s, size_t from, size_t to, int channel, int channels)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = from * channels + channel; i < to * channels && i < s.size(); i += channels, ++n)
        sum += double(s[i]) * s[i];
    return n ? std::sqrt(sum / n) : 0;
}

} // namespace

TEST(ConversionService, SuggestionsAndPaths)
{
    struct Case {
        const char* name;
        TWaveFormatEx source;
        int bits; // of the suggestion; 0: none
    };
    // Expected widths: 8-bit PCM stays 8-bit, every other decodable source gets 16-bit, and GSM
    // gets none.
    const Case cases[] = {
        {"pcm16", Pcm(16, 2, 44100), 16},
        {"pcm8", Pcm(8, 1, 8000), 8},
        {"pcm24", Raw(WAVE_FORMAT_PCM, 24, 2, 48000, 6), 16},
        {"float", Raw(3, 32, 2, 44100, 8), 16},
        {"mu-law", Raw(7, 8, 1, 8000, 1), 16},
        {"gsm", Raw(0x31, 0, 1, 8000, 65), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TWaveFormatEx t{};
        // The suggestion keeps the source's channels and rate and must itself be reachable at low
        // quality.
        SuggestPCMFormat(&c.source, t);
        if (c.bits == 0) {
            // No suggestion shows as a zero format tag.
            EXPECT_EQ(t.wFormatTag, 0);
            continue;
        }
        EXPECT_EQ(t.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(t.wBitsPerSample, c.bits);
        EXPECT_EQ(t.nChannels, c.source.nChannels);
        EXPECT_EQ(t.nSamplesPerSec, c.source.nSamplesPerSec);
        EXPECT_TRUE(CanConvertFormat(&c.source, &t, cqLow));
    }
    const TWaveFormatEx gsm = Raw(0x31, 0, 1, 8000, 65);
    const TWaveFormatEx target = Pcm(16, 1, 8000);
    // GSM to PCM has no path, so opening that conversion yields null instead of throwing; a null
    // source is refused as well.
    EXPECT_FALSE(CanConvertFormat(&gsm, &target, cqHigh));
    EXPECT_EQ(OpenConversion(&gsm, &target, nullptr, cqHigh, 8192), nullptr);
    EXPECT_FALSE(CanConvertFormat(nullptr, &target, cqHigh));
    // PCM to PCM with a change of rate, width and channel count is one conversion.
    const TWaveFormatEx a = Pcm(16, 2, 44100), b = Pcm(8, 1, 22050);
    EXPECT_TRUE(CanConvertFormat(&a, &b, cqHigh));
    const TWaveFormatEx toAlaw = Raw(6, 8, 1, 8000, 1);
    EXPECT_FALSE(CanConvertFormat(&a, &toAlaw, cqHigh)); // the service encodes only PCM and float
}

TEST(ConversionService, BlockAlignedInputIsKeptForTheNextCall)
{
    // IMA ADPCM mono blocks of 256 bytes (505 frames), fed in pieces that split blocks.
    TempDir dir;
    const std::string path = dir / "ima.wav";
    SoxSignal(path, "-r 8000 -c 1 -e ima-adpcm", 0.5);
    TMMWave wave;
    wave.SetFileName(path);
    ASSERT_NE(wave.WaveFormat(), nullptr);
    const TWaveFormatEx* src = wave.WaveFormat();
    const TWaveFormatEx dst = Pcm(16, 1, 8000);
    TMMConversion* c = OpenConversion(src, &dst, nullptr, cqHigh, 1000);
    ASSERT_NE(c, nullptr);
    // The source buffer holds whole 256-byte blocks only.
    EXPECT_EQ(ConversionSourceSize(c) % src->nBlockAlign, 0);
    wave.OpenFile();
    Bytes out;
    for (;;) {
        // Reading 300 bytes at a time cuts blocks apart; the part of a block that cannot yet be
        // converted is kept for the next call, and no produced count may be negative.
        const int n = int(wave.ReadData(ConversionSourceBuffer(c), 300));
        if (n <= 0)
            break;
        const int produced = ConvertBuffer(c, n);
        ASSERT_GE(produced, 0);
        out.insert(out.end(), ConversionOutputBuffer(c), ConversionOutputBuffer(c) + produced);
    }
    // FinishConversion converts what is left after the last read, and its output is appended like
    // the rest.
    const int tail = FinishConversion(c, 0);
    ASSERT_GE(tail, 0);
    out.insert(out.end(), ConversionOutputBuffer(c), ConversionOutputBuffer(c) + tail);
    // CloseConversion sets the handle it is given to null.
    CloseConversion(c);
    EXPECT_EQ(c, nullptr);
    const std::string ref = dir / "ref.wav";
    ASSERT_TRUE(Shell("sox -V1 '" + path + "' -b 16 -e signed-integer '" + ref + "'"));
    // Exact equality with sox's decode shows no block was lost or decoded twice across the splits.
    EXPECT_EQ(out, SoxRaw(ref));
}

TEST(PCMConverter, DestinationRules)
{
    TMMDSPComponent source;
    TMMPCMConverter conv;
    conv.SetInput(&source);
    const TWaveFormatEx in = Pcm(16, 2, 44100);
    source.SetWaveFormat(&in);
    // AutoConvert: PCM passes as it is.
    ASSERT_NE(conv.WaveFormat(), nullptr);
    EXPECT_FALSE(conv.NeedsConversion());
    EXPECT_EQ(conv.WaveFormat()->nSamplesPerSec, 44100u);

    conv.SetAutoConvert(false);
    // Requiring only the rate changes only the rate; width and channels come from the suggested
    // format, 16-bit stereo here.
    conv.SetRequired(rpSampleRate);
    conv.SetSampleRate(22050);
    EXPECT_TRUE(conv.NeedsConversion());
    EXPECT_TRUE(conv.CanConvert());
    EXPECT_EQ(conv.WaveFormat()->nSamplesPerSec, 22050u);
    EXPECT_EQ(conv.WaveFormat()->wBitsPerSample, 16); // the suggestion's
    EXPECT_EQ(conv.WaveFormat()->nChannels, 2);

    // Requiring width and channels too takes them from the converter's BitLength and Mode, which
    // give 8-bit mono here.
    conv.SetRequired(rpBits | rpChannels | rpSampleRate);
    EXPECT_EQ(conv.WaveFormat()->wBitsPerSample, 8);
    EXPECT_EQ(conv.WaveFormat()->nChannels, 1);

    // The rate is clamped to the range 8000 to 88200 Hz, and asking for multichannel mode leaves
    // mMono.
    conv.SetSampleRate(100);
    EXPECT_EQ(conv.SampleRate(), 8000u);
    conv.SetSampleRate(200000);
    EXPECT_EQ(conv.SampleRate(), 88200u);
    conv.SetMode(mMultiChannel);
    EXPECT_EQ(conv.Mode(), mMono);

    const TWaveFormatEx alaw = Raw(6, 8, 1, 8000, 1);
    try {
        // Only a PCM destination is accepted; a-law throws.
        conv.SetWaveFormat(&alaw);
        ADD_FAILURE();
    } catch (const EMMConverterError& e) {
        EXPECT_STREQ(e.what(), "Invalid WaveFormat");
    }
    const TWaveFormatEx mono8 = Pcm(8, 1, 16000);
    // A PCM destination copies its rate and width into the properties and its rate into the output
    // format.
    conv.SetWaveFormat(&mono8);
    EXPECT_EQ(conv.SampleRate(), 16000u);
    EXPECT_EQ(conv.BitLength(), b8Bit);
    EXPECT_EQ(conv.WaveFormat()->nSamplesPerSec, 16000u);

    // Disabled, the data passes unchanged.
    conv.SetEnabled(false);
    EXPECT_FALSE(conv.NeedsConversion());
    EXPECT_EQ(conv.WaveFormat()->nSamplesPerSec, 44100u);
    conv.SetInput(nullptr);
}

namespace {

// A 44.1 kHz stereo tone file, pulled through a converter to 22050 Hz.
struct ToneAtHalfRate {
    // Members are built in declaration order, so dir and then path exist before this body runs;
    // path must stay declared after dir. Seconds goes to sox's synth as text, and made records
    // whether sox succeeded.
    explicit ToneAtHalfRate(const char* Seconds)
    {
        made = Shell("sox -V1 -n -r 44100 -c 2 -b 16 '" + path + "' synth " + Seconds + " sine 1000 vol 0.5");
        file.SetFileName(path);
        conv.SetInput(&file);
        conv.SetAutoConvert(false);
        conv.SetRequired(rpSampleRate);
        conv.SetSampleRate(22050);
    }
    void Start(int BufferSize)
    {
        // Each stage gets the buffer size and is opened and started, the file first.
        for (TMMDSPComponent* c : {static_cast<TMMDSPComponent*>(&file), static_cast<TMMDSPComponent*>(&conv)}) {
            c->SetBufferSize(BufferSize);
            c->Opened();
            c->Started();
        }
    }
    // Closing runs the other way, the converter before the file.
    void Stop()
    {
        conv.Closed();
        file.Closed();
    }
    TempDir dir;
    const std::string path = dir / "tone.wav";
    bool made = false;
    TMMWaveFile file;
    TMMPCMConverter conv;
};

} // namespace

TEST(PCMConverter, PulledRateChangeKeepsTheTone)
{
    ToneAtHalfRate chain("1");
    ASSERT_TRUE(chain.made);
    chain.Start(3000);
    const std::vector<int16_t> got = Samples(PullAll(chain.conv, 3000));
    chain.Stop();
    // One second at 22050 Hz, within the filter's delay, and the tone's level kept.
    EXPECT_NEAR(double(got.size()) / 2, 22050.0, 64.0);
    // A sine with peak 0.5 times 32767 has an RMS of peak over root two, about 11585; frames 2000
    // to 20000 avoid the edges, and 2 percent is the allowed loss.
    const double expected = 0.5 * 32767 / std::sqrt(2.0);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR(Rms(got, 2000, 20000, ch, 2), expected, expected * 0.02);
}

// The converter pulls the file's buffers itself: a device's loop count reaches the file through
// it, and the file's loops reach the device.
TEST(PCMConverter, PulledLoopsPassThrough)
{
    ToneAtHalfRate chain("0.1");
    ASSERT_TRUE(chain.made);
    // Frames played and loops seen with a loop count (0: no looping).
    auto play = [&](uint32_t loopCount, int& looped) {
        chain.Start(1000);
        Bytes block(sizeof(TMMWaveHdr) + 1000), all;
        PWaveHdr h = InitWaveHdr(block.data(), 1000);
        // The loop fields are set once per play, so the converter must pass the device's loop
        // request on to the file and report the file's wLooped back.
        h->wLooping = loopCount > 0 ? 0xFFFFFFFFu : 0;
        h->wLoopCount = h->wLoopsLeft = loopCount;
        looped = 0;
        for (int guard = 0; guard < 10000; ++guard) {
            h->dwBufferLength = 1000;
            h->dwBytesRecorded = 0;
            h->wLooped = 0;
            bool more = false;
            chain.conv.BufferLoad(h, more);
            all.insert(all.end(), h->lpData(), h->lpData() + h->dwBytesRecorded);
            if (h->wLooped)
                ++looped;
            if (!more)
                break;
        }
        chain.Stop();
        return all.size() / 4;
    };
    int looped = 0;
    const size_t once = play(0, looped);
    // 0.1 s at 22050 Hz is about 2205 frames.
    ASSERT_GT(once, 2000u);
    EXPECT_EQ(looped, 0);
    // Loop count 2: three plays in all.
    const size_t thrice = play(2, looped);
    EXPECT_EQ(looped, 2);
    // Three plays must come within 64 frames of three single plays.
    EXPECT_NEAR(double(thrice), 3.0 * once, 64.0);
}

TEST(ACMConverter, PushedBuffersAreConvertedAndCutToTheBufferSize)
{
    TMMDSPComponent source;
    TMMACMConverter conv;
    ProbeSink sink;
    // 16-bit stereo in, 8-bit mono out at the same rate; the default quality is cqLow, and setting
    // the converter's format gives the sink that format too.
    const TWaveFormatEx in = Pcm(16, 2, 8000);
    source.SetWaveFormat(&in);
    conv.SetInput(&source);
    conv.SetOutput(&sink);
    const TWaveFormatEx out = Pcm(8, 1, 8000);
    conv.SetWaveFormat(&out);
    EXPECT_EQ(conv.Quality(), cqLow);
    ASSERT_NE(sink.WaveFormat(), nullptr);
    EXPECT_EQ(sink.WaveFormat()->wBitsPerSample, 8);
    // Output buffers hold at most 500 bytes, so the 4000 output bytes arrive in several pushes.
    conv.SetBufferSize(500);
    conv.Opened();
    conv.Started();
    // Left and right far apart: the mono mix is their mean.
    Bytes block(sizeof(TMMWaveHdr) + 16000);
    PWaveHdr h = InitWaveHdr(block.data(), 16000);
    // 4000 frames of 4 bytes fill 16000 bytes; the left alternates between -12800 and 12800 and
    // the right is 6400.
    for (size_t i = 0; i < 4000; ++i) {
        const int16_t l = int16_t(i % 2 ? 12800 : -12800), r = 6400;
        std::memcpy(h->lpData() + 4 * i, &l, 2);
        std::memcpy(h->lpData() + 4 * i + 2, &r, 2);
    }
    h->dwBytesRecorded = 16000;
    conv.BufferReady(h);
    ASSERT_EQ(sink.data.size(), 4000u);
    for (uint32_t size : sink.sizes)
        EXPECT_LE(size, 500u);
    for (size_t i = 0; i < 4000; ++i) {
        // Odd frames mix to 9600, 9600/256 = 37 above the midpoint of 128; even frames mix to
        // -3200, -12 after truncation; one step of rounding is allowed.
        const int mean = i % 2 ? (12800 + 6400) / 2 : (-12800 + 6400) / 2;
        ASSERT_NEAR(int(sink.data[i]) - 128, mean / 256, 1) << i;
    }
    conv.Closed();
}

TEST(ACMConverter, AConversionThatCannotBeDoneIsRefusedAtOpen)
{
    TMMDSPComponent source;
    TMMACMConverter conv;
    const TWaveFormatEx gsm = Raw(0x31, 0, 1, 8000, 65);
    source.SetWaveFormat(&gsm);
    conv.SetInput(&source);
    const TWaveFormatEx out = Pcm(16, 1, 8000);
    conv.SetWaveFormat(&out);
    // With no conversion path the converter reports a need it cannot meet, and its output format
    // falls back to the input's.
    EXPECT_TRUE(conv.NeedsConversion());
    EXPECT_FALSE(conv.CanConvert());
    EXPECT_EQ(conv.WaveFormat()->wFormatTag, 0x31); // passes unchanged
    // The refusal comes at Opened with a detail; disabled, the same converter opens.
    try {
        conv.Opened();
        ADD_FAILURE();
    } catch (const EMMConverterError& e) {
        EXPECT_STREQ(e.what(), "Unable to convert to destination format");
        EXPECT_FALSE(e.Detail().empty());
    }
    conv.SetEnabled(false);
    EXPECT_NO_THROW(conv.Opened());
    conv.Closed();
}

TEST(AudioFileDecoding, ThroughAPCMConverter)
{
    TMMAudioFile probe;
    // The audio file's Input is a PCM converter, the stage that decodes.
    EXPECT_NE(dynamic_cast<TMMPCMConverter*>(probe.Input()), nullptr);

    // MPEG inside a wave file named .wav is read by the wave class and decoded by the converter.
    TempDir dir;
    // Half a second of 44.1 kHz stereo at 128 kbit/s, put into a wave file under a layer III fmt
    // chunk.
    const std::string mp3 = Encode(dir, "in.mp3", "lame", "-r 44100 -c 2", "-b 128", 0.5);
    const Bytes data = ReadFile(mp3);
    const Bytes fmt = Layer3StereoFormat();
    const std::string wav = dir / "mpeg.wav";
    WriteFile(wav, Riff(Cat({Chunk("fmt ", fmt), Chunk("data", data)})));
    TMMAudioFile file;
    file.SetFileName(wav);
    EXPECT_EQ(file.FileType(), ftWave);
    ASSERT_NE(file.WaveFormat(), nullptr);
    EXPECT_EQ(file.WaveFormat()->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(file.WaveFormat()->wBitsPerSample, 16);
    file.OpenStream(4096);
    file.StartStream();
    const std::vector<int16_t> got = Samples(PullAll(file, 4096));
    file.CloseStream();
    // The stream's own info frame gives the encoder delay, so this matches a gapless decode.
    const std::vector<int16_t> ref = Reference(mp3);
    ASSERT_EQ(got.size(), ref.size());
    // 90 samples are 45 stereo frames, about one millisecond at 44100 Hz.
    const size_t edge = 2 * 45;            // the first and last millisecond fade
    size_t bad = 0;
    for (size_t i = edge; i + edge < ref.size(); ++i)
        bad += got[i] != ref[i];
    EXPECT_EQ(bad, 0u);
}

// A wave file whose MPEG data has a few thousand zeroed bytes in the middle: the file reads to
// its end, keeping all the audio before the damage and resuming behind it, as mpg123 does when
// told to search on.
TEST(AudioFileDecoding, DamagedMpegInsideAWaveFileResumesBehindTheDamage)
{
    TempDir dir;
    const std::string mp3 = Encode(dir, "in.mp3", "lame", "-r 44100 -c 2", "-b 128", 3.0);
    Bytes data = ReadFile(mp3);
    const size_t at = data.size() / 2;
    // 3000 bytes from the middle of the stream are zeroed.
    std::fill(data.begin() + long(at), data.begin() + long(at + 3000), 0);
    const std::string damaged = dir / "damaged.mp3";
    WriteFile(damaged, data);
    // before is the reference decode that stops at the damage; resumed asks it to search on and
    // must be over one second, 88200 samples, longer.
    const std::vector<int16_t> before = Reference(damaged);
    const std::vector<int16_t> resumed = Reference(damaged, "--resync-limit -1");
    ASSERT_GT(resumed.size(), before.size() + 88200) << "the reference did not resume";

    const std::string wav = dir / "damaged.wav";
    WriteFile(wav, Riff(Cat({Chunk("fmt ", Layer3StereoFormat()), Chunk("data", data)})));
    for (uint32_t piece : {4096u, 65536u}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        TMMAudioFile file;
        file.SetFileName(wav);
        ASSERT_NE(file.WaveFormat(), nullptr);
        // Both piece sizes are used both to open the stream and to pull it, and each is held to
        // the same references.
        file.OpenStream(piece);
        file.StartStream();
        const std::vector<int16_t> got = Samples(PullAll(file, piece));
        file.CloseStream();
        ASSERT_GE(got.size(), before.size()) << "audio before the damage was lost";
        // The first and last millisecond fade, as in the undamaged file.
        const size_t edge = 2 * 45;
        size_t bad = 0;
        // Every sample before the damage must match, from the end of the rising fade on.
        for (size_t k = edge; k < before.size(); ++k)
            bad += got[k] != before[k];
        EXPECT_EQ(bad, 0u);
        // The length may differ from the resumed decode by 4608 samples, two frames of 1152 stereo
        // samples.
        EXPECT_NEAR(double(got.size()), double(resumed.size()), 2 * 1152 * 2);
    }
}
