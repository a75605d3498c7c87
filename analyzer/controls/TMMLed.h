#pragma once
// A round indicator lamp: lit in its colour while enabled, dark while disabled.
#include <QColor>
#include <QWidget>

class TMMLed : public QWidget {
public:
    TMMLed(QWidget* Parent, const char* Name, const QColor& Color = Qt::red);

    QColor Color() const { return m_color; }
    bool Lit() const { return isEnabled(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    QColor m_color;
};
