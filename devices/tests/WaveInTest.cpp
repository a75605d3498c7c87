// The sound card input on the built-in devices: properties, errors, capture in each processing
// context, the recording limit, deferred stop and close, and pause before start.
#include "DeviceTestSupport.h"
#include "devices/MMDeviceSupport.h"
#include "devices/MMWaveIn.h"
#include "framework/MMPCMSupport.h"
#include "platform/AppServices.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioResult.h"
#include "platform/audio/VirtualHost.h"

#include <gtest/gtest.h>

#include <string>

using namespace devtest;
using platform::AudioDirection;

namespace {

// Every case uses the virtual devices, and each must leave no device alive behind it.
class WaveIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseVirtualDevices();
        // The test signal is found by name, not by assuming its index.
        testSignal = DeviceNamed(AudioDirection::Input, "Test signal (built-in)");
        ASSERT_GE(testSignal, 0);
    }
    void TearDown() override { EXPECT_EQ(platform::AudioDevice::Alive(), 0) << "a device was left open"; }

    // 44100 Hz, 16 bits, stereo, as the analyzer records.
    static void CdFormat(TMMWaveIn& in)
    {
        in.SetSampleRate(44100);
        in.SetBitLength(b16Bit);
        in.SetMode(mStereo);
    }

    int testSignal = -1;
};

// Opens expecting failure; returns the exception's text and checks OnError saw the same.
std::string OpenError(TMMWaveIn& in)
{
    std::string seen;
    // OnError records LastError at the moment it fires, for comparison with the exception text;
    // the handler is cleared on both paths because it refers to the local seen, which ends on
    // return.
    in.OnError = [&](TObject*) { seen = in.LastError(); };
    try {
        in.Open();
    } catch (const EMMWaveInError& e) {
        EXPECT_EQ(seen, e.what());
        EXPECT_EQ(in.State(), wsClosed);
        in.OnError = nullptr;
        return e.what();
    }
    in.OnError = nullptr;
    // No expected message equals this text, so an Open that unexpectedly succeeds shows up as a
    // mismatch.
    return "(no error)";
}

} // namespace

TEST_F(WaveIn, PropertiesAreClampedOrIgnored)
{
    TMMWaveIn in;
    EXPECT_EQ(in.NumBuffers(), 10);
    EXPECT_EQ(in.BufferSize(), 2048);
    EXPECT_EQ(in.SampleRate(), 11025);
    EXPECT_EQ(in.Mode(), mMono);
    EXPECT_EQ(in.MaxRecordTime(), -1);
    // Out-of-range values are adjusted rather than refused: 1 buffer reads back 10, 5000 reads
    // back 4096, and a 10-byte buffer reads back 32.
    in.SetNumBuffers(1);
    EXPECT_EQ(in.NumBuffers(), 10);
    in.SetNumBuffers(5000);
    EXPECT_EQ(in.NumBuffers(), 4096);
    in.SetBufferSize(10);
    EXPECT_EQ(in.BufferSize(), 32);

    struct Case {
        int value, expected;
    };
    // 5000 Hz rises to 8000 and 192000 falls to 100000, and the wave format follows each change.
    for (Case c : {Case{5000, 8000}, Case{192000, 100000}, Case{44100, 44100}}) {
        in.SetSampleRate(c.value);
        EXPECT_EQ(in.SampleRate(), c.expected);
        EXPECT_EQ(in.WaveFormat()->nSamplesPerSec, uint32_t(c.expected));
    }
    // 0 channels become 1 and 9 become 8; 3 channels are kept and switch the mode to multichannel.
    for (Case c : {Case{0, 1}, Case{9, 8}, Case{3, 3}}) {
        in.SetChannels(c.value);
        EXPECT_EQ(in.Channels(), c.expected);
        EXPECT_EQ(in.WaveFormat()->nChannels, c.expected);
    }
    EXPECT_EQ(in.Mode(), mMultiChannel);
    in.SetMode(mStereo);
    // Asking for multichannel right after stereo keeps the two channels.
    in.SetMode(mMultiChannel);
    EXPECT_EQ(in.Channels(), 2);
    in.SetBitLength(b16Bit);
    EXPECT_EQ(in.WaveFormat()->wBitsPerSample, 16);
    // The block align is channels times bytes per sample: 2 × 2 = 4.
    EXPECT_EQ(in.WaveFormat()->nBlockAlign, 4);
}

