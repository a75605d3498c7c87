#pragma once
// MPEG fixtures made at test time with lame and twolame, and mpg123's decoding as the reference.
#include "WaveFixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mpegtest {

using wavetest::Bytes;

// Encodes `seconds` of the sox test signal. `encoder` is "lame" or "twolame"; `wavOptions`
// give the rate and channels of the source, `options` the encoder's own settings.
std::string Encode(const wavetest::TempDir& dir, const std::string& name, const std::string& encoder,
                   const std::string& wavOptions, const std::string& options, double seconds = 1.5);

// What `mpg123 -s <options>` decodes from a file: 16-bit native-order samples.
std::vector<int16_t> Reference(const std::string& path, const std::string& options = "");

std::vector<int16_t> Samples(const Bytes& b);

// The "fmt " body of MPEG layer 3 inside a wave file: stereo, 44.1 kHz, 128 kbit/s.
Bytes Layer3StereoFormat();

} // namespace mpegtest
