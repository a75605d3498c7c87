#pragma once
// The analyzer set-up: display kind, window, decay, axes, band modes, weighting and zoom, in five
// groups side by side.
#include "analyzer/panels/TFeaturePanel.h"

class TPanAnalyzer : public TFeaturePanel {
public:
    TPanAnalyzer(TAnalyzerContext& Context, QWidget* LowerArea);

    QWidget* PanAna1 = nullptr;
    QWidget* PAnAna2 = nullptr;
    QWidget* PanAna3 = nullptr;
    QWidget* pan_zoom = nullptr;
    QWidget* pan_octave = nullptr;
};
