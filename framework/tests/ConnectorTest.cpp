/*
 * Drives a sound source, a TMMConnector and a plain sink through opening, starting, buffers,
 * pauses and stops, and checks what the connector's level, scope and spectrum displays receive,
 * when they receive it, and what the sink still gets. The ConnectorChain fixture wires source →
 * connector → sink in SetUp. Start must run before Push, because Push writes into the header that
 * Start allocates at the size the source reports. Buffers carry a byte pattern that depends on
 * buffer and position, so any block a display records can be traced back to its buffer and offset.
 * Several checks read class-wide counters (ParkedLoops, LoopCycles, ArmedCount), so they expect a
 * single live connector.
 */
#include "Probes.h"
#include "ProbeDisplay.h"
#include "framework/MMAllocator.h"
#include "framework/MMConnector.h"
#include "framework/MMPCMSupport.h"
#include "platform/Clock.h"
#include "platform/MessageWindow.h"
#include "platform/testing/PumpUntil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <cstring>
#include <thread>

namespace {

using test_support::PumpUntil;

// Builds a zeroed PCM format through BuildPCMFormat. For example, Pcm(16, 2, 44100) gives the
// 176400 bytes per second that the first chain test expects.
TWaveFormatEx Pcm(int bits, int channels, uint32_t rate)
{
    TWaveFormatEx f{};
    BuildPCMFormat(f, bits, channels, rate);
    return f;
}

// Lets time pass with events processed and no stop condition, until MilliClock reaches now + ms,
// so a test can wait and then check that nothing more arrived.
void Pump(int ms)
{
    const int64_t end = platform::MilliClock() + ms;
    while (platform::MilliClock() < end)
        platform::ProcessPendingEvents(5);
}

// Byte i of test buffer number buffer. The buffer*13 term sets buffers apart, and i*3 alone would
// repeat every 256 bytes, so i >> 9 adds one per 512 bytes. Example: Pattern(1, 600) = 13 + 1800 +
// 1 = 1814, stored as 1814 mod 256 = 22.
uint8_t Pattern(int buffer, int i)
{
    return static_cast<uint8_t>(buffer * 13 + i * 3 + (i >> 9));
}

// Source (a sound component, as a capture device would be) → connector → sink.
class ConnectorChain : public ::testing::Test {
protected:
    // Wiring happens before any format or buffer size is set, so Start can open and start the
    // whole chain through the source alone.
    void SetUp() override
    {
        source.SetOutput(&connector);
        connector.SetOutput(&sink);
    }
    void TearDown() override
    {
        // Stopped comes before Closed. block is null unless Start or a test allocated a buffer, so
        // tests that never start free nothing.
        source.Stopped();
        source.Closed();
        if (block)
            pool.Free(block);
    }
    // IsConnectorStarted holds as soon as Started returns, while arming happens later and needs
    // the event loop, hence PumpUntil. Header and data share one zeroed allocation sized by
    // RealBufferSize rather than bufferSize, so Push fills exactly what the source reports.
    void Start(const TWaveFormatEx& f, int bufferSize)
    {
        source.SetWaveFormat(&f);
        source.SetBufferSize(bufferSize);
        source.Opened();
        source.Started();
        ASSERT_TRUE(connector.IsConnectorStarted());
        ASSERT_TRUE(PumpUntil([&] { return connector.IsArmed(); }));
        const uint32_t size = static_cast<uint32_t>(source.RealBufferSize());
        block = pool.Alloc(GMEM_ZEROINIT, sizeof(TMMWaveHdr) + size);
        hdr = InitWaveHdr(block, size);
    }
    // bytes = 0 sends the whole buffer; ShortRemainderWaitsForTheNextBuffer passes 2000 to send a
    // short one. Every Push reuses the same header, so the bytes a display gets from one buffer
    // must have been copied by the connector before the next Push rewrites them.
    void Push(int buffer, uint32_t bytes = 0)
    {
        hdr->dwBytesRecorded = bytes ? bytes : hdr->dwBufferLength;
        for (uint32_t i = 0; i < hdr->dwBytesRecorded; ++i)
            hdr->lpData()[i] = Pattern(buffer, static_cast<int>(i));
        source.BufferReady(hdr);
    }

