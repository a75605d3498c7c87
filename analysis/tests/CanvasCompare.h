#pragma once
// Where two canvases differ first, or empty when they are the same; and the check that an
// incrementally drawn canvas is what a full redraw paints.
#include <QImage>

#include <string>

inline std::string FirstDifference(const QImage& A, const QImage& B)
{
    if (A.size() != B.size())
        return "sizes differ";
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x)
            if (A.pixel(x, y) != B.pixel(x, y))
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): incremental " +
                       std::to_string(A.pixel(x, y) & 0xffffff) + ", full " + std::to_string(B.pixel(x, y) & 0xffffff);
    return {};
}

// Where the picture Canvas holds now differs from what FullRedraw paints into it from scratch.
template <class Redraw>
std::string DifferenceFromFullRedraw(const QImage& Canvas, Redraw&& FullRedraw)
{
    const QImage incremental = Canvas.copy();
    FullRedraw();
    return FirstDifference(incremental, Canvas);
}
