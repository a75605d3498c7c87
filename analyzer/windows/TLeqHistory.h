#pragma once
// The level history the LEQ(m) calculation reads: one meter value per conect2 trigger, newest
// first, collected from the first opening of the LEQ window to the end of the program. The store
// is fixed and allocated once; collecting allocates nothing.
#include <cstdint>
#include <functional>
#include <memory>

class TLeqHistory {
public:
    // Entries 0..3600: an hour of reference time at one entry per second.
    static constexpr int HistoryLength = 3601;
    // The instantaneous read-out changes every this many triggers, so it stays readable.
    static constexpr int LabelEvery = 155;

    TLeqHistory();

    // One trigger. MeterValue: the left meter's amplitude on the 16-bit scale; Minutes: the
    // reference time (clamped to 1..60). Main thread; allocates nothing. Does nothing until
    // LeqCollect is set.
    void Collect(int MeterValue, int Minutes);

    // Collection runs from the first opening of the window on; never cleared.
    bool LeqCollect = false;
    float LevelNow = 0; // dB of the latest value, 0 below 1
    int32_t HistoryTriggers = 0;
    int32_t LeqLabelCount = 0;
    // Newest first; entry 0 is the value of the latest trigger.
    float LevelHistory(int Index) const { return m_history[Index]; }
    const float* History() const { return m_history.get(); }

    // Triggers collected since the last call; the per-second step uses it to notice a stopped input.
    int32_t TakeFreshTriggers();

    // The instantaneous level to show (LevelNow), every LabelEvery triggers.
    std::function<void(float LevelNow)> OnLevelLabel;

private:
    std::unique_ptr<float[]> m_history;
    int32_t m_fresh = 0;
};
