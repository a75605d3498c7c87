#pragma once
// The generator panel: signal, frequency, level and the panel's own scope.
#include "analyzer/panels/TFeaturePanel.h"

class TMMOscope;

class TPanGenerat : public TFeaturePanel {
public:
    TPanGenerat(TAnalyzerContext& Context, QWidget* LowerArea);

    TMMOscope* MMOscope1 = nullptr;
};
