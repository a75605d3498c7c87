#pragma once
// Fixtures of the file tool tests: wave files written with our own writer, runs of the chain
// tools waited for on the event loop, a small volume that fills up.
#include "files/tests/MpegFixture.h"
#include "files/tests/WaveFixture.h"

#include <cstdint>
#include <string>
#include <vector>

class TChainTool;

namespace tooltest {

using wavetest::Bytes;

// A PCM wave file of these sample bytes, written through TMMWave.
void WriteWav(const std::string& Path, int Channels, uint32_t Rate, int Bits, const Bytes& Data);
Bytes Int16Bytes(const std::vector<int16_t>& Samples);
std::vector<int16_t> Int16Samples(const Bytes& Data);
// The data bytes and format of a wave file, read with sox's help for the data.
Bytes WavData(const std::string& Path);
// Runs the event loop until the tool's run has ended (a minute at most); false when it has not.
bool WaitFor(TChainTool& Tool, int TimeoutMs = 60000);
// The names in a folder, sorted.
std::vector<std::string> Listing(const std::string& Folder);

// A tmpfs of the given size at Path while it lives; Mounted() false where that is not allowed.
class SmallVolume {
public:
    SmallVolume(const std::string& Path, const std::string& Size);
    ~SmallVolume();
    bool Mounted() const { return m_mounted; }

private:
    std::string m_path;
    bool m_mounted = false;
};

} // namespace tooltest
