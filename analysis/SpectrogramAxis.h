#pragma once
// The frequency axis of a spectrogram picture: FFT bins gathered into a fixed number of rows on a
// linear or logarithmic scale. A row takes the highest level of the bins it covers, so a tone is
// never lost between rows; a row narrower than a bin takes the bin it lies in.
#include <vector>

class TSpectrogramAxis {
public:
    // Bins of BinHz each (bin k centred on k · BinHz); Rows rows from LowHz (the logarithmic
    // scale's bottom; the linear scale starts at 0) to the top bin. Row 0 is the lowest.
    void Configure(int Bins, double BinHz, int Rows, bool Logarithmic, double LowHz = 20.0);

    int Rows() const { return static_cast<int>(m_first.size()); }
    bool Logarithmic() const { return m_log; }
    double LowHz() const { return m_low; }
    double HighHz() const { return m_high; }

    // Levels of the configured bins to Rows() row levels. Allocates nothing.
    void Reduce(const float* BinLevels, float* RowLevels) const;

    // Position 0 … 1 along the axis (0 = LowHz) of a frequency, and back.
    double Position(double Hz) const;
    double Frequency(double Position) const;
    // The frequency at the centre of a row.
    double RowFrequency(int Row) const { return Frequency((Row + 0.5) / Rows()); }

private:
    std::vector<int> m_first, m_last; // bins of each row, inclusive
    double m_low = 0.0, m_high = 1.0;
    bool m_log = false;
};
