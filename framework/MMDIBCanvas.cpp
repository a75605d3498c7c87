/*
 * Keeps a true-colour picture whose row pointer and stride are cached after each resize, and draws
 * straight into its pixels: fills, spans, dotted lines, zone-coloured lines, copies between
 * same-size canvases and scrolling. SetSize allocates the picture, preferring a block from the
 * platform's large-picture allocator that the image hands back when released, and then re-renders
 * the background. SetBackground and SetStretchBackGround render the background picture at canvas
 * size, and FillBackground copies that rendering row by row. DrawTo puts the picture on a painter;
 * the region form writes straight into a raster target image when that gives the same pixels.
 */
#include "framework/MMDIBCanvas.h"
#include "platform/Memory.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

void TMMDIBCanvas::SetSize(int Width, int Height)
{
    // A zero or negative size becomes 1, so after the first call the picture is never empty and
    // m_rows points at pixels.
    Width = std::max(Width, 1);
    Height = std::max(Height, 1);
    // At the same size with an existing picture nothing is reallocated and the old pixels stay.
    if (Width == m_width && Height == m_height && !m_image.isNull())
        return;
    m_width = Width;
    m_height = Height;
    const qsizetype bytesPerLine = static_cast<qsizetype>(Width) * 4;
    // The image wraps the block without copying it, and the cleanup function returns the block to
    // the platform allocator when the image lets go of it; if that allocation fails, Qt allocates
    // the image itself.
    if (void* block = platform::AllocateLargePicture(static_cast<size_t>(bytesPerLine) * static_cast<size_t>(Height)))
        m_image = QImage(static_cast<uchar*>(block), Width, Height, bytesPerLine, QImage::Format_RGB32,
                         [](void* b) { platform::FreeLargePicture(b); }, block);
    else
        m_image = QImage(Width, Height, QImage::Format_RGB32);
    m_image.fill(m_color);
    // Every primitive writes through this cached pointer, and m_stride counts pixels, not bytes;
    // both are valid until the next reallocation.
    m_rows = reinterpret_cast<uint32_t*>(m_image.bits());
    m_stride = m_image.bytesPerLine() / 4;
    RenderBackground();
}

void TMMDIBCanvas::SetBitLength(int Value)
{
    // Only the value is stored; the picture stays 32-bit at either depth.
    if (Value != 8 && Value != 24)
        throw EMMDIBError("Bitlength not supported yet");
    m_bitLength = Value;
}

void TMMDIBCanvas::SetBackground(const QImage* Picture)
{
    // A null pointer clears the picture, so RenderBackground then drops the rendered background as
    // well.
    m_picture = Picture ? Picture->convertToFormat(QImage::Format_RGB32) : QImage();
    RenderBackground();
}

void TMMDIBCanvas::SetStretchBackGround(bool Value)
{
    if (Value == m_stretch)
        return;
    m_stretch = Value;
    RenderBackground();
}

void TMMDIBCanvas::RenderBackground()
{
    // m_width stays 0 until the first SetSize, so a background set before sizing is rendered when
    // SetSize calls this.
    if (m_picture.isNull() || m_width <= 0) {
        m_background = QImage();
        return;
    }
    m_background = QImage(m_width, m_height, QImage::Format_RGB32);
    QPainter p(&m_background);
    if (m_stretch) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(0, 0, m_width, m_height), m_picture);
    } else {
        // Tiles start at the top left corner; a 100×50 picture on a 250×120 canvas repeats three
        // times across, the last tile cut to 50 pixels, and three times down, the last tile cut to
        // 20.
        p.drawTiledPixmap(QRect(0, 0, m_width, m_height), QPixmap::fromImage(m_picture));
    }
}

void TMMDIBCanvas::Fill()
{
    for (int y = 0; y < m_height; ++y)
        std::fill_n(Row(y), m_width, m_color);
}

void TMMDIBCanvas::FillBackground(QRgb Color)
{
    if (!m_background.isNull()) {
        const auto* src = reinterpret_cast<const uint32_t*>(m_background.constBits());
        // The background's stride is taken from that image itself rather than assumed equal to the
        // canvas stride.
        const ptrdiff_t srcStride = m_background.bytesPerLine() / 4;
        for (int y = 0; y < m_height; ++y)
            std::memcpy(Row(y), src + y * srcStride, static_cast<size_t>(m_width) * 4);
        return;
    }
    // Without a background picture, the colour also becomes the canvas colour for later drawing.
    SetColor(Color);
    Fill();
}