TEST_F(WaveIn, AssignedPcmFormatSetsTheFormatProperties)
{
    TMMWaveIn in;
    TWaveFormatEx f{};
    BuildPCMFormat(f, 16, 2, 22050);
    // Assigning a PCM format sets the rate, bit length and mode from it.
    in.SetWaveFormat(&f);
    EXPECT_EQ(in.SampleRate(), 22050);
    EXPECT_EQ(in.BitLength(), b16Bit);
    EXPECT_EQ(in.Mode(), mStereo);
}

TEST_F(WaveIn, RecordLimitKeepsItsBytesAcrossTimeFormats)
{
    TMMWaveIn in;
    CdFormat(in);
    // 176400 reads back as 1000 ms, so it was taken as bytes: 44100 frames × 4 bytes is 176400
    // bytes per second, and 44100 samples.
    in.SetMaxRecordTime(176400);
    in.SetTimeFormat(tfMillisecond);
    EXPECT_EQ(in.MaxRecordTime(), 1000);
    in.SetTimeFormat(tfSample);
    EXPECT_EQ(in.MaxRecordTime(), 44100);
    in.SetTimeFormat(tfByte);
    EXPECT_EQ(in.MaxRecordTime(), 176400);
}

TEST_F(WaveIn, DeviceIdOutsideTheListIsInvalid)
{
    TMMWaveIn in;
    // The virtual host lists two inputs, the test signal first.
    EXPECT_EQ(in.DeviceCount(), 2);
    EXPECT_EQ(in.ProductName(), "Test signal (built-in)");
    EXPECT_EQ(in.DriverVersion(), 0x0100u);
    // Device 5 lies past the two inputs: the id becomes InvalidId, the name and version fall back,
    // and Open fails.
    in.SetDeviceID(5);
    EXPECT_EQ(in.DeviceID(), InvalidId);
    EXPECT_EQ(in.ProductName(), "No wave audio recording device found");
    EXPECT_EQ(in.DriverVersion(), 0u);
    EXPECT_EQ(OpenError(in), "Invalid DeviceID");
    // MapperId selects the system default, and the same component opens after its failure.
    in.SetDeviceID(MapperId);
    EXPECT_EQ(in.ProductName(), "System default");
    in.Open(); // reusable after the failure
    EXPECT_EQ(in.State(), wsOpen);
    in.Close();
    EXPECT_EQ(in.State(), wsClosed);
}

TEST_F(WaveIn, DeviceNamesForTheSelectionWindow)
{
    TMMWaveIn in;
    EXPECT_EQ(WaveInDeviceName(-1), "System default");
    EXPECT_EQ(WaveInDeviceName(0), "Test signal (built-in)");
    EXPECT_EQ(WaveInDeviceName(1), "Software loopback (built-in)");
    // Indexes past the list or below -1 give an empty name; -1 is the system default.
    EXPECT_EQ(WaveInDeviceName(in.DeviceCount()), "");
    EXPECT_EQ(WaveInDeviceName(-2), "");
}

TEST_F(WaveIn, RefusedFormatIsReportedAndLeavesTheDeviceClosed)
{
    TMMWaveIn in;
    TWaveFormatEx adpcm{};
    BuildPCMFormat(adpcm, 16, 2, 44100);
    // Any tag other than PCM is refused by the devices.
    adpcm.wFormatTag = 2; // nothing the devices move
    in.SetWaveFormat(&adpcm);
    int closes = 0;
    in.OnClose = [&](TObject*) { ++closes; };
    // Even an Open that is refused fires OnClose, once.
    EXPECT_EQ(OpenError(in), "WaveInOpen:\n\rThe actual device can't record this format");
    EXPECT_EQ(closes, 1);
    // Setting a format property builds a PCM format again, so the same component starts.
    in.SetSampleRate(44100); // a PCM format again
    in.Start();
    EXPECT_TRUE(in.State() & wsStarted);
    in.Close();
}

TEST_F(WaveIn, ErrorRaisesOnErrorAndTheExceptionOnce)
{
    TMMWaveIn in;
    // Device 7 is not in the list, so Open fails.
    in.SetDeviceID(7);
    int errors = 0;
    // OnError gets the component as its sender.
    in.OnError = [&](TObject* s) {
        EXPECT_EQ(s, &in);
        ++errors;
    };
    EXPECT_THROW(in.Open(), EMMWaveInError);
    EXPECT_EQ(errors, 1);
}

