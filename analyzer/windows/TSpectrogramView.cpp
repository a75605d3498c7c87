/*
 * Keeps a ring image with one pixel column per history slot. AddFrame reduces each frame to Rows
 * levels, and once the history completes a column, only that column's pixels are coloured; a
 * change of look recolours every stored column. paintEvent draws the frame, then the ring in two
 * stretched parts so the newest column ends the time axis, and ReadoutAt inverts the same
 * transform to find the column and row under the cursor.
 */
#include "analyzer/windows/TSpectrogramView.h"
#include "analyzer/exports/TSpectrogramPicture.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

TSpectrogramView::TSpectrogramView(QWidget* Parent) : QWidget(Parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(SpectrogramPicture::MinWidth, SpectrogramPicture::MinHeight);
    // Defaults until the owner configures: 2048 bins at 48000/4096 Hz, a log axis, 512 columns of
    // one frame each, live, 10 s wide.
    Configure(2048, 48000.0 / 4096, true, 512, 1, true, 10.0);
}

void TSpectrogramView::Configure(int Bins, double BinHz, bool LogFrequency, int Capacity, int FramesPerColumn, bool Live,
                                 double Span)
{
    m_axis.Configure(Bins, BinHz, Rows, LogFrequency);
    m_history.Configure(Capacity, Rows, FramesPerColumn);
    m_rows.assign(Rows, -200.0f);
    // Sized from the history's own capacity, so slot x of the history is pixel column x here.
    m_ring = QImage(m_history.Capacity(), Rows, QImage::Format_RGB32);
    m_live = Live;
    m_span = Span;
    // Clear fills the new image with the palette's lowest colour, as a freshly built QImage holds
    // undefined pixels.
    Clear();
}

void TSpectrogramView::Clear()
{
    m_history.Clear();
    m_ring.fill(QColor::fromRgb(PaletteTable(m_palette)[0]));
    update();
}

void TSpectrogramView::AddFrame(const float* Levels, double CentreSeconds)
{
    m_axis.Reduce(Levels, m_rows.data());
    // The history reports false while the column still collects frames, so nothing is painted or
    // repainted for those frames.
    if (!m_history.AddFrame(m_rows.data(), CentreSeconds))
        return;
    PaintColumn(m_history.Slot(0));
    update();
}

void TSpectrogramView::PaintColumn(int Slot)
{
    const uint32_t* table = PaletteTable(m_palette);
    const float* column = m_history.SlotColumn(Slot);
    // Row 0, the lowest frequency, goes to the image's bottom scanline, so high frequencies sit at
    // the top.
    for (int r = 0; r < Rows; ++r)
        reinterpret_cast<uint32_t*>(m_ring.scanLine(Rows - 1 - r))[Slot] = table[PaletteIndex(column[r], m_floor, m_range)];
}

void TSpectrogramView::Recolour()
{
    // Columns are coloured only on arrival, so after a look change every stored column must be
    // painted again.
    m_ring.fill(QColor::fromRgb(PaletteTable(m_palette)[0]));
    for (int age = 0; age < m_history.Count(); ++age)
        PaintColumn(m_history.Slot(age));
    update();
}

void TSpectrogramView::SetLook(TSpectrogramPalette Palette, float Floor, float Range)
{
    m_palette = Palette;
    m_floor = Floor;
    m_range = std::max(Range, 1.0f);
    Recolour();
}

void TSpectrogramView::SetTimeAcross(bool TimeAcross)
{
    m_timeAcross = TimeAcross;
    update();
}

QTransform TSpectrogramView::PlotTransform(const QRect& Plot) const
{
    if (m_timeAcross)
        return QTransform::fromTranslate(Plot.left(), Plot.top());
    // Time runs down and frequency rises to the right: plot x → widget y, plot y → widget x flipped.
    return QTransform(0, 1, -1, 0, Plot.left() + Plot.width(), Plot.top());
}

