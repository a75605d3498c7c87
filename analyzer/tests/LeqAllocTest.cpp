// The LEQ collection on every trigger and the calculation of every second allocate nothing: every
// allocation made by this thread while counting is on is counted. An executable of its own, since
// it replaces the global allocation functions.
#include "analyzer/windows/TLeqHistory.h"
#include "analyzer/windows/TLeqMeasurement.h"
#include "analyzer/windows/TLeqWeighting.h"
#include "platform/testing/AllocationCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

TEST(LeqAllocation, AnHourOfCollectingAndMeasuringAllocatesNothing)
{
    TLeqHistory history;
    TLeqMeasurement measurement;
    history.LeqCollect = true;
    float shown = 0;
    history.OnLevelLabel = [&](float db) { shown = db; };
    measurement.Start();

    alloc_count::Start(std::this_thread::get_id());
    double octaves = 0;
    // Longer than the largest reference time, so the seconds past it run too.
    for (int second = 0; second < 3700; ++second) {
        for (int trigger = 0; trigger < 11; ++trigger)
            history.Collect(1000 + (second * 11 + trigger) % 5000, 60);
        measurement.Second(history, 60);
        for (int i = 0; i < TLeqWeighting::OctaveCount; ++i)
            octaves += TLeqWeighting::OctaveDb(100 * i, i % 4, TLeqWeighting::Octaves[i]).value_or(0);
    }
    alloc_count::Stop();
    EXPECT_EQ(alloc_count::Count(), 0);
    EXPECT_EQ(measurement.SecondCount, 3600) << "stopped at the reference time";
    EXPECT_GT(measurement.Leq, 0);
    EXPECT_GT(shown, 0);
    EXPECT_GT(octaves, 0);
}

} // namespace