TEST_F(WaveIn, PropertyChangesWhileOpenAreRefused)
{
    TMMWaveIn in;
    in.Open();
    using Write = std::function<void(TMMWaveIn&)>;
    // Every setter that would change a value throws while the device is open.
    for (const Write& w : {Write([](TMMWaveIn& i) { i.SetBufferSize(4096); }), Write([](TMMWaveIn& i) { i.SetNumBuffers(4); }),
                           Write([](TMMWaveIn& i) { i.SetDeviceID(1); }), Write([](TMMWaveIn& i) { i.SetCallBackMode(cmThread); }),
                           Write([](TMMWaveIn& i) { i.SetChannels(2); }), Write([](TMMWaveIn& i) { i.SetSampleRate(8000); }),
                           Write([](TMMWaveIn& i) { i.SetBitLength(b16Bit); })}) {
        try {
            w(in);
            ADD_FAILURE() << "accepted while open";
        } catch (const EMMWaveInError& e) {
            EXPECT_STREQ(e.what(), "Change to property while device was open");
        }
    }
    // Writing the values already held, the defaults of 10 buffers and 11025 Hz, is accepted and
    // leaves the device open.
    in.SetNumBuffers(10); // unchanged values pass
    in.SetSampleRate(11025);
    EXPECT_EQ(in.State(), wsOpen);
    in.Close();
}

TEST_F(WaveIn, CallbackModeIsRefusedWithTheNotice)
{
    std::string caption, text;
    // The handler takes the notice instead of a dialog; it is removed right after the setter
    // because it refers to locals.
    platform::SetMessageBoxHandler([&](const std::string& c, const std::string& t) {
        caption = c;
        text = t;
    });
    TMMWaveIn in;
    in.SetCallBackMode(cmCallback);
    platform::SetMessageBoxHandler(nullptr);
    // cmCallback is refused with the notice, and the mode falls back to cmWindow.
    EXPECT_EQ(in.CallBackMode(), cmWindow);
    EXPECT_EQ(caption, "TMMWaveIn");
    EXPECT_EQ(text, "\"CallBacks\" are called at interrupt time !\n\rThis is currently only supported under Windows 95");
}

TEST_F(WaveIn, EachModeProcessesBuffersInItsContext)
{
    for (TMMCBMode mode : {cmWindow, cmThread}) {
        SCOPED_TRACE(mode == cmWindow ? "cmWindow" : "cmThread");
        TMMWaveIn in;
        ProbeSink sink;
        in.SetOutput(&sink);
        CdFormat(in);
        in.SetBufferSize(4096);
        in.SetCallBackMode(mode);
        in.SetPriority(tpHighest);
        std::vector<std::string> events;
        in.OnOpen = [&](TObject*) { events.push_back("open"); };
        in.OnStart = [&](TObject*) { events.push_back("start"); };
        in.OnStop = [&](TObject*) { events.push_back("stop"); };
        in.OnClose = [&](TObject*) { events.push_back("close"); };
        in.Start();
        EXPECT_EQ(in.State(), wsOpen | wsStarted);
        ASSERT_TRUE(WaitUntil([&] { return sink.Count() >= 12; }));
        EXPECT_GT(in.Position(), 0);
        in.Stop();
        EXPECT_EQ(in.State(), wsOpen);
        in.Close();
        EXPECT_EQ(in.State(), wsClosed);
        EXPECT_EQ(events, (std::vector<std::string>{"open", "start", "stop", "close"}));
        // The probe's records are guarded by its mutex.
        std::lock_guard lock(sink.mutex);
        for (size_t i = 0; i < sink.onMain.size(); ++i) {
            // cmWindow delivers buffers on the main thread with no DSP owner; cmThread delivers
            // them off the main thread, owned by the input, all on one thread.
            if (mode == cmWindow) {
                EXPECT_TRUE(sink.onMain[i]);
                EXPECT_EQ(sink.dspOwners[i], nullptr);
            } else {
                EXPECT_FALSE(sink.onMain[i]);
                EXPECT_EQ(sink.dspOwners[i], &in);
                EXPECT_EQ(sink.threads[i], sink.threads[0]);
            }
        }
        // Full buffers of real signal (the test signal is never silent for long).
        for (size_t i = 0; i + 1 < sink.sizes.size(); ++i)
            EXPECT_EQ(sink.sizes[i], 4096u);
        size_t nonZero = 0;
        for (uint8_t b : sink.bytes)
            nonZero += b != 0;
        // More than half the captured bytes are nonzero.
        EXPECT_GT(nonZero, sink.bytes.size() / 2);
    }
}