    SoundProbe source{"Src"};
    TMMConnector connector;
    PlainProbe sink{"Sink"};
    // pool owns block and hdr points into block, so hdr is usable only while block is allocated.
    TMMAllocator pool;
    void* block = nullptr;
    PWaveHdr hdr = nullptr;
};

} // namespace

// One FindCrossing input. 16-bit samples are written low byte first. expected is a byte offset
// into the data, or -1 when no crossing is found.
struct CrossingCase {
    const char* what;
    int bits, channels, level, mode;
    std::vector<int> samples;
    int count; // bytes; -1 = all
    int expected;
};

TEST(FindCrossing, FindsTheFirstSampleAfterTheLevel)
{
    // Modes 1 and 2 are the rising and falling cases the descriptions name, and 0 finds nothing. A
    // crossing needs a sample below the threshold first. In the level 0 case, 5 at byte 0 is
    // already above, -1 at byte 2 is below, so 0 at byte 4 is the answer. In the stereo case the
    // frames are (-9,-9), (-9,9), (9,9): the right sample of frame 1 crosses first, so the offset
    // is that sample's byte 6, not its frame's byte 4.
    const CrossingCase cases[] = {
        {"8-bit level 50 rising: threshold 191", 8, 1, 50, 1, {190, 191, 0}, -1, 1},
        {"8-bit level 50 rising: 190 is below", 8, 1, 50, 1, {100, 190, 100, 190}, -1, -1},
        {"8-bit level 50 falling: threshold 65", 8, 1, 50, 2, {66, 65, 0}, -1, 1},
        {"16-bit level 10 rising: threshold 3270", 16, 1, 10, 1, {3269, 3270, 0}, -1, 2},
        {"16-bit level 10 falling: threshold -3270", 16, 1, 10, 2, {0, -3269, -3270, 0}, -1, 4},
        {"16-bit level 0 rising: from below 0 to 0", 16, 1, 0, 1, {5, -1, 0, 0}, -1, 4},
        {"mode 0", 16, 1, 0, 0, {-5, 5, 5}, -1, -1},
        {"count 0", 16, 1, 0, 1, {-5, 5, 5}, 0, -1},
        {"8-bit mono 3 bytes: only the first pair", 8, 1, 0, 1, {200, 100, 200}, 3, -1},
        {"right channel rises a frame before the left", 16, 2, 0, 1, {-9, -9, -9, 9, 9, 9, 9, 9}, -1, 6},
        {"8-bit stereo left", 8, 2, 0, 1, {100, 200, 200, 200, 200, 200}, -1, 2},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> data;
        for (int s : c.samples) {
            // 8-bit cases write raw unsigned bytes, as given.
            if (c.bits == 8) {
                data.push_back(static_cast<uint8_t>(s));
            } else {
                data.push_back(static_cast<uint8_t>(s & 0xFF));
                data.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
            }
        }
        const TWaveFormatEx f = Pcm(c.bits, c.channels, 44100);
        // A count of -1 means the whole encoded buffer, so 16-bit cases pass twice their sample
        // count. The 3-byte case pins that the rise to 200 at byte 2 is not reported from a count
        // of 3.
        const int count = c.count < 0 ? static_cast<int>(data.size()) : c.count;
        EXPECT_EQ(FindCrossing(&f, data.data(), count, c.level, c.mode, 0), c.expected) << c.what;
    }
}

