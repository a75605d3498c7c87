/*
 * Packs colours into integers with red in the low byte and unpacks them again. Also implements a
 * button that paints its colour inside its own frame. A click passes the dialog service's choice
 * to SetColor. SetColor drops invalid or unchanged colours and otherwise repaints and runs
 * OnChange.
 */
#include "analyzer/controls/TMMColorButton.h"
#include "analyzer/app/DialogService.h"

#include <QPainter>

int ColorToValue(const QColor& c)
{
    // Red 0x12, green 0x34 and blue 0x56 pack to 0x563412.
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

QColor ValueToColor(int Value)
{
    // Bits above the low 24 are ignored.
    return QColor(Value & 0xFF, (Value >> 8) & 0xFF, (Value >> 16) & 0xFF);
}

TMMColorButton::TMMColorButton(QWidget* Parent, const char* Name, const QColor& Start) : QPushButton(Parent), m_color(Start)
{
    setObjectName(Name);
    resize(40, 20);
    connect(this, &QPushButton::clicked, this, [this] { SetColor(TDialogService::Current().ChooseColor(this, m_color)); });
}

void TMMColorButton::SetColor(const QColor& Value)
{
    if (!Value.isValid() || Value == m_color)
        return;
    m_color = Value;
    update();
    if (OnChange)
        OnChange(this);
}

int TMMColorButton::ColorValue() const
{
    return ColorToValue(m_color);
}

void TMMColorButton::SetColorValue(int Value)
{
    // A missing value (-1) keeps the colour.
    if (Value >= 0)
        SetColor(ValueToColor(Value));
}

void TMMColorButton::paintEvent(QPaintEvent* e)
{
    QPushButton::paintEvent(e);
    QPainter p(this);
    p.fillRect(rect().adjusted(4, 4, -4, -4), m_color);
    p.setPen(Qt::black);
    // The outline ends one pixel further in than the fill so that, with the pen drawn to the right
    // and below, it lands on the fill's last row and column.
    p.drawRect(rect().adjusted(4, 4, -5, -5));
}
