#include "analyzer/main/Features.h"
#include "analyzer/panels/TPanAnalyzer.h"
#include "analyzer/panels/TPanAverage.h"
#include "analyzer/panels/TPanCali.h"
#include "analyzer/panels/TPanData.h"
#include "analyzer/panels/TPanFFreq.h"
#include "analyzer/panels/TPanGenerat.h"
#include "analyzer/panels/TPanPlayer.h"
#include "analyzer/windows/TfOutfitSpec.h"
#include "analyzer/main/TAnalyzerContext.h"

void BuildFeatures(TAnalyzerContext& Context, QWidget* LowerArea)
{
    // Panels, each owned by the lower area.
    new TPanAnalyzer(Context, LowerArea);
    new TPanPlayer(Context, LowerArea);
    new TPanGenerat(Context, LowerArea);
    new TPanCali(Context, LowerArea);
    new TPanAverage(Context, LowerArea);
    new TPanData(Context, LowerArea);
    new TPanFFreq(Context, LowerArea);

    // Windows, owned by the main window and hidden until needed.
    new TfOutfitSpec(Context, Context.MainWindow);
}