TEST_F(ConnectorChain, EveryBlockOfEveryBufferReachesEachGroupUnchanged)
{
    connector.Synchronize = false; // one block per group and pass
    ProbeDisplay level(1024), spectrum(4096);
    ProbeScope scope(2048);
    connector.SetLevel1(&level);
    connector.SetOscope1(&scope);
    connector.SetSpectrum(0, &spectrum);
    int triggers = 0;
    // The sender is the connector itself. Here it is enough that at least one pass happened.
    connector.OnTrigger = [&](TObject* s) {
        EXPECT_EQ(s, &connector);
        ++triggers;
    };
    int sinkBuffers = 0;
    sink.OnBufferReady = [&](TObject*, PWaveHdr) { ++sinkBuffers; };

    Start(Pcm(16, 2, 44100), 16384);
    // The spectrum is assigned the chain's format: 44100 frames of 4 bytes make 176400 bytes a
    // second.
    EXPECT_EQ(spectrum.format.nAvgBytesPerSec, 176400u);
    EXPECT_GE(spectrum.assigned, 1);
    // A 16384-byte buffer splits into 4 spectrum blocks of 4096, 16 level blocks of 1024 and 8
    // scope blocks of 2048, hence the counts per buffer. Spectrum block k must match buffer k / 4
    // at offset (k % 4) * 4096, and level block k must match buffer k / 16 at offset (k % 16) *
    // 1024.
    for (int b = 0; b < 20; ++b) {
        Push(b);
        ASSERT_TRUE(PumpUntil([&] { return spectrum.processed == 4 * (b + 1); })) << "buffer " << b;
        ASSERT_TRUE(PumpUntil([&] { return level.processed == 16 * (b + 1) && scope.processed == 8 * (b + 1); }));
    }
    EXPECT_EQ(sinkBuffers, 20) << "every buffer passes on";
    EXPECT_GT(triggers, 0);
    // Block k of buffer b is bytes k*U .. of that buffer.
    int bad = 0;
    for (size_t k = 0; k < spectrum.blocks.size(); ++k)
        for (int i = 0; i < 4096; ++i)
            bad += spectrum.blocks[k][i] != Pattern(static_cast<int>(k / 4), static_cast<int>((k % 4) * 4096 + i));
    for (size_t k = 0; k < level.blocks.size(); ++k)
        for (int i = 0; i < 1024; ++i)
            bad += level.blocks[k][i] != Pattern(static_cast<int>(k / 16), static_cast<int>((k % 16) * 1024 + i));
    EXPECT_EQ(bad, 0);
}

TEST_F(ConnectorChain, SynchronizeReleasesBlocksAtThePaceOfRealTime)
{
    ProbeDisplay spectrum(17640); // 100 ms of 44.1 kHz stereo
    connector.SetSpectrum(0, &spectrum);
    Start(Pcm(16, 2, 44100), 176400); // one buffer = 1 s
    const int64_t arrival = platform::MicroClock();
    Push(0);
    ASSERT_TRUE(PumpUntil([&] { return spectrum.processed == 10; }, 5000));
    // Block k may not come before k × 100 ms after the buffer arrived, which is the time the 17640
    // bytes of each earlier block take to play. All ten must still come within 3 s.
    for (int k = 0; k < 10; ++k)
        EXPECT_GE(spectrum.timesUs[k] - arrival, k * 100000) << "block " << k << " came early";
    EXPECT_LT(spectrum.timesUs[9] - arrival, 3'000'000);
    // Once the one-second buffer has been shown in full, 150 more ms must add no eleventh block.
    Pump(150);
    EXPECT_EQ(spectrum.processed, 10) << "nothing beyond the buffer";
}

TEST_F(ConnectorChain, LoopSleepsUntilThereIsABlockToShow)
{
    connector.Synchronize = false; // every block is due at once
    ProbeDisplay level(1024);
    connector.SetLevel1(&level);
    int triggers = 0;
    connector.OnTrigger = [&](TObject*) { ++triggers; };
    Start(Pcm(16, 2, 44100), 16384);
    // ParkedLoops is class-wide; 1 here means this connector's loop is waiting with nothing due.
    ASSERT_TRUE(PumpUntil([] { return TMMConnector::ParkedLoops() == 1; }));
    EXPECT_EQ(triggers, 0) << "armed without a buffer: no pass";
    for (int b = 0; b < 3; ++b) {
        Push(b);
        // Each 16384-byte buffer gives 16 level blocks, and OnTrigger counts passes. Passes equal
        // to blocks show the loop made no pass while it had nothing to show.
        ASSERT_TRUE(PumpUntil([&] { return level.processed == 16 * (b + 1) && TMMConnector::ParkedLoops() == 1; }));
        EXPECT_EQ(triggers, 16 * (b + 1)) << "one pass per block, none idle";
    }
    // Stopping disarms, and the parked loop then has to end, taking the count back to 0.
    source.Stopped();
    EXPECT_TRUE(PumpUntil([] { return TMMConnector::ParkedLoops() == 0; })) << "a disarmed loop ends";
}

