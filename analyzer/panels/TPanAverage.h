#pragma once
// The average panel: amplitude scans of whole files into six comparison slots.
#include "analyzer/panels/TFeaturePanel.h"

class TPanAverage : public TFeaturePanel {
public:
    TPanAverage(TAnalyzerContext& Context, QWidget* LowerArea);
};
