/*
 * AddFrame folds each frame into m_gather by taking the highest level per row. Every
 * FramesPerColumn frames it writes the column to slot m_head with the last frame's time, then
 * advances m_head modulo the capacity. Configure fills every slot with −200 and clears the
 * counters.
 */
#include "analysis/SpectrogramHistory.h"

#include <algorithm>
#include <cstring>

void TSpectrogramHistory::Configure(int Capacity, int Rows, int FramesPerColumn)
{
    m_capacity = std::max(Capacity, 1);
    m_rows = std::max(Rows, 1);
    m_framesPerColumn = std::max(FramesPerColumn, 1);
    m_levels.assign(static_cast<size_t>(m_capacity) * m_rows, -200.0f);
    m_times.assign(m_capacity, 0.0);
    m_gather.assign(m_rows, -200.0f);
    Clear();
}

void TSpectrogramHistory::Clear()
{
    m_head = 0;
    m_count = 0;
    m_gathered = 0;
    m_completed = 0;
}

bool TSpectrogramHistory::AddFrame(const float* RowLevels, double CentreSeconds)
{
    if (m_gathered == 0) {
        std::memcpy(m_gather.data(), RowLevels, sizeof(float) * m_rows);
    } else {
        for (int r = 0; r < m_rows; ++r)
            m_gather[r] = std::max(m_gather[r], RowLevels[r]);
    }
    if (++m_gathered < m_framesPerColumn)
        return false;
    m_gathered = 0;
    std::memcpy(m_levels.data() + static_cast<size_t>(m_head) * m_rows, m_gather.data(), sizeof(float) * m_rows);
    m_times[m_head] = CentreSeconds;
    // Once Capacity columns are held, each new one overwrites the oldest and m_count stays at
    // Capacity.
    m_head = (m_head + 1) % m_capacity;
    m_count = std::min(m_count + 1, m_capacity);
    ++m_completed;
    return true;
}
