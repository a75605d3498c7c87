/*
 * Checks the MP3 encoder by pushing a wave file's PCM into it by hand, then reading back both the
 * file it wrote and what it passed down the chain. Frames walks the layer III frame headers of the
 * written stream, so the tests can check mode, bit rate, sample rate, version and flag bits frame
 * by frame, while a reference decode gives length and signal-to-noise checks. Encoding ties a wave
 * source, which supplies the input format, to the encoder and collects its OnBufferReady output,
 * and its Run opens, starts, pushes, stops and closes in that order. Further tests cover the
 * configuration record, refusals, library failures made through a replacement binding, and a full
 * volume.
 */
#include "MpegFixture.h"
#include "WaveFixture.h"
#include "files/MMLameStream.h"
#include "files/MMMP3Encoder.h"
#include "files/MMWaveFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <set>

namespace {

using wavetest::Bytes;
using wavetest::TempDir;

// One parsed frame header; offset and size place the frame in the stream, and version 25 stands
// for MPEG-2.5.
struct FrameHeader {
    size_t offset = 0;
    int version = 0; // 1, 2, 25
    int layer = 0;
    int bitrate = 0; // kbit/s
    int sampleRate = 0;
    int mode = 0; // 0 stereo, 1 joint, 2 dual, 3 mono
    bool crc = false, privat = false, copyright = false, original = false;
    size_t size = 0;
};

// The layer III frames of a stream, in order, from its first frame sync on.
std::vector<FrameHeader> Frames(const Bytes& b)
{
    // Layer III bit-rate tables for MPEG-1 and for MPEG-2 and 2.5, indexed by the 4-bit field;
    // index 15 is never looked up.
    static const int rates1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int rates2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int srates[] = {44100, 48000, 32000};
    std::vector<FrameHeader> frames;
    // The walk starts at byte 0 and follows frame sizes, so it stops at the first bytes that are
    // not a sync word, including a stream that does not open with a frame.
    size_t p = 0;
    while (p + 4 <= b.size()) {
        const uint32_t h = uint32_t(b[p]) << 24 | uint32_t(b[p + 1]) << 16 | uint32_t(b[p + 2]) << 8 | b[p + 3];
        // The top 11 bits must all be set.
        if ((h & 0xFFE00000u) != 0xFFE00000u)
            break;
        FrameHeader f;
        f.offset = p;
        const int v = (h >> 19) & 3;
        // Version field 3 is MPEG-1, 2 is MPEG-2, and any other value is taken as MPEG-2.5.
        f.version = v == 3 ? 1 : v == 2 ? 2 : 25;
        f.layer = 4 - int((h >> 17) & 3);
        // The protection bit is 0 when a CRC follows the header.
        f.crc = ((h >> 16) & 1) == 0;
        const int bi = (h >> 12) & 15, si = (h >> 10) & 3;
        // A free-format, invalid bit-rate or reserved rate index ends the walk, since no size can
        // be computed.
        if (bi == 0 || bi == 15 || si == 3)
            break;
        f.bitrate = f.version == 1 ? rates1[bi] : rates2[bi];
        // MPEG-2 halves and MPEG-2.5 quarters the base rates, so index 0 gives 22050 or 11025.
        f.sampleRate = srates[si] / (f.version == 1 ? 1 : f.version == 2 ? 2 : 4);
        const int pad = (h >> 9) & 1;
        f.privat = (h >> 8) & 1;
        f.mode = (h >> 6) & 3;
        f.copyright = (h >> 3) & 1;
        f.original = (h >> 2) & 1;
        // 144 for MPEG-1 and 72 otherwise, times the bit rate over the sample rate, plus padding:
        // 128 kbit/s at 44100 Hz gives 144*128000/44100 = 417 bytes, 418 when padded.
        f.size = size_t((f.version == 1 ? 144 : 72) * f.bitrate * 1000 / f.sampleRate + pad);
        frames.push_back(f);
        p += f.size;
    }
    return frames;
}

// True when the first frame holds an Info or Xing marker, the information frame.
bool HasInfoTag(const Bytes& b, const FrameHeader& first)
{
    const std::string frame(b.begin() + long(first.offset), b.begin() + long(first.offset + first.size));
    return frame.find("Info") != std::string::npos || frame.find("Xing") != std::string::npos;
}

double SnrDb(const std::vector<int16_t>& ref, const std::vector<int16_t>& test)
{
    // Noise is floored at 1 so identical inputs give a finite value; only the common length is
    // compared.
    double signal = 0, noise = 0;
    const size_t n = std::min(ref.size(), test.size());
    for (size_t i = 0; i < n; ++i) {
        signal += double(ref[i]) * ref[i];
        const double d = double(ref[i]) - test[i];
        noise += d * d;
    }
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

// A wave source for the format, and the encoder pushed by hand in blocks of the given sizes.
struct Encoding {
    // source gives the encoder its input format, pcm is the same file's raw samples, and streamed
    // and blocks collect what the encoder passes on.
    TMMWaveFile source;
    TMMMP3Encoder encoder;
    Bytes pcm;
    Bytes streamed;
    int blocks = 0;

    explicit Encoding(const std::string& wav)
    {
        source.SetFileName(wav);
        encoder.SetInput(&source);
        pcm = wavetest::SoxRaw(wav);
        encoder.OnBufferReady = [this](TObject*, PWaveHdr h) {
            streamed.insert(streamed.end(), h->lpData(), h->lpData() + h->dwBytesRecorded);
            ++blocks;
        };
    }
    // Detaches the encoder from its source before destruction.
    ~Encoding() { encoder.SetInput(nullptr); }

    void Push(const uint8_t* data, size_t n)
    {
        // Header and data share one block, and the header is filled like a recorded buffer of n
        // bytes.
        std::vector<uint8_t> block(sizeof(TMMWaveHdr) + n);
        PWaveHdr h = InitWaveHdr(block.data(), uint32_t(n));
        std::memcpy(h->lpData(), data, n);
        h->dwBytesRecorded = uint32_t(n);
        encoder.BufferReady(h);
    }
    // Pushes all of the source in blocks of these sizes, repeated.
    void Run(std::vector<size_t> sizes = {16384})
    {
        // Sizes cycle and the last block is cut to what is left, so {1000, 7, 4610, 2} repeats
        // until the data runs out.
        encoder.Opened();
        encoder.Started();
        size_t done = 0, i = 0;
        while (done < pcm.size()) {
            const size_t n = std::min(sizes[i++ % sizes.size()], pcm.size() - done);
            Push(pcm.data() + done, n);
            done += n;
        }
        encoder.Stopped();
        encoder.Closed();
    }
};

std::string Signal(const TempDir& dir, const std::string& name, const std::string& options, double seconds)
{
    const std::string path = dir / name;
    wavetest::SoxSignal(path, options, seconds);
    return path;
}

struct ModeCase {
    const char* name;
    int channels;
    int bitrate;
    TMMChannelMode channelMode;
    int expectedMode;
};

void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << c.name;
}

class EncoderModeTest : public testing::TestWithParam<ModeCase> {};

// The coding mode follows the channels and the bit rate; the stream decodes to the source's
// length (the information frame carries delay and padding) and sounds like the source.
TEST_P(EncoderModeTest, CodesTheModeAndKeepsLengthAndSignal)
{
    const ModeCase& c = GetParam();
    TempDir dir;
    // 1.37 s is no whole number of chunks: the last one is partial.
    const std::string wav = Signal(dir, "src.wav", "-r 44100 -b 16 -c " + std::to_string(c.channels), 1.37);
    const std::string mp3 = dir / "out.Mp3";
    Encoding e(wav);
    e.encoder.SetBitrate(c.bitrate);
    e.encoder.SetChannelMode(c.channelMode);
    e.encoder.SetFileName(mp3);
    e.Run();
    const Bytes file = wavetest::ReadFile(mp3);
    const auto frames = Frames(file);
    ASSERT_GT(frames.size(), 10u);
    // The first frame is the information frame, so the loop checks from frame 1 on.
    EXPECT_TRUE(HasInfoTag(file, frames[0]));
    for (size_t i = 1; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].mode, c.expectedMode) << i;
        EXPECT_EQ(frames[i].bitrate, c.bitrate) << i;
        EXPECT_EQ(frames[i].layer, 3);
        EXPECT_EQ(frames[i].sampleRate, 44100);
    }
    // The last frame ends exactly at the end of the file, with no trailing bytes.
    EXPECT_EQ(frames.back().offset + frames.back().size, file.size());
    const auto decoded = mpegtest::Reference(mp3);
    const auto source = mpegtest::Samples(e.pcm);
    // Equal length shows delay and padding were carried; more than 12 dB of SNR shows the signal
    // was kept.
    EXPECT_EQ(decoded.size(), source.size());
    EXPECT_GT(SnrDb(source, decoded), 12.0);
    // What went down the chain is the file, apart from the information frame written at the end.
    ASSERT_EQ(e.streamed.size(), file.size());
    EXPECT_TRUE(std::equal(file.begin() + long(frames[0].size), file.end(), e.streamed.begin() + long(frames[0].size)));
}

