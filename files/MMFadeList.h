#pragma once
// The gain envelope of the audio file source: points of (byte position, volume, left gain,
// right gain) sorted by position, applied frame by frame to PCM blocks. Gains are 16384 for unity.
#include "framework/MMSystem.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct TMMFadePoint {
    int64_t Position; // bytes
    int32_t Volume;
    int32_t Left;
    int32_t Right;
};

class TMMFadeList {
public:
    TMMFadeList() { m_points.reserve(8); }

    void Clear() { m_points.clear(); }
    void Add(const TMMFadePoint& Point) { m_points.push_back(Point); }
    // Stable, by position.
    void Sort();
    const std::vector<TMMFadePoint>& Points() const { return m_points; }

    // Places the cursor at a byte position and takes the gains interpolated there.
    void Seek(int64_t Position);
    int32_t VolumeAt(int64_t Position) const;
    int64_t Position() const { return m_position; }
    int32_t LeftGain() const { return m_left; }
    int32_t RightGain() const { return m_right; }

    // Applies the envelope to a block of 8- or 16-bit PCM and advances. Never allocates.
    void Apply(uint8_t* Data, size_t Bytes, const TWaveFormatEx& Format);

private:
    // Index of the first point whose position is greater than P, or Points().size().
    size_t UpperBound(int64_t P) const;
    int32_t Interpolate(size_t Upper, int64_t P, int32_t TMMFadePoint::*Field) const;

    std::vector<TMMFadePoint> m_points;
    int64_t m_position = 0;
    int32_t m_left = 0;
    int32_t m_right = 0;
};
