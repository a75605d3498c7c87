#pragma once
// The off-screen bitmap the displays draw their frames into, with the few fast primitives they
// need. Nothing here allocates except SetSize and SetBackground.
#include "framework/MMErrors.h"

#include <QImage>
#include <QRect>
#include <QRgb>

#include <cstdint>

class QPainter;
class QRegion;

MM_DECLARE_ERROR(EMMDIBError);

// Colours of the three height zones of a trace: above Limit2 Color3, above Limit1 Color2,
// else Color1; heights count pixels above row Bottom (the last row when negative).
struct TMMZoneColors {
    QRgb Color1, Color2, Color3;
    int Limit1, Limit2;
    int Bottom = -1;
    QRgb At(int Height) const { return Height > Limit2 ? Color3 : (Height > Limit1 ? Color2 : Color1); }
};

class TMMDIBCanvas {
public:
    TMMDIBCanvas() = default;

    // Reallocates the picture and renders the background picture into its own bitmap.
    void SetSize(int Width, int Height);
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // 8 (the default) or 24; anything else raises "Bitlength not supported yet". The picture
    // is kept in true colour either way, so both draw the same.
    int BitLength() const { return m_bitLength; }
    void SetBitLength(int Value);

    // A copy of Picture becomes the standard background (none: the plain colour), stretched
    // to the canvas or tiled from the top left corner.
    void SetBackground(const QImage* Picture);
    bool StretchBackGround() const { return m_stretch; }
    void SetStretchBackGround(bool Value);
    bool HasBackground() const { return !m_picture.isNull(); }
    // Changes whenever the background FillBackground paints changes (0: none).
    qint64 BackgroundKey() const { return m_background.cacheKey(); }

    void SetColor(QRgb Value) { m_color = Value | 0xff000000u; }
    QRgb Color() const { return m_color; }

    void Fill();
    // The background picture when one is set, else a fill with Color.
    void FillBackground(QRgb Color);
    // Half-open rectangle [X1, X2) × [Y1, Y2), clipped; Dotted paints every other pixel.
    void FillRect(int X1, int Y1, int X2, int Y2, bool Dotted = false);
    // One pixel, clipped.
    void Plot(int X, int Y)
    {
        if (X >= 0 && X < m_width && Y >= 0 && Y < m_height)
            Row(Y)[X] = m_color;
    }
    // X1..X2 inclusive at row Y, clipped.
    void HSpan(int X1, int X2, int Y);
    void DottedHLine(int X1, int X2, int Y);
    void DottedVLine(int X, int Y1, int Y2);
    void MoveTo(int X, int Y) { m_penX = X; m_penY = Y; }
    // A clipped line from the pen to (X, Y), end point excluded; each pixel takes the zone colour
    // of its height.
    void LineTo(int X, int Y, const TMMZoneColors& Zones);

    // Same-size copy of another canvas's picture.
    void CopyFrom(const TMMDIBCanvas& Source);
    // The same half-open rectangle of a same-size canvas, clipped.
    void CopyRect(const TMMDIBCanvas& Source, int X1, int Y1, int X2, int Y2);
    // Rows [Y1, Y2) of column X of a same-size canvas, clipped.
    void CopyColumn(const TMMDIBCanvas& Source, int X, int Y1, int Y2);
    // Moves the picture down by Rows; the top rows keep their old content.
    void ScrollDown(int Rows);

    void DrawTo(QPainter& Painter, int X, int Y) const;
    // Only Part of the picture (canvas coordinates, clipped), at its place under (X, Y).
    void DrawTo(QPainter& Painter, int X, int Y, const QRect& Part) const;
    // The picture at (X, Y) within Region (painter coordinates), as DrawTo of each of its
    // rectangles. A painter that writes into a plain true-colour image gets the rectangles' lines
    // copied straight in: under a many-rectangle clip, Qt blends an image span by span.
    void DrawTo(QPainter& Painter, int X, int Y, const QRegion& Region) const;

    QImage& Image() { return m_image; }
    const QImage& Image() const { return m_image; }
    QRgb Pixel(int X, int Y) const;

private:
    uint32_t* Row(int Y) { return m_rows + static_cast<ptrdiff_t>(Y) * m_stride; }
    void RenderBackground();

    QImage m_image;
    QImage m_picture;    // as assigned
    QImage m_background; // rendered to the canvas size
    uint32_t* m_rows = nullptr;
    ptrdiff_t m_stride = 0;
    int m_width = 0;
    int m_height = 0;
    int m_bitLength = 8;
    bool m_stretch = true;
    QRgb m_color = 0xff000000u;
    int m_penX = 0;
    int m_penY = 0;
};
