/*
 * Helpers for the tool tests: PCM wave files written through the program's own TMMWave, int16
 * samples turned into bytes and back, wave data read back through sox, a wait that keeps the event
 * loop running until a chain tool stops, a sorted folder listing, and a tmpfs of fixed size for
 * full-disk cases. Only SmallVolume holds state: it mounts in its constructor and unmounts in its
 * destructor only when the mount succeeded.
 */
#include "ToolTestSupport.h"
#include "analyzer/tools/TChainTool.h"
#include "files/MMWave.h"
#include "platform/Clock.h"
#include "platform/MessageWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace tooltest {

void WriteWav(const std::string& Path, int Channels, uint32_t Rate, int Bits, const Bytes& Data)
{
    // Block align and byte rate follow from channels and bits: 2 channels of 16 bits give 4 bytes
    // per frame, so 176400 bytes per second at 44100 Hz.
    TWaveFormatEx f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = uint16_t(Channels);
    f.nSamplesPerSec = Rate;
    f.wBitsPerSample = uint16_t(Bits);
    f.nBlockAlign = uint16_t(Channels * Bits / 8);
    f.nAvgBytesPerSec = Rate * f.nBlockAlign;
    TMMWave w;
    w.CreateFile(Path, &f);
    // An empty Data gives a file with a header and no samples.
    if (!Data.empty()) {
        ASSERT_EQ(w.WriteData(Data.data(), int64_t(Data.size())), int64_t(Data.size()));
    }
    w.CloseFile();
}

Bytes Int16Bytes(const std::vector<int16_t>& Samples)
{
    // Two bytes per sample, copied in native byte order; memcpy is skipped when there is nothing
    // to copy.
    Bytes b(Samples.size() * 2);
    if (!b.empty())
        std::memcpy(b.data(), Samples.data(), b.size());
    return b;
}

std::vector<int16_t> Int16Samples(const Bytes& Data)
{
    // A trailing odd byte is dropped by the integer division.
    std::vector<int16_t> s(Data.size() / 2);
    if (!s.empty())
        std::memcpy(s.data(), Data.data(), s.size() * 2);
    return s;
}

Bytes WavData(const std::string& Path)
{
    return wavetest::SoxRaw(Path);
}

bool WaitFor(TChainTool& Tool, int TimeoutMs)
{
    const int64_t end = platform::MilliClock() + TimeoutMs;
    // Runs pending events in 5 ms slices until the tool stops or the deadline passes; false means
    // it was still running at the deadline.
    while (Tool.Running() && platform::MilliClock() < end)
        platform::ProcessPendingEvents(5);
    return !Tool.Running();
}

std::vector<std::string> Listing(const std::string& Folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

SmallVolume::SmallVolume(const std::string& Path, const std::string& Size) : m_path(Path)
{
    std::filesystem::create_directories(Path);
    // Mounting may need privileges; when it fails m_mounted stays false and the folder is left as
    // a plain directory.
    m_mounted = wavetest::Shell("mount -t tmpfs -o size=" + Size + " tmpfs '" + Path + "'");
}

SmallVolume::~SmallVolume()
{
    // Only a volume that was really mounted is unmounted.
    if (m_mounted)
        wavetest::Shell("umount '" + m_path + "'");
}

} // namespace tooltest