void TMMDIBCanvas::FillRect(int X1, int Y1, int X2, int Y2, bool Dotted)
{
    X1 = std::max(X1, 0);
    Y1 = std::max(Y1, 0);
    X2 = std::min(X2, m_width);
    Y2 = std::min(Y2, m_height);
    // A rectangle that is empty or inverted after clipping draws nothing.
    if (X1 >= X2 || Y1 >= Y2)
        return;
    for (int y = Y1; y < Y2; ++y) {
        uint32_t* row = Row(y);
        if (!Dotted) {
            std::fill(row + X1, row + X2, m_color);
        } else {
            // The start is shifted by the parity of X1 + y, so only pixels with even x + y are
            // painted and rows form a checkerboard; on row 3 from X1 = 2, the sum 5 is odd, so
            // painting starts at x = 3.
            for (int x = X1 + ((X1 + y) & 1); x < X2; x += 2)
                row[x] = m_color;
        }
    }
}

void TMMDIBCanvas::HSpan(int X1, int X2, int Y)
{
    if (X2 < X1)
        std::swap(X1, X2);
    // X2 + 1 turns the inclusive end into FillRect's half-open end: HSpan(5, 2, 0) paints x =
    // 2..5.
    FillRect(X1, Y, X2 + 1, Y + 1);
}

void TMMDIBCanvas::DottedHLine(int X1, int X2, int Y)
{
    if (Y < 0 || Y >= m_height)
        return;
    uint32_t* row = Row(Y);
    // Both ends are inclusive, and every other pixel is painted, starting at the clipped start.
    for (int x = std::max(X1, 0); x <= std::min(X2, m_width - 1); x += 2)
        row[x] = m_color;
}

void TMMDIBCanvas::DottedVLine(int X, int Y1, int Y2)
{
    if (X < 0 || X >= m_width)
        return;
    for (int y = std::max(Y1, 0); y <= std::min(Y2, m_height - 1); y += 2)
        Row(y)[X] = m_color;
}

