#pragma once
// A focusable control with a bevel; always opaque. It paints off screen and copies the picture.
#include "framework/MMBevel.h"

#include <QImage>
#include <QWidget>

class TMMCustomControl : public QWidget {
public:
    explicit TMMCustomControl(QWidget* Parent = nullptr);

    TMMBevel& Bevel() { return m_bevel; }
    const TMMBevel& Bevel() const { return m_bevel; }
    void SetBevel(const TMMBevel& Value) { m_bevel.Assign(Value); }

    QColor Color() const { return m_color; }
    void SetColor(const QColor& Value);

    QRect BevelClientRect() const;

protected:
    virtual void Paint(QPainter& Canvas);
    void paintEvent(QPaintEvent* Event) override;

private:
    TMMBevel m_bevel;
    QColor m_color;
    QImage m_offscreen;
};
