/*
 * Draws a bevel frame filled with the panel colour. It keeps the widget's contents margins equal
 * to the bevel extent, so a layout places its children inside the frame.
 */
#include "framework/MMCustomPanel.h"

#include "framework/MMColors.h"

#include <QPainter>

TMMCustomPanel::TMMCustomPanel(QWidget* Parent) : QWidget(Parent), m_color(mmcolors::clBtnFace())
{
    m_bevel.OnChange = [this](TObject*) { BevelChanged(); };
    // Called once here so the margins match the initial bevel before any change notification
    // arrives.
    BevelChanged();
}

void TMMCustomPanel::SetColor(const QColor& Value)
{
    if (Value == m_color)
        return;
    m_color = Value;
    update();
}

void TMMCustomPanel::BevelChanged()
{
    const int b = m_bevel.BevelExtend();
    // With a bevel extent of 3, every margin is 3 and a layout's children start at (3, 3).
    setContentsMargins(b, b, b, b);
    update();
}

void TMMCustomPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect inner;
    m_bevel.PaintBevel(p, rect(), inner, true);
    if (inner.isValid())
        p.fillRect(inner, m_color);
}
