/*
 * Checks that TMMSpectrum's per-block processing allocates nothing once it is set up, for each
 * display kind. The spectrum gets a 16-bit stereo 44.1 kHz format, a 4096-point FFT and every
 * drawing option, and is fed a sine. For each kind, one block runs outside the count so that any
 * sizing the kind needs happens first; five more blocks run inside it.
 */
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
    TWaveFormatEx f;
    BuildPCMFormat(f, 16, 2, 44100);
    spectrum.AssignPCMFormat(&f);
    spectrum.resize(1922, 400);
    spectrum.SetLogFreq(true);
    spectrum.SetDrawAmpScale(true);
    spectrum.SetDrawFreqScale(true);
    spectrum.SetLogAmp(true);
    spectrum.SetFFTLength(4096);
    spectrum.SetDecayMode(dmUniform);
    spectrum.SetDrawGrid(true);
    spectrum.SetDisplayPeak(true); // the peak label is placed on every frame
    std::vector<int16_t> block(2 * 4096);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<int16_t>(10000 * std::sin(0.07 * static_cast<double>(i / 2)));
    // This first block, processed before any count, absorbs the initial sizing.
    spectrum.ProcessBlock(block.data());
    for (auto kind : {skDots, skLines, skVLines, skBars, skPeaks, skScroll}) {
        spectrum.SetKind(kind);
        spectrum.ProcessBlock(block.data());
        alloc_count::Start();
        for (int i = 0; i < 5; ++i)
            spectrum.ProcessBlock(block.data());
        alloc_count::Stop();
        EXPECT_EQ(alloc_count::Count(), 0) << kind;
    }
    // Confirms the peak-label path ran during the counted blocks.
    EXPECT_FALSE(spectrum.PeakText.empty()) << "the label was placed";
}
