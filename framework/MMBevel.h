#pragma once
// The frame drawn around a display control: border, outer and inner bevel and a spacing ring.
#include "framework/MMObject.h"

#include <QColor>

class QPainter;
class QRect;

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
enum TBorderStyle { bsNone, bsSingle };

class TMMBevel : public TMMObject {
public:
    TMMBevel();

    TBevelCut BevelInner() const { return m_bevelInner; }
    void SetBevelInner(TBevelCut Value);
    TBevelCut BevelOuter() const { return m_bevelOuter; }
    void SetBevelOuter(TBevelCut Value);
    int BevelInnerWidth() const { return m_bevelInnerWidth; }
    void SetBevelInnerWidth(int Value);
    int BevelOuterWidth() const { return m_bevelOuterWidth; }
    void SetBevelOuterWidth(int Value);
    TBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TBorderStyle Value);
    int BorderWidth() const { return m_borderWidth; }
    void SetBorderWidth(int Value);
    int BorderSpace() const { return m_borderSpace; }
    void SetBorderSpace(int Value);
    QColor BorderColor() const { return m_borderColor; }
    void SetBorderColor(const QColor& Value);
    QColor BorderSpaceColor() const { return m_borderSpaceColor; }
    void SetBorderSpaceColor(const QColor& Value);
    QColor InnerLightColor() const { return m_innerLightColor; }
    void SetInnerLightColor(const QColor& Value);
    QColor InnerShadowColor() const { return m_innerShadowColor; }
    void SetInnerShadowColor(const QColor& Value);
    QColor OuterLightColor() const { return m_outerLightColor; }
    void SetOuterLightColor(const QColor& Value);
    QColor OuterShadowColor() const { return m_outerShadowColor; }
    void SetOuterShadowColor(const QColor& Value);

    // Copies all values as one change.
    void Assign(const TMMBevel& Source);

    // Width of all rings together; a control's drawing area is its client rectangle less this
    // on every side.
    int BevelExtend() const;

    // Draws the rings from the outside in; ClientRect receives what lies inside them. Without
    // DrawBorder the border ring is skipped but still takes its room.
    virtual void PaintBevel(QPainter& Canvas, const QRect& Rect, QRect& ClientRect, bool DrawBorder) const;

private:
    template <class T> void Store(T& Field, const T& Value)
    {
        if (Field == Value)
            return;
        Field = Value;
        Changed();
    }

    TBevelCut m_bevelInner = bvNone;
    TBevelCut m_bevelOuter = bvLowered;
    int m_bevelInnerWidth = 1;
    int m_bevelOuterWidth = 1;
    TBorderStyle m_borderStyle = bsNone;
    int m_borderWidth = 0;
    int m_borderSpace = 0;
    QColor m_borderColor;
    QColor m_borderSpaceColor;
    QColor m_innerLightColor;
    QColor m_innerShadowColor;
    QColor m_outerLightColor;
    QColor m_outerShadowColor;
};
