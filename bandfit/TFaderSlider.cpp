/*
 * Paints and drives a vertical fader by hand rather than through the style. One mapping,
 * ThumbCenterY with its inverse PositionAtY, lays the value range along a travel inset by half a
 * cap and a margin, and every painter and mouse handler goes through it. In normal mode paintEvent
 * draws ticks, slot and cap, and a press either grabs the cap for a drag or page-steps toward the
 * click. Setting a scale turns the widget into an unfocusable end piece that only paints a
 * labelled scale and ignores presses.
 */
#include "bandfit/TFaderSlider.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace {

constexpr int ThumbWidth = 23;
constexpr int ThumbHeight = 15;
constexpr int Margin = 4; // room for the cap's shadow at both ends of the travel

const QColor Silver(192, 192, 192);
const QColor TickGray(96, 96, 96);

} // namespace

TFaderSlider::TFaderSlider(QWidget* parent)
    : QSlider(Qt::Vertical, parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void TFaderSlider::SetScale(TScale scale)
{
    FScale = scale;
    // Keyboard focus skips end pieces; only real faders can take it.
    setFocusPolicy(scale == TScale::None ? Qt::StrongFocus : Qt::NoFocus);
    update();
}

QSize TFaderSlider::sizeHint() const { return {27, 270}; }

QSize TFaderSlider::minimumSizeHint() const { return {ThumbWidth + 2, ThumbHeight * 3 + 2 * Margin}; }

// Clamped at 0 for a widget too short for the cap; with height 270 the travel is 270 - 15 - 8 =
// 247 pixels.
int TFaderSlider::TravelSpan() const { return std::max(0, height() - ThumbHeight - 2 * Margin); }

// With 247 pixels of travel and a range of -12..12, the maximum maps to offset 0 and centre y 4 +
// 7 = 11, and the minimum maps to offset 247 and centre y 258.
int TFaderSlider::ThumbCenterY(int position) const
{
    // Upside down: the maximum is at the top, as on every equalizer.
    return Margin + ThumbHeight / 2
           + QStyle::sliderPositionFromValue(minimum(), maximum(), position, TravelSpan(), true);
}

int TFaderSlider::PositionAtY(int y) const
{
    // Removes the same margin and half cap that ThumbCenterY adds, so it inverts that mapping for
    // mouse coordinates.
    return QStyle::sliderValueFromPosition(minimum(), maximum(), y - Margin - ThumbHeight / 2, TravelSpan(),
                                           true);
}

QRect TFaderSlider::ThumbRect(int position) const
{
    // The cap narrows to the widget's width when the widget is thinner than 23 pixels, and is
    // otherwise centred; in a 27-pixel column it starts at x = 2.
    const int w = std::min(ThumbWidth, width());
    return {(width() - w) / 2, ThumbCenterY(position) - ThumbHeight / 2, w, ThumbHeight};
}

void TFaderSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // An end piece paints only its scale; ticks, slot and cap are skipped.
    if (FScale != TScale::None) {
        PaintScale(painter);
        return;
    }
    PaintTicks(painter);
    PaintSlot(painter);
    PaintThumb(painter);
}

void TFaderSlider::PaintTicks(QPainter& painter) const
{
    const int cx = width() / 2;
    for (int v = minimum(); v <= maximum(); ++v) {
        const int y = ThumbCenterY(v);
        // Every sixth value is major: -12, -6, 0, 6 and 12 on a -12..12 range. Value 0 gets the
        // brightest pen.
        const bool major = v % 6 == 0;
        const int length = major ? 5 : 3;
        painter.setPen(v == 0 ? Silver : major ? QColor(140, 140, 140) : TickGray);
        // Ticks start 6 pixels either side of the centre, so they clear the 5-pixel slot that
        // spans cx - 2 to cx + 2.
        painter.drawLine(cx - 6 - length, y, cx - 6, y);
        painter.drawLine(cx + 6, y, cx + 6 + length, y);
    }
}

void TFaderSlider::PaintSlot(QPainter& painter) const
{
    const int cx = width() / 2;
    // The slot runs 4 pixels past the centres of the two extreme cap positions.
    const int top = ThumbCenterY(maximum()) - 4;
    const int bottom = ThumbCenterY(minimum()) + 4;
    // A recess in the faceplate: grey rim, darker on the shadowed upper-left side.
    const QRect slot(cx - 2, top, 5, bottom - top + 1);
    painter.fillRect(slot, QColor(0, 0, 0));
    painter.setPen(QColor(58, 58, 58));
    painter.drawLine(slot.topLeft(), slot.bottomLeft());
    painter.drawLine(slot.topLeft(), slot.topRight());
    painter.setPen(QColor(120, 120, 120));
    painter.drawLine(slot.topRight(), slot.bottomRight());
    painter.drawLine(slot.bottomLeft(), slot.bottomRight());
}

