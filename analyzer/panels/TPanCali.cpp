#include "analyzer/panels/TPanCali.h"

TPanCali::TPanCali(TAnalyzerContext& Context, QWidget* LowerArea) : TFeaturePanel(Context, LowerArea, "PanCali")
{
}
