/*
 * Paints the bevel, with the control colour filling the area inside it, into an off-screen image
 * the size of the widget. It then copies only the damaged rectangle of that image to the screen.
 * Bevel and colour changes only ask for a repaint, and since Paint is virtual, subclasses draw
 * into the same image.
 */
#include "framework/MMCustomControl.h"

#include "framework/MMColors.h"

#include <QPaintEvent>
#include <QPainter>

TMMCustomControl::TMMCustomControl(QWidget* Parent) : QWidget(Parent), m_color(mmcolors::clBtnFace())
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Any change of the bevel repaints the control.
    m_bevel.OnChange = [this](TObject*) { update(); };
}

void TMMCustomControl::SetColor(const QColor& Value)
{
    if (Value == m_color)
        return;
    m_color = Value;
    update();
}

QRect TMMCustomControl::BevelClientRect() const
{
    const int b = m_bevel.BevelExtend();
    return rect().adjusted(b, b, -b, -b);
}

void TMMCustomControl::Paint(QPainter& Canvas)
{
    QRect inner;
    m_bevel.PaintBevel(Canvas, rect(), inner, true);
    if (inner.isValid())
        Canvas.fillRect(inner, m_color);
}

void TMMCustomControl::paintEvent(QPaintEvent* Event)
{
    // The image is reallocated only when the size changes, so otherwise the previous frame's
    // pixels remain and Paint draws over them.
    if (m_offscreen.size() != size())
        m_offscreen = QImage(size(), QImage::Format_RGB32);
    {
        // The scope ends the image painter before the image is read for the screen copy.
        QPainter p(&m_offscreen);
        Paint(p);
    }
    QPainter screen(this);
    // The widget and the image have the same size, so one rectangle serves as both target and
    // source.
    screen.drawImage(Event->rect(), m_offscreen, Event->rect());
}
