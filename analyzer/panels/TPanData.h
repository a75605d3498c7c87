#pragma once
// The peak data panel: recording peak and frequency data into a memo.
#include "analyzer/panels/TFeaturePanel.h"

class TPanData : public TFeaturePanel {
public:
    TPanData(TAnalyzerContext& Context, QWidget* LowerArea);
};