TEST_F(ConnectorChain, TheLoopWakesOnceAFrameAndMakesThePassesOfAOneMillisecondLoop)
{
    connector.Synchronize = false; // 64 blocks, all due at once
    // 256-byte blocks give 16384 / 256 = 64 blocks from one buffer, all due at once because
    // Synchronize is off.
    ProbeDisplay level(256);
    connector.SetLevel1(&level);
    std::vector<int64_t> passUs;
    connector.OnTrigger = [&](TObject*) { passUs.push_back(platform::MicroClock()); };
    Start(Pcm(16, 2, 44100), 16384);
    ASSERT_TRUE(PumpUntil([] { return TMMConnector::ParkedLoops() == 1; }));
    // Read after the loop has parked, so only the wakes caused by this buffer are counted.
    const uint64_t cycles = TMMConnector::LoopCycles();
    const int64_t arrival = platform::MicroClock();
    Push(0);
    ASSERT_TRUE(PumpUntil([&] { return level.processed == 64 && TMMConnector::ParkedLoops() == 1; }));
    ASSERT_EQ(passUs.size(), 64u) << "one pass per block";
    // Pass k may not run before k ms after arrival, the pace of a loop that makes one pass per
    // millisecond. For example, pass 40 may come no sooner than 40 ms.
    for (size_t k = 0; k < passUs.size(); ++k)
        EXPECT_GE(passUs[k] - arrival, static_cast<int64_t>(k) * 1000) << "pass " << k << " ran ahead of a 1 ms loop";
    // 64 ms of passes, a wake at most every 16 ms.
    EXPECT_LE(TMMConnector::LoopCycles() - cycles, 6u) << "the passes are made a frame's worth at a time";
}

TEST_F(ConnectorChain, ALateWakeStillShowsTheBlocksThatFellDueBeforeTheNextBuffer)
{
    ProbeDisplay level(200); // 40 blocks of a buffer, the last due 45.4 ms after it arrived
    connector.SetLevel1(&level);
    Start(Pcm(16, 2, 44100), 8192); // a buffer lasts 46.4 ms
    ASSERT_TRUE(PumpUntil([] { return TMMConnector::ParkedLoops() == 1; }));
    const int64_t arrival = platform::MicroClock();
    Push(0);
    // Waiting for the first block makes sure the loop has started on buffer 0 before the main
    // thread stops pumping.
    ASSERT_TRUE(PumpUntil([&] { return level.processed >= 1; }));
    // Then the main thread is busy past the buffer's end: the loop gets no chance before the
    // next buffer comes.
    while (platform::MicroClock() < arrival + 47000) {
    }
    // Buffer 1 arrives after buffer 0 has ended and before the loop ran again. The blocks of
    // buffer 0 that were already due must still be shown first.
    Push(1);
    ASSERT_TRUE(PumpUntil([&] { return level.processed == 2 * 40; }));
    int bad = 0;
    // Both buffers start their blocks at offset 0: block k comes from buffer k / 40 at (k % 40) ×
    // 200. The 192 bytes left after 40 blocks of buffer 0 (8192 - 8000) do not precede buffer 1's
    // blocks.
    for (int k = 0; k < 2 * 40; ++k)
        for (int i = 0; i < 200; ++i)
            bad += level.blocks[k][i] != Pattern(k / 40, (k % 40) * 200 + i);
    EXPECT_EQ(bad, 0) << "every block of the first buffer, then every block of the second";
}

