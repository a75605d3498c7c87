/*
 * Sets the label up as an LED read-out. It has a black auto-filled background and text in the
 * given colour, and bold, centred 12-pixel monospace text. It is marked with the "led" property.
 */
#include "analyzer/controls/TLEDLabel.h"

TLEDLabel::TLEDLabel(QWidget* Parent, const char* Name, const QString& Text, const QColor& Color) : QLabel(Text, Parent)
{
    setObjectName(Name);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Color);
    setPalette(pal);
    QFont f("Liberation Mono");
    f.setStyleHint(QFont::Monospace);
    f.setBold(true);
    f.setPixelSize(12);
    setFont(f);
    setAlignment(Qt::AlignCenter);
    setProperty("led", true); // skins leave LED read-outs in their own font
}
