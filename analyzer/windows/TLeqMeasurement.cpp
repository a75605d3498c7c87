#include "analyzer/windows/TLeqMeasurement.h"
#include "analyzer/windows/TLeqHistory.h"

#include <algorithm>
#include <cmath>

TLeqMeasurement::TLeqMeasurement() : m_secondMeans(new double[MaxSeconds]())
{
}

int TLeqMeasurement::ReferenceEntries(int Minutes)
{
    return std::clamp(Minutes, 1, 60) * 60;
}

bool TLeqMeasurement::Second(const TLeqHistory& History, int Minutes)
{
    const int n = ReferenceEntries(Minutes);
    double sum = 0;
    for (int i = 0; i <= n; ++i)
        sum += History.LevelHistory(i);
    MeanLevel = sum >= n ? std::trunc(sum / n) : sum;

    if (SecondCount > n - 1)
        return false;
    m_secondMeans[SecondCount] = std::fabs(MeanLevel);
    double total = 0;
    if (SecondCount == 0)
        total = m_secondMeans[0];
    for (int i = 0; i < SecondCount; ++i)
        total += m_secondMeans[i];
    // The divisor is the whole reference time from the start, so the value rises towards its
    // final figure as the seconds fill it; the first second keeps the previous value.
    if (SecondCount > 0) {
        const double l = total / (n + 1);
        if (l > 0)
            Leq = 20.0 * std::log10(l);
    }
    LeqMax = std::max(LeqMax, Leq);
    ++SecondCount;
    LevelPeak = std::max(LevelPeak, static_cast<double>(History.LevelNow));
    return true;
}

void TLeqMeasurement::Stop()
{
    SecondCount = 0;
    Leq = 0;
}
