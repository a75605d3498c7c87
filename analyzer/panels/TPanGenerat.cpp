#include "analyzer/panels/TPanGenerat.h"
#include "analyzer/chain/TAnalyzerDisplays.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analysis/MMOscope.h"

TPanGenerat::TPanGenerat(TAnalyzerContext& Context, QWidget* LowerArea) : TFeaturePanel(Context, LowerArea, "PanGenerat")
{
    MMOscope1 = new TMMOscope(this);
    MMOscope1->setObjectName("MMOscope1");
    MMOscope1->setGeometry(700, 10, 280, 185);
    Context.Displays.MMOscope1 = MMOscope1;
}
