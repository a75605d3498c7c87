/*
 * Tests command routing and data flow through chains of logging probes, plus the allocator's block
 * reuse. The command tests call one sound component and compare the log with the order that
 * segment routing yields. The end-to-end test pushes and pulls 1,000 buffers through three adding
 * components and checks each byte against the pattern plus their sum. The allocator test checks
 * which idle block each request gets.
 */
#include "Probes.h"
#include "framework/MMAllocator.h"
#include "framework/MMPCMSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using Log = std::vector<std::string>;

namespace {

TWaveFormatEx Stereo16()
{
    TWaveFormatEx f{};
    // 16-bit stereo at 44100 Hz is 4 bytes per frame and 176400 bytes per second, as asserted
    // below.
    BuildPCMFormat(f, 16, 2, 44100);
    return f;
}

// Adds a constant to every byte, in place: on the way down when pushed, after the request
// came back when pulled.
class AddingProbe : public PlainProbe {
public:
    AddingProbe(const std::string& name, CommandLog* l, uint8_t add) : PlainProbe(name, l), m_add(add) {}
    int bufferSizeAtOpen = -1;
    void Opened() override
    {
        // Read before the base Opened runs, so it shows the size that the sound component set
        // ahead of the command.
        bufferSizeAtOpen = BufferSize();
        PlainProbe::Opened();
    }
    void BufferReady(PWaveHdr h) override
    {
        Add(h);
        PlainProbe::BufferReady(h);
    }
    void BufferLoad(PWaveHdr h, bool& more) override
    {
        PlainProbe::BufferLoad(h, more);
        Add(h);
    }

private:
    void Add(PWaveHdr h)
    {
        uint8_t* p = h->lpData();
        // Only dwBytesRecorded bytes change, wrapping modulo 256, so a short block shows whether a
        // component respected the valid byte count rather than the capacity.
        for (uint32_t i = 0; i < h->dwBytesRecorded; ++i)
            p[i] = static_cast<uint8_t>(p[i] + m_add);
    }
    uint8_t m_add;
};

uint8_t Pattern(int buffer, uint32_t i)
{
    // The i >> 8 term shifts each 256-byte run so the pattern does not repeat; Pattern(1, 256) =
    // (31 + 1792 + 1) mod 256 = 32.
    return static_cast<uint8_t>(buffer * 31 + i * 7 + (i >> 8));
}

} // namespace

TEST(ChainCommands, SoundComponentDrivesItsSegmentInOrder)
{
    CommandLog log;
    AddingProbe file("F", &log, 0);
    SoundProbe out("S", &log);
    PlainProbe p1("P1", &log), p2("P2", &log), p3("P3", &log);
    SoundProbe dev("D", &log);
    const TWaveFormatEx f = Stereo16();
    file.SetWaveFormat(&f);
    file.SetOutput(&out);
    out.SetOutput(&p1);
    p1.SetOutput(&p2);
    p2.SetOutput(&dev);
    dev.SetOutput(&p3);
    // Set on the sound component in the middle; the file upstream must receive it when it is
    // opened.
    out.SetBufferSize(4098);

    struct Step {
        void (TMMDSPComponent::*command)();
        Log expected;
    };
    // Forward commands reach F, P1, P2 and D from S, and D then relays them to P3 in its own
    // segment.
    const Step steps[] = {
        {&TMMDSPComponent::Opened, {"S.Opened", "F.Opened", "P1.Opened", "P2.Opened", "D.Opened", "P3.Opened"}},
        {&TMMDSPComponent::Started, {"S.Started", "F.Started", "P1.Started", "P2.Started", "D.Started", "P3.Started"}},
        {&TMMDSPComponent::Paused, {"S.Paused", "F.Paused", "P1.Paused", "P2.Paused", "D.Paused", "P3.Paused"}},
        {&TMMDSPComponent::Restarted, {"S.Restarted", "F.Restarted", "P1.Restarted", "P2.Restarted", "D.Restarted", "P3.Restarted"}},
        {&TMMDSPComponent::Reset, {"S.Reset", "F.Reset", "P1.Reset", "P2.Reset", "D.Reset", "P3.Reset"}},
        {&TMMDSPComponent::Looped, {"S.Looped", "F.Looped", "P1.Looped", "P2.Looped", "D.Looped", "P3.Looped"}},
        // Backward: the farthest device first, then the plain components of the segment.
        {&TMMDSPComponent::Stopped, {"S.Stopped", "D.Stopped", "P3.Stopped", "F.Stopped", "P1.Stopped", "P2.Stopped"}},
        {&TMMDSPComponent::Closed, {"S.Closed", "D.Closed", "P3.Closed", "F.Closed", "P1.Closed", "P2.Closed"}},
    };
    for (const Step& step : steps) {
        log.entries.clear();
        (out.*step.command)();
        EXPECT_EQ(log.entries, step.expected);
    }

    // The file upstream got the device's buffer size before it was opened.
    EXPECT_EQ(file.bufferSizeAtOpen, 4098);
    // Nothing upstream of out is a sound component, while out lies upstream of dev.
    EXPECT_FALSE(out.DrivenUpstream());
    EXPECT_TRUE(dev.DrivenUpstream());
    EXPECT_FALSE(dev.IsOpen());
    EXPECT_FALSE(p3.IsOpen());
}