TEST_F(ConnectorChain, ShortRemainderWaitsForTheNextBuffer)
{
    connector.Synchronize = false;
    ProbeDisplay spectrum(3000);
    connector.SetSpectrum(0, &spectrum);
    Start(Pcm(16, 2, 44100), 8192);
    Push(0);
    // 8192 / 3000 gives two blocks with 2192 bytes left over.
    ASSERT_TRUE(PumpUntil([&] { return spectrum.processed == 2; }));
    Pump(100);
    EXPECT_EQ(spectrum.processed, 2) << "8192 bytes hold two blocks of 3000, not three";
    // processed stays at 2. So neither this 2000-byte buffer alone nor the 2192 leftover bytes
    // plus its 2000 (4192, more than a block) yield a third block.
    Push(1, 2000);
    Pump(100);
    EXPECT_EQ(spectrum.processed, 2) << "a buffer shorter than a block gives nothing";
}

TEST_F(ConnectorChain, SlotRulesAndDoubleSpectrumSlots)
{
    connector.Synchronize = false;
    ProbeDisplay level(4096), spectrum(4096);
    connector.SetLevel1(&level);
    // Setting Level2 to the Level1 display leaves Level2 empty, while the same display in two
    // spectrum slots is accepted.
    connector.SetLevel2(&level);
    EXPECT_EQ(connector.Level2(), nullptr) << "Level2 refuses the display of Level1";
    connector.SetSpectrum(0, &spectrum);
    connector.SetSpectrum(1, &spectrum);
    EXPECT_EQ(connector.Spectrum(1), &spectrum);
    Start(Pcm(16, 2, 44100), 8192);
    Push(0);
    // 8192 bytes give 2 blocks of 4096. With the display in slots 0 and 1 it is processed 4 times,
    // block 0 twice in a row before block 1, while the level display gets 2.
    ASSERT_TRUE(PumpUntil([&] { return spectrum.processed == 4; }));
    EXPECT_EQ(spectrum.blocks[0], spectrum.blocks[1]) << "each block once per slot";
    EXPECT_EQ(level.processed, 2);
}

TEST_F(ConnectorChain, StopResetsDisplaysOnlyWithRefreshOnStop)
{
    ProbeDisplay a(1024), b(1024);
    connector.SetLevel1(&a);
    Start(Pcm(16, 2, 44100), 4096);
    source.Stopped();
    // With RefreshOnStop at its initial true, Stopped resets each display once and brings the
    // class-wide armed count back to 0.
    EXPECT_EQ(a.resets, 1);
    EXPECT_FALSE(connector.IsConnectorStarted());
    EXPECT_EQ(TMMConnector::ArmedCount(), 0);

    // Turned off, the next stop resets neither display, including b, which was added after the
    // first stop.
    connector.RefreshOnStop = false;
    connector.SetLevel2(&b);
    source.Started();
    ASSERT_TRUE(PumpUntil([&] { return connector.IsArmed(); }));
    source.Stopped();
    EXPECT_EQ(a.resets, 1);
    EXPECT_EQ(b.resets, 0);
}

TEST_F(ConnectorChain, PausedChainFeedsSilenceAtThePaceOfTheBuffers)
{
    ProbeDisplay level(4096);
    connector.SetLevel1(&level);
    Start(Pcm(16, 2, 44100), 4096); // 23 ms buffers: the pause client runs every 23 ms
    Push(0);
    ASSERT_TRUE(PumpUntil([&] { return level.processed >= 1; }));
    source.Paused();
    const int before = level.processed;
    // While paused, blocks keep coming with no new buffers. Five more within 5 s, all of them zero
    // bytes, show that the connector feeds silence.
    ASSERT_TRUE(PumpUntil([&] { return level.processed >= before + 5; }, 5000));
    bool allSilent = true;
    for (size_t k = before; k < level.blocks.size(); ++k)
        for (uint8_t v : level.blocks[k])
            allSilent &= v == 0;
    EXPECT_TRUE(allSilent);
    Push(1); // arrives while paused: not copied
    source.Restarted();
    // One block may still be in flight after Restarted, so the bound over 150 ms, several buffer
    // lengths, is after + 1.
    const int after = level.processed;
    Pump(150);
    EXPECT_LE(level.processed, after + 1) << "Restarted ends the silent feed";
}

