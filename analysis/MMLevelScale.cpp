/*
 * Paints a dB scale beside a level meter: tick marks and labels coloured by three zones,
 * horizontal or vertical, in normal, reversed or symmetric direction. Every setter clamps its
 * value where needed and calls update(), so all drawing happens in paintEvent. When SetMeter links
 * a meter and UsesMeter holds, PaintFromMeter places ticks and labels where that meter's bar ends.
 * Otherwise DrawTicks and DrawLabels divide the control's own length evenly. LabelText and
 * ZoneColorAt count positions from the scale's empty end and serve both paths; the event filter
 * repaints the scale when the linked meter changes geometry.
 */
#include "analysis/MMLevelScale.h"

#include <QFontMetrics>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Rounds half away from zero, as the platform's MulDiv does.
int MulDiv(int A, int B, int C) { return C == 0 ? -1 : static_cast<int>(std::llround(static_cast<double>(A) * B / C)); }

} // namespace

// The first two zones start white and the third red; the background colour starts black.
TMMLevelScale::TMMLevelScale(QWidget* Parent) : QWidget(Parent), m_color(0, 0, 0)
{
    m_colors[0] = QColor(255, 255, 255);
    m_colors[1] = QColor(255, 255, 255);
    m_colors[2] = QColor(255, 0, 0);
    QFont f("Small Fonts");
    f.setFamilies({"Small Fonts", "Arial"});
    f.setPointSize(6);
    setFont(f);
    resize(200, 7);
}

void TMMLevelScale::SetSensitivy(int Value)
{
    // The range is -90 to -9 dB. LabelText, and MeterLabels through the meter's own value, read
    // labels from this value.
    m_sensitivy = std::clamp(Value, -90, -9);
    update();
}

void TMMLevelScale::SetLogAmp(bool Value)
{
    m_logAmp = Value;
    update();
}

void TMMLevelScale::SetScaleTicks(int Value)
{
    // At least two ticks are kept, so the divisor n = m_scaleTicks - 1 used by LabelText,
    // ZoneColorAt and DrawLabels is never zero.
    m_scaleTicks = std::max(Value, 2);
    update();
}

void TMMLevelScale::SetPoint1(int Value)
{
    // Percent of the range from the empty end where zone 0 ends. It is compared in ZoneColorAt and
    // DrawTicks, and nothing keeps it below m_point2.
    m_point1 = std::clamp(Value, 1, 100);
    update();
}

void TMMLevelScale::SetPoint2(int Value)
{
    m_point2 = std::clamp(Value, 1, 100);
    update();
}

// Out-of-range indices are ignored here, though the ScaleColor getter does not check its index.
void TMMLevelScale::SetScaleColor(int Index, const QColor& Value)
{
    if (Index < 0 || Index > 2)
        return;
    m_colors[Index] = Value;
    update();
}

void TMMLevelScale::SetScalePos(TMMScalePos Value)
{
    m_scalePos = Value;
    update();
}

// When the new orientation disagrees with the current shape, width and height are swapped. A 200x7
// control set to lkVertical becomes 7x200.
void TMMLevelScale::SetKind(TMMLevelKind Value)
{
    if (Value == m_kind)
        return;
    m_kind = Value;
    const bool tall = height() > width();
    if ((m_kind == lkVertical && !tall) || (m_kind == lkHorizontal && tall))
        resize(height(), width());
    update();
}

void TMMLevelScale::SetDirection(TMMLevelDirection Value)
{
    m_direction = Value;
    update();
}

void TMMLevelScale::SetColor(const QColor& Value)
{
    m_color = Value;
    update();
}

void TMMLevelScale::SetScale(const TMMScale& Value)
{
    m_scale = Value;
    // These floors keep the (count - 1) divisor in DrawTicks non-zero and the tick length at least
    // zero pixels. EnlargeEvery 0 turns long ticks off.
    m_scale.TickCount = std::max(m_scale.TickCount, 2);
    m_scale.Size = std::max(m_scale.Size, 1);
    m_scale.EnlargeEvery = std::max(m_scale.EnlargeEvery, 0);
    update();
}