TEST(ChainCommands, ADownstreamDeviceOnlyCommandsItsOwnSegment)
{
    CommandLog log;
    SoundProbe in("In", &log);
    PlainProbe a("A", &log), b("B", &log);
    SoundProbe dev("D", &log);
    in.SetOutput(&a);
    a.SetOutput(&dev);
    dev.SetOutput(&b);
    log.entries.clear(); // linking stops the components
    dev.Opened();
    // dev finds In upstream, so its segment starts at itself, and A and In are never opened.
    EXPECT_EQ(log.entries, (Log{"D.Opened", "B.Opened"}));
    EXPECT_FALSE(a.IsOpen());
    EXPECT_FALSE(in.IsOpen());
}

// A probe source, three plain components and a probe sink: 1,000 buffers pushed from the head
// and 1,000 pulled from the tail arrive with every byte as the three components made it.
TEST(ChainEndToEnd, ThousandBuffersPushedAndPulledArriveIntact)
{
    CommandLog log;
    SoundProbe source("Src", &log);
    AddingProbe c1("C1", &log, 1), c2("C2", &log, 2), c3("C3", &log, 3);
    SoundProbe sink("Sink", &log);
    const TWaveFormatEx f = Stereo16();
    source.SetWaveFormat(&f);
    source.SetOutput(&c1);
    c1.SetOutput(&c2);
    c2.SetOutput(&c3);
    c3.SetOutput(&sink);
    // 44100 frames times 4 bytes; the format set on the source reached the sink through three
    // links.
    ASSERT_EQ(sink.WaveFormat()->nAvgBytesPerSec, 176400u);

    source.SetBufferSize(4096);
    log.entries.clear();
    source.Opened();
    source.Started();
    EXPECT_EQ(log.entries, (Log{"Src.Opened", "C1.Opened", "C2.Opened", "C3.Opened", "Sink.Opened", "Src.Started",
                                "C1.Started", "C2.Started", "C3.Started", "Sink.Started"}));
    // The middle component got the source's size when it was opened.
    EXPECT_EQ(c2.RealBufferSize(), 4096);

    TMMAllocator pool;
    const uint32_t size = static_cast<uint32_t>(source.RealBufferSize());
    void* block = pool.Alloc(GMEM_ZEROINIT, sizeof(TMMWaveHdr) + size);
    ASSERT_NE(block, nullptr);
    // The header and its data share one pool block, with the data directly after the header.
    PWaveHdr hdr = InitWaveHdr(block, size);

    int received = 0;
    uint64_t badBytes = 0;
    sink.OnBufferReady = [&](TObject*, PWaveHdr h) {
        for (uint32_t i = 0; i < h->dwBytesRecorded; ++i)
            badBytes += h->lpData()[i] != static_cast<uint8_t>(Pattern(received, i) + 6);
        ++received;
    };
    for (int b = 0; b < 1000; ++b) {
        // Odd sizes too: a component must honour dwBytesRecorded, not the capacity.
        hdr->dwBytesRecorded = b % 7 == 0 ? size - 4 * (b % 13) : size;
        for (uint32_t i = 0; i < hdr->dwBytesRecorded; ++i)
            hdr->lpData()[i] = Pattern(b, i);
        source.BufferReady(hdr);
    }
    EXPECT_EQ(received, 1000);
    EXPECT_EQ(badBytes, 0u);

    // Pull: the request travels up to the source's OnBufferLoad, the data comes back through C3..C1.
    int pulled = 0;
    source.OnBufferLoad = [&](TObject*, PWaveHdr h, bool& more) {
        for (uint32_t i = 0; i < h->dwBufferLength; ++i)
            h->lpData()[i] = Pattern(pulled, i);
        h->dwBytesRecorded = h->dwBufferLength;
        // The 1000th call, with pulled at 999, reports that no more buffers follow.
        more = pulled < 999;
        ++pulled;
    };
    badBytes = 0;
    bool lastMore = true;
    for (int b = 0; b < 1000; ++b) {
        hdr->dwBufferLength = size;
        hdr->dwBytesRecorded = 0;
        bool more = false;
        sink.BufferLoad(hdr, more);
        // Each pulled block comes back full, because the source fills the whole requested length.
        ASSERT_EQ(hdr->dwBytesRecorded, size);
        for (uint32_t i = 0; i < size; ++i)
            badBytes += hdr->lpData()[i] != static_cast<uint8_t>(Pattern(b, i) + 6);
        lastMore = more;
    }
    EXPECT_EQ(pulled, 1000);
    EXPECT_EQ(badBytes, 0u);
    EXPECT_FALSE(lastMore) << "the source said the last buffer was the last";

    log.entries.clear();
    source.Stopped();
    source.Closed();
    // Stop and close reach the sink first, as the farthest device, and then C1 to C3.
    EXPECT_EQ(log.entries, (Log{"Src.Stopped", "Sink.Stopped", "C1.Stopped", "C2.Stopped", "C3.Stopped", "Src.Closed",
                                "Sink.Closed", "C1.Closed", "C2.Closed", "C3.Closed"}));
    pool.Free(block);
}