TEST_F(ConnectorChain, WithoutAutoTriggerTheOwnTimerRefreshes)
{
    connector.Synchronize = false;
    ProbeDisplay spectrum(1024);
    connector.SetSpectrum(0, &spectrum);
    Start(Pcm(16, 2, 44100), 16384);
    EXPECT_FALSE(connector.OwnTimerTicking()) << "the message loop refreshes: a tick would do nothing";
    connector.SetAutoTrigger(false);
    EXPECT_TRUE(connector.OwnTimerTicking());
    EXPECT_FALSE(connector.IsArmed()) << "AutoTrigger off disarms";
    Push(0);
    Pump(100);
    EXPECT_EQ(spectrum.processed, 0) << "the displays keep their last picture";
    // Turning AutoTrigger back on re-arms through the event loop.
    connector.SetAutoTrigger(true);
    ASSERT_TRUE(PumpUntil([&] { return connector.IsArmed(); }));
    connector.SetAutoTrigger(false);
    // An armed connector whose AutoTrigger is off is not armed any more; re-arm by Enabled.
    connector.SetEnabled(false);
    connector.SetEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return connector.IsArmed(); }));
    Pump(50);
    const int before = spectrum.processed;
    int passes = 0;
    // Passes are counted only from here, after 50 ms of settling, so before and passes cover the
    // same stretch.
    connector.OnTrigger = [&](TObject*) { ++passes; };
    Push(1);
    // 16 = 16384 / 1024 blocks from buffer 1, with a 10 s limit for slow ticks.
    ASSERT_TRUE(PumpUntil([&] { return spectrum.processed >= before + 16; }, 10000));
    // One block per tick's pass, however late the ticks come on a loaded machine.
    EXPECT_LE(spectrum.processed - before, passes);
}

TEST_F(ConnectorChain, TriggeredScopeBlocksStartOnAFrameBoundary)
{
    connector.Synchronize = false;
    connector.TriggerMode = tmUpFlank;
    ProbeScope scope(400);
    connector.SetOscope1(&scope);
    Start(Pcm(16, 2, 44100), 4096);
    // The right channel rises through 0 one frame before the left one.
    auto* s = reinterpret_cast<int16_t*>(hdr->lpData());
    const int frames = 1024;
    // Frames are 4 bytes, left then right. The left sample stays at -1000 through frame 10 and is
    // positive from frame 11. The right one is set twice: the second loop makes it 2000 + i from
    // frame 10 on, so it crosses 0 first.
    for (int i = 0; i < frames; ++i) {
        s[2 * i] = static_cast<int16_t>(i < 11 ? -1000 : 1000 + i);     // left, tagged by frame
        s[2 * i + 1] = static_cast<int16_t>(i < 10 ? -2000 : -(1000 + i)); // right rises at frame 10
    }
    for (int i = 10; i < frames; ++i)
        s[2 * i + 1] = static_cast<int16_t>(2000 + i);
    hdr->dwBytesRecorded = frames * 4;
    source.BufferReady(hdr);
    ASSERT_TRUE(PumpUntil([&] { return scope.processed >= 1; }));
    int16_t left, right;
    // The crossing is the right sample of frame 10, at byte 42, yet the block starts at byte 40,
    // the start of that frame, whose samples are -1000 and 2010.
    std::memcpy(&left, scope.blocks[0].data(), 2);
    std::memcpy(&right, scope.blocks[0].data() + 2, 2);
    EXPECT_EQ(left, -1000) << "the block starts with the left sample of frame 10";
    EXPECT_EQ(right, 2010);
}

