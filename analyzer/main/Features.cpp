#include "analyzer/main/Features.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/main/TSavedSpectra.h"
#include "analyzer/panels/TPanAnalyzer.h"
#include "analyzer/panels/TPanAverage.h"
#include "analyzer/panels/TPanCali.h"
#include "analyzer/panels/TPanData.h"
#include "analyzer/panels/TPanFFreq.h"
#include "analyzer/panels/TPanGenerat.h"
#include "analyzer/panels/TPanPlayer.h"
#include "analyzer/windows/TFrmSavBin.h"
#include "analyzer/windows/TfSetupPrint.h"
#include "analyzer/windows/TfSpecBack.h"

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

    // Windows, owned by the main window, hidden until needed.
    auto* savBin = new TFrmSavBin(Context, Context.MainWindow);
    Context.Main.SpecBack = new TfSpecBack(Context, Context.MainWindow);
    new TSavedSpectra(Context, savBin, Context.Main.SpecBack);
    new TfSetupPrint(Context, Context.MainWindow);
}
