// A PipeWire server of the test's own (with its session manager and a null sink, under its own
// runtime folder): its route is listed first, captures a tone played by another client while a
// third records the same sink, and is found again by a rescan after a restart. Skips only where
// no server can be started.
#include "AudioTestSupport.h"
#include "platform/audio/PipeWireDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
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

constexpr const char* Route = "PipeWire (shared)";
constexpr const char* Sink = "sonalyx-test-sink";

bool WaitUntil(const std::function<bool()>& Done, int Seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (!Done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool Shell(const std::string& Command)
{
    return std::system((Command + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs Args in a process group of its own, output discarded; 0 when it cannot start.
pid_t Spawn(const std::vector<std::string>& Args)
{
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<std::string> args = Args;
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int r = posix_spawnp(&pid, argv[0], &quiet, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    posix_spawnattr_destroy(&attr);
    return r == 0 ? pid : 0;
}

void StopGroup(pid_t Leader)
{
    if (Leader <= 0)
        return;
    ::kill(-Leader, SIGTERM);
    int status = 0;
    if (!WaitUntil([&] { return ::waitpid(Leader, &status, WNOHANG) == Leader; }, 20)) {
        ::kill(-Leader, SIGKILL);
        ::waitpid(Leader, &status, 0);
    }
}

// The server with its session manager, in a session bus of its own. 0 with the reason in Skip.
pid_t StartServer(std::string& Skip)
{
    const pid_t server = Spawn({"dbus-run-session", "--", "sh", "-c", "pipewire & wireplumber & wait"});
    if (!server) {
        Skip = "dbus-run-session is not installed";
        return 0;
    }
    // Streams are linked by the session manager: the server alone would leave them unconnected.
    if (!WaitUntil([] { return PipeWireDevice::ServerRunning() && Shell("pw-cli ls Client | grep -qi wireplumber"); }, 30)) {
        StopGroup(server);
        Skip = "the PipeWire server and its session manager could not be started here";
        return 0;
    }
    return server;
}

bool ListedFirst(AudioDirection Dir)
{
    return AudioService::DeviceCount(Dir) > 0 && AudioService::DeviceName(Dir, 0) == Route;
}

class PipeWireServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Nothing of the host's server or settings: a runtime and state folder of our own.
        s_folder = std::filesystem::temp_directory_path() / ("sonalyx-pipewire-" + std::to_string(::getpid()));
        std::filesystem::create_directories(s_folder / "state");
        std::filesystem::permissions(s_folder, std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", s_folder.c_str(), 1);
        setenv("XDG_STATE_HOME", (s_folder / "state").c_str(), 1);
        unsetenv("PIPEWIRE_REMOTE");
        setenv("SONALYX_AUDIO", "portaudio", 1);
        s_server = StartServer(s_skip);
        if (s_server && !Shell(std::string("pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=") + Sink +
                             " media.class=Audio/Sink audio.position=[FL FR] object.linger=true }'"))
            s_skip = "pw-cli could not make a null sink";
        // The session manager has taken the sink up once it made it the default.
        if (s_skip.empty() && !WaitUntil([] { return Shell(std::string("pw-metadata 0 default.audio.sink | grep -q ") + Sink); }, 30))
            s_skip = "the session manager did not take up the null sink";
    }
    static void TearDownTestSuite()
    {
        setenv("SONALYX_AUDIO", "virtual", 1);
        AudioService::Rescan();
        StopGroup(s_server);
        std::error_code ec;
        std::filesystem::remove_all(s_folder, ec);
    }
    void SetUp() override
    {
        if (!s_skip.empty())
            GTEST_SKIP() << s_skip;
    }

    static inline pid_t s_server = 0;
    static inline std::string s_skip;
    static inline std::filesystem::path s_folder;
};

} // namespace

// The route is listed first and is what the system default stands for; capture through it
// shares the sink with another recorder; the tone comes through at its level and frequency.
TEST_F(PipeWireServer, SharedCaptureOfAToneAtItsLevelAndFrequency)
{
    ASSERT_EQ(AudioService::Rescan(), AR_NoError);
    ASSERT_TRUE(ListedFirst(AudioDirection::Input));
    ASSERT_TRUE(ListedFirst(AudioDirection::Output));

    const std::filesystem::path tone = s_folder / "tone.wav";
    ASSERT_TRUE(Shell("sox -n -r 48000 -c 2 -b 16 '" + tone.string() + "' synth 8 sine 1000 gain -20"));
    // This capture listens to the sink, as a user's capture listens to the default source.
    setenv("PIPEWIRE_PROPS", (std::string("{ target.object=") + Sink + " stream.capture.sink=true }").c_str(), 1);
    // The buffers outlive the device: a failed check that ends the test early closes the device first.
    Buffers bufs(8, 19200); // 100 ms each
    Notifications n;
    std::unique_ptr<AudioDevice> device;
    ASSERT_EQ(AudioService::Open(AudioDirection::Input, AudioMapper, Pcm(48000, 16, 2), n.Callback(), device), AR_NoError);
    unsetenv("PIPEWIRE_PROPS");
    ASSERT_TRUE(n.WaitFor(AudioNotification::Opened));
    ASSERT_EQ(bufs.PrepareAll(*device), AR_NoError);
    for (auto& h : bufs.headers)
        ASSERT_EQ(device->AddBuffer(h), AR_NoError);
    ASSERT_EQ(device->Start(), AR_NoError);

    const std::filesystem::path recorded = s_folder / "other.wav";
    const pid_t other = Spawn({"pw-record", "--target", Sink, recorded.string()});
    const pid_t player = Spawn({"pw-play", "--target", Sink, tone.string()});
    ASSERT_GT(other, 0);
    ASSERT_GT(player, 0);

    // Half a second of the tone, once it has begun.
    std::vector<int16_t> left;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (left.size() < 24000 && std::chrono::steady_clock::now() < end) {
        AudioBuffer* b = n.NextDone(10000);
        ASSERT_NE(b, nullptr) << "the capture stalled";
        const auto* s = reinterpret_cast<const int16_t*>(b->data);
        for (uint32_t i = 0; i + 1 < b->bytesRecorded / 2; i += 2)
            if (!left.empty() || std::abs(s[i]) > 300)
                left.push_back(s[i]);
        ASSERT_EQ(device->AddBuffer(*b), AR_NoError);
    }
    ASSERT_GE(left.size(), 24000u) << "the tone did not arrive";
    ASSERT_EQ(device->Stop(), AR_NoError);
    ASSERT_EQ(device->Reset(), AR_NoError);
    ASSERT_EQ(device->Close(), AR_NoError);

    // Level: the median of 20 ms pieces, so that a block the loaded machine lost cannot move it.
    // Frequency: the strongest bin of half a second (2 Hz apart), by a plain DFT near 1 kHz.
    std::vector<double> levels;
    for (size_t at = 0; at + 960 <= left.size(); at += 960) {
        double sum = 0;
        for (size_t i = at; i < at + 960; ++i)
            sum += double(left[i]) * left[i];
        levels.push_back(10.0 * std::log10(sum / 960.0) - 20.0 * std::log10(32768.0 / std::sqrt(2.0)));
    }
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    EXPECT_NEAR(levels[levels.size() / 2], -20.0, 0.5);
    double strongest = 0, at = 0;
    for (double hz = 900; hz <= 1100; hz += 2) {
        double re = 0, im = 0;
        for (size_t i = 0; i < 24000; ++i) {
            re += left[i] * std::cos(2 * M_PI * hz * double(i) / 48000.0);
            im += left[i] * std::sin(2 * M_PI * hz * double(i) / 48000.0);
        }
        if (re * re + im * im > strongest) {
            strongest = re * re + im * im;
            at = hz;
        }
    }
    EXPECT_NEAR(at, 1000.0, 2.0);

    StopGroup(player);
    StopGroup(other);
    EXPECT_GT(std::filesystem::file_size(recorded), 48000u) << "the other recorder ran at the same time";
}

// The server goes and comes back: a rescan no longer lists the route, then lists it again.
TEST_F(PipeWireServer, ARestartedServerIsFoundByTheNextRescan)
{
    StopGroup(s_server);
    s_server = 0;
    ASSERT_EQ(AudioService::Rescan(), AR_NoError);
    EXPECT_FALSE(ListedFirst(AudioDirection::Input));
    std::string skip;
    s_server = StartServer(skip);
    ASSERT_GT(s_server, 0) << skip;
    ASSERT_EQ(AudioService::Rescan(), AR_NoError);
    EXPECT_TRUE(ListedFirst(AudioDirection::Input));
    EXPECT_TRUE(ListedFirst(AudioDirection::Output));
}

// The server dies under a running capture: the device says so once, and closes as any other.
TEST_F(PipeWireServer, AServerThatDiesMidCaptureIsReportedOnce)
{
    ASSERT_EQ(AudioService::Rescan(), AR_NoError);
    ASSERT_TRUE(ListedFirst(AudioDirection::Input));
    Buffers bufs(4, 8820);
    Notifications n;
    std::unique_ptr<AudioDevice> device;
    ASSERT_EQ(AudioService::Open(AudioDirection::Input, 0, Pcm(44100, 16, 1), n.Callback(), device), AR_NoError);
    ASSERT_EQ(bufs.PrepareAll(*device), AR_NoError);
    for (auto& h : bufs.headers)
        ASSERT_EQ(device->AddBuffer(h), AR_NoError);
    ASSERT_EQ(device->Start(), AR_NoError);
    StopGroup(s_server);
    s_server = 0;
    ASSERT_TRUE(n.WaitFor(AudioNotification::Failed, 20000));
    EXPECT_EQ(device->Failure(), AR_DeviceLost);
    device->Stop();
    device->Reset();
    EXPECT_EQ(device->Close(), AR_NoError);
    EXPECT_TRUE(n.WaitFor(AudioNotification::Closed));
    int failures = 0;
    for (const auto& e : n.Events())
        failures += e.what == AudioNotification::Failed;
    EXPECT_EQ(failures, 1);
}