TEST(Allocator, ReusesIdleBlocksExactFitFirstAndKeepsThemUntilFreeAll)
{
    TMMAllocator pool;
    void* big = pool.Alloc(GMEM_ZEROINIT, 4096);
    void* exact = pool.Alloc(GMEM_ZEROINIT, 1024);
    ASSERT_TRUE(big && exact);
    EXPECT_EQ(static_cast<uint8_t*>(big)[4095], 0) << "zero-filled";
    void* b = big;
    void* e = exact;
    pool.Free(b);
    pool.Free(e);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(pool.BlockCount(), 2u) << "freed blocks stay in the pool";
    // Both blocks are idle; the 1024-byte one fits exactly and wins, although the 4096-byte one
    // was freed first.
    EXPECT_EQ(pool.Alloc(0, 1024), exact) << "an exact fit wins over an earlier larger block";
    EXPECT_EQ(pool.Alloc(0, 2000), big) << "else the first idle block that is large enough";
    // No idle block remains, so this one is new, which makes three.
    EXPECT_NE(pool.Alloc(0, 100), nullptr);
    EXPECT_EQ(pool.BlockCount(), 3u);
    int local = 0;
    void* foreign = &local;
    pool.Free(foreign);
    EXPECT_EQ(foreign, &local) << "a pointer not from the pool is left unchanged";
    // FreeAll drops every block, including the three still handed out.
    pool.FreeAll();
    EXPECT_EQ(pool.BlockCount(), 0u);
}
