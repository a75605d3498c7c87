// Counts every heap allocation, libmpg123's own included, while an open MPEG stream is pulled.
// An executable of its own, as the hooks see the whole process.
#include "MpegFixture.h"
#include "files/MMAudioFile.h"
#include "files/MMMPEGFile.h"
#include "framework/MMPCMSupport.h"

#include <gtest/gtest.h>

#include <atomic>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's hook entry (its header is not always installed).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
#define SONALYX_COUNT_MALLOC 1
#endif

using namespace wavetest;
using namespace mpegtest;

namespace {

std::atomic<long> g_allocations{0};
std::atomic<bool> g_counting{false};

#ifdef SONALYX_COUNT_MALLOC
void OnMalloc(const volatile void*, size_t)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
}
void OnFree(const volatile void*) {}
#endif

struct Counted {
    long first = 0; // the first pull after the start
    long rest = 0;  // every later pull, to the end of the stream
    size_t bytes = 0;
};

template <class Pull> Counted Count(Pull&& pull)
{
    Counted c;
    bool more = true;
    g_allocations = 0;
    g_counting = true;
    c.bytes += pull(more);
    g_counting = false;
    c.first = g_allocations.exchange(0);
    g_counting = true;
    for (int guard = 0; guard < 100000 && more; ++guard)
        c.bytes += pull(more);
    g_counting = false;
    c.rest = g_allocations.exchange(0);
    return c;
}

} // namespace

TEST(MpegAllocation, PullingAnOpenStreamAllocatesNothing)
{
#ifndef SONALYX_COUNT_MALLOC
    GTEST_SKIP() << "needs the sanitizer build, whose allocator reports every allocation";
#else
    __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
    // The hooks do see an allocation.
    const Counted probe = Count([](bool& more) {
        more = false;
        auto* p = new std::vector<int>(100);
        const size_t n = p->size();
        delete p;
        return n;
    });
    ASSERT_GE(probe.first, 2);
    TempDir dir;
    struct Case {
        const char* name;
        const char* encoder;
        const char* options;
    };
    for (const Case c : {Case{"cbr.mp3", "lame", "-b 128"}, Case{"vbr.mp3", "lame", "-V 2"},
                         Case{"layer2.mp2", "twolame", "-b 192"}}) {
        SCOPED_TRACE(c.name);
        const std::string path = Encode(dir, c.name, c.encoder, "-r 44100 -c 2", c.options, 2.0);
        const size_t expected = Reference(path).size() * 2;

        TMMMPEGFile file;
        file.SetFileName(path);
        file.SetBufferSize(4608);
        file.Opened();
        file.Started();
        Bytes block(sizeof(TMMWaveHdr) + 4608);
        const Counted direct = Count([&](bool& more) {
            PWaveHdr h = InitWaveHdr(block.data(), 4608);
            more = false;
            file.BufferLoad(h, more);
            return size_t(h->dwBytesRecorded);
        });
        file.Closed();
        EXPECT_EQ(direct.bytes, expected);
        EXPECT_EQ(direct.first, 0);
        EXPECT_EQ(direct.rest, 0);

        TMMAudioFile audio;
        audio.SetFileName(path);
        audio.OpenStream(4608);
        audio.StartStream();
        const Counted source = Count([&](bool& more) {
            PWaveHdr h = InitWaveHdr(block.data(), 4608);
            more = false;
            audio.BufferLoad(h, more);
            return size_t(h->dwBytesRecorded);
        });
        audio.CloseStream();
        // The source ends with 4 bytes of silence when the file ends on a buffer boundary.
        EXPECT_TRUE(source.bytes == expected || source.bytes == expected + 4) << source.bytes;
        EXPECT_EQ(source.first, 0);
        EXPECT_EQ(source.rest, 0);
    }
    __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
#endif
}
