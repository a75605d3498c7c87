/*
 * Exercises the built-in virtual audio devices through AudioService: listing and mapper
 * resolution, refusal of bad ids and formats, buffer rules, notification order and thread,
 * injected failure, the test signal's content, the virtual clock, position, stop, pause and reset,
 * and the loopback pair. The VirtualDevices fixture clears SONALYX_VIRTUAL_SPEED around each test;
 * tests that need a faster clock set it before starting a device. Notifications gathers callback
 * events that tests wait on, and Buffers owns the memory and headers that tests prepare and queue.
 * Most tests follow the same order: open, prepare, queue, start, wait for BufferDone, then Reset.
 */
#include "AudioTestSupport.h"
#include "platform/audio/VirtualHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>

using namespace platform;
using namespace platform::test;

namespace {

// Device numbers of the built-in devices: inputs 0 and 1, and output 0, as the listing test
// confirms by name.
constexpr int kTestSignal = 0;
constexpr int kLoopIn = 1;
constexpr int kLoopOut = 0;

class VirtualDevices : public ::testing::Test {
protected:
    // Both hooks clear the variable, so a speed set by one test never carries into the next.
    void SetUp() override { SetSpeed(nullptr); }
    void TearDown() override { SetSpeed(nullptr); }
    // The host reads the speed whenever its clock starts, i.e. when the first device runs.
    static void SetSpeed(const char* speed)
    {
        // A null speed removes the variable, leaving the clock at its nominal pace; the clock test
        // counts that as factor 1.
        if (speed)
            setenv("SONALYX_VIRTUAL_SPEED", speed, 1);
        else
            unsetenv("SONALYX_VIRTUAL_SPEED");
    }
    // A failed open is recorded as a test failure without aborting, and the returned pointer is
    // then empty, so callers check it with ASSERT_TRUE.
    static std::unique_ptr<AudioDevice> OpenOk(AudioDirection dir, int id, const TWaveFormatEx& f, Notifications& n)
    {
        std::unique_ptr<AudioDevice> d;
        EXPECT_EQ(AudioService::Open(dir, id, f, n.Callback(), d), AR_NoError);
        return d;
    }
    // Lets the card's clock run Ms milliseconds of its own time, by waiting for a buffer that long
    // from a second test-signal device: whatever a halted device would have moved meanwhile, it
    // has moved by then, however slowly a loaded machine runs the clock.
    static void RunClockFor(uint32_t Ms)
    {
        Notifications n;
        // At 8 kHz, 8-bit mono a byte is a frame, so 8 * Ms bytes last Ms milliseconds; for
        // example, RunClockFor(150) queues 1200 bytes.
        Buffers bufs(1, 8 * Ms); // 8 kHz, 8-bit mono
        auto witness = OpenOk(AudioDirection::Input, kTestSignal, Pcm(8000, 8, 1), n);
        ASSERT_TRUE(witness);
        ASSERT_EQ(bufs.PrepareAll(*witness), AR_NoError);
        ASSERT_EQ(witness->AddBuffer(bufs.headers[0]), AR_NoError);
        ASSERT_EQ(witness->Start(), AR_NoError);
        // NextDone gives null when nothing comes back, which here means the clock never advanced.
        ASSERT_NE(n.NextDone(), nullptr) << "the clock did not run";
        // Reset comes before Close because Close refuses while a buffer is still queued.
        EXPECT_EQ(witness->Reset(), AR_NoError);
        EXPECT_EQ(witness->Close(), AR_NoError);
    }
};

// Measures the amplitude of one frequency in interleaved 16-bit samples. A stride of 2 picks one
// channel of a stereo buffer, and a sine of amplitude A, as a fraction of full scale, yields about
// A.
double Goertzel(const int16_t* samples, size_t count, size_t stride, double hz, double rate)
{
    const double w = 2 * std::numbers::pi * hz / rate;
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < count; ++i) {
        // Dividing by 32768 brings samples into [-1, 1) before the single-bin recurrence.
        const double s0 = samples[i * stride] / 32768.0 + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The bin's magnitude divided by count / 2 gives the amplitude; a quarter-scale tone over 8820
    // frames comes out near 0.25.
    return std::sqrt(s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) / (count / 2.0);
}

} // namespace

