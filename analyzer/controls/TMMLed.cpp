/*
 * Draws a round lamp, using a radial gradient that is brighter towards its upper left. A disabled
 * lamp uses a quarter-bright colour with a weaker highlight. changeEvent repaints when the enabled
 * state changes, because painting reads that state.
 */
#include "analyzer/controls/TMMLed.h"

#include <QEvent>
#include <QPainter>

TMMLed::TMMLed(QWidget* Parent, const char* Name, const QColor& Color) : QWidget(Parent), m_color(Color)
{
    setObjectName(Name);
    resize(14, 14);
}

void TMMLed::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // darker(400) gives a quarter of the brightness.
    const QColor face = isEnabled() ? m_color : m_color.darker(400);
    QRadialGradient g(QPointF(width() * 0.35, height() * 0.35), width() * 0.7);
    g.setColorAt(0, isEnabled() ? face.lighter(170) : face.lighter(130));
    g.setColorAt(1, face);
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
    p.setBrush(g);
    // Inset by one pixel so the one-pixel outline stays inside the widget.
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
}

void TMMLed::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::EnabledChange)
        update();
}
