/*
 * Keeps gain points sorted by byte position and derives gains by linear interpolation between
 * neighbouring points. UpperBound finds the segment around a position, Interpolate reads one field
 * across it, and Seek and Apply build on both. Because UpperBound is a binary search, points added
 * with Add must be sorted with Sort before Seek or Apply.
 */
#include "files/MMFadeList.h"

#include <algorithm>

// When positions are equal, UpperBound steps past all of them, so the last point added becomes the
// left end of the next segment.
void TMMFadeList::Sort()
{
    std::stable_sort(m_points.begin(), m_points.end(),
                     [](const TMMFadePoint& a, const TMMFadePoint& b) { return a.Position < b.Position; });
}

// For example, points at 0, 100 and 200 give 2 for P = 100, 0 for P = -5 and 3 for P = 300.
size_t TMMFadeList::UpperBound(int64_t P) const
{
    size_t lo = 0, hi = m_points.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (m_points[mid].Position > P)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

int32_t TMMFadeList::Interpolate(size_t Upper, int64_t P, int32_t TMMFadePoint::*Field) const
{
    // Before the first point, or with no points at all, the gain is 0, which is silence.
    if (Upper == 0)
        return 0;
    // Past the last point, its value holds.
    if (Upper >= m_points.size())
        return m_points.back().*Field;
    const TMMFadePoint& a = m_points[Upper - 1];
    const TMMFadePoint& b = m_points[Upper];
    if (a.Position == b.Position)
        return 0;
    // The difference is widened to 64 bits so that gain times byte distance can't overflow. For
    // example, Left 0 at 0 and 16384 at 1000 give 16384 * 250 / 1000 = 4096 at P = 250.
    return int32_t(a.*Field + int64_t(b.*Field - a.*Field) * (P - a.Position) / (b.Position - a.Position));
}

int32_t TMMFadeList::VolumeAt(int64_t Position) const
{
    return Interpolate(UpperBound(Position), Position, &TMMFadePoint::Volume);
}

// Caches the gains for the getters, and Apply calls it after each block so they follow the cursor.
void TMMFadeList::Seek(int64_t Position)
{
    m_position = Position;
    const size_t up = UpperBound(Position);
    m_left = Interpolate(up, Position, &TMMFadePoint::Left);
    m_right = Interpolate(up, Position, &TMMFadePoint::Right);
}

void TMMFadeList::Apply(uint8_t* Data, size_t Bytes, const TWaveFormatEx& Format)
{
    const unsigned align = Format.nBlockAlign;
    const bool eight = Format.wBitsPerSample == 8;
    const bool stereo = Format.nChannels >= 2;
    // Other formats pass through unchanged, but the cursor still advances so the envelope stays in
    // step.
    if (Format.wFormatTag != WAVE_FORMAT_PCM || align == 0 || (!eight && Format.wBitsPerSample != 16)) {
        m_position += int64_t(Bytes);
        return;
    }
    const unsigned sampleBytes = eight ? 1 : 2;
    size_t at = 0;
    while (at + align <= Bytes) {
        const int64_t pos = m_position + int64_t(at);
        size_t up = UpperBound(pos);
        // The run of frames that lies in the current segment.
        const int64_t segEnd = up < m_points.size() ? m_points[up].Position : INT64_MAX;
        const size_t runBytes = size_t(std::min<int64_t>(int64_t(Bytes - at), segEnd - pos));
        // At least one frame is taken, so a point that falls inside a frame can't stall the loop.
        const size_t frames = std::max<size_t>(runBytes / align, 1);
        const int32_t l0 = Interpolate(up, pos, &TMMFadePoint::Left);
        const int32_t r0 = Interpolate(up, pos, &TMMFadePoint::Right);
        const int64_t last = pos + int64_t((frames - 1) * align);
        const int32_t l1 = Interpolate(up, last, &TMMFadePoint::Left);
        const int32_t r1 = Interpolate(up, last, &TMMFadePoint::Right);
        uint8_t* p = Data + at;
        // Gains are linear within one segment, so the endpoints decide the whole run: both zero
        // means silence (128 is the 8-bit midpoint), and both unity leaves the run untouched.
        if (l0 == 0 && l1 == 0 && r0 == 0 && r1 == 0) {
            std::fill(p, p + frames * align, eight ? 128 : 0);
        } else if (!(l0 == 16384 && l1 == 16384 && (r0 == 16384 && r1 == 16384))) {
            for (size_t f = 0; f < frames; ++f) {
                const int64_t fp = pos + int64_t(f * align);
                const int32_t gains[2] = {Interpolate(up, fp, &TMMFadePoint::Left), Interpolate(up, fp, &TMMFadePoint::Right)};
                uint8_t* frame = p + f * align;
                for (unsigned c = 0; c < Format.nChannels; ++c) {
                    // Odd channels take the right gain and even channels the left; mono uses the
                    // left gain only.
                    const int32_t g = gains[stereo && (c & 1) ? 1 : 0];
                    if (g == 16384)
                        continue;
                    uint8_t* s = frame + c * sampleBytes;
                    if (eight) {
                        const int32_t v = std::clamp((int32_t(*s) - 128) * g / 16384, -128, 127);
                        *s = uint8_t(v + 128);
                    } else {
                        // 16-bit samples are signed little-endian. For example, 1000 at gain 8192
                        // becomes 500.
                        const int32_t x = int16_t(uint16_t(s[0] | (s[1] << 8)));
                        const int32_t v = std::clamp(x * g / 16384, -32768, 32767);
                        s[0] = uint8_t(v);
                        s[1] = uint8_t(uint16_t(v) >> 8);
                    }
                }
            }
        }
        at += frames * align;
    }
    // Trailing bytes short of a frame are counted but not scaled.
    m_position += int64_t(Bytes);
    Seek(m_position);
}
