/*
 * Builds MPEG test material at run time. Encode writes a sox signal as a 16-bit wave into the
 * temporary folder and runs the named encoder on it. Reference has mpg123 decode a file to raw
 * bytes, and Samples turns those bytes into 16-bit samples. Layer3StereoFormat builds a layer 3
 * format body by hand. A failing shell command becomes a test failure, but the functions still
 * return their path or whatever data was read.
 */
#include "MpegFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace mpegtest {

std::string Encode(const wavetest::TempDir& dir, const std::string& name, const std::string& encoder,
                   const std::string& wavOptions, const std::string& options, double seconds)
{
    const std::string wav = dir / (name + ".src.wav");
    wavetest::SoxSignal(wav, wavOptions + " -b 16", seconds);
    const std::string out = dir / name;
    const std::string cmd = encoder + " --quiet " + options + " '" + wav + "' '" + out + "'";
    EXPECT_TRUE(wavetest::Shell(cmd)) << cmd;
    return out;
}

std::vector<int16_t> Reference(const std::string& path, const std::string& options)
{
    // The hash of the options goes into the raw file's name, so decoding one file with different
    // options writes separate files instead of overwriting one.
    const std::string raw = path + ".ref" + std::to_string(std::hash<std::string>{}(options)) + ".raw";
    const std::string cmd = "mpg123 -q " + options + " -s '" + path + "' > '" + raw + "'";
    EXPECT_TRUE(wavetest::Shell(cmd)) << cmd;
    return Samples(wavetest::ReadFile(raw));
}

std::vector<int16_t> Samples(const Bytes& b)
{
    // An odd trailing byte is dropped: 5 bytes give 2 samples.
    std::vector<int16_t> s(b.size() / 2);
    if (!s.empty())
        std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
}

Bytes Layer3StereoFormat()
{
    using namespace wavetest;
    Bytes fmt;
    PutLe16(fmt, 0x0055); // MPEG layer 3
    PutLe16(fmt, 2);
    PutLe32(fmt, 44100);
    // 128 kbit/s divided by 8 gives 16000 bytes per second.
    PutLe32(fmt, 16000);
    PutLe16(fmt, 1);
    PutLe16(fmt, 0);
    PutLe16(fmt, 12); // extra bytes
    PutLe16(fmt, 1);  // id
    PutLe32(fmt, 2);  // flags
    PutLe16(fmt, 417); // block size
    PutLe16(fmt, 1);  // frames per block
    PutLe16(fmt, 1393); // codec delay
    return fmt;
}

} // namespace mpegtest