TEST_F(VirtualDevices, ListsBuiltInDevicesAfterTheRealOnes)
{
    // SONALYX_AUDIO=virtual (set for every test): only the built-in devices.
    ASSERT_EQ(AudioService::DeviceCount(AudioDirection::Input), 2);
    ASSERT_EQ(AudioService::DeviceCount(AudioDirection::Output), 1);
    EXPECT_EQ(AudioService::DeviceName(AudioDirection::Input, kTestSignal), "Test signal (built-in)");
    EXPECT_EQ(AudioService::DeviceName(AudioDirection::Input, kLoopIn), "Software loopback (built-in)");
    EXPECT_EQ(AudioService::DeviceName(AudioDirection::Output, kLoopOut), "Software loopback (built-in)");
    // AudioMapper names the system default rather than a listed device.
    EXPECT_EQ(AudioService::DeviceName(AudioDirection::Input, AudioMapper), "System default");
    // What the system default stands for: with no real device, the first built-in one.
    EXPECT_EQ(AudioService::ResolvedDeviceName(AudioDirection::Input, AudioMapper), "Test signal (built-in)");
    EXPECT_EQ(AudioService::ResolvedDeviceName(AudioDirection::Output, AudioMapper), "Software loopback (built-in)");
    EXPECT_EQ(AudioService::ResolvedDeviceName(AudioDirection::Input, kLoopIn), "Software loopback (built-in)");
    // Ids past the list have no name, and both lookups return an empty string.
    EXPECT_EQ(AudioService::ResolvedDeviceName(AudioDirection::Input, 2), "");
    EXPECT_EQ(AudioService::DeviceName(AudioDirection::Input, 2), "");
    EXPECT_EQ(AudioService::DeviceName(AudioDirection::Output, -2), "");

    AudioCaps caps;
    ASSERT_EQ(AudioService::GetCaps(AudioDirection::Input, kTestSignal, caps), AR_NoError);
    EXPECT_EQ(caps.name, "Test signal (built-in)");
    // Only the AF_4S16 bit is checked, so other format bits may be set as well.
    EXPECT_EQ(caps.formats & AF_4S16, AF_4S16);
    // There is a single output, so id 1 is refused.
    EXPECT_EQ(AudioService::GetCaps(AudioDirection::Output, 1, caps), AR_BadDeviceId);
}

TEST_F(VirtualDevices, MapperWithoutRealDevicesOpensTheBuiltInOnes)
{
    Notifications n;
    // The mapper opens a concrete device, which DeviceId reports: the test-signal input and the
    // loopback output.
    auto in = OpenOk(AudioDirection::Input, AudioMapper, Pcm(44100, 16, 2), n);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->DeviceId(), kTestSignal);
    auto out = OpenOk(AudioDirection::Output, AudioMapper, Pcm(44100, 16, 2), n);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->DeviceId(), kLoopOut);
}

TEST_F(VirtualDevices, RefusesBadDeviceNumbers)
{
    // Negative ids and ids at or past the two inputs are refused, and the pointer stays empty.
    for (int id : {-2, -100, 2, 3, 1000}) {
        std::unique_ptr<AudioDevice> d;
        EXPECT_EQ(AudioService::Open(AudioDirection::Input, id, Pcm(44100, 16, 2), {}, d), AR_BadDeviceId) << id;
        EXPECT_FALSE(d);
    }
    std::unique_ptr<AudioDevice> d;
    EXPECT_EQ(AudioService::Open(AudioDirection::Output, 1, Pcm(44100, 16, 2), {}, d), AR_BadDeviceId);
}

TEST_F(VirtualDevices, RefusesFormatsItCannotMove)
{
    struct Case {
        const char* what;
        TWaveFormatEx format;
    };
    // A valid format with one derived field made inconsistent, so the check must compare block
    // align and byte rate with channels, bits and rate.
    TWaveFormatEx wrongAlign = Pcm(44100, 16, 2);
    wrongAlign.nBlockAlign = 3;
    TWaveFormatEx wrongRate = Pcm(44100, 16, 2);
    wrongRate.nAvgBytesPerSec = 1000;
    const Case cases[] = {
        {"rate below 1000", Pcm(500, 16, 2)},
        {"no channels", Pcm(44100, 16, 0)},
        {"nine channels", Pcm(44100, 16, 9)},
        {"12 bits", Pcm(44100, 12, 2)},
        {"ADPCM tag", Pcm(44100, 16, 2, 2)},
        {"64-bit float", Pcm(44100, 64, 2, 3)},
        {"block align disagrees", wrongAlign},
        {"byte rate disagrees", wrongRate},
    };
    // Each bad format is refused by both inputs, with and without AO_QueryFormat, and by the
    // output; no device object results.
    for (const Case& c : cases) {
        for (int id : {kTestSignal, kLoopIn}) {
            std::unique_ptr<AudioDevice> d;
            EXPECT_EQ(AudioService::Open(AudioDirection::Input, id, c.format, {}, d, AO_QueryFormat), AR_BadFormat) << c.what;
            EXPECT_EQ(AudioService::Open(AudioDirection::Input, id, c.format, {}, d), AR_BadFormat) << c.what;
            EXPECT_FALSE(d);
        }
        std::unique_ptr<AudioDevice> d;
        EXPECT_EQ(AudioService::Open(AudioDirection::Output, kLoopOut, c.format, {}, d), AR_BadFormat) << c.what;
    }
}

TEST_F(VirtualDevices, QueryOnlyOpenTestsWithoutOpening)
{
    // These cover 8 to 32-bit integer, 1 to 8 channels, 8 to 96 kHz and 32-bit float; a successful
    // query still yields no device.
    for (const TWaveFormatEx& f : {Pcm(8000, 8, 1), Pcm(44100, 16, 2), Pcm(96000, 24, 2), Pcm(48000, 32, 8), Pcm(44100, 32, 2, 3)}) {
        std::unique_ptr<AudioDevice> d;
        EXPECT_EQ(AudioService::Open(AudioDirection::Input, kTestSignal, f, {}, d, AO_QueryFormat), AR_NoError);
        EXPECT_FALSE(d);
    }
    // A query leaves the exclusive loopback output free.
    std::unique_ptr<AudioDevice> d;
    // Had the query taken the exclusive output, the real open on the next line would get
    // AR_Allocated.
    ASSERT_EQ(AudioService::Open(AudioDirection::Output, kLoopOut, Pcm(44100, 16, 2), {}, d, AO_QueryFormat), AR_NoError);
    ASSERT_EQ(AudioService::Open(AudioDirection::Output, kLoopOut, Pcm(44100, 16, 2), {}, d), AR_NoError);
    EXPECT_TRUE(d);
}

