#pragma once
// The wave player panel: open, play, pause, seek, loop and record, with its two level meters.
#include "analyzer/panels/TFeaturePanel.h"

class TMMLevel;

class TPanPlayer : public TFeaturePanel {
public:
    TPanPlayer(TAnalyzerContext& Context, QWidget* LowerArea);

    TMMLevel* MMLevel3 = nullptr;
    TMMLevel* MMLevel4 = nullptr;
};
