#pragma once
// A button showing a colour; a click asks the dialog service for a new one. Setting the colour
// from code runs OnChange when it changes.
#include <QColor>
#include <QPushButton>

#include <functional>

class TMMColorButton : public QPushButton {
public:
    TMMColorButton(QWidget* Parent, const char* Name, const QColor& Start);

    QColor Color() const { return m_color; }
    void SetColor(const QColor& Value);
    // The colour as the platform stores it: 0x00BBGGRR.
    int ColorValue() const;
    void SetColorValue(int Value);

    std::function<void(TMMColorButton*)> OnChange;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor m_color;
};

// Colours travel in settings as 0x00BBGGRR integers.
int ColorToValue(const QColor& c);
QColor ValueToColor(int Value);
