// The sound card output on the built-in loopback: pulling, self-stop, looping, the processing
// contexts, pause, reset, errors, and a signal that arrives intact on the loopback input.
#include "DeviceTestSupport.h"
#include "devices/MMWaveIn.h"
#include "devices/MMWaveOut.h"
#include "framework/MMPCMSupport.h"
#include "platform/AppServices.h"
#include "platform/MessageWindow.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioResult.h"
#include "platform/audio/VirtualHost.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <string>

using namespace devtest;
using platform::AudioDirection;

namespace {

// 44100 Hz 16-bit stereo PCM, 4 bytes per frame.
TWaveFormatEx CdFormat()
{
    TWaveFormatEx f{};
    BuildPCMFormat(f, 16, 2, 44100);
    return f;
}

// The source of 100000 bytes and the sink are shared by the whole case, so cases that run several
// passes reset them first.
class WaveOut : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseVirtualDevices();
        const TWaveFormatEx f = CdFormat();
        // The probe source reports the CD format to whatever pulls from it.
        source.SetWaveFormat(&f);
    }
    void TearDown() override
    {
        // Removes any error collector a case left installed before checking that no device is
        // still alive.
        platform::SetExceptionHandler(nullptr);
        EXPECT_EQ(platform::AudioDevice::Alive(), 0) << "a device was left open";
    }

    // source -> out -> sink
    void Wire(TMMWaveOut& out, int bufferSize = 4096, int numBuffers = 4)
    {
        out.SetInput(&source);
        out.SetOutput(&sink);
        out.SetBufferSize(bufferSize);
        out.SetNumBuffers(numBuffers);
    }
    // The bytes a correct play delivers: passes runs of the source pattern, each from index 0;
    // Pattern(30000, 3) is 90000 bytes.
    std::vector<uint8_t> Pattern(int64_t bytes, int passes = 1)
    {
        std::vector<uint8_t> v;
        for (int p = 0; p < passes; ++p)
            for (int64_t i = 0; i < bytes; ++i)
                v.push_back(ProbeSource::PatternByte(i));
        return v;
    }

    ProbeSource source{100000};
    ProbeSink sink;
};

std::string StartError(TMMWaveOut& out)
{
    // OnError records LastError when it fires, and is cleared on both paths because it refers to
    // the local seen.
    std::string seen;
    out.OnError = [&](TObject*) { seen = out.LastError(); };
    try {
        out.Start();
    } catch (const EMMWaveOutError& e) {
        EXPECT_EQ(seen, e.what());
        EXPECT_EQ(out.State(), wsClosed);
        out.OnError = nullptr;
        return e.what();
    }
    out.OnError = nullptr;
    return "(no error)";
}

} // namespace

TEST_F(WaveOut, PropertiesAndDeviceNames)
{
    TMMWaveOut out;
    EXPECT_EQ(out.NumBuffers(), 10);
    EXPECT_EQ(out.BufferSize(), 2048);
    // The virtual host has one output, the loopback, so id 1 lies past it.
    EXPECT_EQ(out.DeviceCount(), 1);
    EXPECT_EQ(out.ProductName(), "Software loopback (built-in)");
    out.SetNumBuffers(1);
    EXPECT_EQ(out.NumBuffers(), 10);
    out.SetNumBuffers(800);
    // 800 buffers read back 500, a lower ceiling than the input's 4096.
    EXPECT_EQ(out.NumBuffers(), 500);
    out.SetBufferSize(3);
    EXPECT_EQ(out.BufferSize(), 32);
    out.SetDeviceID(1);
    EXPECT_EQ(out.DeviceID(), InvalidId);
    EXPECT_EQ(out.ProductName(), "No wave audio playing device found");
    EXPECT_EQ(WaveOutDeviceName(-1), "System default");
    EXPECT_EQ(WaveOutDeviceName(0), "Software loopback (built-in)");
    EXPECT_EQ(WaveOutDeviceName(1), "");

    std::string caption;
    platform::SetMessageBoxHandler([&](const std::string& c, const std::string&) { caption = c; });
    // cmCallback is refused with a notice captured instead of shown, and the mode falls back to
    // cmWindow.
    out.SetCallBackMode(cmCallback);
    platform::SetMessageBoxHandler(nullptr);
    EXPECT_EQ(caption, "TMMWaveOut");
    EXPECT_EQ(out.CallBackMode(), cmWindow);
}

