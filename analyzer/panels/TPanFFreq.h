#pragma once
// The frequency panel: twelve tracked frequencies with their read-outs.
#include "analyzer/panels/TFeaturePanel.h"

class TPanFFreq : public TFeaturePanel {
public:
    TPanFFreq(TAnalyzerContext& Context, QWidget* LowerArea);
};
