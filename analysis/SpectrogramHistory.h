#pragma once
// The live spectrogram's history: a bounded ring of columns of row levels. Frames are gathered
// into columns (the highest level of each row over FramesPerColumn frames), so an hour fits in as
// many columns as a few seconds; adding a frame costs the same however long the history is.
#include <cstddef>
#include <cstdint>
#include <vector>

class TSpectrogramHistory {
public:
    // Sizes the ring (Capacity columns of Rows levels) and empties it.
    void Configure(int Capacity, int Rows, int FramesPerColumn);
    void Clear();

    // One frame's row levels, the frame's centre time. True when it completed a column, which is
    // then Column(0). Allocates nothing.
    bool AddFrame(const float* RowLevels, double CentreSeconds);

    int Capacity() const { return m_capacity; }
    int Rows() const { return m_rows; }
    int FramesPerColumn() const { return m_framesPerColumn; }
    // Columns held, at most Capacity().
    int Count() const { return m_count; }
    // The ring slot of a column Age columns old (0 = newest); a slot stays put as columns arrive.
    int Slot(int Age) const { return (m_head - 1 - Age + 2 * m_capacity) % m_capacity; }
    const float* Column(int Age) const { return SlotColumn(Slot(Age)); }
    const float* SlotColumn(int Slot) const { return m_levels.data() + static_cast<size_t>(Slot) * m_rows; }
    // The centre time of the last frame of a column.
    double ColumnTime(int Age) const { return m_times[Slot(Age)]; }
    // Columns completed since Configure or Clear, also those the ring has dropped.
    int64_t Completed() const { return m_completed; }

private:
    std::vector<float> m_levels; // Capacity × Rows, column after column
    std::vector<double> m_times;
    std::vector<float> m_gather;
    int m_capacity = 0;
    int m_rows = 0;
    int m_framesPerColumn = 1;
    int m_head = 0;  // slot of the next column
    int m_count = 0;
    int m_gathered = 0;
    int64_t m_completed = 0;
};