QString TMMLevelScale::LabelText(int FromEmptyEnd) const
{
    // On the log scale, labels are spread evenly in dB: sens -35 and 8 ticks give n = 7, e = 0
    // gives -35, e = 3 gives MulDiv(4, -35, 7) = -20, and e = 7 gives 0.
    const int n = m_scaleTicks - 1;
    if (m_logAmp)
        return QString::number(MulDiv(n - FromEmptyEnd, m_sensitivy, n));
    // On the linear scale, l0 is the amplitude at the sensitivity, and the labels sit at evenly
    // spaced amplitudes from l0 up to full scale. With sens -35, l0 is about 582.7, and e = 1 of n
    // = 7 gives v of about 0.158, which reads as -16.
    const double l0 = 32767.0 / std::pow(10.0, -m_sensitivy / 20.0);
    const double v = (l0 + (32767.0 - l0) * FromEmptyEnd / n) / 32767.0;
    return QString::number(static_cast<int>(std::nearbyint(20.0 * std::log10(v))));
}

QColor TMMLevelScale::ZoneColorAt(int FromEmptyEnd) const
{
    // The tick is mapped to 0..32767 and compared with the zone percentages at that scale. With 8
    // ticks, e = 3 gives 14043, which is 16383 or less (zone 0 at 50%). e = 4 gives 18724 (zone 1
    // up to 85%, 27851), and e = 6 gives 28086 (zone 2).
    const int p = MulDiv(32767, FromEmptyEnd, m_scaleTicks - 1);
    if (p <= m_point1 * 32767 / 100)
        return m_colors[0];
    if (p <= m_point2 * 32767 / 100)
        return m_colors[1];
    return m_colors[2];
}

void TMMLevelScale::DrawTicks(QPainter& P, int Indent, int Length)
{
    const bool horizontal = m_kind == lkHorizontal;
    // j counts ticks from the empty end, which is the far end when exactly one of "vertical" and
    // "reversed" holds. This matches the EmptyAtStart that paintEvent passes to DrawLabels.
    const bool flip = (m_kind == lkVertical) != (m_direction == dirReversed);
    const int count = m_scale.TickCount;
    // Zone boundaries are counted in ticks: 11 ticks with points 50 and 85 give z1 = 5 and z2 = 9.
    // Ticks 0..5 take colour 0, ticks 6..9 colour 1, and tick 10 colour 2.
    const int z1 = (m_point1 - 1) * count / 100, z2 = (m_point2 - 1) * count / 100;
    const int across = horizontal ? height() : width();
    auto drawSide = [&](bool nearSide) {
        // The near side grows its ticks inward from Origin, and the far side grows them back
        // inward from the opposite edge.
        const int base = nearSide ? m_scale.Origin : across - 1 - m_scale.Origin;
        const int dir = nearSide ? 1 : -1;
        if (m_scale.Connect) {
            P.setPen(m_colors[0]);
            if (horizontal)
                P.drawLine(Indent, base, Indent + Length - 1, base);
            else
                P.drawLine(base, Indent, base, Indent + Length - 1);
        }
        for (int t = 0; t < count; ++t) {
            const int j = flip ? count - 1 - t : t;
            P.setPen(j <= z1 ? m_colors[0] : (j <= z2 ? m_colors[1] : m_colors[2]));
            // For example, Length 186 and 11 ticks give t = 1 at Indent + 18, and the last tick
            // lands exactly on Indent + Length - 1.
            const int pos = Indent + t * (Length - 1) / (count - 1);
            // Long ticks are counted from t = 0 at the start pixel. Size 3 gives 2-pixel ticks and
            // 5-pixel long ticks.
            const bool big = m_scale.EnlargeEvery > 0 && t % m_scale.EnlargeEvery == 0;
            const int len = (big ? 2 * m_scale.Size : m_scale.Size) - 1;
            if (horizontal)
                P.drawLine(pos, base, pos, base + dir * len);
            else
                P.drawLine(base, pos, base + dir * len, pos);
        }
    };
    // spBoth draws both sides; each of the other values leaves out one side.
    if (m_scalePos != spBelowOrRight)
        drawSide(true);
    if (m_scalePos != spAboveOrLeft)
        drawSide(false);
}

