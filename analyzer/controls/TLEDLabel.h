#pragma once
// A read-out in LED style: coloured digits on black.
#include <QLabel>

class TLEDLabel : public QLabel {
public:
    TLEDLabel(QWidget* Parent, const char* Name, const QString& Text = QString(), const QColor& Color = QColor(0, 255, 64));
};