// The card goes away mid-run: in either context the device closes on its own, says why once
// (OnError, then one exception for the program's error channel), and starts again afterwards.
TEST_F(WaveIn, ADeviceLostMidRunClosesAndReportsOnceInEachMode)
{
    for (TMMCBMode mode : {cmWindow, cmThread}) {
        SCOPED_TRACE(mode == cmWindow ? "cmWindow" : "cmThread");
        std::vector<std::string> handled;
        // Exceptions of this type that reach the program's error channel are gathered into
        // handled.
        CollectErrors<EMMWaveInError>(handled);
        TMMWaveIn in;
        ProbeSink sink;
        in.SetOutput(&sink);
        CdFormat(in);
        in.SetDeviceID(testSignal);
        in.SetBufferSize(4096);
        in.SetCallBackMode(mode);
        int errors = 0, closes = 0;
        in.OnError = [&](TObject*) { ++errors; };
        in.OnClose = [&](TObject*) { ++closes; };
        in.Start();
        ASSERT_TRUE(WaitUntil([&] { return sink.Count() >= 3; }));
        // The running device fails with a lost-device result.
        platform::VirtualHost::Instance().FailDevice(testSignal, 4096, platform::AR_DeviceLost);
        // The wait needs both the close and the reported exception.
        ASSERT_TRUE(WaitUntil([&] { return in.State() == wsClosed && !handled.empty(); }));
        EXPECT_EQ(handled, std::vector<std::string>{"WaveIn:\n\rThe audio device stopped working: it was removed or its driver failed"});
        EXPECT_EQ(in.LastError(), handled[0]);
        EXPECT_EQ(errors, 1);
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(platform::AudioDevice::Alive(), 0);

        // The same component starts again after the loss.
        in.Start();
        const int before = sink.Count();
        EXPECT_TRUE(WaitUntil([&] { return sink.Count() >= before + 3; })) << "the device runs again";
        in.Close();
        EXPECT_EQ(handled.size(), 1u);
        // The collector is removed before handled goes out of scope.
        platform::SetExceptionHandler(nullptr);
    }
}

TEST_F(WaveIn, MaxRecordTimeCutsAtTheExactByteAndStops)
{
    for (TMMCBMode mode : {cmWindow, cmThread}) {
        SCOPED_TRACE(mode == cmWindow ? "cmWindow" : "cmThread");
        TMMWaveIn in;
        ProbeSink sink;
        in.SetOutput(&sink);
        CdFormat(in);
        in.SetBufferSize(16384);
        in.SetNumBuffers(4);
        in.SetCallBackMode(mode);
        in.SetTimeFormat(tfMillisecond);
        // 1000 ms of this format is 176400 bytes: ten 16384-byte buffers carry 163840, the
        // eleventh the remaining 12560, and every later one nothing.
        in.SetMaxRecordTime(1000);
        int stops = 0;
        int64_t lastPosition = 0;
        in.OnStop = [&](TObject*) { ++stops; };
        // Position is sampled only in cmWindow, where the sink runs on the main thread.
        sink.onBuffer = [&](PWaveHdr) {
            if (mode == cmWindow)
                lastPosition = std::max(lastPosition, in.Position());
        };
        in.Start();
        ASSERT_TRUE(WaitUntil([&] { return stops > 0; }));
        // Further buffers and events get time to arrive, so a second stop would be caught.
        Pump(100);
        EXPECT_EQ(stops, 1);
        EXPECT_EQ(in.State(), wsOpen);
        std::lock_guard lock(sink.mutex);
        ASSERT_GE(sink.sizes.size(), 11u);
        EXPECT_EQ(sink.bytes.size(), 176400u);
        EXPECT_EQ(sink.sizes[10], 12560u);
        for (size_t i = 11; i < sink.sizes.size(); ++i)
            EXPECT_EQ(sink.sizes[i], 0u) << "nothing passes after the limit";
        // The position never passes the 1000 ms limit.
        EXPECT_LE(lastPosition, 1000);
        in.Close();
    }
}

TEST_F(WaveIn, NoLimitForZeroOrNegativeRecordTime)
{
    // Both 0 and -1 leave the recording without limit.
    for (int limit : {0, -1}) {
        TMMWaveIn in;
        ProbeSink sink;
        in.SetOutput(&sink);
        in.SetBufferSize(256);
        in.SetMaxRecordTime(limit);
        in.Start();
        ASSERT_TRUE(WaitUntil([&] { return sink.Count() >= 8; }));
        EXPECT_TRUE(in.State() & wsStarted);
        in.Close();
    }
}

