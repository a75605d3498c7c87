#include "analyzer/panels/TPanPlayer.h"
#include "analyzer/chain/TAnalyzerDisplays.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analysis/MMLevel.h"

TPanPlayer::TPanPlayer(TAnalyzerContext& Context, QWidget* LowerArea) : TFeaturePanel(Context, LowerArea, "PanPlayer")
{
    MMLevel3 = new TMMLevel(this);
    MMLevel3->setObjectName("MMLevel3");
    MMLevel3->setGeometry(600, 40, 300, 14);
    MMLevel3->SetChannel(chLeft);
    MMLevel4 = new TMMLevel(this);
    MMLevel4->setObjectName("MMLevel4");
    MMLevel4->setGeometry(600, 60, 300, 14);
    MMLevel4->SetChannel(chRight);
    Context.Displays.MMLevel3 = MMLevel3;
    Context.Displays.MMLevel4 = MMLevel4;
}
