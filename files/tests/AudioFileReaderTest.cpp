// Whole files as float frames, against levels and lengths sox wrote into them.
#include "WaveFixture.h"
#include "files/AudioFileReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

using namespace wavetest;

namespace {

struct Decoded {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;
};

Decoded ReadAll(const std::string& path, int piece)
{
    TAudioFileReader reader;
    reader.Open(path);
    Decoded d{reader.SampleRate(), reader.Channels(), {}};
    std::vector<float> block(size_t(piece) * size_t(reader.Channels()));
    while (const int n = reader.Read(block.data(), piece))
        d.samples.insert(d.samples.end(), block.begin(), block.begin() + n * reader.Channels());
    EXPECT_EQ(reader.Read(block.data(), piece), 0) << "a finished file stays finished";
    return d;
}

// RMS of one channel in dBFS, where a full-scale sine reads 0 dB.
double ChannelDbfs(const Decoded& d, int channel)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = size_t(channel); i < d.samples.size(); i += size_t(d.channels), ++n)
        sum += double(d.samples[i]) * d.samples[i];
    return 10.0 * std::log10(sum / double(n)) + 20.0 * std::log10(std::sqrt(2.0));
}

} // namespace

// Every encoding the player reads, in odd piece sizes: the length in frames and the level of a
// sox-made sine (left −20 dBFS, right −26 dBFS) come out as written.
TEST(AudioFileReader, LevelsAndLengthsOfEveryEncoding)
{
    TempDir dir;
    struct Case {
        const char* name;
        const char* options;
        double levelTolerance;
        bool exactLength;
    } cases[] = {
        {"s16.wav", "-b 16", 0.02, true},
        {"u8.wav", "-b 8", 0.3, true},
        {"s24.wav", "-b 24", 0.02, true},
        {"mp3.mp3", "-b 16", 0.2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        const bool mp3 = !c.exactLength;
        const std::string wav = mp3 ? dir / "for-mp3.wav" : path;
        ASSERT_TRUE(Shell(std::string("sox -V1 -R -n -r 44100 -c 2 ") + c.options + " '" + wav +
                          "' synth 2 sine 1000 sine 1000 remix 1v0.1 2v0.05"));
        if (mp3) {
            ASSERT_TRUE(Shell("lame --quiet -b 256 '" + wav + "' '" + path + "'"));
        }
        for (int piece : {1, 997, 44100}) {
            const Decoded d = ReadAll(path, piece);
            ASSERT_EQ(d.rate, 44100);
            ASSERT_EQ(d.channels, 2);
            if (c.exactLength)
                EXPECT_EQ(d.samples.size(), size_t(2 * 88200)) << piece;
            else
                EXPECT_NEAR(double(d.samples.size()) / 2.0, 88200.0, 4096.0) << piece;
            EXPECT_NEAR(ChannelDbfs(d, 0), -20.0, c.levelTolerance) << piece;
            EXPECT_NEAR(ChannelDbfs(d, 1), 20.0 * std::log10(0.05), c.levelTolerance) << piece;
        }
    }
}

// Plain WAVE files are read directly: every channel of a six-channel 24-bit file and of a float
// file at its own level, a chunk before the data skipped, a file cut short read as far as it goes.
TEST(AudioFileReader, PlainWaveFilesOfAnyChannelCountAndResolution)
{
    TempDir dir;
    const std::string six = dir / "six.wav", real = dir / "float.wav";
    // Channel k at -6k dBFS (k = 1..6).
    ASSERT_TRUE(Shell("sox -V1 -R -n -r 48000 -c 6 -b 24 '" + six +
                      "' synth 1 sine 1000 remix 1v0.501187 1v0.251189 1v0.125893 1v0.063096 1v0.031623 1v0.015849"));
    ASSERT_TRUE(Shell("sox -V1 -R -n -r 44100 -c 1 -e floating-point -b 32 '" + real + "' synth 1 sine 1000 vol 0.25"));
    const Decoded d6 = ReadAll(six, 4096);
    ASSERT_EQ(d6.channels, 6);
    ASSERT_EQ(d6.samples.size(), size_t(6 * 48000));
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(ChannelDbfs(d6, k), -6.0 * (k + 1), 0.01) << k;
    const Decoded df = ReadAll(real, 1000);
    ASSERT_EQ(df.channels, 1);
    EXPECT_EQ(df.samples.size(), size_t(44100));
    EXPECT_NEAR(ChannelDbfs(df, 0), 20.0 * std::log10(0.25), 0.001);

    // 8 kHz stereo 16-bit, constant (1000, -1000), with a LIST chunk first; then the same with
    // its data cut after 100 frames although the header promises 800.
    Bytes data;
    for (int i = 0; i < 800; ++i) {
        PutLe16(data, uint16_t(1000));
        PutLe16(data, uint16_t(-1000));
    }
    const std::string listed = dir / "listed.wav", cut = dir / "cut.wav";
    WriteFile(listed, Riff(Cat({Chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'x'}), Chunk("fmt ", PcmFormat(2, 8000, 16)),
                                Chunk("data", data)})));
    Bytes whole = Riff(Cat({Chunk("fmt ", PcmFormat(2, 8000, 16)), Chunk("data", data)}));
    whole.resize(whole.size() - 700 * 4);
    WriteFile(cut, whole);
    for (const auto& [path, frames] : {std::pair{listed, 800}, std::pair{cut, 100}}) {
        const Decoded d = ReadAll(path, 333);
        ASSERT_EQ(d.rate, 8000) << path;
        ASSERT_EQ(d.samples.size(), size_t(2 * frames)) << path;
        EXPECT_FLOAT_EQ(d.samples.front(), 1000.0f / 32768.0f);
        EXPECT_FLOAT_EQ(d.samples.back(), -1000.0f / 32768.0f);
    }
}

TEST(AudioFileReader, RefusesWhatIsNoAudioFile)
{
    TempDir dir;
    const std::string text = dir / "notes.wav";
    ASSERT_TRUE(Shell("echo 'not audio' > '" + text + "'"));
    for (const std::string& path : {dir / "missing.wav", std::string(dir / ""), text}) {
        TAudioFileReader reader;
        EXPECT_THROW(reader.Open(path), std::runtime_error) << path;
        EXPECT_FALSE(reader.IsOpen());
        float f[2];
        EXPECT_EQ(reader.Read(f, 1), 0);
    }
}
