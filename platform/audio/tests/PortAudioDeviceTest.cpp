// The PortAudio back end against ALSA's null plugin: devices that really open, start, stop and
// close, without sound hardware. The null plugin is not paced, so nothing here measures time.
#include "AudioTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace platform;
using namespace platform::test;

namespace {

// The path follows HOME as it is at the call, so after SetUp has moved HOME it names the current
// test's own file; with HOME unset it falls back to the working folder.
std::filesystem::path AsoundRc()
{
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : ".") / ".asoundrc";
}

void WriteNullCards()
{
    // The file is opened for writing and replaced whole. The "!" on the default PCM overrides
    // ALSA's own default, and "show on" puts both PCMs in ALSA's device hints, which is how they
    // get listed.
    std::ofstream rc(AsoundRc());
    rc << "pcm.!default { type null hint { show on description \"Null default\" } }\n"
          "pcm.nullcard { type null hint { show on description \"Null test device\" } }\n";
}

void UseBackEnds(const char* mode)
{
    // With no mode the variable is removed and the service chooses its back ends itself; the last
    // two tests show that choice lists real devices and the built-in ones.
    if (mode)
        setenv("SONALYX_AUDIO", mode, 1);
    else
        unsetenv("SONALYX_AUDIO");
    // A failed assertion here only leaves this helper, as gtest assertions do in a void function,
    // so the calling test goes on.
    ASSERT_EQ(AudioService::Rescan(), AR_NoError);
}

class PortAudioDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        // CTest runs the cases side by side: each gets its own HOME, so its ALSA configuration.
        static const std::string base = std::getenv("HOME") ? std::getenv("HOME") : ".";
        // The base is static and taken once from the first test's HOME. Otherwise the second test
        // would read the first one's changed HOME and nest under it, e.g.
        // base/ListsThe.../QueriesAndRefusesFormats.
        const auto home = std::filesystem::path(base) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        WriteNullCards();
        // The configuration is written before the rescan so that the rescan finds the two null
        // PCMs.
        UseBackEnds("portaudio");
    }
    // Switching back to the virtual back end keeps later tests in this process off ALSA.
    void TearDown() override { UseBackEnds("virtual"); }

    // The listed number of the null PCM named "nullcard".
    static int NullCard(AudioDirection dir)
    {
        for (int i = 0; i < AudioService::DeviceCount(dir); ++i)
            if (AudioService::DeviceName(dir, i) == "nullcard")
                return i;
        // -1 when the PCM is not listed; every caller asserts the id is not negative before using
        // it.
        return -1;
    }
};

} // namespace

TEST_F(PortAudioDevices, ListsTheConfiguredDevicesWithTheirCapabilities)
{
    for (AudioDirection dir : {AudioDirection::Input, AudioDirection::Output}) {
        const int id = NullCard(dir);
        ASSERT_GE(id, 0);
        for (int i = 0; i < AudioService::DeviceCount(dir); ++i)
            EXPECT_EQ(AudioService::DeviceName(dir, i).find("(built-in)"), std::string::npos) << "portaudio hides the built-in devices";
        AudioCaps caps;
        ASSERT_EQ(AudioService::GetCaps(dir, id, caps), AR_NoError);
        EXPECT_EQ(caps.name, "nullcard");
        // The null plugin takes every standard format, so every bit is derived as set.
        EXPECT_EQ(caps.formats, 0x0FFFu);
        EXPECT_GE(caps.channels, 2);
        EXPECT_EQ(caps.driverVersion >> 8, 19u);
        EXPECT_EQ(AudioService::DeviceName(dir, AudioMapper), "System default");
        // An index equal to the count is one past the last device.
        EXPECT_EQ(AudioService::GetCaps(dir, AudioService::DeviceCount(dir), caps), AR_BadDeviceId);
    }
}