void TMMDIBCanvas::LineTo(int X, int Y, const TMMZoneColors& Zones)
{
    int x = m_penX, y = m_penY;
    // This is Bresenham's all-octant form: dy is kept negative, so the single error term err = dx
    // + dy steers both axes.
    const int dx = std::abs(X - x), dy = -std::abs(Y - y);
    const int sx = x < X ? 1 : -1, sy = y < Y ? 1 : -1;
    int err = dx + dy;
    // Heights count upward from Bottom: with Bottom 99, a pixel on row 90 has height 9.
    const int bottom = Zones.Bottom < 0 ? m_height - 1 : Zones.Bottom;
    // The loop ends on reaching the end point before plotting it, so chained LineTo calls never
    // paint a shared point twice, and a zero-length line paints nothing.
    while (x != X || y != Y) {
        if (x >= 0 && x < m_width && y >= 0 && y < m_height)
            Row(y)[x] = Zones.At(bottom - y) | 0xff000000u;
        const int e2 = 2 * err;
        // Both steps can fire in one pass, which gives a diagonal move.
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    // The pen moves to the end point even when the whole line was clipped away.
    m_penX = X;
    m_penY = Y;
}

void TMMDIBCanvas::CopyFrom(const TMMDIBCanvas& Source)
{
    // Canvases of different sizes are not copied at all.
    if (Source.m_width != m_width || Source.m_height != m_height)
        return;
    for (int y = 0; y < m_height; ++y)
        std::memcpy(Row(y), Source.m_rows + y * Source.m_stride, static_cast<size_t>(m_width) * 4);
}

void TMMDIBCanvas::CopyRect(const TMMDIBCanvas& Source, int X1, int Y1, int X2, int Y2)
{
    if (Source.m_width != m_width || Source.m_height != m_height)
        return;
    X1 = std::max(X1, 0);
    Y1 = std::max(Y1, 0);
    X2 = std::min(X2, m_width);
    Y2 = std::min(Y2, m_height);
    if (X1 >= X2 || Y1 >= Y2)
        return;
    for (int y = Y1; y < Y2; ++y)
        std::memcpy(Row(y) + X1, Source.m_rows + y * Source.m_stride + X1, static_cast<size_t>(X2 - X1) * 4);
}

void TMMDIBCanvas::CopyColumn(const TMMDIBCanvas& Source, int X, int Y1, int Y2)
{
    if (Source.m_width != m_width || Source.m_height != m_height || X < 0 || X >= m_width)
        return;
    Y1 = std::max(Y1, 0);
    Y2 = std::min(Y2, m_height);
    const uint32_t* src = Source.m_rows + X;
    uint32_t* dst = m_rows + X;
    for (int y = Y1; y < Y2; ++y)
        dst[static_cast<ptrdiff_t>(y) * m_stride] = src[static_cast<ptrdiff_t>(y) * Source.m_stride];
}

void TMMDIBCanvas::ScrollDown(int Rows)
{
    if (Rows <= 0 || Rows >= m_height)
        return;
    // Rows are copied bottom up, so each source row is read before the overlapping copy overwrites
    // it.
    for (int y = m_height - 1; y >= Rows; --y)
        std::memcpy(Row(y), Row(y - Rows), static_cast<size_t>(m_width) * 4);
}

void TMMDIBCanvas::DrawTo(QPainter& Painter, int X, int Y) const
{
    Painter.drawImage(X, Y, m_image);
}

void TMMDIBCanvas::DrawTo(QPainter& Painter, int X, int Y, const QRect& Part) const
{
    // Part is clipped to the picture, and each pixel keeps its offset: canvas pixel (px, py) lands
    // at (X + px, Y + py).
    const QRect r = Part.intersected(m_image.rect());
    if (!r.isEmpty())
        Painter.drawImage(QPoint(X + r.left(), Y + r.top()), m_image, r);
}

namespace {

// The image Painter writes into, when a copy of opaque pixels into it is what drawing an opaque
// image would do: a raster painter on a detached true-colour image, at whole-pixel offsets, with
// no clip of its own, full opacity and the default composition.
QImage* DirectTarget(QPainter& Painter)
{
    QPaintEngine* engine = Painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice())
        return nullptr;
    if (engine->paintDevice()->devType() != QInternal::Image)
        return nullptr;
    auto* image = static_cast<QImage*>(engine->paintDevice());
    const QImage::Format f = image->format();
    if ((f != QImage::Format_RGB32 && f != QImage::Format_ARGB32_Premultiplied) || image->devicePixelRatio() != 1.0
        || !image->isDetached())
        return nullptr;
    const QTransform& t = Painter.deviceTransform();
    // Only a whole-pixel translation maps each canvas pixel onto exactly one device pixel.
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
        return nullptr;
    if (Painter.hasClipping() || Painter.opacity() != 1.0 || Painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return nullptr;
    return image;
}

} // namespace

void TMMDIBCanvas::DrawTo(QPainter& Painter, int X, int Y, const QRegion& Region) const
{
    QImage* target = DirectTarget(Painter);
    if (!target) {
        // Fallback path: each region rectangle, moved into canvas coordinates, goes through the
        // rectangle overload.
        for (const QRect& r : Region)
            DrawTo(Painter, X, Y, r.translated(-X, -Y));
        return;
    }
    const int dx = static_cast<int>(Painter.deviceTransform().dx());
    const int dy = static_cast<int>(Painter.deviceTransform().dy());
    // Device coordinates, inside the picture, the image and what the painter may touch.
    QRegion area = (Region & QRect(X, Y, m_width, m_height)).translated(dx, dy) & target->rect();
    // The system clip bounds what the current paint may touch; an empty one adds no limit.
    const QRegion system = Painter.paintEngine()->systemClip();
    if (!system.isEmpty())
        area &= system;
    const qsizetype bpl = target->bytesPerLine();
    uchar* bits = target->bits();
    for (const QRect& r : area) {
        // This is the canvas point under the rectangle's top left: a device rectangle at (110,
        // 40), with dx 100, dy 30 and X, Y both 5, reads from canvas (5, 5).
        const int srcX = r.left() - dx - X, srcY = r.top() - dy - Y;
        for (int y = 0; y < r.height(); ++y)
            std::memcpy(bits + (r.top() + y) * bpl + static_cast<qsizetype>(r.left()) * 4,
                        m_rows + static_cast<ptrdiff_t>(srcY + y) * m_stride + srcX, static_cast<size_t>(r.width()) * 4);
    }
}

QRgb TMMDIBCanvas::Pixel(int X, int Y) const
{
    // Outside the canvas the result is 0, which differs from the pixels the primitives paint,
    // since those always carry alpha 0xff.
    if (X < 0 || X >= m_width || Y < 0 || Y >= m_height)
        return 0;
    return m_rows[Y * m_stride + X];
}
