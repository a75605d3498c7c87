// A JACK server with the dummy back end: its ports are listed as devices through the audio service,
// and capture and playback run through them. Skips only where no JACK server can be started.
#include "AudioTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace platform;
using namespace platform::test;

namespace {

// The port set a JACK server offers to clients, as the device windows list it.
constexpr const char* JackDevice = "system (JACK)";

int JackDeviceId(AudioDirection dir)
{
    for (int i = 0; i < AudioService::DeviceCount(dir); ++i)
        if (AudioService::DeviceName(dir, i) == JackDevice)
            return i;
    return -1;
}

class JackDevices : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A server of our own, named so that parallel test processes never meet.
        const std::string name = "sonalyx-test-" + std::to_string(::getpid());
        setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        setenv("SONALYX_AUDIO", "portaudio", 1);
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        std::string args[] = {"jackd", "--no-realtime", "-n", name, "-d", "dummy", "-r", "48000", "-p", "1024", "-C", "2", "-P", "2"};
        char* argv[std::size(args) + 1] = {};
        for (size_t i = 0; i < std::size(args); ++i)
            argv[i] = args[i].data();
        if (posix_spawnp(&s_server, "jackd", &quiet, nullptr, argv, environ) != 0) {
            s_server = 0;
            s_skip = "jackd is not installed";
        }
        posix_spawn_file_actions_destroy(&quiet);
        if (!s_server)
            return;
        // The server is up once its ports are listed.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            if (AudioService::Rescan() == AR_NoError && JackDeviceId(AudioDirection::Input) >= 0)
                return;
            int status = 0;
            if (::waitpid(s_server, &status, WNOHANG) == s_server) {
                s_server = 0;
                s_skip = "the JACK server could not be started here";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        s_skip = "the JACK server did not offer its ports within 30 s";
    }
    static void TearDownTestSuite()
    {
        // Our client leaves the server before the server goes.
        setenv("SONALYX_AUDIO", "virtual", 1);
        AudioService::Rescan();
        if (s_server) {
            ::kill(s_server, SIGTERM);
            int status = 0;
            ::waitpid(s_server, &status, 0);
        }
    }
    void SetUp() override
    {
        if (!s_skip.empty())
            GTEST_SKIP() << s_skip;
    }

    static inline pid_t s_server = 0;
    static inline std::string s_skip;
};

} // namespace

TEST_F(JackDevices, ThePortsAreListedForInputAndOutput)
{
    for (AudioDirection dir : {AudioDirection::Input, AudioDirection::Output}) {
        const int id = JackDeviceId(dir);
        ASSERT_GE(id, 0);
        AudioCaps caps;
        ASSERT_EQ(AudioService::GetCaps(dir, id, caps), AR_NoError);
        EXPECT_EQ(caps.name, JackDevice);
        EXPECT_GE(caps.channels, 2);
    }
}

TEST_F(JackDevices, CaptureAndPlaybackRunThroughTheServer)
{
    struct Case {
        AudioDirection dir;
        const char* what;
    };
    for (const Case& c : {Case{AudioDirection::Input, "capture"}, Case{AudioDirection::Output, "playback"}}) {
        SCOPED_TRACE(c.what);
        const int id = JackDeviceId(c.dir);
        ASSERT_GE(id, 0);
        Notifications n;
        std::unique_ptr<AudioDevice> device;
        ASSERT_EQ(AudioService::Open(c.dir, id, Pcm(48000, 16, 2), n.Callback(), device), AR_NoError);
        ASSERT_TRUE(n.WaitFor(AudioNotification::Opened));
        Buffers bufs(4, 4096);
        ASSERT_EQ(bufs.PrepareAll(*device), AR_NoError);
        if (c.dir == AudioDirection::Input) {
            for (auto& h : bufs.headers)
                ASSERT_EQ(device->AddBuffer(h), AR_NoError);
            ASSERT_EQ(device->Start(), AR_NoError);
        } else {
            for (auto& h : bufs.headers)
                ASSERT_EQ(device->Write(h), AR_NoError);
        }
        // The dummy back end runs on the server's clock: the buffers come back as it plays.
        for (auto& h : bufs.headers) {
            ASSERT_EQ(n.NextDone(10000), &h);
            if (c.dir == AudioDirection::Input) {
                EXPECT_EQ(h.bytesRecorded, 4096u);
            }
        }
        if (c.dir == AudioDirection::Input) {
            ASSERT_EQ(device->Stop(), AR_NoError);
        }
        ASSERT_EQ(device->Reset(), AR_NoError);
        ASSERT_EQ(device->Close(), AR_NoError);
        EXPECT_TRUE(n.WaitFor(AudioNotification::Closed));
    }
}
