#pragma once

#include <QSlider>

class QPainter;

// A vertical graphic-equalizer fader: silver cap on a dark slot with a tick per step.
// As an end piece it has no function and draws the decibel scale that frames the row of faders.
class TFaderSlider : public QSlider
{
public:
    enum class TScale { None, Left, Right };

    explicit TFaderSlider(QWidget* parent = nullptr);

    // The band number minus 1, so the shared change handler finds the slider's value label.
    int Tag() const { return FTag; }
    void SetTag(int tag) { FTag = tag; }

    // Turns the slider into a decorative end piece whose numbers face the faders on that side.
    TScale Scale() const { return FScale; }
    void SetScale(TScale scale);

    // Where the cap of the given position sits, in widget coordinates.
    QRect ThumbRect(int position) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int ThumbCenterY(int position) const;
    int TravelSpan() const;
    int PositionAtY(int y) const;
    void PaintTicks(QPainter& painter) const;
    void PaintSlot(QPainter& painter) const;
    void PaintThumb(QPainter& painter) const;
    void PaintScale(QPainter& painter) const;

    int FTag = 0;
    TScale FScale = TScale::None;
    int FDragOffset = 0;
};
