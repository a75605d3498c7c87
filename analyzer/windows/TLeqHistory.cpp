/*
 * Each trigger pushes the meter value in at entry 0, derives its dB level and counts it as fresh
 * until TakeFreshTriggers hands the count over and resets it.
 */
#include "analyzer/windows/TLeqHistory.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <cstdlib>

TLeqHistory::TLeqHistory() : m_history(new float[HistoryLength]())
{
}

void TLeqHistory::Collect(int MeterValue, int Minutes)
{
    if (!LeqCollect)
        return;
    const int n = std::clamp(Minutes, 1, 60) * 60;
    // For 5 minutes n is 300: entries 0..299 move to 1..300, which stays inside the 3601 entries.
    if (HistoryTriggers > 1)
        std::memmove(m_history.get() + 1, m_history.get(), sizeof(float) * n);
    m_history[0] = static_cast<float>(MeterValue);
    if (HistoryTriggers < INT32_MAX) // a program left running for years must not wrap to negative
        ++HistoryTriggers;
    ++m_fresh;
    const int v = std::abs(MeterValue);
    // 20·log10 of the magnitude: 1000 gives 60 dB, 32767 about 90.3 dB.
    LevelNow = v > 0 ? static_cast<float>(20.0 * std::log10(static_cast<double>(v))) : 0.0f;
    if (++LeqLabelCount >= LabelEvery) {
        LeqLabelCount = 0;
        if (OnLevelLabel)
            OnLevelLabel(LevelNow);
    }
}

int32_t TLeqHistory::TakeFreshTriggers()
{
    const int32_t fresh = m_fresh;
    m_fresh = 0;
    return fresh;
}