TEST_F(WaveOut, OpenErrorsLeaveTheDeviceClosedAndReusable)
{
    TWaveFormatEx adpcm = CdFormat();
    adpcm.wFormatTag = 2;
    struct Case {
        const char* name;
        std::function<void(TMMWaveOut&)> setUp;
        std::string message;
    };
    // Each case injects a single fault into a correctly wired output.
    const Case cases[] = {
        {"invalid id", [](TMMWaveOut& o) { o.SetDeviceID(3); }, "Invalid DeviceID"},
        {"no format", [](TMMWaveOut& o) { o.SetInput(nullptr); }, "WaveOutOpen:\n\rInvalid wave format"},
        {"refused format", [&](TMMWaveOut& o) { o.SetWaveFormat(&adpcm); }, "WaveOutOpen:\n\rThe actual device can't play this format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMMWaveOut out;
        Wire(out);
        c.setUp(out);
        EXPECT_EQ(StartError(out), c.message);
        // Repaired, the same component plays.
        out.SetDeviceID(0);
        out.SetInput(nullptr);
        Wire(out);
        // Rewinds the source, which an earlier case may have pulled from.
        source.pos = 0;
        out.Start();
        EXPECT_TRUE(out.State() & wsStarted);
        out.Close();
        EXPECT_EQ(out.State(), wsClosed);
    }
}

// The loopback output opens only once at a time.
TEST_F(WaveOut, TheLoopbackOutputIsExclusive)
{
    TMMWaveOut first, second;
    Wire(first);
    second.SetInput(&source);
    first.Open();
    EXPECT_EQ(StartError(second), "WaveOutOpen:\n\rThe device is already in use");
    first.Close();
    // The second stays open; destroying it closes it before TearDown checks that no device is
    // alive.
    second.Open();
    EXPECT_EQ(second.State(), wsOpen);
}

TEST_F(WaveOut, ASourceWithNothingCannotStart)
{
    TMMWaveOut out;
    // A source with no bytes, so the first fill finds nothing to play.
    ProbeSource empty(0);
    const TWaveFormatEx f = CdFormat();
    empty.SetWaveFormat(&f);
    out.SetInput(&empty);
    EXPECT_EQ(StartError(out), "WaveOutStart:\n\rUnable to start device");
}

TEST_F(WaveOut, PlaysTheSourceToItsEndAndStopsByItself)
{
    for (TMMCBMode mode : {cmWindow, cmThread}) {
        SCOPED_TRACE(mode == cmWindow ? "cmWindow" : "cmThread");
        // Clears what the previous mode recorded.
        source.pos = 0;
        sink.bytes.clear();
        sink.onMain.clear();
        sink.dspOwners.clear();
        source.pullOnMain.clear();
        source.pullDspOwners.clear();
        TMMWaveOut out;
        Wire(out);
        out.SetCallBackMode(mode);
        int stops = 0, filled = 0;
        // The state events come on the main thread in every mode: the player draws in them.
        std::vector<bool> eventsOnMain;
        auto onMain = [&](TObject*) { eventsOnMain.push_back(platform::IsMainThread()); };
        out.OnStart = onMain;
        out.OnClose = onMain;
        out.OnStop = [&](TObject* o) {
            ++stops;
            onMain(o);
        };
        out.OnBufferFilled = [&](TObject*, PWaveHdr) { ++filled; };
        out.Start();
        ASSERT_TRUE(WaitUntil([&] { return stops > 0; }));
        EXPECT_EQ(out.State(), wsOpen);
        EXPECT_EQ(stops, 1);
        // 100000 / 4096 is 24 full buffers plus one of 1696 bytes: 25 fills.
        EXPECT_EQ(filled, 25) << "100000 bytes in 4096-byte buffers";
        EXPECT_TRUE(sink.Bytes() == Pattern(100000)) << "every byte played, in order, once";
        EXPECT_EQ(out.Position(), 100000) << "stopped at the end";
        // The first fill runs in Start on the main thread; every refill and push in the context.
        for (size_t i = 0; i < source.pullOnMain.size(); ++i) {
            // The first four pulls fill the four buffers during Start.
            const bool inStart = i < 4;
            EXPECT_EQ(source.pullOnMain[i], inStart || mode == cmWindow) << i;
            EXPECT_EQ(source.pullDspOwners[i], (inStart || mode == cmWindow) ? nullptr : &out) << i;
        }
        for (size_t i = 0; i < sink.onMain.size(); ++i) {
            EXPECT_EQ(sink.onMain[i], mode == cmWindow);
            EXPECT_EQ(sink.dspOwners[i], mode == cmWindow ? nullptr : &out);
        }
        out.Close();
        EXPECT_EQ(eventsOnMain, (std::vector<bool>{true, true, true})) << "start, stop, close";
    }
}

TEST_F(WaveOut, LoopingPlaysTheStatedNumberOfPasses)
{
    TMMWaveOut out;
    // A 30000-byte source with a loop count of 2 plays three passes: the first and two repeats.
    source.total = 30000;
    Wire(out);
    out.SetLooping(true);
    out.SetLoopCount(2);
    int stops = 0, loops = 0;
    std::vector<int64_t> positionsAtLoop;
    out.OnStop = [&](TObject*) { ++stops; };
    out.OnLooping = [&](TObject*) {
        ++loops;
        positionsAtLoop.push_back(out.Position());
    };
    int64_t maxPosition = 0;
    sink.onBuffer = [&](PWaveHdr) { maxPosition = std::max(maxPosition, out.Position()); };
    out.Start();
    ASSERT_TRUE(WaitUntil([&] { return stops > 0; }));
    EXPECT_EQ(source.passes, 3);
    EXPECT_EQ(loops, 2);
    EXPECT_TRUE(sink.Bytes() == Pattern(30000, 3));
    // Position counts again from the loop start when the loop point has played.
    for (int64_t p : positionsAtLoop)
        EXPECT_LT(p, 4096);
    // The position never reaches two passes, since it restarts at each loop.
    EXPECT_LT(maxPosition, 2 * 30000);
    out.Close();
}

TEST_F(WaveOut, EmptyRefillAfterMoreBuffersIsAnError)
{
    TMMWaveOut out;
    Wire(out);
    // Claims more, then delivers nothing.
    ProbeSource liar(20000); // more than the first fill of 4 x 4096
    const TWaveFormatEx f = CdFormat();
    liar.SetWaveFormat(&f);
    out.SetInput(&liar);
    liar.claimsMoreAtEnd = true;
    std::vector<std::string> handled;
    CollectErrors<EMMWaveOutError>(handled);
    std::string onError;
    out.OnError = [&](TObject*) { onError = out.LastError(); };
    out.Start();
    // The error closes the output by itself.
    ASSERT_TRUE(WaitUntil([&] { return out.State() == wsClosed; }));
    EXPECT_EQ(handled, std::vector<std::string>{"Error filling wave buffer"});
    EXPECT_EQ(onError, "Error filling wave buffer");
}

// The card goes away while it plays: the output closes on its own and says why once.
TEST_F(WaveOut, ADeviceLostWhilePlayingClosesAndReportsOnceInEachMode)
{
    for (TMMCBMode mode : {cmWindow, cmThread}) {
        SCOPED_TRACE(mode == cmWindow ? "cmWindow" : "cmThread");
        TMMWaveOut out;
        Wire(out);
        ProbeSource fresh(100000);
        const TWaveFormatEx f = CdFormat();
        fresh.SetWaveFormat(&f);
        out.SetInput(&fresh);
        out.SetCallBackMode(mode);
        std::vector<std::string> handled;
        CollectErrors<EMMWaveOutError>(handled);
        int closes = 0;
        out.OnClose = [&](TObject*) { ++closes; };
        const int played = sink.Count();
        out.Start();
        ASSERT_TRUE(WaitUntil([&] { return sink.Count() >= played + 2; }));
        // A negative DeviceID means the system default, which here is the only output, index 0.
        platform::VirtualHost::Instance().FailDevice(out.DeviceID() < 0 ? 0 : out.DeviceID(), 2048, platform::AR_DeviceLost);
        ASSERT_TRUE(WaitUntil([&] { return out.State() == wsClosed && !handled.empty(); }));
        EXPECT_EQ(handled, std::vector<std::string>{"WaveOut:\n\rThe audio device stopped working: it was removed or its driver failed"});
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(platform::AudioDevice::Alive(), 0);
        platform::SetExceptionHandler(nullptr);
    }
}

TEST_F(WaveOut, StopFromThePlayedBufferIsDeferred)
{
    TMMWaveOut out;
    Wire(out);
    int stops = 0;
    out.OnStop = [&](TObject*) { ++stops; };
    sink.onBuffer = [&](PWaveHdr) {
        // The stop requested from inside the second buffer completes only after it, so no third
        // buffer plays.
        if (sink.Count() == 2) {
            out.Stop();
            EXPECT_TRUE(out.State() & wsStarted);
        }
    };
    out.Start();
    ASSERT_TRUE(WaitUntil([&] { return stops > 0; }));
    Pump(50);
    EXPECT_EQ(sink.Count(), 2);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(out.State(), wsOpen);
    out.Close();
}

TEST_F(WaveOut, PauseHoldsTheQueuedAudioAndRestartPlaysOn)
{
    TMMWaveOut out;
    Wire(out);
    int stops = 0;
    out.OnStop = [&](TObject*) { ++stops; };
    out.Start();
    ASSERT_TRUE(WaitUntil([&] { return sink.Count() >= 3; }));
    out.Pause();
    EXPECT_EQ(out.State(), wsOpen | wsStarted | wsPaused);
    Pump(30);
    // A snapshot taken after the pause has settled; the longer pump must not change it.
    const int held = sink.Count();
    const int64_t position = out.Position();
    Pump(100);
    EXPECT_EQ(sink.Count(), held);
    EXPECT_EQ(out.Position(), position);
    out.Restart();
    ASSERT_TRUE(WaitUntil([&] { return stops > 0; }));
    // Restart plays on from the held audio: the whole stream, nothing lost or repeated.
    EXPECT_TRUE(sink.Bytes() == Pattern(100000));
    out.Close();
}

TEST_F(WaveOut, ResetFlushesAndRefillsFromTheSource)
{
    TMMWaveOut out;
    Wire(out);
    int stops = 0;
    out.OnStop = [&](TObject*) { ++stops; };
    out.Start();
    ASSERT_TRUE(WaitUntil([&] { return sink.Count() >= 2; }));
    // Bytes pulled so far, including those still queued when the reset drops them.
    const int64_t pulledBefore = source.pos;
    out.ResetDevice();
    EXPECT_TRUE(out.State() & wsStarted);
    EXPECT_LT(out.Position(), 4096) << "the position starts again";
    ASSERT_TRUE(WaitUntil([&] { return stops > 0; }));
    EXPECT_EQ(stops, 1);
    // The queued audio was dropped; what follows comes fresh from the source, in order.
    const std::vector<uint8_t> got = sink.Bytes();
    // The dropped queue makes the total played less than the source.
    EXPECT_LT(got.size(), 100000u);
    EXPECT_GT(pulledBefore, 0);
    const std::vector<uint8_t> all = Pattern(100000);
    // The end of what played is exactly the source from the pull point to its end, the last 100000
    // − pulledBefore bytes.
    EXPECT_TRUE(std::equal(got.end() - (100000 - pulledBefore), got.end(), all.begin() + pulledBefore));
    out.Close();
}

// A player that wraps a loop just as the data ran out: the end was posted before the seek, and
// the new data must not be cut off by it.
TEST_F(WaveOut, ASeekAfterTheEndOfTheDataPlaysOn)
{
    TMMWaveOut out;
    Wire(out);
    int stops = 0;
    bool sought = false;
    out.OnStop = [&](TObject*) { ++stops; };
    sink.onBuffer = [&](PWaveHdr) {
        // The 25th buffer is the last of the 100000 bytes.
        if (sink.Count() == 25 && !sought) {
            sought = true;
            // Runs after this handler has posted the end of the data, before that is delivered.
            QTimer::singleShot(0, [&] {
                EXPECT_TRUE(out.State() & wsStarted);
                out.Pause();
                // Pause, rewind, reset and restart together are the player's seek back to the
                // start.
                source.pos = 0;
                out.ResetDevice();
                out.Restart();
            });
        }
    };
    out.Start();
    ASSERT_TRUE(WaitUntil([&] { return stops > 0; }));
    EXPECT_TRUE(sought);
    EXPECT_EQ(stops, 1);
    std::vector<uint8_t> twice = Pattern(100000, 2);
    // Both passes play fully: 200000 bytes.
    EXPECT_EQ(sink.Bytes().size(), twice.size()) << "the second pass plays to its end";
    EXPECT_TRUE(sink.Bytes() == twice);
    out.Close();
}

TEST_F(WaveOut, LoopbackCarriesThePlayedSignalIntact)
{
    // At the nominal clock: the queues then hold 370 ms of sound on each side, so a loaded
    // machine that is late to refill or empty them does not cut a gap into the signal.
    UseVirtualDevices("1");
    for (TMMCBMode mode : {cmWindow, cmThread}) {
        SCOPED_TRACE(mode == cmWindow ? "cmWindow" : "cmThread");
        source.pos = 0;
        source.total = 200000;
        sink.bytes.clear();
        TMMWaveIn in;
        ProbeSink captured;
        in.SetOutput(&captured);
        in.SetDeviceID(DeviceNamed(AudioDirection::Input, "Software loopback (built-in)"));
        in.SetSampleRate(44100);
        in.SetBitLength(b16Bit);
        in.SetMode(mStereo);
        in.SetBufferSize(4096);
        // The input queues 32 × 4096 bytes and the output 16 × 4096.
        in.SetNumBuffers(32);
        in.SetCallBackMode(mode);
        TMMWaveOut out;
        Wire(out, 4096, 16);
        out.SetCallBackMode(mode);
        int stops = 0;
        out.OnStop = [&](TObject*) { ++stops; };
        // The input starts first so capture is running before the signal arrives.
        in.Start();
        out.Start();
        ASSERT_TRUE(WaitUntil([&] { return stops > 0; }));
        // Silence until the output started, then the whole played signal.
        size_t offset = 0;
        // offset is the first nonzero captured byte; the wait ends once 200000 bytes have arrived
        // from there on.
        auto tailArrived = [&] {
            const std::vector<uint8_t> got = captured.Bytes();
            const auto first = std::find_if(got.begin(), got.end(), [](uint8_t b) { return b != 0; });
            offset = static_cast<size_t>(first - got.begin());
            return first != got.end() && got.size() - offset >= 200000u;
        };
        ASSERT_TRUE(WaitUntil(tailArrived)) << "the played signal reaches the input";
        in.Close();
        out.Close();
        const std::vector<uint8_t> got = captured.Bytes();
        // The silence before the signal must be whole 4-byte frames.
        EXPECT_EQ(offset % 4, 0u) << "whole frames of silence before the signal";
        const std::vector<uint8_t> want = Pattern(200000);
        // The played 200000 bytes are compared with the captured ones that start at offset.
        const auto mismatch = std::mismatch(want.begin(), want.end(), got.begin() + static_cast<ptrdiff_t>(offset));
        EXPECT_TRUE(mismatch.first == want.end())
            << "the captured stream equals the played one after an offset of " << offset
            << " bytes; it differs from byte " << (mismatch.first - want.begin());
    }
}
