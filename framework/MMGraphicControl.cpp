/*
 * Paints in two steps: Paint draws the bevel and the fill into an off-screen image, and paintEvent
 * copies the damaged part of that image to the widget.
 */
#include "framework/MMGraphicControl.h"

#include "framework/MMColors.h"

#include <QPaintEvent>
#include <QPainter>

TMMGraphicControl::TMMGraphicControl(QWidget* Parent) : QWidget(Parent), m_color(mmcolors::clBtnFace())
{
    // Any change to the bevel's values arrives through OnChange and schedules one repaint.
    m_bevel.OnChange = [this](TObject*) { BevelChanged(); };
}

void TMMGraphicControl::SetTransparent(bool Value)
{
    if (Value == m_transparent)
        return;
    m_transparent = Value;
    update();
}

void TMMGraphicControl::SetColor(const QColor& Value)
{
    if (Value == m_color)
        return;
    m_color = Value;
    update();
}

QRect TMMGraphicControl::BevelClientRect() const
{
    const int b = m_bevel.BevelExtend();
    return rect().adjusted(b, b, -b, -b);
}

void TMMGraphicControl::BevelChanged() { update(); }

void TMMGraphicControl::Paint(QPainter& Canvas)
{
    QRect inner;
    m_bevel.PaintBevel(Canvas, rect(), inner, true);
    if (!m_transparent && inner.isValid())
        Canvas.fillRect(inner, m_color);
}

void TMMGraphicControl::paintEvent(QPaintEvent* Event)
{
    // The image is reallocated only when the size changed; clearing it each time keeps the last
    // picture from showing through a transparent control.
    if (m_offscreen.size() != size())
        m_offscreen = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    m_offscreen.fill(Qt::transparent);
    {
        QPainter p(&m_offscreen);
        Paint(p);
    }
    QPainter screen(this);
    screen.drawImage(Event->rect(), m_offscreen, Event->rect());
}
