/*
 * Maps FFT bins to picture rows. Configure fixes the axis range and, for each row, the inclusive
 * run of bins whose centres fall inside it, using Frequency for the row edges. Reduce then folds
 * each run to its highest level. Position and Frequency convert between hertz and the 0 … 1
 * position, either linear from 0 Hz or logarithmic from m_low.
 */
#include "analysis/SpectrogramAxis.h"

#include <algorithm>
#include <cmath>

void TSpectrogramAxis::Configure(int Bins, double BinHz, int Rows, bool Logarithmic, double LowHz)
{
    Bins = std::max(Bins, 1);
    Rows = std::max(Rows, 1);
    m_log = Logarithmic;
    // The top bin's centre, never below one bin: 512 bins of 46.875 Hz give 23906.25 Hz.
    m_high = std::max((Bins - 1) * BinHz, BinHz);
    // Below the first bin above 0 Hz a logarithmic scale shows nothing new.
    m_low = Logarithmic ? std::clamp(std::max(LowHz, BinHz), 1e-3, m_high / 2) : 0.0;
    m_first.resize(Rows);
    m_last.resize(Rows);
    for (int r = 0; r < Rows; ++r) {
        const double lo = Frequency(double(r) / Rows), hi = Frequency(double(r + 1) / Rows);
        // Bins whose centre lies in [lo, hi); the top row includes the top bin.
        int first = static_cast<int>(std::ceil(lo / BinHz - 1e-9));
        // The 1e-9 keeps a bin centred exactly on a row edge in the upper row despite rounding.
        int last = r == Rows - 1 ? Bins - 1 : static_cast<int>(std::ceil(hi / BinHz - 1e-9)) - 1;
        first = std::clamp(first, 0, Bins - 1);
        last = std::clamp(last, 0, Bins - 1);
        // A row narrower than a bin holds no bin centre, so it takes the bin nearest its own
        // centre.
        if (last < first) {
            const int nearest = std::clamp(static_cast<int>(std::lround(Frequency((r + 0.5) / Rows) / BinHz)), 0, Bins - 1);
            first = last = nearest;
        }
        m_first[r] = first;
        m_last[r] = last;
    }
}

void TSpectrogramAxis::Reduce(const float* BinLevels, float* RowLevels) const
{
    const int rows = Rows();
    for (int r = 0; r < rows; ++r) {
        float v = BinLevels[m_first[r]];
        for (int k = m_first[r] + 1; k <= m_last[r]; ++k)
            v = std::max(v, BinLevels[k]);
        RowLevels[r] = v;
    }
}

double TSpectrogramAxis::Position(double Hz) const
{
    if (m_log)
        return std::log(std::max(Hz, 1e-9) / m_low) / std::log(m_high / m_low);
    return Hz / m_high;
}

double TSpectrogramAxis::Frequency(double Position) const
{
    if (m_log)
        return m_low * std::pow(m_high / m_low, Position);
    return Position * m_high;
}