void TSpectrogramView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const auto layout = SpectrogramPicture::Layout(size(), m_timeAcross);
    SpectrogramPicture::TFrame frame;
    frame.Palette = m_palette;
    frame.Floor = m_floor;
    frame.Range = m_range;
    frame.TimeAcross = m_timeAcross;
    if (m_live) {
        frame.T0 = -m_span;
        frame.T1 = 0.0;
        frame.TimeCaption = "before now";
    } else {
        frame.T0 = 0.0;
        frame.T1 = m_span;
    }
    SpectrogramPicture::DrawFrame(p, size(), layout, m_axis, frame);

    // The ring in two parts, oldest first; the newest column at the end of the time axis.
    const QRect plot = layout.Plot;
    const double w = m_timeAcross ? plot.width() : plot.height();
    const double h = m_timeAcross ? plot.height() : plot.width();
    const int capacity = m_history.Capacity();
    const int count = m_history.Count();
    // head is the slot after the newest; with the ring full it holds the oldest column. With
    // capacity 512 and the newest in slot 99, head is 100.
    const int head = count == 0 ? 0 : (m_history.Slot(0) + 1) % capacity;
    p.setClipRect(plot);
    p.fillRect(plot, QColor::fromRgb(PaletteTable(m_palette)[0]));
    p.setTransform(PlotTransform(plot));
    // Nearest-pixel scaling keeps each column a sharp block however far it is stretched.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const double columnWidth = w / capacity;
    auto part = [&](int FirstSlot, int Slots, int AgeOfFirst) {
        if (Slots <= 0)
            return;
        // A slot of age a lies at column capacity−1−a: in the example the older part, slots
        // 100..511, starts at x 0 and the newer, slots 0..99, at 412 columns.
        const double x = (capacity - 1 - AgeOfFirst) * columnWidth;
        p.drawImage(QRectF(x, 0, Slots * columnWidth, h), m_ring, QRectF(FirstSlot, 0, Slots, Rows));
    };
    if (count == capacity)
        part(head, capacity - head, capacity - 1); // the older part: slots head … end
    // Slots 0 … head − 1 hold the newest columns (ages head − 1 … 0), and before the ring is
    // full the only ones.
    part(0, head, head - 1);
}

std::optional<TSpectrogramView::TReadout> TSpectrogramView::ReadoutAt(QPoint Point) const
{
    const QRect plot = SpectrogramPicture::Layout(size(), m_timeAcross).Plot;
    if (!plot.contains(Point) || m_history.Count() == 0)
        return std::nullopt;
    // The half-pixel offset samples the pixel's centre; the inverse transform undoes the turned
    // layout when time runs down.
    const QPointF q = PlotTransform(plot).inverted().map(QPointF(Point) + QPointF(0.5, 0.5));
    const double w = m_timeAcross ? plot.width() : plot.height();
    const double h = m_timeAcross ? plot.height() : plot.width();
    const int capacity = m_history.Capacity();
    // With capacity 512 over 1024 pixels, x 1023.5 gives column 511, age 0, the newest; ages not
    // yet filled return nothing.
    const int age = capacity - 1 - std::clamp(static_cast<int>(q.x() / w * capacity), 0, capacity - 1);
    if (age >= m_history.Count())
        return std::nullopt;
    const int row = std::clamp(static_cast<int>((1.0 - q.y() / h) * Rows), 0, Rows - 1);
    TReadout r;
    // Live read-outs are measured from the newest column's time, file read-outs give the column's
    // own time.
    r.Seconds = m_live ? m_history.ColumnTime(age) - m_history.ColumnTime(0) : m_history.ColumnTime(age);
    r.Hz = m_axis.RowFrequency(row);
    r.Db = m_history.Column(age)[row];
    return r;
}

QString TSpectrogramView::ReadoutText(const TReadout& R, bool Live)
{
    const QString time = Live ? QString::number(R.Seconds, 'f', 2) + QStringLiteral(" s") : QString::number(R.Seconds, 'f', 3) + QStringLiteral(" s");
    return QStringLiteral("%1   %2 Hz   %3 dBFS")
        .arg(time, QString::number(R.Hz, 'f', R.Hz < 100 ? 1 : 0), QString::number(R.Db, 'f', 1));
}

void TSpectrogramView::mouseMoveEvent(QMouseEvent* Event)
{
    if (!OnReadout)
        return;
    const auto r = ReadoutAt(Event->position().toPoint());
    OnReadout(r ? ReadoutText(*r, m_live) : QString());
}

void TSpectrogramView::leaveEvent(QEvent*)
{
    if (OnReadout)
        OnReadout(QString());
}