TEST_F(VirtualDevices, LoopbackOutputIsExclusiveUntilDestroyed)
{
    std::unique_ptr<AudioDevice> first, second;
    ASSERT_EQ(AudioService::Open(AudioDirection::Output, kLoopOut, Pcm(44100, 16, 2), {}, first), AR_NoError);
    // While the first object lives, a second open is refused with AR_Allocated and leaves the
    // pointer empty.
    EXPECT_EQ(AudioService::Open(AudioDirection::Output, kLoopOut, Pcm(44100, 16, 2), {}, second), AR_Allocated);
    EXPECT_FALSE(second);
    // Destroying the first object frees the output, so the same open now succeeds.
    first.reset();
    EXPECT_EQ(AudioService::Open(AudioDirection::Output, kLoopOut, Pcm(44100, 16, 2), {}, second), AR_NoError);
}

TEST(AudioErrorTexts, EveryCodeHasTextAndUnknownOnesHaveNone)
{
    // Every listed code must give non-empty text of at most 255 characters.
    for (int code : {AR_NoError, AR_Error, AR_BadDeviceId, AR_Allocated, AR_InvalidHandle, AR_NoDriver, AR_NoMem,
                     AR_NotSupported, AR_InvalidParam, AR_WrongThread, AR_DeviceLost, AR_BadFormat, AR_StillPlaying,
                     AR_Unprepared}) {
        std::string text;
        EXPECT_TRUE(AudioErrorText(code, text)) << code;
        EXPECT_FALSE(text.empty());
        EXPECT_LE(text.size(), 255u);
    }
    // A sentinel value, which shows whether a failed lookup overwrote the text.
    std::string text = "unchanged";
    EXPECT_FALSE(AudioErrorText(3, text));
    EXPECT_FALSE(AudioErrorText(999, text));
    // AR_HostLast itself is refused, like 3 and 999.
    EXPECT_FALSE(AudioErrorText(AR_HostLast, text));
    EXPECT_EQ(text, "unchanged");
    // PortAudio's own codes read as its texts.
    EXPECT_TRUE(AudioErrorText(AR_HostBase + 10, text));
    EXPECT_NE(text, "unchanged");
}

TEST_F(VirtualDevices, BufferRulesAreEnforced)
{
    Notifications n;
    Buffers bufs(2, 4096);
    auto in = OpenOk(AudioDirection::Input, kTestSignal, Pcm(44100, 16, 2), n);
    ASSERT_TRUE(in);
    // A header must be prepared before it can be queued.
    EXPECT_EQ(in->AddBuffer(bufs.headers[0]), AR_Unprepared);
    ASSERT_EQ(bufs.PrepareAll(*in), AR_NoError);
    ASSERT_EQ(in->AddBuffer(bufs.headers[0]), AR_NoError);
    // A queued header cannot be queued again or unprepared, and the device cannot be closed under
    // it; each attempt returns AR_StillPlaying and the device stays open.
    EXPECT_EQ(in->AddBuffer(bufs.headers[0]), AR_StillPlaying);
    EXPECT_EQ(in->Unprepare(bufs.headers[0]), AR_StillPlaying);
    EXPECT_EQ(in->Close(), AR_StillPlaying);
    EXPECT_TRUE(in->IsOpen());
    AudioBuffer noData;
    // A buffer given only a length is refused by Prepare with AR_InvalidParam.
    noData.length = 16;
    EXPECT_EQ(in->Prepare(noData), AR_InvalidParam);

    // Reset hands the queued buffer back through BufferDone, marked done with zero bytes. Only
    // then do Unprepare and Close succeed.
    ASSERT_EQ(in->Reset(), AR_NoError);
    ASSERT_EQ(n.NextDone(), &bufs.headers[0]);
    EXPECT_TRUE(bufs.headers[0].Done());
    EXPECT_EQ(bufs.headers[0].bytesRecorded, 0u);
    EXPECT_EQ(in->Unprepare(bufs.headers[0]), AR_NoError);
    EXPECT_EQ(in->Close(), AR_NoError);
    EXPECT_FALSE(in->IsOpen());
    // After Close the object still exists, but its calls return AR_InvalidHandle.
    EXPECT_EQ(in->Start(), AR_InvalidHandle);
    uint32_t pos = 0;
    EXPECT_EQ(in->GetPosition(AudioTimeUnit::Bytes, pos), AR_InvalidHandle);
}

