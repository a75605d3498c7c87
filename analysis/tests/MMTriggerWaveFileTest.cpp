/*
 * Runs a real WAV file through TMMTrigger and checks it byte for byte. sox writes a 16-bit stereo
 * tone, then decodes it to raw bytes as the reference. TMMWaveFile then feeds the trigger, which
 * pushes into a ProbeSink. Both sox commands must succeed, otherwise the test fails at its first
 * assertions.
 */
#include "analysis/MMTrigger.h"
#include "analysis/tests/DetectorProbes.h"
#include "files/MMWaveFile.h"
#include "platform/Clock.h"
#include "platform/MessageWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A real file written by sox runs file -> trigger -> sink; the sink must see exactly the
// samples that sox itself decodes from the file.
TEST(TriggerWaveFileTest, WholeFileReachesTheSinkAsSoxReadsIt)
{
    // A random suffix keeps concurrent runs from sharing a directory.
    const fs::path dir = fs::temp_directory_path() / ("trigger_wave_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    const fs::path wav = dir / "tone.wav";
    const fs::path raw = dir / "tone.raw";
    // 4.3 s: the last buffer is a short one.
    const std::string make = "sox -q -n -r 44100 -c 2 -b 16 '" + wav.string() + "' synth 4.3 sine 440 sine 1250 gain -3";
    const std::string decode = "sox -q '" + wav.string() + "' -t raw '" + raw.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    ASSERT_EQ(std::system(decode.c_str()), 0);
    const std::vector<uint8_t> expected = ReadAll(raw);
    ASSERT_GT(expected.size(), 700000u);

    {
        TMMWaveFile file;
        file.SetFileName(wav.string());
        ProbeSink sink(expected.size() + 1);
        TMMTrigger trigger;
        trigger.SetBufferSize(16384);
        trigger.SetInput(&file);
        trigger.SetOutput(&sink);
        // Connecting the file as input already gives the sink its format, before Start is called.
        ASSERT_NE(sink.WaveFormat(), nullptr);
        EXPECT_EQ(sink.WaveFormat()->nChannels, 2);
        bool stopped = false, stopOnMain = false;
        trigger.OnStop = [&](TObject*) {
            stopped = true;
            stopOnMain = platform::IsMainThread();
            trigger.Close();
        };
        trigger.Start();
        const int64_t until = platform::MilliClock() + 30000;
        while (!stopped && platform::MilliClock() < until)
            platform::ProcessPendingEvents(5);
        ASSERT_TRUE(stopped);
        EXPECT_TRUE(stopOnMain);
        EXPECT_FALSE(trigger.IsTriggerOpen());
        EXPECT_EQ(sink.pushes, int((expected.size() + 16383) / 16384));
        ASSERT_EQ(sink.received.size(), expected.size());
        EXPECT_TRUE(sink.received == expected);
    }
    // The file and sink live in the inner block, so they are destroyed before the directory is
    // removed.
    fs::remove_all(dir);
}

} // namespace
