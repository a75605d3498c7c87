#pragma once
// The correlation meter's arithmetic: the coefficient of one pair of waveforms and its running
// average over a selectable number of frames, with the lowest and highest average and the share of
// time it was not negative. Fixed-size; nothing here allocates.
#include <cstdint>

class TCorrelationState {
public:
    static constexpr int HistorySize = 56;
    static constexpr int FirstPoint = 1; // waveform entries 1..199 are compared
    static constexpr int LastPoint = 199;

    // Pearson coefficient of L[1..199] and R[1..199]; 0 when either is constant.
    static long double Coefficient(const double* L, const double* R);
    // The same, worked out again only when a point changed since the last call: the waveforms
    // change far less often than the meter asks.
    long double CoefficientOfChanged(const double* L, const double* R);

    // What one frame asks the picture and labels to show.
    struct TFrame {
        int Draws = 0;     // 1, or 2 on the frames that end the fill phase
        int Values[2] = {}; // averaged coefficient in thousandths, for each draw
        bool MinChanged = false;
        bool MaxChanged = false;
    };
    TFrame Frame(long double c);

    // Speed item 0, 1, 2: averaging length 10, 40, 49, and the fill phase restarts. Other items
    // change nothing.
    void SelectSpeed(int Item);
    // One tick of the percentage timer; returns the share of non-negative averages in percent.
    int Tick();
    // The statistics only; history and averaging go on.
    void ResetStatistics();

    long double CorrHistory[HistorySize] = {};
    int32_t CorrFill = 1;
    int32_t CorrLength = 49;
    long double CorrSum = 0;
    long double CorrMin = 0;
    long double CorrMax = 0;
    int32_t CorrPositive = 0;
    int32_t CorrTotal = 0;

private:
    static constexpr int Points = LastPoint - FirstPoint + 1;
    double m_lastL[Points] = {};
    double m_lastR[Points] = {};
    long double m_lastCoefficient = 0;
    bool m_haveCoefficient = false;
};
