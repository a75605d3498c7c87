#include "analyzer/panels/TPanData.h"

TPanData::TPanData(TAnalyzerContext& Context, QWidget* LowerArea) : TFeaturePanel(Context, LowerArea, "PanData")
{
}
