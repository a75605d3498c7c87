#include "analyzer/main/Features.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/panels/TCorrelationMeter.h"
#include "analyzer/panels/TLevelColumn.h"
#include "analyzer/panels/TPanAnalyzer.h"
#include "analyzer/panels/TPanAverage.h"
#include "analyzer/panels/TPanCali.h"
#include "analyzer/panels/TPanData.h"
#include "analyzer/panels/TPanFFreq.h"
#include "analyzer/panels/TPanGenerat.h"
#include "analyzer/panels/TPanPlayer.h"
#include "analyzer/windows/TfCorre.h"
#include "analyzer/windows/TfOutfitL.h"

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

    // The level column and the correlation meter of the main window, and their settings windows.
    auto* correlation = new TCorrelationMeter(Context);
    auto* levels = new TLevelColumn(Context, *correlation);
    new TfCorre(Context, *correlation);
    new TfOutfitL(Context, *levels);
}