TEST_F(PortAudioDevices, QueriesAndRefusesFormats)
{
    const int id = NullCard(AudioDirection::Input);
    ASSERT_GE(id, 0);
    AudioCaps caps;
    ASSERT_EQ(AudioService::GetCaps(AudioDirection::Input, id, caps), AR_NoError);
    std::unique_ptr<AudioDevice> d;
    EXPECT_EQ(AudioService::Open(AudioDirection::Input, id, Pcm(44100, 16, 2), {}, d, AO_QueryFormat), AR_NoError);
    // A query only checks the format and leaves no device behind.
    EXPECT_FALSE(d);
    const uint16_t tooMany = static_cast<uint16_t>(caps.channels + 1);
    EXPECT_EQ(AudioService::Open(AudioDirection::Input, id, Pcm(44100, 16, tooMany), {}, d, AO_QueryFormat), AR_BadFormat);
    // The 12-bit format is refused on a real open too, not only on a query.
    EXPECT_EQ(AudioService::Open(AudioDirection::Input, id, Pcm(44100, 12, 2), {}, d), AR_BadFormat);
    EXPECT_EQ(AudioService::Open(AudioDirection::Input, -2, Pcm(44100, 16, 2), {}, d), AR_BadDeviceId);
    EXPECT_FALSE(d);
}

TEST_F(PortAudioDevices, CaptureOpensStartsStopsAndCloses)
{
    const int id = NullCard(AudioDirection::Input);
    ASSERT_GE(id, 0);
    // Three rounds check that the same device opens again after each close.
    for (int round = 0; round < 3; ++round) {
        Notifications n;
        std::unique_ptr<AudioDevice> in;
        ASSERT_EQ(AudioService::Open(AudioDirection::Input, id, Pcm(44100, 16, 2), n.Callback(), in), AR_NoError);
        ASSERT_TRUE(n.WaitFor(AudioNotification::Opened));
        Buffers bufs(4, 4096);
        ASSERT_EQ(bufs.PrepareAll(*in), AR_NoError);
        for (auto& h : bufs.headers)
            ASSERT_EQ(in->AddBuffer(h), AR_NoError);
        ASSERT_EQ(in->Start(), AR_NoError);
        for (auto& h : bufs.headers) {
            // The buffers must come back in the order they were queued, each one filled to its
            // full 4096 bytes.
            ASSERT_EQ(n.NextDone(), &h);
            EXPECT_EQ(h.bytesRecorded, 4096u);
        }
        // Requeue one and stop: it is either filled or comes back on Reset; nothing is lost.
        ASSERT_EQ(in->AddBuffer(bufs.headers[0]), AR_NoError);
        ASSERT_EQ(in->Stop(), AR_NoError);
        ASSERT_EQ(in->Reset(), AR_NoError);
        EXPECT_EQ(n.NextDone(), &bufs.headers[0]);
        // The position starts at 1 so that the next check would fail if GetPosition left it
        // unwritten; after Reset it must read 0.
        uint32_t pos = 1;
        ASSERT_EQ(in->GetPosition(AudioTimeUnit::Bytes, pos), AR_NoError);
        EXPECT_EQ(pos, 0u);
        ASSERT_EQ(in->Close(), AR_NoError);
        EXPECT_TRUE(n.WaitFor(AudioNotification::Closed));
    }
}

TEST_F(PortAudioDevices, PlaybackPlaysPausesAndResets)
{
    const int id = NullCard(AudioDirection::Output);
    ASSERT_GE(id, 0);
    Notifications n;
    std::unique_ptr<AudioDevice> out;
    ASSERT_EQ(AudioService::Open(AudioDirection::Output, id, Pcm(48000, 16, 2), n.Callback(), out), AR_NoError);
    Buffers bufs(3, 4800);
    ASSERT_EQ(bufs.PrepareAll(*out), AR_NoError);
    for (auto& h : bufs.headers)
        ASSERT_EQ(out->Write(h), AR_NoError);
    for (auto& h : bufs.headers)
        ASSERT_EQ(n.NextDone(), &h);
    uint32_t pos = 0;
    ASSERT_EQ(out->GetPosition(AudioTimeUnit::Bytes, pos), AR_NoError);
    // The position counts the bytes played: 3 buffers of 4800 bytes make 14400.
    EXPECT_EQ(pos, 3u * 4800u);

    ASSERT_EQ(out->Pause(), AR_NoError);
    for (auto& h : bufs.headers)
        ASSERT_EQ(out->Write(h), AR_NoError);
    // While paused, a 200 ms wait must return no buffer.
    EXPECT_EQ(n.NextDone(200), nullptr) << "paused: nothing plays";
    ASSERT_EQ(out->Restart(), AR_NoError);
    ASSERT_EQ(n.NextDone(), &bufs.headers[0]);
    ASSERT_EQ(out->Pause(), AR_NoError);
    ASSERT_EQ(out->Reset(), AR_NoError);
    // Whatever was still queued comes back; all three are done either way.
    while (n.NextDone(500)) {
    }
    // Each header must end up done, whether it was played or handed back by Reset.
    for (auto& h : bufs.headers)
        EXPECT_TRUE(h.Done());
    ASSERT_EQ(out->Close(), AR_NoError);
}