TEST_F(VirtualDevices, NotifiesOpenedThenBuffersInOrderThenClosedOnItsOwnThread)
{
    // The clock runs at twenty times its nominal rate, so the four buffers return quickly.
    SetSpeed("20");
    Notifications n;
    Buffers bufs(4, 2048);
    auto in = OpenOk(AudioDirection::Input, kTestSignal, Pcm(44100, 16, 2), n);
    ASSERT_TRUE(in);
    ASSERT_EQ(bufs.PrepareAll(*in), AR_NoError);
    for (auto& h : bufs.headers)
        ASSERT_EQ(in->AddBuffer(h), AR_NoError);
    ASSERT_EQ(in->Start(), AR_NoError);
    // Buffers come back in queue order and full: 2048 bytes is 512 frames of 16-bit stereo.
    for (auto& h : bufs.headers) {
        ASSERT_EQ(n.NextDone(), &h);
        EXPECT_EQ(h.bytesRecorded, 2048u);
    }
    ASSERT_EQ(in->Reset(), AR_NoError);
    ASSERT_EQ(in->Close(), AR_NoError);

    const auto events = n.Events();
    // At least six events: Opened, four BufferDone and Closed.
    ASSERT_GE(events.size(), 6u);
    EXPECT_EQ(events.front().what, AudioNotification::Opened);
    EXPECT_EQ(events.back().what, AudioNotification::Closed);
    // Every notification, Opened and Closed included, arrives on a thread other than the test's.
    for (const auto& e : events)
        EXPECT_NE(e.thread, std::this_thread::get_id());
}

TEST_F(VirtualDevices, ADeviceLostMidRunReportsOnceAfterItsBuffersAndStillCloses)
{
    SetSpeed("20");
    Notifications n;
    Buffers bufs(8, 2048); // 512 frames each
    auto in = OpenOk(AudioDirection::Input, kTestSignal, Pcm(44100, 16, 2), n);
    ASSERT_TRUE(in);
    ASSERT_EQ(bufs.PrepareAll(*in), AR_NoError);
    for (auto& h : bufs.headers)
        ASSERT_EQ(in->AddBuffer(h), AR_NoError);
    // Set before Start to strike after 3 * 512 + 100 = 1636 frames, which is three full buffers
    // and 100 frames into the fourth.
    VirtualHost::Instance().FailDevice(kTestSignal, 3 * 512 + 100, AR_DeviceLost);
    ASSERT_EQ(in->Start(), AR_NoError);
    // WaitFor returns false if no Failed notification arrives.
    ASSERT_TRUE(n.WaitFor(AudioNotification::Failed));
    EXPECT_EQ(in->Failure(), AR_DeviceLost);
    // Snapshot taken right after Failed, used below to show Failed was the latest event at that
    // moment.
    const auto atFailure = n.Events();
    // The device stops where it failed: the rest of the queue comes back only through Reset.
    ASSERT_EQ(in->Reset(), AR_NoError);
    ASSERT_EQ(in->Close(), AR_NoError);

    const auto events = n.Events();
    // Counts Failed events, and the BufferDone events seen before the first Failed.
    int failed = 0, doneBefore = 0;
    for (const auto& e : events) {
        failed += e.what == AudioNotification::Failed;
        doneBefore += e.what == AudioNotification::BufferDone && failed == 0;
    }
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(doneBefore, 3); // every full buffer made before the failure arrives first
    EXPECT_EQ(atFailure.back().what, AudioNotification::Failed);
    EXPECT_EQ(events.back().what, AudioNotification::Closed);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(bufs.headers[i].bytesRecorded, 2048u);
    // The fourth buffer holds what was made before the failure and falls short of full; the later
    // buffers stay untouched.
    EXPECT_LT(bufs.headers[3].bytesRecorded, 2048u);
    for (size_t i = 4; i < bufs.headers.size(); ++i)
        EXPECT_EQ(bufs.headers[i].bytesRecorded, 0u);

    // A failure belongs to the device object; the next one works.
    Notifications again;
    auto next = OpenOk(AudioDirection::Input, kTestSignal, Pcm(44100, 16, 2), again);
    ASSERT_TRUE(next);
    // A freshly opened object reports no failure, and one buffer coming back shows that the device
    // streams again.
    EXPECT_EQ(next->Failure(), AR_NoError);
    Buffers one(1, 2048);
    ASSERT_EQ(one.PrepareAll(*next), AR_NoError);
    ASSERT_EQ(next->AddBuffer(one.headers[0]), AR_NoError);
    ASSERT_EQ(next->Start(), AR_NoError);
    EXPECT_EQ(again.NextDone(), &one.headers[0]);
    ASSERT_EQ(next->Reset(), AR_NoError);
    ASSERT_EQ(next->Close(), AR_NoError);
}