// Start is the pixel of position 0 along the length, Sign +1 when positions run toward larger
// coordinates. Mirrored labels (the far half of a symmetric meter) read "+" and skip the centre.
void TMMLevelScale::DrawLabels(QPainter& P, int Start, int Length, int Sign, bool EmptyAtStart, bool Mirrored)
{
    const QFontMetrics fm(font());
    const bool horizontal = m_kind == lkHorizontal;
    const int n = m_scaleTicks - 1;
    // Each label is assumed as wide (or as tall) as the sensitivity's own text, the widest label
    // value.
    const int labelSize = horizontal ? fm.horizontalAdvance(QString::number(m_sensitivy)) : fm.height();
    int step = 1;
    // The label step grows until the labels fit. With n = 7, 15-pixel labels and Length 60, step 1
    // needs 105 pixels and step 2 needs 45. So k = 0, 2, 4 and 6 are drawn, and the full end k = 7
    // is left out.
    while (step < n && (n / step) * labelSize > Length)
        ++step;
    for (int k = 0; k <= n; k += step) {
        const int e = EmptyAtStart ? k : n - k;
        // The mirrored half shares its full end (the centre) with the other half, which already
        // labels it.
        if (Mirrored && e == n)
            continue;
        // Positions are spread over the whole length even when steps skip labels, so each label
        // stays on its tick.
        const int pos = Start + Sign * (k * (Length - 1) / n);
        QString text = LabelText(e);
        if (Mirrored)
            text = "+" + QString::number(std::abs(text.toInt()));
        P.setPen(ZoneColorAt(e));
        const int tw = fm.horizontalAdvance(text), th = fm.height();
        QRect r = horizontal ? QRect(pos - tw / 2, 0, tw + 1, height()) : QRect(0, pos - th / 2, width(), th);
        // Labels at the ends stay inside the control.
        if (horizontal)
            r.moveLeft(std::clamp(r.left(), 0, std::max(0, width() - r.width())));
        else
            r.moveTop(std::clamp(r.top(), 0, std::max(0, height() - r.height())));
        P.drawText(r, Qt::AlignCenter, text);
    }
}

// The filter is moved from the old meter to the new one, so only the linked meter's events reach
// eventFilter.
void TMMLevelScale::SetMeter(TMMLevel* Meter)
{
    if (Meter == m_meter)
        return;
    if (m_meter)
        m_meter->removeEventFilter(this);
    m_meter = Meter;
    // The labels move with the meter's geometry.
    if (m_meter)
        m_meter->installEventFilter(this);
    update();
}

bool TMMLevelScale::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == m_meter) {
        switch (Event->type()) {
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::Show:
        case QEvent::Destroy:
            // The pointer is dropped when the meter is destroyed, so UsesMeter falls back to the
            // scale's own division rather than reading a dead object.
            if (Event->type() == QEvent::Destroy)
                m_meter = nullptr;
            update();
            break;
        default:
            break;
        }
    }
    // Events are never consumed here; the meter still receives each one.
    return QWidget::eventFilter(Watched, Event);
}

bool TMMLevelScale::UsesMeter() const
{
    // Meter-driven drawing applies only to a log-amplitude meter that is not symmetric and has
    // this scale's orientation. In every other case the even division is used.
    return m_meter && m_meter->LogAmp() && m_meter->Direction() != dirSymetric && m_meter->Kind() == m_kind;
}

int TMMLevelScale::MeterPosition(double Db) const
{
    // The meter's bar end for a level is mapped through the shared top-level window into this
    // control's coordinates, so scale and meter may sit anywhere in that window.
    const double along = m_meter->BarEnd(m_meter->DbToSpots(Db));
    const bool horizontal = m_kind == lkHorizontal;
    const QPoint inMeter = horizontal ? QPoint(static_cast<int>(std::lround(along)), 0) : QPoint(0, static_cast<int>(std::lround(along)));
    const QPoint here = mapFrom(window(), m_meter->mapTo(window(), inMeter));
    return horizontal ? here.x() : here.y();
}

std::vector<TMMLevelScale::TLabel> TMMLevelScale::MeterLabels() const
{
    std::vector<TLabel> labels;
    if (!UsesMeter())
        return labels;
    const QFontMetrics fm(font());
    const bool horizontal = m_kind == lkHorizontal;
    const int sens = m_meter->Sensitivy();
    const int n = m_scaleTicks - 1;
    // The label spacing uses the pixel span the meter gives from 0 dB to its sensitivity, rather
    // than this control's length.
    const int length = std::abs(MeterPosition(0) - MeterPosition(sens)) + 1;
    const int labelSize = horizontal ? fm.horizontalAdvance(QString::number(sens)) : fm.height();
    int step = 1;
    while (step < n && (n / step) * labelSize > length)
        ++step;
    for (int k = 0; k <= n; k += step) {
        // MulDiv(k, sens, n) yields 0 at k = 0 and sens at k = n. For example, sens -35 and n = 7
        // give 0, -5, -10, and so on.
        const int value = MulDiv(k, sens, n); // k = 0 at the full end
        labels.push_back({QString::number(value), MeterPosition(value)});
    }
    return labels;
}

