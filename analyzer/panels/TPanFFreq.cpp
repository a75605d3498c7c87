#include "analyzer/panels/TPanFFreq.h"

TPanFFreq::TPanFFreq(TAnalyzerContext& Context, QWidget* LowerArea) : TFeaturePanel(Context, LowerArea, "PanFFreq")
{
}