// expectedMode uses the header codes 3 mono, 1 joint and 0 stereo; automatic mode codes stereo at
// 128 kbit/s as joint and at 160 as plain.
INSTANTIATE_TEST_SUITE_P(Modes, EncoderModeTest,
                         testing::Values(ModeCase{"MonoSource", 1, 128, cmAuto, 3},
                                         ModeCase{"Stereo128Joint", 2, 128, cmAuto, 1},
                                         ModeCase{"Stereo160Plain", 2, 160, cmAuto, 0},
                                         ModeCase{"ForcedJoint", 2, 256, cmJointStereo, 1},
                                         ModeCase{"ForcedStereo", 2, 64, cmStereo, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// However the chain cuts the stream into buffers, the encoder sees the same chunks.
TEST(EncoderTest, BlockSizesDoNotChangeTheOutput)
{
    TempDir dir;
    const std::string wav = Signal(dir, "src.wav", "-r 44100 -b 16 -c 2", 0.9);
    Bytes reference;
    // 1 << 20 bytes exceeds the whole 0.9 s source, 158760 bytes, so that run pushes it in one
    // block; the others cut it into 16384-byte and odd-sized pieces.
    for (const std::vector<size_t>& sizes : std::vector<std::vector<size_t>>{{1u << 20}, {16384}, {1000, 7, 4610, 2}}) {
        Encoding e(wav);
        e.Run(sizes);
        ASSERT_GT(e.streamed.size(), 1000u);
        // The first run's output is the reference for the others.
        if (reference.empty())
            reference = e.streamed;
        else
            EXPECT_TRUE(e.streamed == reference);
    }
}

TEST(EncoderTest, HeaderFlagsFollowTheProperties)
{
    TempDir dir;
    const std::string wav = Signal(dir, "src.wav", "-r 44100 -b 16 -c 2", 0.5);
    // All 16 combinations of the four flags, one bit each; frames[2] is read to stay past the
    // information frame.
    for (int bits = 0; bits < 16; ++bits) {
        Encoding e(wav);
        e.encoder.SetPrivat(bits & 1);
        e.encoder.SetOriginal(bits & 2);
        e.encoder.SetCopyright(bits & 4);
        e.encoder.SetCRC(bits & 8);
        e.encoder.SetFileName(dir / "f.mp3");
        e.Run();
        const auto frames = Frames(wavetest::ReadFile(dir / "f.mp3"));
        ASSERT_GT(frames.size(), 3u);
        EXPECT_EQ(frames[2].privat, bool(bits & 1)) << bits;
        EXPECT_EQ(frames[2].original, bool(bits & 2)) << bits;
        EXPECT_EQ(frames[2].copyright, bool(bits & 4)) << bits;
        EXPECT_EQ(frames[2].crc, bool(bits & 8)) << bits;
    }
}

TEST(EncoderTest, ConfigurationRecord)
{
    TMMMP3Encoder e;
    TBEConfig c;
    TWaveFormatEx stereo{};
    stereo.wFormatTag = WAVE_FORMAT_PCM;
    stereo.nChannels = 2;
    stereo.nSamplesPerSec = 44100;
    stereo.wBitsPerSample = 16;
    TWaveFormatEx mono = stereo;
    mono.nChannels = 1;

    // Defaults for 44.1 kHz stereo: 160 kbit/s coded as plain stereo, no preset as -1, a VBR
    // header written, true flags written as -1, and the reserved bytes zero.
    e.FillConfig(c, stereo);
    EXPECT_EQ(c.dwConfig, 256u);
    EXPECT_EQ(c.LHV1.dwStructVersion, 1u);
    EXPECT_EQ(c.LHV1.dwStructSize, 331u);
    EXPECT_EQ(c.LHV1.dwSampleRate, 44100u);
    EXPECT_EQ(c.LHV1.dwReSampleRate, 0u);
    EXPECT_EQ(c.LHV1.nMode, 0); // 160 kbit/s: stereo
    EXPECT_EQ(c.LHV1.dwBitrate, 160u);
    EXPECT_EQ(c.LHV1.dwMaxBitrate, 320u);
    EXPECT_EQ(c.LHV1.nPreset, -1);
    EXPECT_EQ(c.LHV1.dwMpegVersion, 1u);
    EXPECT_EQ(c.LHV1.bWriteVBRHeader, -1);
    EXPECT_EQ(c.LHV1.bOriginal, 0);
    EXPECT_EQ(c.LHV1.nVBRQuality, 5);
    EXPECT_EQ(c.LHV1.dwVbrAbr_bps, 0u);
    EXPECT_EQ(c.LHV1.nVbrMethod, 0);
    EXPECT_EQ(c.LHV1.nQuality, 2);
    const uint8_t zero[237] = {};
    EXPECT_EQ(std::memcmp(c.LHV1.btReserved, zero, sizeof zero), 0);

    // A one-channel input is coded mono, code 3.
    e.FillConfig(c, mono);
    EXPECT_EQ(c.LHV1.nMode, 3);
    e.SetChannelMode(cmMono);
    e.FillConfig(c, stereo);
    EXPECT_EQ(c.LHV1.nMode, 0); // mono coding would claim a one-channel input
    e.SetChannelMode(cmDualChannel);
    e.FillConfig(c, stereo);
    EXPECT_EQ(c.LHV1.nMode, 2);

    // Each preset maps to its own code in nPreset.
    const std::pair<TMMPreset, int32_t> presets[] = {{prNormalQuality, 0}, {prCBR, 12}, {prPhone, 1000}, {prStudio, 10000}};
    for (const auto& [preset, code] : presets) {
        e.SetPreset(preset);
        e.FillConfig(c, stereo);
        EXPECT_EQ(c.LHV1.nPreset, code);
    }
    // ABR puts the bit rate into dwVbrAbr_bps, original true gives -1, MPEG-2.5 is written as 2
    // and vbrNone as -1.
    e.SetPreset(prABR);
    e.SetBitrate(192);
    e.SetOriginal(true);
    e.SetMpegVersion(TMMMpegVersion::v25);
    e.SetVBRMethod(vbrNone);
    e.FillConfig(c, stereo);
    EXPECT_EQ(c.LHV1.dwVbrAbr_bps, 192u);
    EXPECT_EQ(c.LHV1.bOriginal, -1);
    EXPECT_EQ(c.LHV1.dwMpegVersion, 2u);
    EXPECT_EQ(c.LHV1.nVbrMethod, -1);
}

// A variable rate, a preset and a resample rate reach the library.
TEST(EncoderTest, VariableRatePresetAndResampling)
{
    TempDir dir;
    const std::string wav = Signal(dir, "src.wav", "-r 44100 -b 16 -c 2", 1.0);
    {
        Encoding e(wav);
        // A variable rate must give more than one bit rate across the frames after the first, and
        // a Xing tag in the first.
        e.encoder.SetVBREnabled(true);
        e.encoder.SetBitrate(32);
        e.encoder.SetVBRMethod(vbrNew);
        e.encoder.SetFileName(dir / "vbr.mp3");
        e.Run();
        const auto frames = Frames(wavetest::ReadFile(dir / "vbr.mp3"));
        ASSERT_GT(frames.size(), 5u);
        std::set<int> rates;
        for (size_t i = 1; i < frames.size(); ++i)
            rates.insert(frames[i].bitrate);
        EXPECT_GT(rates.size(), 1u);
        const Bytes f = wavetest::ReadFile(dir / "vbr.mp3");
        EXPECT_NE(std::string(f.begin(), f.begin() + long(frames[0].size)).find("Xing"), std::string::npos);
    }
    {
        Encoding e(wav);
        // Resampling to 22050 Hz gives MPEG-2 frames at that rate.
        e.encoder.SetSampleRate(22050);
        e.encoder.SetBitrate(64);
        e.encoder.SetFileName(dir / "lsf.mp3");
        e.Run();
        const auto frames = Frames(wavetest::ReadFile(dir / "lsf.mp3"));
        ASSERT_GT(frames.size(), 5u);
        EXPECT_EQ(frames[2].version, 2);
        EXPECT_EQ(frames[2].sampleRate, 22050);
    }
    {
        Encoding e(wav);
        // The phone preset gives 16 kbit/s mono frames.
        e.encoder.SetPreset(prPhone);
        e.encoder.SetFileName(dir / "phone.mp3");
        e.Run();
        const auto frames = Frames(wavetest::ReadFile(dir / "phone.mp3"));
        ASSERT_GT(frames.size(), 5u);
        EXPECT_EQ(frames[2].bitrate, 16);
        EXPECT_EQ(frames[2].mode, 3);
    }
}

// Without a file name the encoded blocks only go down the chain.
TEST(EncoderTest, NoFileNameWritesNothing)
{
    TempDir dir;
    const std::string wav = Signal(dir, "src.wav", "-r 44100 -b 16 -c 2", 0.4);
    Encoding e(wav);
    e.Run();
    EXPECT_GT(e.streamed.size(), 1000u);
    // The temporary directory holds only src.wav.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(EncoderTest, RefusesWhatItCannotEncode)
{
    TempDir dir;
    // Returns the message of an EMMLameError thrown by Opened, or "no error" when it opens.
    auto messageOf = [](Encoding& e) {
        try {
            e.encoder.Opened();
        } catch (const EMMLameError& x) {
            return std::string(x.what());
        }
        return std::string("no error");
    };
    {
        // 8-bit input is refused, and the encoder stays closed.
        Encoding e(Signal(dir, "eight.wav", "-r 44100 -b 8 -c 2", 0.2));
        EXPECT_EQ(messageOf(e), "Unsupported Input Format");
        EXPECT_FALSE(e.encoder.IsEncoderOpen());
    }
    {
        Encoding e(Signal(dir, "src.wav", "-r 44100 -b 16 -c 2", 0.2));
        // For a file in a directory that does not exist, the message adds the path and the
        // system's error text.
        e.encoder.SetFileName((dir / "missing") + "/x.mp3");
        EXPECT_EQ(messageOf(e), "Unable to create file (" + (dir / "missing") + "/x.mp3: No such file or directory)");
        e.encoder.SetFileName(dir / "x.mp3");
        EXPECT_EQ(messageOf(e), "no error");
        // Once open, the file name cannot change: the attempt throws and the old name stays.
        try {
            e.encoder.SetFileName(dir / "y.mp3");
            ADD_FAILURE();
        } catch (const EMMLameError& x) {
            EXPECT_STREQ(x.what(), "Change to property while device was open");
        }
        EXPECT_EQ(e.encoder.FileName(), dir / "x.mp3");
        e.encoder.Closed();
    }
}

// Failures of the library, made by a binding that fails where told to.
TEST(EncoderTest, LibraryFailuresRaiseTheirMessages)
{
    // Each case copies the loaded binding into failing and replaces one entry; failing's address
    // is set once, and the second case failing shows later changes to it take effect. headerCalls
    // is static so the captureless lambda can reach it.
    static const TMMLameBinding* real = LoadLameBinding();
    static TMMLameBinding failing;
    TempDir dir;
    const std::string wav = Signal(dir, "src.wav", "-r 44100 -b 16 -c 2", 0.3);

    failing = *real;
    failing.beInitStream = [](TBEConfig*, uint32_t*, uint32_t*, HBE_STREAM*) -> TBEErr { return BE_ERR_INVALID_FORMAT; };
    TMMMP3Encoder::SetBinding(&failing);
    {
        Encoding e(wav);
        e.encoder.SetFileName(dir / "a.mp3");
        // The catch checks the message and rethrows, so EXPECT_THROW also sees the type.
        EXPECT_THROW(
            try { e.encoder.Opened(); } catch (const EMMLameError& x) {
                EXPECT_STREQ(x.what(), "Unable to initialize stream");
                throw;
            },
            EMMLameError);
    }
    failing = *real;
    // A failing chunk encode surfaces on the first push, after opening has succeeded.
    failing.beEncodeChunk = [](HBE_STREAM, uint32_t, const int16_t*, uint8_t*, uint32_t*) -> TBEErr { return BE_ERR_INVALID_FORMAT; };
    {
        Encoding e(wav);
        e.encoder.Opened();
        e.encoder.Started();
        try {
            e.Push(e.pcm.data(), 16384);
            ADD_FAILURE();
        } catch (const EMMLameError& x) {
            EXPECT_STREQ(x.what(), "Unable to encode data");
        }
        e.encoder.Closed();
    }
    // Without the information-tag entry, the header entry is used.
    static int headerCalls = 0;
    failing = *real;
    failing.beWriteInfoTag = nullptr;
    failing.beWriteVBRHeader = [](const char*) -> TBEErr {
        ++headerCalls;
        return BE_ERR_SUCCESSFUL;
    };
    {
        Encoding e(wav);
        e.encoder.SetFileName(dir / "b.mp3");
        e.Run();
        EXPECT_EQ(headerCalls, 1);
    }
    // Clears the binding set above.
    TMMMP3Encoder::SetBinding(nullptr);
}

// A volume that fills up ends the encoding: the encoder closes and says so, and what it wrote
// still plays.
TEST(EncoderTest, FullVolumeEndsTheEncoding)
{
    TempDir dir;
    const std::string mount = dir / "small";
    std::filesystem::create_directories(mount);
    // Mounting needs privileges; without them the test is skipped.
    if (!wavetest::Shell("mount -t tmpfs -o size=64k tmpfs '" + mount + "'"))
        GTEST_SKIP() << "no small volume can be mounted here";
    // 12 s at the default 160 kbit/s is about 240000 bytes, far more than the 64 KiB volume.
    const std::string wav = Signal(dir, "src.wav", "-r 44100 -b 16 -c 2", 12.0);
    {
        Encoding e(wav);
        e.encoder.SetFileName(mount + "/full.mp3");
        e.Run();
        // The failed write closes the encoder and shows in WriteFailed, and the partial file must
        // still be over 10000 bytes.
        EXPECT_TRUE(e.encoder.WriteFailed());
        EXPECT_FALSE(e.encoder.IsEncoderOpen());
        const Bytes file = wavetest::ReadFile(mount + "/full.mp3");
        EXPECT_GT(file.size(), 10000u);
        EXPECT_LT(file.size(), 64u * 1024u);
        // The partial file is copied out and decoded; more than 44100 samples is over half a
        // second of stereo.
        std::filesystem::copy_file(mount + "/full.mp3", dir / "full.mp3");
        EXPECT_GT(mpegtest::Reference(dir / "full.mp3").size(), 44100u);
    }
    // The volume is unmounted once the encoder's scope has ended.
    wavetest::Shell("umount '" + mount + "'");
}

} // namespace