TEST_F(ConnectorChain, MuLawInputIsConvertedForTheDisplays)
{
    connector.Synchronize = false;
    ProbeDisplay level(200);
    connector.SetLevel1(&level);
    // Built by hand because Pcm only makes PCM. The test bypasses Start, so it allocates its own
    // 1000-byte buffer, which TearDown frees.
    TWaveFormatEx mulaw{};
    mulaw.wFormatTag = 7;
    mulaw.nChannels = 1;
    mulaw.nSamplesPerSec = 8000;
    mulaw.nAvgBytesPerSec = 8000;
    mulaw.nBlockAlign = 1;
    mulaw.wBitsPerSample = 8;
    source.SetWaveFormat(&mulaw);
    source.SetBufferSize(1000);
    source.Opened();
    source.Started();
    // The connector converts, so the displays are assigned 16-bit PCM rather than the input
    // format.
    ASSERT_TRUE(connector.IsConverting());
    EXPECT_EQ(level.format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(level.format.wBitsPerSample, 16);
    ASSERT_TRUE(PumpUntil([&] { return connector.IsArmed(); }));
    block = pool.Alloc(GMEM_ZEROINIT, sizeof(TMMWaveHdr) + 1000);
    hdr = InitWaveHdr(block, 1000);
    for (int i = 0; i < 1000; ++i)
        hdr->lpData()[i] = i % 2 ? 0x80 : 0x00; // the two largest magnitudes
    hdr->dwBytesRecorded = 1000;
    source.BufferReady(hdr);
    ASSERT_TRUE(PumpUntil([&] { return level.processed >= 1; }));
    int16_t s0, s1;
    std::memcpy(&s0, level.blocks[0].data(), 2);
    std::memcpy(&s1, level.blocks[0].data() + 2, 2);
    // Even bytes hold 0x00 and odd ones 0x80, so the first two converted samples have equal
    // magnitude and opposite sign.
    EXPECT_EQ(s0, -32124);
    EXPECT_EQ(s1, 32124);
}

TEST_F(ConnectorChain, NonPCMWithoutAutoConvertShowsNothingAndPassesOn)
{
    connector.AutoConvert = false;
    ProbeDisplay level(200);
    connector.SetLevel1(&level);
    TWaveFormatEx adpcm = Pcm(16, 2, 44100);
    adpcm.wFormatTag = 0x11;
    source.SetWaveFormat(&adpcm);
    source.Opened();
    source.Started();
    // With AutoConvert off, a non-PCM tag keeps the connector from starting at all, and its
    // display is never assigned a format.
    EXPECT_FALSE(connector.IsConnectorStarted());
    EXPECT_EQ(level.assigned, 0);
}

TEST(Connector, PropertiesClampShareAndRefuse)
{
    TMMConnector a, b;
    // Speed is clamped to 1..5000: 0 becomes 1 and 9000 becomes 5000.
    a.SetSpeed(0);
    EXPECT_EQ(a.Speed(), 1);
    a.SetSpeed(9000);
    EXPECT_EQ(a.Speed(), 5000);
    b.SetSpeed(300);
    // MaxSpeed is the highest Speed among the connectors. It is 5000 while a holds that, then 300
    // from b once a drops to 200.
    EXPECT_EQ(TMMConnector::MaxSpeed(), 5000);
    a.SetSpeed(200);
    EXPECT_EQ(TMMConnector::MaxSpeed(), 300);
    // EnterIdle is shared: setting it on a is seen through b.
    a.SetEnterIdle(true);
    EXPECT_TRUE(b.EnterIdle());
    a.SetEnterIdle(false);
    EXPECT_FALSE(b.EnterIdle());

    TWaveFormatEx f = Pcm(16, 2, 44100);
    a.SetWaveFormat(&f);
    a.Opened();
    // RealTime cannot change while the connector is open. The throw leaves it true, and after
    // Closed the change is accepted.
    EXPECT_THROW(a.SetRealTime(false), EMMConnectorError);
    EXPECT_TRUE(a.RealTime());
    a.Closed();
    a.SetRealTime(false);
    EXPECT_FALSE(a.RealTime());
}

TEST(Connector, RemovedDisplayLeavesItsSlots)
{
    TMMConnector c;
    {
        ProbeDisplay d(100);
        c.SetSpectrum(0, &d);
        c.SetSpectrum(2, &d);
        c.SetLevel1(&d);
    }
    // Destroying d at the end of the block cleared every slot it held, including spectrum slot 2,
    // which is not next to slot 0.
    EXPECT_EQ(c.Spectrum(0), nullptr);
    EXPECT_EQ(c.Spectrum(2), nullptr);
    EXPECT_EQ(c.Level1(), nullptr);
}

TEST(Connector, NotRealTimeRefreshesInTheCallingThread)
{
    SoundProbe source("Src");
    TMMConnector c;
    // With RealTime off, the refresh runs inside BufferReady on this thread, so no event loop is
    // pumped.
    c.SetRealTime(false);
    c.Synchronize = false;
    source.SetOutput(&c);
    ProbeDisplay level(1024);
    c.SetLevel1(&level);
    const TWaveFormatEx f = Pcm(16, 2, 44100);
    source.SetWaveFormat(&f);
    source.SetBufferSize(4096);
    source.Opened();
    source.Started();
    std::vector<uint8_t> block(sizeof(TMMWaveHdr) + 4096);
    PWaveHdr h = InitWaveHdr(block.data(), 4096);
    h->dwBytesRecorded = 4096;
    source.BufferReady(h);
    // 4096 bytes hold four 1024-byte blocks, yet only one is processed by the pass made after the
    // copy.
    EXPECT_EQ(level.processed, 1) << "one pass right after the copy, no event loop needed";
    source.Stopped();
}

// A display that takes long to transform and draw must not hold up the device: the buffer
// context copies while a refresh pass is inside a display, and the display's block is not torn.
TEST_F(ConnectorChain, BufferContextNeverWaitsOnADisplayInsideItsPass)
{
    connector.Synchronize = false;
    // The first processed block holds its pass until the device thread has called Push, then
    // records the bytes it still holds. Later blocks pass straight through.
    struct SlowDisplay : ProbeDisplay {
        using ProbeDisplay::ProbeDisplay;
        void ProcessPCMBlock(const void* data) override
        {
            ProbeDisplay::ProcessPCMBlock(data);
            if (processed == 1) {
                inside = true;
                // Held until the buffer context has copied, with a generous limit against a hang.
                for (int i = 0; i < 10000 && !copied.load(); ++i)
                    platform::SleepMs(1);
                copiedWhileInside = copied.load();
                blockAfterCopy.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + blockBytes);
            }
        }
        // inside and copied are read and written from two threads, hence atomic. copiedWhileInside
        // and blockAfterCopy are read only after join.
        std::atomic<bool> inside{false}, copied{false};
        bool copiedWhileInside = false;
        std::vector<uint8_t> blockAfterCopy;
    } spectrum(4096);
    connector.SetSpectrum(0, &spectrum);
    Start(Pcm(16, 2, 44100), 8192);
    Push(0);
    // Acts as a device: waits until the display is inside its first pass, then delivers buffer 1
    // from this thread.
    std::thread device([&] {
        for (int i = 0; i < 20000 && !spectrum.inside.load(); ++i)
            platform::SleepMs(1);
        Push(1); // a device's buffer context, while the main thread is inside the display
        spectrum.copied = true;
    });
    // Pumping must come before join, because the device thread waits for inside, which only the
    // pass driven by this pump sets.
    const bool passed = PumpUntil([&] { return spectrum.processed >= 2; }, 30000);
    device.join();
    ASSERT_TRUE(passed);
    EXPECT_TRUE(spectrum.copiedWhileInside) << "the buffer context waited for the display";
    ASSERT_EQ(spectrum.blockAfterCopy.size(), 4096u);
    EXPECT_EQ(spectrum.blockAfterCopy, spectrum.blocks[0]) << "the block in hand was not overwritten";
    // The held block equals buffer 0's first 4096 bytes, so the copy of buffer 1 did not land in
    // it.
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(spectrum.blocks[0][i], Pattern(0, i)) << i;
    // The copy made meanwhile is shown from its start, as a new buffer is; first, though, the
    // loop may still show the old buffer's other block, which fell due before the copy came.
    ASSERT_TRUE(PumpUntil([&] { return spectrum.processed >= 3; }));
    std::vector<uint8_t> oldSecond(4096), newFirst(4096);
    for (int i = 0; i < 4096; ++i) {
        oldSecond[static_cast<size_t>(i)] = Pattern(0, 4096 + i);
        newFirst[static_cast<size_t>(i)] = Pattern(1, i);
    }
    // next is 2 when block 1 was the old buffer's second block, else 1.
    const size_t next = spectrum.blocks[1] == oldSecond ? 2 : 1;
    EXPECT_EQ(spectrum.blocks[next], newFirst);
}
