#include "analyzer/panels/TPanAverage.h"

TPanAverage::TPanAverage(TAnalyzerContext& Context, QWidget* LowerArea) : TFeaturePanel(Context, LowerArea, "PanAverage")
{
}