void TFaderSlider::PaintThumb(QPainter& painter) const
{
    // Uses sliderPosition rather than value, so during a drag the cap follows the pointer even
    // before the value is committed.
    const QRect cap = ThumbRect(sliderPosition());
    // The translucent shadow is filled first, one pixel right and two down, so the cap covers all
    // of it except its lower and right edges.
    painter.fillRect(cap.translated(1, 2), QColor(0, 0, 0, 190));

    // Brushed metal: bright top face rolling off to a darker lower edge.
    QLinearGradient body(cap.topLeft(), cap.bottomLeft());
    body.setColorAt(0.0, QColor(236, 236, 236));
    body.setColorAt(0.5, QColor(200, 200, 200));
    body.setColorAt(1.0, QColor(128, 128, 128));
    painter.fillRect(cap, body);
    painter.setPen(QColor(255, 255, 255));
    painter.drawLine(cap.topLeft(), cap.topRight());
    painter.drawLine(cap.topLeft(), cap.bottomLeft());
    painter.setPen(QColor(72, 72, 72));
    painter.drawLine(cap.bottomLeft(), cap.bottomRight());
    painter.drawLine(cap.topRight(), cap.bottomRight());

    // Grip grooves, then the engraved position mark that the eye reads across the row.
    const int cy = cap.center().y();
    for (int dy : {-4, 4}) {
        painter.setPen(QColor(150, 150, 150));
        painter.drawLine(cap.left() + 3, cy + dy, cap.right() - 3, cy + dy);
    }
    painter.setPen(QColor(0, 0, 0));
    painter.drawLine(cap.left() + 1, cy, cap.right() - 1, cy);
    painter.setPen(QColor(245, 245, 245));
    painter.drawLine(cap.left() + 1, cy + 1, cap.right() - 1, cy + 1);

    if (hasFocus()) {
        painter.setPen(QColor(255, 255, 255));
        painter.drawRect(cap.adjusted(-1, -1, 0, 0));
    }
}

void TFaderSlider::PaintScale(QPainter& painter) const
{
    const bool left = FScale == TScale::Left;
    // dir points away from the faders, so ticks grow outward from inner + 2 * dir and the numbers
    // sit on the outer side of them.
    const int inner = left ? width() - 1 : 0; // the edge that faces the faders
    const int dir = left ? -1 : 1;
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(9);
    painter.setFont(font);

    painter.setPen(TickGray);
    painter.drawLine(inner + dir * 2, ThumbCenterY(maximum()), inner + dir * 2, ThumbCenterY(minimum()));
    for (int v = minimum(); v <= maximum(); ++v) {
        const int y = ThumbCenterY(v);
        const bool major = v % 6 == 0;
        painter.setPen(v == 0 ? Silver : major ? QColor(140, 140, 140) : TickGray);
        painter.drawLine(inner + dir * 2, y, inner + dir * (major ? 8 : 5), y);
        if (!major)
            continue;
        // Positive marks get an explicit sign, giving "+12", "+6", "0", "-6" and "-12".
        const QString text = v > 0 ? QStringLiteral("+%1").arg(v) : QString::number(v);
        const QRect box = left ? QRect(0, y - 6, width() - 10, 12) : QRect(10, y - 6, width() - 10, 12);
        painter.setPen(Silver);
        painter.drawText(box, Qt::AlignVCenter | (left ? Qt::AlignRight : Qt::AlignLeft), text);
    }
}

void TFaderSlider::mousePressEvent(QMouseEvent* event)
{
    // Ignored presses propagate to the parent; end pieces get this for every button, faders for
    // anything but the left button.
    if (FScale != TScale::None || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    const int y = qRound(event->position().y());
    const QRect cap = ThumbRect(sliderPosition());
    if (cap.contains(event->position().toPoint())) {
        // Remembering where in the cap the press landed stops the cap from jumping to centre under
        // the pointer when the drag starts.
        FDragOffset = y - ThumbCenterY(sliderPosition());
        setSliderDown(true);
        return;
    }
    // Beside the cap: step toward the click, as a trackbar does.
    triggerAction(y < cap.top() ? SliderPageStepAdd : SliderPageStepSub);
}

void TFaderSlider::mouseMoveEvent(QMouseEvent* event)
{
    // Moves without a drag in progress, including those after a press beside the cap, are passed
    // on.
    if (!isSliderDown()) {
        event->ignore();
        return;
    }
    event->accept();
    // The grab offset is removed before mapping, so the cap keeps its distance to the pointer.
    setSliderPosition(PositionAtY(qRound(event->position().y()) - FDragOffset));
}

void TFaderSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (!isSliderDown()) {
        event->ignore();
        return;
    }
    event->accept();
    // Ending the drag lets QSlider commit the dragged position as the value if tracking did not
    // already.
    setSliderDown(false);
}
