#include "analysis/MMSpectrum.h"
#include "framework/MMPCMSupport.h"
#include "platform/testing/AllocationCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

// Its own executable: it replaces the global allocator to count what the block path takes.

TEST(SpectrumAllocation, BlockPathAllocatesNothing)
{
    TMMSpectrum spectrum;
    TMMSpectrum* spec = &spectrum;
    TWaveFormatEx f;
    BuildPCMFormat(f, 16, 2, 44100);
    spec->AssignPCMFormat(&f);
    spec->resize(1922, 400);
    spec->SetLogFreq(true);
    spec->SetDrawAmpScale(true);
    spec->SetDrawFreqScale(true);
    spec->SetLogAmp(true);
    spec->SetFFTLength(4096);
    spec->SetDecayMode(dmUniform);
    spec->SetDrawGrid(true);
    spec->SetDisplayPeak(true); // the peak label is placed on every frame
    std::vector<int16_t> block(2 * 4096);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<int16_t>(10000 * std::sin(0.07 * static_cast<double>(i / 2)));
    spec->ProcessBlock(block.data());
    for (auto kind : {skDots, skLines, skVLines, skBars, skPeaks, skScroll}) {
        spec->SetKind(kind);
        spec->ProcessBlock(block.data());
        alloc_count::Start();
        for (int i = 0; i < 5; ++i)
            spec->ProcessBlock(block.data());
        alloc_count::Stop();
        EXPECT_EQ(alloc_count::Count(), 0) << kind;
    }
    EXPECT_FALSE(spec->PeakText.empty()) << "the label was placed";
}
