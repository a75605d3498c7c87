// The LEQ collection on every trigger and the calculation of every second allocate nothing: every
// allocation made by this thread while counting is on is counted. An executable of its own, since
// it replaces the global allocation functions.
#include "analyzer/windows/TLeqHistory.h"
#include "analyzer/windows/TLeqMeasurement.h"
#include "analyzer/windows/TLeqWeighting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {
std::atomic<bool> gCounting{false};
std::atomic<std::thread::id> gWatched{};
std::atomic<int> gAllocations{0};

void* Counted(std::size_t size)
{
    if (gCounting.load(std::memory_order_relaxed) && gWatched.load(std::memory_order_relaxed) == std::this_thread::get_id())
        ++gAllocations;
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}
} // namespace

void* operator new(std::size_t size) { return Counted(size); }
void* operator new[](std::size_t size) { return Counted(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(LeqAllocation, AnHourOfCollectingAndMeasuringAllocatesNothing)
{
    TLeqHistory history;
    TLeqMeasurement measurement;
    history.LeqCollect = true;
    float shown = 0;
    history.OnLevelLabel = [&](float db) { shown = db; };
    measurement.Start();

    gAllocations = 0;
    gWatched = std::this_thread::get_id();
    gCounting = true;
    double octaves = 0;
    // Longer than the largest reference time, so the seconds past it run too.
    for (int second = 0; second < 3700; ++second) {
        for (int trigger = 0; trigger < 11; ++trigger)
            history.Collect(1000 + (second * 11 + trigger) % 5000, 60);
        measurement.Second(history, 60);
        for (int i = 0; i < TLeqWeighting::OctaveCount; ++i)
            octaves += TLeqWeighting::OctaveDb(100 * i, i % 4, TLeqWeighting::Octaves[i]).value_or(0);
    }
    gCounting = false;
    EXPECT_EQ(gAllocations, 0);
    EXPECT_EQ(measurement.SecondCount, 3600) << "stopped at the reference time";
    EXPECT_GT(measurement.Leq, 0);
    EXPECT_GT(shown, 0);
    EXPECT_GT(octaves, 0);
}

} // namespace
