/*
 * Works out the Pearson coefficient of points 1..199 in two passes: the means first, then the
 * centred sums. CoefficientOfChanged keeps a copy of the last inputs and result so unchanged
 * waveforms cost only a compare. Frame fills CorrHistory from index 1 up to CorrLength, then
 * shifts it each frame. The timer's Tick reads CorrSum and CorrFill, and ResetStatistics clears
 * only the counters and extremes.
 */
#include "analyzer/panels/TCorrelationState.h"

#include <cmath>
#include <cstring>

long double TCorrelationState::Coefficient(const double* L, const double* R)
{
    constexpr int n = LastPoint - FirstPoint + 1;
    long double meanL = 0, meanR = 0;
    for (int i = FirstPoint; i <= LastPoint; ++i) {
        meanL += L[i];
        meanR += R[i];
    }
    meanL /= n;
    meanR /= n;
    long double sLL = 0, sRR = 0, sLR = 0;
    for (int i = FirstPoint; i <= LastPoint; ++i) {
        const long double dL = L[i] - meanL;
        const long double dR = R[i] - meanR;
        sLL += dL * dL;
        sRR += dR * dR;
        sLR += dL * dR;
    }
    const long double denominator = sLL * sRR;
    // Also keeps a NaN sample from reaching the picture.
    if (!(denominator > 0) || !std::isfinite(denominator))
        return 0;
    const long double c = sLR / std::sqrt(denominator);
    return std::isfinite(c) ? c : 0;
}

long double TCorrelationState::CoefficientOfChanged(const double* L, const double* R)
{
    const size_t bytes = sizeof m_lastL;
    // Byte compares against the stored copy of points 1..199; the first call always computes.
    if (m_haveCoefficient && std::memcmp(L + FirstPoint, m_lastL, bytes) == 0
        && std::memcmp(R + FirstPoint, m_lastR, bytes) == 0)
        return m_lastCoefficient;
    std::memcpy(m_lastL, L + FirstPoint, bytes);
    std::memcpy(m_lastR, R + FirstPoint, bytes);
    m_lastCoefficient = Coefficient(L, R);
    m_haveCoefficient = true;
    return m_lastCoefficient;
}

TCorrelationState::TFrame TCorrelationState::Frame(long double c)
{
    TFrame f;
    // A fill count below 1 would divide by zero; it cannot arise from SelectSpeed, only guard.
    if (CorrFill < 1)
        CorrFill = 1;
    int& n = CorrFill;
    const int N = CorrLength;
    // Trace with CorrLength 10: calls 1 to 8 fill one entry each. Calls 9 and 10 draw twice,
    // because n reaches 10 and then 11. From call 11 on, only the shifting branch runs, averaging
    // the newest 11 entries, indices 0..10, over n = 11.
    if (n <= N) {
        CorrHistory[n] = c;
        CorrSum = 0;
        for (int i = 1; i <= n; ++i)
            CorrSum += CorrHistory[i];
        f.Values[f.Draws++] = static_cast<int>(CorrSum / n * 1000);
        ++n;
        CorrSum = 0;
    }
    if (n >= N) {
        // With n at most CorrLength + 1, and so at most 50, the shift stays within the 56 entries.
        for (int i = n; i >= 1; --i)
            CorrHistory[i] = CorrHistory[i - 1];
        CorrHistory[0] = c;
        CorrSum = 0;
        for (int i = 0; i <= N; ++i)
            CorrSum += CorrHistory[i];
        f.Values[f.Draws++] = static_cast<int>(CorrSum / n * 1000);
        const long double a = CorrSum / n;
        // The extremes move only once the fill phase has ended, and only for averages within
        // -1..1.
        if (a < CorrMin && a >= -1) {
            CorrMin = a;
            f.MinChanged = true;
        }
        if (a > CorrMax && a <= 1) {
            CorrMax = a;
            f.MaxChanged = true;
        }
    }
    return f;
}

void TCorrelationState::SelectSpeed(int Item)
{
    static const int lengths[3] = {10, 40, 49};
    if (Item < 0 || Item > 2)
        return;
    CorrLength = lengths[Item];
    CorrFill = 1;
}

int TCorrelationState::Tick()
{
    // Counts the tick as non-negative when the running mean CorrSum / CorrFill is at least 0.
    if (CorrFill > 0 && CorrSum / CorrFill >= 0)
        ++CorrPositive;
    ++CorrTotal;
    return static_cast<int>(static_cast<long double>(CorrPositive) / CorrTotal * 100);
}

void TCorrelationState::ResetStatistics()
{
    CorrTotal = 0;
    CorrPositive = 0;
    CorrMin = 0;
    CorrMax = 0;
}
