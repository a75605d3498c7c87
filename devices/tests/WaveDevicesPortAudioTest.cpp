// The sound card components on the PortAudio back end, against ALSA's null plugin configured in
// a test-only ALSA configuration: devices that really open, start, stop and close without sound
// hardware. The null plugin is not paced, so nothing here measures time.
#include "DeviceTestSupport.h"
#include "devices/MMWaveIn.h"
#include "devices/MMWaveOut.h"
#include "framework/MMPCMSupport.h"
#include "platform/audio/AudioDevice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace devtest;
using platform::AudioDirection;

namespace {

// Tests one of these cases at a time against ALSA's null devices, each in its own home directory.
class PortAudioWaveDevices : public ::testing::Test {
protected:
    // Each case gets its own HOME, so its own ALSA configuration (CTest runs cases side by side).
    void UseHome(bool nullCards)
    {
        // Static, so HOME is read once before any case rewrites it; read per case, each home would
        // nest inside the previous case's.
        static const std::string base = std::getenv("HOME") ? std::getenv("HOME") : ".";
        const auto home = std::filesystem::path(base) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        // A configuration left over from an earlier run is removed, so a case without null cards
        // starts with none.
        std::filesystem::remove(home / ".asoundrc");
        if (nullCards) {
            std::ofstream rc(home / ".asoundrc");
            // Both the default and a named device are null PCMs; the tests find the named one as
            // "nullcard".
            rc << "pcm.!default { type null hint { show on description \"Null default\" } }\n"
                  "pcm.nullcard { type null hint { show on description \"Null test device\" } }\n";
        }
        setenv("SONALYX_AUDIO", "portaudio", 1);
        // The rescan makes the back end read the new home's configuration and must report 0.
        ASSERT_EQ(platform::AudioService::Rescan(), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(platform::AudioDevice::Alive(), 0) << "a device was left open";
        // Later tests in the same process get the virtual devices again.
        UseVirtualDevices();
    }
};

} // namespace

TEST_F(PortAudioWaveDevices, InputOpensStartsStopsAndCloses)
{
    UseHome(true);
    const int id = DeviceNamed(AudioDirection::Input, "nullcard");
    ASSERT_GE(id, 0);
    // Each processing context runs three full open-start-stop-close rounds, proving the device
    // opens again after every close.
    for (TMMCBMode mode : {cmWindow, cmThread}) {
        TMMWaveIn in;
        ProbeSink sink;
        in.SetOutput(&sink);
        in.SetDeviceID(id);
        EXPECT_EQ(in.ProductName(), "nullcard");
        in.SetSampleRate(44100);
        in.SetBitLength(b16Bit);
        in.SetMode(mStereo);
        in.SetBufferSize(4096);
        in.SetCallBackMode(mode);
        for (int round = 0; round < 3; ++round) {
            const int seen = sink.Count();
            in.Start();
            EXPECT_EQ(in.State(), wsOpen | wsStarted);
            // The null device is unpaced, so the wait counts buffers, more than four new ones per
            // round, instead of timing anything.
            ASSERT_TRUE(WaitUntil([&] { return sink.Count() > seen + 4; }));
            in.Stop();
            EXPECT_EQ(in.State(), wsOpen);
            in.Close();
            EXPECT_EQ(in.State(), wsClosed);
            EXPECT_EQ(platform::AudioDevice::Alive(), 0);
        }
    }
}

TEST_F(PortAudioWaveDevices, OutputPlaysASourceAndStopsByItself)
{
    UseHome(true);
    const int id = DeviceNamed(AudioDirection::Output, "nullcard");
    ASSERT_GE(id, 0);
    TWaveFormatEx f{};
    BuildPCMFormat(f, 16, 2, 48000);
    // 96000 bytes of 48000 Hz 16-bit stereo; the sink keeps everything, so after round two it
    // holds 192000.
    ProbeSource source(96000);
    source.SetWaveFormat(&f);
    ProbeSink sink;
    TMMWaveOut out;
    out.SetInput(&source);
    out.SetOutput(&sink);
    out.SetDeviceID(id);
    out.SetBufferSize(4800);
    int stops = 0;
    out.OnStop = [&](TObject*) { ++stops; };
    for (int round = 1; round <= 2; ++round) {
        // Rewinds the probe so each round plays all 96000 bytes again.
        source.pos = 0;
        out.Start();
        ASSERT_TRUE(WaitUntil([&] { return stops == round; }));
        EXPECT_EQ(out.State(), wsOpen);
        EXPECT_EQ(sink.Bytes().size(), size_t(96000 * round));
        out.Close();
        EXPECT_EQ(platform::AudioDevice::Alive(), 0);
    }
}

TEST_F(PortAudioWaveDevices, NoDeviceAtAllIsReported)
{
    UseHome(false);
    // Without a configuration a machine with cards still lists them, so the case runs only where
    // none exist.
    if (platform::AudioService::DeviceCount(AudioDirection::Input) > 0 || platform::AudioService::DeviceCount(AudioDirection::Output) > 0)
        GTEST_SKIP() << "this machine has sound hardware";
    TMMWaveIn in;
    TMMWaveOut out;
    EXPECT_EQ(in.DeviceID(), InvalidId);
    EXPECT_EQ(in.ProductName(), "No wave audio recording device found");
    EXPECT_EQ(out.ProductName(), "No wave audio playing device found");
    int inErrors = 0, outErrors = 0;
    in.OnError = [&](TObject*) { ++inErrors; };
    out.OnError = [&](TObject*) { ++outErrors; };
    try {
        in.Start();
        // Reached only if Start did not throw.
        ADD_FAILURE();
    } catch (const EMMWaveInError& e) {
        EXPECT_STREQ(e.what(), "No wave audio recording device found");
        EXPECT_EQ(in.LastError(), e.what());
    }
    try {
        out.Start();
        ADD_FAILURE();
    } catch (const EMMWaveOutError& e) {
        EXPECT_STREQ(e.what(), "No wave audio playing device found");
        EXPECT_EQ(out.LastError(), e.what());
    }
    // Each failed Start raised OnError exactly once.
    EXPECT_EQ(inErrors, 1);
    EXPECT_EQ(outErrors, 1);
    EXPECT_EQ(in.State(), wsClosed);
    EXPECT_EQ(out.State(), wsClosed);
}
