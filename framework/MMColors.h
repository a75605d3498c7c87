#pragma once
// The named colours the components use as defaults, as fixed values so that a picture does
// not depend on the desktop theme.
#include <QColor>

namespace mmcolors {

inline QColor clBlack() { return QColor(0, 0, 0); }
inline QColor clWhite() { return QColor(255, 255, 255); }
inline QColor clBtnFace() { return QColor(212, 208, 200); }
inline QColor clBtnHighlight() { return QColor(255, 255, 255); }
inline QColor clBtnShadow() { return QColor(128, 128, 128); }
inline QColor clWindowFrame() { return QColor(0, 0, 0); }
inline QColor clInfoText() { return QColor(0, 0, 0); }

} // namespace mmcolors
