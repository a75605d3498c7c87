/*
 * Paints a bevelled frame as nested rings, each one pixel wide, from the outside in. Each ring
 * shrinks the rectangle by one on every side, and PaintBevel reports what is left inside. The
 * setters clamp widths to zero or more and call Changed only when a value really differs. Assign
 * therefore copies everything between BeginUpdate and EndUpdate as one change.
 */
#include "framework/MMBevel.h"

#include "framework/MMColors.h"

#include <QPainter>
#include <QRect>

#include <algorithm>

namespace {

// One ring of Width pixels: top and left in TopLeft, bottom and right in BottomRight, the two
// corners on the bottom-left and top-right going to BottomRight. R shrinks by the ring.
void Frame3D(QPainter& p, QRect& r, const QColor& TopLeft, const QColor& BottomRight, int Width)
{
    for (int i = 0; i < Width; ++i) {
        // A rectangle that has already collapsed is still shrunk, so the ring count keeps matching
        // what BevelExtend counts.
        if (r.width() <= 0 || r.height() <= 0) {
            r.adjust(1, 1, -1, -1);
            continue;
        }
        const int l = r.left(), t = r.top(), rr = r.right(), b = r.bottom();
        // For a 10 by 4 rectangle at the origin, right() is 9 and bottom() is 3. The top row
        // covers x 0 to 8, the left column rows 0 to 2, and the BottomRight lines cover the full
        // right column and bottom row.
        p.fillRect(QRect(l, t, std::max(rr - l, 0), 1), TopLeft);
        p.fillRect(QRect(l, t, 1, std::max(b - t, 0)), TopLeft);
        p.fillRect(QRect(rr, t, 1, b - t + 1), BottomRight);
        p.fillRect(QRect(l, b, rr - l + 1, 1), BottomRight);
        r.adjust(1, 1, -1, -1);
    }
}

void PaintCut(QPainter& p, QRect& r, TBevelCut Cut, int Width, const QColor& Light, const QColor& Shadow)
{
    // bvNone neither draws nor takes room, just as BevelExtend adds the width only for a cut other
    // than bvNone.
    if (Cut == bvLowered)
        Frame3D(p, r, Shadow, Light, Width);
    else if (Cut == bvRaised)
        Frame3D(p, r, Light, Shadow, Width);
    else if (Cut == bvSpace)
        r.adjust(Width, Width, -Width, -Width); // counted in the total width, so it keeps its room
}

} // namespace

TMMBevel::TMMBevel()
    : m_borderColor(mmcolors::clBtnFace()),
      m_borderSpaceColor(mmcolors::clBlack()),
      m_innerLightColor(mmcolors::clBtnHighlight()),
      m_innerShadowColor(mmcolors::clBtnShadow()),
      m_outerLightColor(mmcolors::clBtnHighlight()),
      m_outerShadowColor(mmcolors::clBtnShadow())
{
}

void TMMBevel::SetBevelInner(TBevelCut Value) { Store(m_bevelInner, Value); }
void TMMBevel::SetBevelOuter(TBevelCut Value) { Store(m_bevelOuter, Value); }
// Negative widths become 0, so Frame3D draws nothing for them and BevelExtend never shrinks.
void TMMBevel::SetBevelInnerWidth(int Value) { Store(m_bevelInnerWidth, std::max(Value, 0)); }
void TMMBevel::SetBevelOuterWidth(int Value) { Store(m_bevelOuterWidth, std::max(Value, 0)); }
void TMMBevel::SetBorderStyle(TBorderStyle Value) { Store(m_borderStyle, Value); }
void TMMBevel::SetBorderWidth(int Value) { Store(m_borderWidth, std::max(Value, 0)); }
void TMMBevel::SetBorderSpace(int Value) { Store(m_borderSpace, std::max(Value, 0)); }
void TMMBevel::SetBorderColor(const QColor& Value) { Store(m_borderColor, Value); }
void TMMBevel::SetBorderSpaceColor(const QColor& Value) { Store(m_borderSpaceColor, Value); }
void TMMBevel::SetInnerLightColor(const QColor& Value) { Store(m_innerLightColor, Value); }
void TMMBevel::SetInnerShadowColor(const QColor& Value) { Store(m_innerShadowColor, Value); }
void TMMBevel::SetOuterLightColor(const QColor& Value) { Store(m_outerLightColor, Value); }
void TMMBevel::SetOuterShadowColor(const QColor& Value) { Store(m_outerShadowColor, Value); }

void TMMBevel::Assign(const TMMBevel& Source)
{
    if (&Source == this)
        return;
    BeginUpdate();
    SetBevelInner(Source.m_bevelInner);
    SetBevelOuter(Source.m_bevelOuter);
    SetBevelInnerWidth(Source.m_bevelInnerWidth);
    SetBevelOuterWidth(Source.m_bevelOuterWidth);
    SetBorderStyle(Source.m_borderStyle);
    SetBorderWidth(Source.m_borderWidth);
    SetBorderSpace(Source.m_borderSpace);
    SetBorderColor(Source.m_borderColor);
    SetBorderSpaceColor(Source.m_borderSpaceColor);
    SetInnerLightColor(Source.m_innerLightColor);
    SetInnerShadowColor(Source.m_innerShadowColor);
    SetOuterLightColor(Source.m_outerLightColor);
    SetOuterShadowColor(Source.m_outerShadowColor);
    EndUpdate();
}

int TMMBevel::BevelExtend() const
{
    // Example: border 2, space 1, a lowered outer bevel of width 1, no inner bevel and a single
    // border style give 2 + 1 + 1 + 0 + 1 = 5. It is counted in the same parts that PaintBevel
    // shrinks by, so ClientRect is Rect less this on each side.
    return m_borderWidth + m_borderSpace + (m_bevelOuter != bvNone ? m_bevelOuterWidth : 0) +
           (m_bevelInner != bvNone ? m_bevelInnerWidth : 0) + (m_borderStyle != bsNone ? 1 : 0);
}

void TMMBevel::PaintBevel(QPainter& Canvas, const QRect& Rect, QRect& ClientRect, bool DrawBorder) const
{
    QRect r = Rect;
    // The single style adds one solid ring outermost, the one pixel that BevelExtend counts for
    // it.
    if (m_borderStyle == bsSingle)
        Frame3D(Canvas, r, mmcolors::clWindowFrame(), mmcolors::clWindowFrame(), 1);
    PaintCut(Canvas, r, m_bevelOuter, m_bevelOuterWidth, m_outerLightColor, m_outerShadowColor);
    if (DrawBorder)
        Frame3D(Canvas, r, m_borderColor, m_borderColor, m_borderWidth);
    else
        r.adjust(m_borderWidth, m_borderWidth, -m_borderWidth, -m_borderWidth);
    PaintCut(Canvas, r, m_bevelInner, m_bevelInnerWidth, m_innerLightColor, m_innerShadowColor);
    // The spacing ring lies innermost and is drawn solid in one colour.
    if (m_borderSpace > 0)
        Frame3D(Canvas, r, m_borderSpaceColor, m_borderSpaceColor, m_borderSpace);
    ClientRect = r;
}
