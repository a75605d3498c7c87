// The generator's buffer path must not allocate: this executable counts every operator new of
// the thread that runs the path.
#include "devices/MMGenerator.h"
#include "framework/MMPCMSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

namespace {
thread_local bool t_counting = false;
thread_local long t_allocations = 0;

void* Counted(std::size_t n)
{
    if (t_counting)
        ++t_allocations;
    return std::malloc(n ? n : 1);
}
} // namespace

void* operator new(std::size_t n)
{
    if (void* p = Counted(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Counted(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Counted(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Fills each pulled block with a fixed pattern, as a file source would.
class PatternSource : public TMMDSPComponent {
public:
    PatternSource()
    {
        TWaveFormatEx f{};
        BuildPCMFormat(f, 16, 2, 44100);
        SetWaveFormat(&f);
    }
    void BufferLoad(PWaveHdr h, bool& more) override
    {
        for (uint32_t i = 0; i < h->dwBufferLength; ++i)
            h->lpData()[i] = static_cast<uint8_t>(i * 13);
        h->dwBytesRecorded = h->dwBufferLength;
        more = true;
    }
};

class Counting {
public:
    Counting() { t_allocations = 0, t_counting = true; }
    ~Counting() { t_counting = false; }
    long Count() const { return t_allocations; }
};

} // namespace

TEST(GeneratorBufferPath, AllocatesNothing)
{
    std::vector<uint64_t> store((sizeof(TMMWaveHdr) + 16384) / 8 + 1);
    PWaveHdr h = InitWaveHdr(store.data(), 16384);
    bool more = true;

    TMMGenerator source;
    source.SetBitLength(b16Bit);
    source.SetMode(mStereo);
    source.SetSampleRate(44100);
    source.Opened();
    source.Started();

    PatternSource input;
    TMMGenerator effect;
    effect.SetInput(&input);
    effect.SetDryAmplitude(4000);
    effect.Opened();
    effect.Started();

    Counting counting;
    for (int wf = wfSine; wf <= wfNoise; ++wf) {
        // Main-thread writes that take effect at the next block, the table rebuild included.
        source.SetWaveForm(static_cast<TMMWaveForm>(wf));
        source.SetFrequency(300.0 + wf * 1000);
        source.SetAmplitude(static_cast<TMMVolumeRange>(4000 + wf * 2000));
        for (int b = 0; b < 4; ++b) {
            h->dwBufferLength = 16384;
            source.BufferLoad(h, more);
        }
    }
    for (TMMModulation m : {moAM, moFM, moPM}) {
        effect.SetModulation(m);
        for (TMMChannel ch : {chBoth, chLeft, chRight}) {
            effect.SetChannel(ch);
            h->dwBufferLength = 16384;
            effect.BufferLoad(h, more);
            effect.BufferReady(h);
        }
    }
    EXPECT_EQ(counting.Count(), 0);
}
