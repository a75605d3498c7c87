#pragma once
// The compare panel: the three recorded test tones and their comparison.
#include "analyzer/panels/TFeaturePanel.h"

class TPanCali : public TFeaturePanel {
public:
    TPanCali(TAnalyzerContext& Context, QWidget* LowerArea);
};