TEST_F(PortAudioDevices, RescanIsRefusedWhileADeviceIsOpen)
{
    const int id = NullCard(AudioDirection::Output);
    ASSERT_GE(id, 0);
    std::unique_ptr<AudioDevice> out;
    ASSERT_EQ(AudioService::Open(AudioDirection::Output, id, Pcm(44100, 16, 2), {}, out), AR_NoError);
    // A rescan while a device is open is refused with AR_Allocated.
    EXPECT_EQ(AudioService::Rescan(), AR_Allocated);
    out.reset(); // destroying an open device closes it
    EXPECT_EQ(AudioService::Rescan(), AR_NoError);
}

TEST_F(PortAudioDevices, BothBackEndsListRealDevicesFirst)
{
    UseBackEnds(nullptr);
    const int real = NullCard(AudioDirection::Input);
    ASSERT_GE(real, 0);
    const int count = AudioService::DeviceCount(AudioDirection::Input);
    // At least three devices: the null card plus the two built-in inputs, which are listed last.
    ASSERT_GE(count, 3);
    EXPECT_EQ(AudioService::DeviceName(AudioDirection::Input, count - 2), "Test signal (built-in)");
    EXPECT_EQ(AudioService::DeviceName(AudioDirection::Input, count - 1), "Software loopback (built-in)");
    EXPECT_LT(real, count - 2);
    // The mapper is the real default device.
    std::unique_ptr<AudioDevice> in;
    ASSERT_EQ(AudioService::Open(AudioDirection::Input, AudioMapper, Pcm(44100, 16, 2), {}, in), AR_NoError);
    // Any id below count - 2 belongs to a real device, so the mapper did not fall back to a
    // built-in one.
    EXPECT_LT(in->DeviceId(), count - 2);
}

TEST_F(PortAudioDevices, WithoutRealDevicesTheMapperTakesTheBuiltInOnes)
{
    // Without the file there is no null card, so only the built-in devices remain: two inputs and
    // one output.
    std::filesystem::remove(AsoundRc());
    UseBackEnds(nullptr);
    ASSERT_EQ(AudioService::DeviceCount(AudioDirection::Input), 2);
    ASSERT_EQ(AudioService::DeviceCount(AudioDirection::Output), 1);
    std::unique_ptr<AudioDevice> in, out;
    ASSERT_EQ(AudioService::Open(AudioDirection::Input, AudioMapper, Pcm(44100, 16, 2), {}, in), AR_NoError);
    EXPECT_EQ(in->DeviceId(), 0);
    ASSERT_EQ(AudioService::Open(AudioDirection::Output, AudioMapper, Pcm(44100, 16, 2), {}, out), AR_NoError);
    EXPECT_EQ(out->DeviceId(), 0);
    // Both devices are released first, because a rescan is refused while a device is open.
    in.reset();
    out.reset();
    UseBackEnds("portaudio");
    EXPECT_EQ(AudioService::DeviceCount(AudioDirection::Input), 0);
    std::unique_ptr<AudioDevice> none;
    // With no device listed at all, the mapper has nothing to open and reports AR_NoDriver.
    EXPECT_EQ(AudioService::Open(AudioDirection::Input, AudioMapper, Pcm(44100, 16, 2), {}, none), AR_NoDriver);
}