TEST_F(VirtualDevices, CloseFromTheNotificationThreadIsRefused)
{
    SetSpeed("20");
    Buffers bufs(1, 64);
    std::unique_ptr<AudioDevice> in;
    std::atomic<int> closeResult{-1};
    // Tries Close once from inside the callback; the closeResult < 0 guard keeps later BufferDone
    // events from calling it again.
    auto cb = [&](AudioNotification what, AudioBuffer*) {
        if (what == AudioNotification::BufferDone && closeResult < 0)
            closeResult = in->Close();
    };
    ASSERT_EQ(AudioService::Open(AudioDirection::Input, kTestSignal, Pcm(8000, 8, 1), cb, in), AR_NoError);
    ASSERT_EQ(bufs.PrepareAll(*in), AR_NoError);
    ASSERT_EQ(in->AddBuffer(bufs.headers[0]), AR_NoError);
    ASSERT_EQ(in->Start(), AR_NoError);
    // Polls for up to 500 × 10 ms until the callback has run.
    for (int i = 0; i < 500 && closeResult < 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Close from the notification thread returns AR_WrongThread, and the device stays open.
    EXPECT_EQ(closeResult.load(), AR_WrongThread);
    EXPECT_TRUE(in->IsOpen());
}

TEST_F(VirtualDevices, TestSignalIsASteadyMixOfTonesDifferentPerSide)
{
    SetSpeed("20");
    Notifications n;
    // 16-bit stereo at 44100 Hz is 176400 bytes per second, so each buffer is 35280 bytes, 8820
    // frames or 200 ms.
    Buffers bufs(2, 44100 * 4 / 5); // 200 ms each
    auto in = OpenOk(AudioDirection::Input, kTestSignal, Pcm(44100, 16, 2), n);
    ASSERT_TRUE(in);
    ASSERT_EQ(bufs.PrepareAll(*in), AR_NoError);
    for (auto& h : bufs.headers)
        ASSERT_EQ(in->AddBuffer(h), AR_NoError);
    ASSERT_EQ(in->Start(), AR_NoError);
    for (int i = 0; i < 2; ++i) {
        AudioBuffer* b = n.NextDone();
        ASSERT_TRUE(b);
        const auto* s = reinterpret_cast<const int16_t*>(b->data);
        // Four bytes per frame; stride 2 then reads left from s and right from s + 1.
        const size_t frames = b->bytesRecorded / 4;
        // Left carries 1 kHz, right 440 Hz, each at a quarter of full scale, in every buffer.
        EXPECT_NEAR(Goertzel(s, frames, 2, 1000, 44100), 0.25, 0.02);
        EXPECT_NEAR(Goertzel(s + 1, frames, 2, 440, 44100), 0.25, 0.02);
        // The opposite side's tone stays below 0.01, so each side carries only its own tone.
        EXPECT_LT(Goertzel(s, frames, 2, 440, 44100), 0.01);
        EXPECT_LT(Goertzel(s + 1, frames, 2, 1000, 44100), 0.01);
    }
    in->Reset();
}

TEST_F(VirtualDevices, TestSignalIsTheSameInEverySampleSize)
{
    // Each device starts the signal afresh, so 16-bit samples are the top halves of 32-bit ones.
    SetSpeed("20");
    Notifications n16, n32;
    // 4096 bytes of 16-bit stereo and 8192 bytes of 32-bit stereo both hold 1024 frames, or 2048
    // samples.
    Buffers b16(1, 4096), b32(1, 8192);
    auto in16 = OpenOk(AudioDirection::Input, kTestSignal, Pcm(44100, 16, 2), n16);
    auto in32 = OpenOk(AudioDirection::Input, kTestSignal, Pcm(44100, 32, 2), n32);
    ASSERT_TRUE(in16 && in32);
    ASSERT_EQ(b16.PrepareAll(*in16), AR_NoError);
    ASSERT_EQ(b32.PrepareAll(*in32), AR_NoError);
    ASSERT_EQ(in16->AddBuffer(b16.headers[0]), AR_NoError);
    ASSERT_EQ(in32->AddBuffer(b32.headers[0]), AR_NoError);
    ASSERT_EQ(in16->Start(), AR_NoError);
    ASSERT_EQ(in32->Start(), AR_NoError);
    ASSERT_EQ(n16.NextDone(), &b16.headers[0]);
    ASSERT_EQ(n32.NextDone(), &b32.headers[0]);
    const auto* s16 = reinterpret_cast<const int16_t*>(b16.headers[0].data);
    const auto* s32 = reinterpret_cast<const int32_t*>(b32.headers[0].data);
    int differing = 0;
    for (int i = 0; i < 2048; ++i)
        differing += s16[i] != static_cast<int16_t>(s32[i] >> 16);
    EXPECT_EQ(differing, 0);
    // A non-zero sample rules out two silent buffers, which would match trivially.
    EXPECT_NE(s16[100], 0);
    in16->Reset();
    in32->Reset();
}

TEST(VirtualClock, SleepsUntilTheFrontBufferIsDoneWithinFiveToTwentyMilliseconds)
{
    using namespace std::chrono;
    struct Case {
        const char* what;
        uint32_t frames, rate;
        double speed;
        nanoseconds period;
    };
    // Worked cases: 441 frames at 44100 Hz are 10 ms, and adding one 22675 ns frame gives
    // 10'022'675 ns. 4410 frames are 100 ms, so speed 8 gives 12.5 ms plus 22675 / 8 ≈ 2834 ns.
    // Results are held within 5 to 20 ms, and no frames or no rate give 5 ms.
    const Case cases[] = {
        {"no buffer queued: as often as ever, for the buffers about to come back", 0, 44100, 1, 5ms},
        {"a 10 ms rest, and one frame for the clock's rounding", 441, 44100, 1, nanoseconds(10'022'675)},
        {"a long buffer waits at most 20 ms", 4096, 44100, 1, 20ms},
        {"a short rest at least 5 ms", 100, 44100, 1, 5ms},
        {"a faster clock wakes sooner", 4410, 44100, 8, nanoseconds(12'502'834)},
        {"no rate", 4096, 0, 1, 5ms},
        {"the longest rest on the slowest clock", UINT32_MAX, 1000, 1e-12, 20ms},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VirtualHost::PeriodFor(c.frames, c.rate, c.speed).count(), c.period.count()) << c.what;
}

TEST_F(VirtualDevices, ClockRunsAtTheNominalRate)
{
    struct Case {
        const char* speed;
        double factor;
    };
    // Runs once at the nominal pace and once with speed 8.
    for (const Case c : {Case{nullptr, 1.0}, Case{"8", 8.0}}) {
        SetSpeed(c.speed);
        Notifications n;
        // At 8 kHz 8-bit mono, 400 bytes last 50 ms, and ten buffers hold 4000 bytes.
        Buffers bufs(40, 400); // 50 ms each at nominal rate
        auto in = OpenOk(AudioDirection::Input, kTestSignal, Pcm(8000, 8, 1), n);
        ASSERT_TRUE(in);
        ASSERT_EQ(bufs.PrepareAll(*in), AR_NoError);
        for (auto& h : bufs.headers)
            ASSERT_EQ(in->AddBuffer(h), AR_NoError);
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(in->Start(), AR_NoError);
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(n.NextDone());
        uint32_t bytes = 0;
        ASSERT_EQ(in->GetPosition(AudioTimeUnit::Bytes, bytes), AR_NoError);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The device never runs ahead of its clock. A loaded machine may make it lag, so the
        // faster clock is only checked to beat the nominal one.
        const double expected = 8000 * c.factor * elapsed;
        // Ten full buffers came back, so at least 4000 bytes were captured.
        EXPECT_GE(bytes, 4000u);
        // The bound is the nominal count for the elapsed time plus 5%, plus 10 ms of frames; at
        // factor 1 after 0.5 s that is 4000 × 1.05 + 80 = 4280.
        EXPECT_LE(bytes, expected * 1.05 + 8000 * c.factor * 0.01) << (c.speed ? c.speed : "1");
        if (c.factor > 1) {
            // Real time alone would give 8000 × elapsed bytes.
            EXPECT_GT(bytes, 8000 * elapsed) << "faster than real time";
        }
        in->Reset();
        in->Close();
    }
}

TEST_F(VirtualDevices, PositionCountsCapturedFramesAndResetClearsIt)
{
    SetSpeed("20");
    Notifications n;
    // At 22050 Hz 16-bit stereo a frame is 4 bytes, so three 4000-byte buffers are 12000 bytes,
    // and Samples reports 3000.
    Buffers bufs(3, 4000);
    auto in = OpenOk(AudioDirection::Input, kTestSignal, Pcm(22050, 16, 2), n);
    ASSERT_TRUE(in);
    ASSERT_EQ(bufs.PrepareAll(*in), AR_NoError);
    for (auto& h : bufs.headers)
        ASSERT_EQ(in->AddBuffer(h), AR_NoError);
    // Non-zero starting values show that GetPosition really writes 0 before Start.
    uint32_t bytes = 1, samples = 1;
    ASSERT_EQ(in->GetPosition(AudioTimeUnit::Bytes, bytes), AR_NoError);
    EXPECT_EQ(bytes, 0u);
    ASSERT_EQ(in->Start(), AR_NoError);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(n.NextDone());
    // Every buffer is full; with nothing queued the frames that follow are dropped, not counted.
    RunClockFor(500);
    // If dropped frames were counted, 500 ms more of the clock would push the position past 12000.
    ASSERT_EQ(in->GetPosition(AudioTimeUnit::Bytes, bytes), AR_NoError);
    ASSERT_EQ(in->GetPosition(AudioTimeUnit::Samples, samples), AR_NoError);
    EXPECT_EQ(bytes, 12000u);
    EXPECT_EQ(samples, 3000u);
    ASSERT_EQ(in->Reset(), AR_NoError);
    ASSERT_EQ(in->GetPosition(AudioTimeUnit::Bytes, bytes), AR_NoError);
    EXPECT_EQ(bytes, 0u);
}

TEST_F(VirtualDevices, InputStopReturnsThePartialBufferAndKeepsTheRest)
{
    Notifications n;
    // 44100 × 4 bytes is one second of 16-bit stereo, so the first buffer is still filling when
    // Stop comes.
    Buffers bufs(3, 176400); // one second each
    auto in = OpenOk(AudioDirection::Input, kTestSignal, Pcm(44100, 16, 2), n);
    ASSERT_TRUE(in);
    ASSERT_EQ(bufs.PrepareAll(*in), AR_NoError);
    for (auto& h : bufs.headers)
        ASSERT_EQ(in->AddBuffer(h), AR_NoError);
    ASSERT_EQ(in->Start(), AR_NoError);
    uint32_t recorded = 0;
    // Waits until at least 4000 bytes (1000 frames) are captured, giving up after about 10 s.
    for (int i = 0; i < 10000 && recorded < 4000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        in->GetPosition(AudioTimeUnit::Bytes, recorded);
    }
    // Stop halts capture and returns the buffer being filled with what it holds.
    ASSERT_EQ(in->Stop(), AR_NoError);
    AudioBuffer* partial = n.NextDone();
    ASSERT_EQ(partial, &bufs.headers[0]);
    EXPECT_GT(partial->bytesRecorded, 0u);
    EXPECT_LT(partial->bytesRecorded, 176400u);
    // The partial buffer holds whole 4-byte frames.
    EXPECT_EQ(partial->bytesRecorded % 4, 0u);
    uint32_t pos = 0;
    in->GetPosition(AudioTimeUnit::Bytes, pos);
    // The position equals the partial buffer's bytes, since nothing else was captured.
    EXPECT_EQ(pos, partial->bytesRecorded);
    // Stopped: nothing more arrives, the other two stay queued.
    RunClockFor(50);
    // DoneWaiting counts notifications not yet taken; none came while stopped.
    EXPECT_EQ(n.DoneWaiting(), 0u);
    EXPECT_FALSE(bufs.headers[1].Done());
    in->GetPosition(AudioTimeUnit::Bytes, pos);
    EXPECT_EQ(pos, partial->bytesRecorded);
    // Reset returns them, empty, in order.
    ASSERT_EQ(in->Reset(), AR_NoError);
    EXPECT_EQ(n.NextDone(), &bufs.headers[1]);
    EXPECT_EQ(n.NextDone(), &bufs.headers[2]);
    EXPECT_EQ(bufs.headers[2].bytesRecorded, 0u);
}

TEST_F(VirtualDevices, OutputPauseHoldsRestartResumesResetFlushes)
{
    Notifications n;
    Buffers bufs(3, 16000); // a second each, the first only 100 ms
    auto out = OpenOk(AudioDirection::Output, kLoopOut, Pcm(8000, 16, 1), n);
    ASSERT_TRUE(out);
    // Pausing before the first Write keeps the queue from starting to play.
    ASSERT_EQ(out->Pause(), AR_NoError);
    ASSERT_EQ(bufs.PrepareAll(*out), AR_NoError);
    // 1600 bytes at 16000 bytes per second is 100 ms.
    bufs.headers[0].length = 1600;
    for (auto& h : bufs.headers)
        ASSERT_EQ(out->Write(h), AR_NoError);
    RunClockFor(150);
    uint32_t pos = 1;
    out->GetPosition(AudioTimeUnit::Bytes, pos);
    EXPECT_EQ(pos, 0u) << "a paused device plays nothing";
    EXPECT_EQ(n.DoneWaiting(), 0u);

    // Restart resumes playback, so the short first buffer returns first.
    ASSERT_EQ(out->Restart(), AR_NoError);
    ASSERT_EQ(n.NextDone(), &bufs.headers[0]);
    ASSERT_EQ(out->Pause(), AR_NoError);
    uint32_t held = 0;
    out->GetPosition(AudioTimeUnit::Bytes, held);
    // At least the first buffer played, and less than 33600 bytes, which is 1600 plus two full
    // seconds, the whole queue.
    EXPECT_GE(held, 1600u);
    EXPECT_LT(held, 33600u);
    RunClockFor(150);
    out->GetPosition(AudioTimeUnit::Bytes, pos);
    EXPECT_EQ(pos, held) << "position holds while paused";

    // Reset returns the two unfinished buffers in order and zeroes the position; with nothing
    // queued, Close then succeeds.
    ASSERT_EQ(out->Reset(), AR_NoError);
    EXPECT_EQ(n.NextDone(), &bufs.headers[1]);
    EXPECT_EQ(n.NextDone(), &bufs.headers[2]);
    out->GetPosition(AudioTimeUnit::Bytes, pos);
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(out->Close(), AR_NoError);
}

TEST_F(VirtualDevices, OutputUnpausedPlaysAsSoonAsWritten)
{
    SetSpeed("20");
    Notifications n;
    Buffers bufs(2, 1000);
    auto out = OpenOk(AudioDirection::Output, kLoopOut, Pcm(44100, 16, 2), n);
    ASSERT_TRUE(out);
    ASSERT_EQ(bufs.PrepareAll(*out), AR_NoError);
    bufs.headers[1].length = 10; // a short last buffer plays only what it holds
    for (auto& h : bufs.headers)
        ASSERT_EQ(out->Write(h), AR_NoError);
    // Without Pause, Write starts playback at once, so both buffers come back without Restart.
    ASSERT_EQ(n.NextDone(), &bufs.headers[0]);
    ASSERT_EQ(n.NextDone(), &bufs.headers[1]);
    uint32_t pos = 0;
    out->GetPosition(AudioTimeUnit::Bytes, pos);
    // 1000 + 10: the position counts only the bytes each buffer held.
    EXPECT_EQ(pos, 1010u);
}

// What is played on the loopback output is captured on the loopback input, sample for sample,
// after one constant offset.
TEST_F(VirtualDevices, LoopbackDeliversWhatIsPlayedIntact)
{
    SetSpeed("10");
    const TWaveFormatEx f = Pcm(44100, 16, 2);
    // A non-repeating, never-silent pattern makes any lost, doubled or swapped frame show.
    // Capture has room for a late start of playback on a busy machine.
    constexpr uint32_t kBuf = 8192, kPlayed = 12;
    // Twelve 8192-byte buffers, 98304 bytes, played into a capture of 64 buffers, 524288 bytes.
    Buffers play(kPlayed, kBuf);
    Buffers rec(64, kBuf);
    Notifications nIn, nOut;
    auto in = OpenOk(AudioDirection::Input, kLoopIn, f, nIn);
    auto out = OpenOk(AudioDirection::Output, kLoopOut, f, nOut);
    ASSERT_TRUE(in && out);

    // A linear congruential step per sample. OR-ing in 1 makes every sample odd, so no played
    // sample is zero and the first non-zero captured byte marks where playback begins.
    uint32_t lfsr = 0xACE1u;
    for (auto& m : play.memory) {
        auto* s = reinterpret_cast<int16_t*>(m.data());
        for (size_t i = 0; i < kBuf / 2; ++i) {
            lfsr = lfsr * 1664525u + 1013904223u;
            s[i] = static_cast<int16_t>((lfsr >> 16) | 1);
        }
    }
    ASSERT_EQ(rec.PrepareAll(*in), AR_NoError);
    ASSERT_EQ(play.PrepareAll(*out), AR_NoError);
    for (auto& h : rec.headers)
        ASSERT_EQ(in->AddBuffer(h), AR_NoError);
    ASSERT_EQ(in->Start(), AR_NoError);
    // Pausing before the writes and restarting after them queues all twelve buffers before
    // playback starts, so no gap opens between them.
    ASSERT_EQ(out->Pause(), AR_NoError);
    for (auto& h : play.headers)
        ASSERT_EQ(out->Write(h), AR_NoError);
    ASSERT_EQ(out->Restart(), AR_NoError);

    std::vector<uint8_t> captured;
    // Takes the capture buffers in order and joins what each recorded.
    for (size_t i = 0; i < rec.headers.size(); ++i) {
        AudioBuffer* b = nIn.NextDone();
        ASSERT_TRUE(b);
        captured.insert(captured.end(), b->data, b->data + b->bytesRecorded);
    }
    std::vector<uint8_t> played;
    for (auto& m : play.memory)
        played.insert(played.end(), m.begin(), m.end());

    // Silence until the output started, then the played stream.
    size_t offset = 0;
    while (offset < captured.size() && captured[offset] == 0)
        ++offset;
    // Rounds the offset down to a 4-byte frame boundary, so the comparison starts at a whole
    // frame.
    offset &= ~size_t(3);
    // The played stream must end inside the capture, leaving trailing bytes to check for silence.
    ASSERT_LT(offset + played.size(), captured.size()) << "capture too short to hold the whole playback";
    // One memcmp over the whole stream: any lost, doubled or swapped frame breaks the match.
    EXPECT_EQ(0, std::memcmp(captured.data() + offset, played.data(), played.size()));
    // And silence again once playback ran out.
    for (size_t i = offset + played.size(); i < captured.size(); ++i)
        ASSERT_EQ(captured[i], 0) << "at byte " << i;
    in->Reset();
    out->Reset();
}

TEST_F(VirtualDevices, LoopbackConvertsSampleSizeAndSpreadsMono)
{
    SetSpeed("10");
    // At 6 bytes per 24-bit stereo frame each capture buffer holds 800 frames, the same as the
    // 1600-byte 16-bit mono buffer played.
    Buffers rec(16, 6 * 800);
    Buffers play(1, 2 * 800);
    Notifications nIn, nOut;
    auto in = OpenOk(AudioDirection::Input, kLoopIn, Pcm(8000, 24, 2), nIn);
    auto out = OpenOk(AudioDirection::Output, kLoopOut, Pcm(8000, 16, 1), nOut);
    ASSERT_TRUE(in && out);
    // A ramp from 1000 to 1799, so every sample is distinct and non-zero.
    for (size_t i = 0; i < 800; ++i)
        reinterpret_cast<int16_t*>(play.memory[0].data())[i] = static_cast<int16_t>(1000 + i);
    ASSERT_EQ(rec.PrepareAll(*in), AR_NoError);
    ASSERT_EQ(play.PrepareAll(*out), AR_NoError);
    for (auto& h : rec.headers)
        ASSERT_EQ(in->AddBuffer(h), AR_NoError);
    ASSERT_EQ(in->Start(), AR_NoError);
    ASSERT_EQ(out->Write(play.headers[0]), AR_NoError);
    std::vector<int32_t> left, right;
    for (int i = 0; i < 16; ++i) {
        AudioBuffer* b = nIn.NextDone();
        ASSERT_TRUE(b);
        for (uint32_t k = 0; k < b->bytesRecorded; k += 6) {
            const uint8_t* p = b->data + k;
            // Places the three little-endian bytes at the top of an int32, then shifts right by 8
            // so the sign extends.
            left.push_back(static_cast<int32_t>((p[0] << 8) | (p[1] << 16) | (p[2] << 24)) >> 8);
            right.push_back(static_cast<int32_t>((p[3] << 8) | (p[4] << 16) | (p[5] << 24)) >> 8);
        }
    }
    // The first non-zero left sample is where playback begins.
    size_t start = 0;
    while (start < left.size() && left[start] == 0)
        ++start;
    ASSERT_LE(start + 800, left.size());
    for (size_t i = 0; i < 800; ++i) {
        // A 16-bit value v widened to 24 bits is v × 256, so 1000 becomes 256000; the right side
        // must match the left because the mono sample goes to both sides.
        ASSERT_EQ(left[start + i], (1000 + static_cast<int32_t>(i)) * 256) << i;
        ASSERT_EQ(right[start + i], left[start + i]) << i;
    }
    in->Reset();
}
