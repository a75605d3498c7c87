// The generator's buffer path must not allocate: this executable counts every operator new of
// the thread that runs the path.
#include "devices/MMGenerator.h"
#include "framework/MMPCMSupport.h"
#include "platform/testing/AllocationCount.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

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

    alloc_count::Start(std::this_thread::get_id());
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
    alloc_count::Stop();
    EXPECT_EQ(alloc_count::Count(), 0);
}