TEST_F(WaveIn, StopAndCloseFromTheChainAreDeferredPastTheBuffer)
{
    // The sink asks for Stop in one pass and for Close in the other, from inside the third buffer.
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "Close" : "Stop");
        TMMWaveIn in;
        ProbeSink sink;
        in.SetOutput(&sink);
        in.SetBufferSize(512);
        int stops = 0, closes = 0;
        in.OnStop = [&](TObject*) {
            ++stops;
            EXPECT_EQ(sink.Count(), 3) << "the stop completes after the buffer that asked for it";
        };
        in.OnClose = [&](TObject*) { ++closes; };
        sink.onBuffer = [&](PWaveHdr) {
            // Inside the buffer handling the request is only noted and the state still shows
            // started; it completes once the handler returns, so OnStop sees exactly three
            // buffers.
            if (sink.Count() == 3) {
                close ? in.Close() : in.Stop();
                EXPECT_TRUE(in.State() & wsStarted) << "not inside the buffer handling";
            }
        };
        in.Start();
        ASSERT_TRUE(WaitUntil([&] { return stops > 0; }));
        // Any buffer that slipped through after the request would show up here.
        Pump(50);
        EXPECT_EQ(stops, 1);
        EXPECT_EQ(sink.Count(), 3);
        EXPECT_EQ(closes, close ? 1 : 0);
        EXPECT_EQ(in.State(), close ? wsClosed : wsOpen);
        // Close is accepted both after a Stop and on a component already closed.
        in.Close();
    }
}

TEST_F(WaveIn, PauseBeforeStartRecordsNothingUntilRestart)
{
    TMMWaveIn in;
    ProbeSink sink;
    in.SetOutput(&sink);
    in.SetBufferSize(256);
    // Pause before Start opens the device in the paused state.
    in.Pause();
    EXPECT_EQ(in.State(), wsOpen | wsPaused);
    in.Start();
    EXPECT_EQ(in.State(), wsOpen | wsStarted | wsPaused);
    // No buffer arrives while paused, even though the device is started.
    Pump(100);
    EXPECT_EQ(sink.Count(), 0);
    in.Restart();
    EXPECT_EQ(in.State(), wsOpen | wsStarted);
    ASSERT_TRUE(WaitUntil([&] { return sink.Count() > 0; }));
    // A pause and restart after running delivers buffers again.
    in.Pause();
    in.Restart();
    const int seen = sink.Count();
    ASSERT_TRUE(WaitUntil([&] { return sink.Count() > seen + 2; }));
    in.Close();
    EXPECT_EQ(in.State(), wsClosed);
}

TEST_F(WaveIn, ReopensAndRestartsRepeatedly)
{
    TMMWaveIn in;
    ProbeSink sink;
    in.SetOutput(&sink);
    in.SetCallBackMode(cmThread);
    for (int round = 0; round < 3; ++round) {
        const int seen = sink.Count();
        in.Start();
        ASSERT_TRUE(WaitUntil([&] { return sink.Count() > seen + 2; }));
        // Odd rounds stop before closing; even rounds close a running device.
        if (round % 2)
            in.Stop();
        in.Close();
        EXPECT_EQ(in.State(), wsClosed);
    }
}

TEST(PositionTracker, ExtendsTheWrappingCounter)
{
    // The tracker extends a 32-bit position to 64 bits by counting wraps.
    TMMPositionTracker t;
    t.Track(100000);
    t.Track(0xFFFFFFF0u);
    EXPECT_EQ(t.wrapCount, 0);
    // Only a large drop from near the top counts as a wrap: a step up or a drop of 1000 does not.
    t.Track(0xFFFFFFF0u + 1); // small steps and small drops are no wrap
    t.Track(0xFFFFFFF0u - 1000);
    EXPECT_EQ(t.wrapCount, 0);
    // The fall from near 2^32 to 50 is a wrap, so Extended(50) gives 2^32 + 50 = 4294967346.
    t.Track(50);
    EXPECT_EQ(t.wrapCount, 1);
    EXPECT_EQ(t.Extended(50), int64_t(1) << 32 | 50);
    // A drop to exactly 0 is treated as the device's reset, not a wrap.
    t.Track(0); // the device's reset, not a wrap
    EXPECT_EQ(t.wrapCount, 1);
}
