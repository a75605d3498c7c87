// The band update that runs on every display trigger allocates nothing: every allocation made by
// this thread while counting is on is counted.
#include "analyzer/bands/TBandLevels.h"
#include "analysis/MMPeakDetect.h"
#include "framework/MMPCMSupport.h"
#include "framework/MMSystem.h"
#include "platform/testing/AllocationCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

namespace {

TEST(BandsAllocation, BandUpdateAllocatesNothing)
{
    TWaveFormatEx f{};
    BuildPCMFormat(f, 16, 2, 44100);
    TMMPeakDetect detector;
    detector.SetWaveFormat(&f);
    detector.SetFFTLength(32768);
    detector.Opened();
    detector.Started();
    // The block holds the header and 16384 data bytes: 4096 stereo frames of two 16-bit samples, 4
    // bytes each, so 4096 * 4 = 16384.
    std::vector<uint8_t> block(sizeof(TMMWaveHdr) + 16384);
    PWaveHdr h = InitWaveHdr(block.data(), 16384);
    auto* s = reinterpret_cast<int16_t*>(h->lpData());
    // The loop writes the same sine value to the left and right sample of each frame. Its
    // amplitude of 10000 stays inside the int16 range.
    for (int i = 0; i < 4096; ++i)
        s[2 * i] = s[2 * i + 1] = static_cast<int16_t>(10000 * std::sin(i * 0.1));
    h->dwBytesRecorded = 16384;
    // The detector gets its data before counting starts, so the work of taking in a buffer is not
    // counted.
    detector.BufferReady(h);

    // The band table is built before Start, so its allocations fall outside the counted stretch.
    auto bands = std::make_unique<TBandLevels>();
    bands->BandCount = 256;
    bands->BuildBandTable(10, 24000, 30);
    std::vector<int32_t> display(2048);
    int top = 0;
    alloc_count::Start(std::this_thread::get_id());
    // The loop makes eight calls, one for each of the four weighting values with zoom off and on.
    // top sums what they return, so the last check fails if every call gave zero.
    for (int w : {bwOff, bwA, bwB, bwC})
        for (bool zoom : {false, true})
            top += bands->ComputeBandLevels(detector, w, zoom, 11, display.data());
    alloc_count::Stop();
    EXPECT_EQ(alloc_count::Count(), 0);
    EXPECT_GT(top, 0);
}

} // namespace
