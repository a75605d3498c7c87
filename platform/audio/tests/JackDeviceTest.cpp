// A JACK server with the dummy back end: its ports are listed as devices through the audio service,
// and capture and playback run through them. Skips only where no JACK server can be started.
#include "AudioTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// Starts a JACK server of the given name, points the process at it and waits until the audio
// service lists its ports. Returns its process id, or 0 with the reason in skip.
pid_t StartServer(const std::string& name, std::string& skip)
{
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
    pid_t server = 0;
    const int spawned = posix_spawnp(&server, "jackd", &quiet, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) {
        skip = "jackd is not installed";
        return 0;
    }
    // The server is up once its ports are listed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        if (AudioService::Rescan() == AR_NoError && JackDeviceId(AudioDirection::Input) >= 0)
            return server;
        int status = 0;
        if (::waitpid(server, &status, WNOHANG) == server) {
            skip = "the JACK server could not be started here";
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    skip = "the JACK server did not offer its ports within 30 s";
    return server;
}

bool JackdInstalled()
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t start = 0; start <= dirs.size();) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        if (::access((dirs.substr(start, end - start) + "/jackd").c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// A server that has not ended 20 s after the signal is killed, so a jackd that does not stop
// fails no test by waiting for ever (one run hung until CTest's limit under load).
void StopServer(pid_t server, int signal)
{
    ::kill(server, signal);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::waitpid(server, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "jackd %d did not end on signal %d; killed\n", int(server), signal);
            ::kill(server, SIGKILL);
            ::waitpid(server, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

class JackDevices : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A server of our own, named so that parallel test processes never meet.
        s_server = StartServer("sonalyx-test-" + std::to_string(::getpid()), s_skip);
    }
    static void TearDownTestSuite()
    {
        // Our client leaves the server before the server goes.
        setenv("SONALYX_AUDIO", "virtual", 1);
        AudioService::Rescan();
        if (s_server)
            StopServer(s_server, SIGTERM);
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

TEST_F(JackDevices, ThePortsAreListedForInputAndOutputWithEveryRateClass)
{
    for (AudioDirection dir : {AudioDirection::Input, AudioDirection::Output}) {
        const int id = JackDeviceId(dir);
        ASSERT_GE(id, 0);
        AudioCaps caps;
        ASSERT_EQ(AudioService::GetCaps(dir, id, caps), AR_NoError);
        EXPECT_EQ(caps.name, JackDevice);
        EXPECT_GE(caps.channels, 2);
        // The server runs at 48 kHz only; every rate class is taken, converted to and from the
        // server's rate as a system mixer would.
        EXPECT_EQ(caps.formats & (AF_1S16 | AF_2S16 | AF_4S16), uint32_t{AF_1S16 | AF_2S16 | AF_4S16});
        // Only audio rates are converted.
        for (const uint32_t rate : {10u, 999u, 384001u, 4000000000u}) {
            std::unique_ptr<AudioDevice> none;
            EXPECT_NE(AudioService::Open(dir, id, Pcm(rate, 16, 2), {}, none, AO_QueryFormat), AR_NoError) << rate << " Hz";
        }
    }
}

TEST_F(JackDevices, CaptureAndPlaybackRunThroughTheServer)
{
    struct Case {
        AudioDirection dir;
        const char* what;
        uint32_t rate;
    };
    // At the server's rate, and at 44.1 kHz through the conversion.
    for (const Case& c : {Case{AudioDirection::Input, "capture", 48000}, Case{AudioDirection::Output, "playback", 48000},
                          Case{AudioDirection::Input, "capture", 44100}, Case{AudioDirection::Output, "playback", 44100}}) {
        SCOPED_TRACE(testing::Message() << c.what << " at " << c.rate);
        const int id = JackDeviceId(c.dir);
        ASSERT_GE(id, 0);
        Notifications n;
        std::unique_ptr<AudioDevice> device;
        ASSERT_EQ(AudioService::Open(c.dir, id, Pcm(c.rate, 16, 2), n.Callback(), device), AR_NoError);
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

// The user's JACK server stops (from its own window or a session manager) while the program holds PortAudio with a JACK client in
// it: the next rescan, and the end of the process, must neither abort nor hang.
class JackServerGone : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override
    {
        if (m_server)
            StopServer(m_server, SIGTERM);
        setenv("SONALYX_AUDIO", "virtual", 1);
        AudioService::Rescan();
        RemoveSemaphores();
    }
    // A client whose server went away leaves its semaphore in shared memory.
    void RemoveSemaphores()
    {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec))
            if (!m_name.empty() && entry.path().filename().string().find("_" + m_name + "_") != std::string::npos)
                std::filesystem::remove(entry.path(), ec);
    }
    // A server for this test alone; false when none can run here.
    bool Start(const char* what)
    {
        std::string skip;
        m_name = "sonalyx-gone-" + std::string(what) + "-" + std::to_string(::getpid());
        m_server = StartServer(m_name, skip);
        if (!skip.empty()) {
            if (m_server)
                StopServer(m_server, SIGTERM);
            m_server = 0;
            m_skip = skip;
        }
        return m_server != 0;
    }
    void Stop()
    {
        StopServer(m_server, GetParam());
        m_server = 0;
    }

    pid_t m_server = 0;
    std::string m_name;
    std::string m_skip;
};

TEST_P(JackServerGone, TheServiceRescansWithoutIt)
{
    if (!Start("idle"))
        GTEST_SKIP() << m_skip;
    Stop();
    ASSERT_EQ(AudioService::Rescan(), AR_NoError);
    EXPECT_LT(JackDeviceId(AudioDirection::Input), 0);
    EXPECT_LT(JackDeviceId(AudioDirection::Output), 0);
}

// A capture that runs when the server goes leaves PortAudio unable to end it, so the case runs
// in a process of its own, which must close the device, rescan and exit normally.
TEST_P(JackServerGone, ARunningCaptureClosesAndTheProcessEnds)
{
    if (!JackdInstalled())
        GTEST_SKIP() << "jackd is not installed";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [this] {
        if (!Start("capture")) {
            std::fprintf(stderr, "no JACK server: %s\n", m_skip.c_str());
            std::exit(2);
        }
        const int id = JackDeviceId(AudioDirection::Input);
        Notifications n;
        std::unique_ptr<AudioDevice> device;
        if (AudioService::Open(AudioDirection::Input, id, Pcm(48000, 16, 2), n.Callback(), device) != AR_NoError)
            std::exit(3);
        Buffers bufs(4, 4096);
        if (bufs.PrepareAll(*device) != AR_NoError)
            std::exit(4);
        for (auto& h : bufs.headers)
            device->AddBuffer(h);
        if (device->Start() != AR_NoError || !n.NextDone(10000))
            std::exit(5);
        Stop();
        device->Stop();
        device->Reset();
        if (device->Close() != AR_NoError)
            std::exit(6);
        device.reset();
        if (AudioService::Rescan() != AR_NoError)
            std::exit(7);
        const bool listed = JackDeviceId(AudioDirection::Input) >= 0;
        RemoveSemaphores();
        std::exit(listed ? 8 : 0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

// Only signals the server handles: a killed server leaves its slot in JACK's shared registry
// behind, and a few of them keep every later server on the machine from starting.
INSTANTIATE_TEST_SUITE_P(Signals, JackServerGone, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "Terminated" : "Interrupted");
                         });
