#pragma once
// Base of the display controls: a widget that owns a bevel and paints into an off-screen image,
// which it then copies to the screen in one piece.
#include "framework/MMBevel.h"

#include <QImage>
#include <QWidget>

class TMMGraphicControl : public QWidget {
public:
    explicit TMMGraphicControl(QWidget* Parent = nullptr);

    TMMBevel& Bevel() { return m_bevel; }
    const TMMBevel& Bevel() const { return m_bevel; }
    // Copies the values; the control repaints once.
    void SetBevel(const TMMBevel& Value) { m_bevel.Assign(Value); }

    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool Value);
    QColor Color() const { return m_color; }
    void SetColor(const QColor& Value);

    // The client rectangle less the bevel on every side.
    QRect BevelClientRect() const;

protected:
    // Draws into the off-screen image of the control's size: the bevel, then (unless
    // transparent) the inside in Color. Descendants add their own picture.
    virtual void Paint(QPainter& Canvas);
    virtual void BevelChanged();

    void paintEvent(QPaintEvent* Event) override;

private:
    TMMBevel m_bevel;
    bool m_transparent = false;
    QColor m_color;
    QImage m_offscreen;
};