void TMMLevelScale::PaintFromMeter(QPainter& P)
{
    const QFontMetrics fm(font());
    const bool horizontal = m_kind == lkHorizontal;
    const int sens = m_meter->Sensitivy();
    if (m_scale.Visible) {
        const int count = m_scale.TickCount;
        const int z1 = (m_point1 - 1) * count / 100, z2 = (m_point2 - 1) * count / 100;
        const int across = horizontal ? height() : width();
        for (const bool nearSide : {true, false}) {
            if ((nearSide && m_scalePos == spBelowOrRight) || (!nearSide && m_scalePos == spAboveOrLeft))
                continue;
            // Tick sides and zones follow DrawTicks; only the positions come from the meter.
            const int base = nearSide ? m_scale.Origin : across - 1 - m_scale.Origin;
            const int dir = nearSide ? 1 : -1;
            for (int t = 0; t < count; ++t) { // t = 0 at the empty end
                P.setPen(t <= z1 ? m_colors[0] : (t <= z2 ? m_colors[1] : m_colors[2]));
                // Tick t stands at the level sens - sens*t/(count-1): sens at t = 0 (empty end)
                // and 0 dB at the last tick.
                const int pos = MeterPosition(sens - static_cast<double>(sens) * t / (count - 1));
                // Long ticks are counted from the full (0 dB) end here, so the 0 dB tick is always
                // long when EnlargeEvery > 0.
                const bool big = m_scale.EnlargeEvery > 0 && (count - 1 - t) % m_scale.EnlargeEvery == 0;
                const int len = (big ? 2 * m_scale.Size : m_scale.Size) - 1;
                if (horizontal)
                    P.drawLine(pos, base, pos, base + dir * len);
                else
                    P.drawLine(base, pos, base + dir * len, pos);
            }
        }
    }
    const int n = m_scaleTicks - 1;
    for (const TLabel& l : MeterLabels()) {
        // The label's text is turned back into a tick index from the empty end: value 0 gives n,
        // and value sens gives 0. The clamp keeps the index inside the zone table.
        const int e = n - MulDiv(l.Text.toInt(), n, sens);
        P.setPen(ZoneColorAt(std::clamp(e, 0, n)));
        const int tw = fm.horizontalAdvance(l.Text), th = fm.height();
        QRect r = horizontal ? QRect(l.Pos - tw / 2, 0, tw + 1, height()) : QRect(0, l.Pos - th / 2, width(), th);
        if (horizontal)
            r.moveLeft(std::clamp(r.left(), 0, std::max(0, width() - r.width())));
        else
            r.moveTop(std::clamp(r.top(), 0, std::max(0, height() - r.height())));
        P.drawText(r, Qt::AlignCenter, l.Text);
    }
}

void TMMLevelScale::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_color);
    p.setFont(font());
    if (UsesMeter()) {
        PaintFromMeter(p);
        return;
    }
    const QFontMetrics fm(font());
    const bool horizontal = m_kind == lkHorizontal;
    // The indent is half a label, so a label centred on the first or last tick still fits.
    const int indent = horizontal ? fm.horizontalAdvance("0") / 2 : fm.height() / 2;
    // The floor of 2 keeps the (Length - 1) and tick-spacing divisions meaningful in very small
    // controls.
    const int length = std::max((horizontal ? width() : height()) - 2 * indent, 2);
    if (m_scale.Visible)
        DrawTicks(p, indent, length);
    const int last = indent + length - 1;
    if (m_direction != dirSymetric) {
        const bool flip = (m_kind == lkVertical) != (m_direction == dirReversed);
        DrawLabels(p, indent, length, 1, !flip, false);
        return;
    }
    // A symmetric meter runs from its start end (right, or top) to the centre; the far half
    // mirrors the labels.
    const int half = length / 2 + 1;
    if (horizontal) {
        // Horizontally, the non-mirrored half runs leftward from the right end, with its empty end
        // there, and the mirrored half runs rightward from the left end. Vertically, the
        // non-mirrored half starts at the top instead.
        DrawLabels(p, last, half, -1, true, false);
        DrawLabels(p, indent, half, 1, true, true);
    } else {
        DrawLabels(p, indent, half, 1, true, false);
        DrawLabels(p, last, half, -1, true, true);
    }
}

QImage TMMLevelScale::RenderControl()
{
    // The image is pre-filled with the background colour, and then the widget renders over it.
    QImage img(size(), QImage::Format_RGB32);
    img.fill(m_color);
    render(&img);
    return img;
}
