#pragma once
// The scale drawn beside a level meter: tick marks and dB labels in the meter's three colour
// zones, for either orientation and direction.
#include "analysis/MMLevel.h"

#include <QWidget>

#include <vector>

enum TMMScalePos { spAboveOrLeft, spBelowOrRight, spBoth };

// The tick marks; hidden until the application shows them.
struct TMMScale {
    bool Visible = false;
    int TickCount = 11;   // at least 2
    int EnlargeEvery = 5; // every n-th tick is drawn twice as long; 0 none
    int Size = 3;         // tick length in pixels
    int Origin = 0;       // distance of the ticks from the control's edge
    bool Connect = false; // a line along the tick bases
};

// Main thread only.
class TMMLevelScale : public QWidget, public TObject {
public:
    explicit TMMLevelScale(QWidget* Parent = nullptr);

    int Sensitivy() const { return m_sensitivy; }
    void SetSensitivy(int Value);
    bool LogAmp() const { return m_logAmp; }
    void SetLogAmp(bool Value);
    int ScaleTicks() const { return m_scaleTicks; }
    void SetScaleTicks(int Value);
    int Point1() const { return m_point1; }
    void SetPoint1(int Value);
    int Point2() const { return m_point2; }
    void SetPoint2(int Value);
    // 0..2 the three zones.
    QColor ScaleColor(int Index) const { return m_colors[Index]; }
    void SetScaleColor(int Index, const QColor& Value);
    TMMScalePos ScalePos() const { return m_scalePos; }
    void SetScalePos(TMMScalePos Value);
    TMMLevelKind Kind() const { return m_kind; }
    void SetKind(TMMLevelKind Value);
    TMMLevelDirection Direction() const { return m_direction; }
    void SetDirection(TMMLevelDirection Value);
    QColor Color() const { return m_color; }
    void SetColor(const QColor& Value);
    const TMMScale& Scale() const { return m_scale; }
    void SetScale(const TMMScale& Value);

    // The label texts from the empty to the full end of one (half) scale, for tests.
    QString LabelText(int FromEmptyEnd) const;

    // A scale beside one meter draws from that meter's own mapping: each label and tick stands
    // where a bar of its level ends, over the span and with the sensitivity of the meter, so the
    // scale always reads what the bar shows. None: the scale's own even division.
    // Only for the dB scale of a meter that is not symmetric. The meter must outlive the link.
    void SetMeter(TMMLevel* Meter);
    const TMMLevel* Meter() const { return m_meter; }
    struct TLabel {
        QString Text;
        int Pos; // centre along the length, in this control's coordinates
    };
    // The labels drawn from the meter's mapping (empty without a meter).
    std::vector<TLabel> MeterLabels() const;
    QImage RenderControl();

protected:
    void paintEvent(QPaintEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void DrawTicks(QPainter& P, int Indent, int Length);
    void DrawLabels(QPainter& P, int Start, int Length, int Sign, bool EmptyAtStart, bool Mirrored);
    QColor ZoneColorAt(int FromEmptyEnd) const;
    bool UsesMeter() const;
    // Where a bar of Db ends, along this control's length.
    int MeterPosition(double Db) const;
    void PaintFromMeter(QPainter& P);

    int m_sensitivy = -35;
    bool m_logAmp = true;
    int m_scaleTicks = 8;
    int m_point1 = 50;
    int m_point2 = 85;
    QColor m_colors[3];
    TMMScalePos m_scalePos = spBoth;
    TMMLevelKind m_kind = lkHorizontal;
    TMMLevelDirection m_direction = dirNormal;
    QColor m_color;
    TMMScale m_scale;
    TMMLevel* m_meter = nullptr;
};
