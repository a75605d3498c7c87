#include "analyzer/main/Features.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/main/TMenuTable.h"
#include "analyzer/main/TSavedSpectra.h"
#include "analyzer/panels/TCorrelationMeter.h"
#include "analyzer/panels/TLevelColumn.h"
#include "analyzer/panels/TPanAnalyzer.h"
#include "analyzer/panels/TPanAverage.h"
#include "analyzer/panels/TPanCali.h"
#include "analyzer/panels/TPanData.h"
#include "analyzer/panels/TPanFFreq.h"
#include "analyzer/panels/TPanGenerat.h"
#include "analyzer/panels/TPanPlayer.h"
#include "analyzer/tools/TfConvert.h"
#include "analyzer/tools/TfEncode.h"
#include "analyzer/tools/TfNormalize.h"
#include "analyzer/tools/TfSplit.h"
#include "analyzer/tools/TfSwap.h"
#include "analyzer/windows/TFrmSavBin.h"
#include "analyzer/windows/TfSetupPrint.h"
#include "analyzer/windows/TfSpecBack.h"
#include "analyzer/windows/TfCorre.h"
#include "analyzer/windows/TfOutfitL.h"
#include "analyzer/windows/TfReport.h"
#include "analyzer/windows/TfSetting.h"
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

    // The file tools, owned by the main window and shown on demand.
    QWidget* main = Context.MainWindow;
    auto* normalize = new TfNormalize(main);
    auto* convert = new TfConvert(main);
    auto* split = new TfSplit(main);
    auto* swap = new TfSwap(main);
    auto* encode = new TfEncode(main);
    Context.Menu.Bind("ConvertMp3toWav1Click", [convert] { convert->Execute(); });
    Context.Menu.Bind("ConvertWavtoMp31Click", [encode] { encode->Execute(); });
    Context.Menu.Bind("Normalizewavefiles1Click", [normalize] { normalize->Execute(); });
    Context.Menu.Bind("SplittStereointo2monofiles1Click", [split] { split->Execute(); });
    Context.Menu.Bind("SwapClick", [swap] { swap->Execute(); });
    // Windows, owned by the main window, hidden until needed.
    auto* savBin = new TFrmSavBin(Context, Context.MainWindow);
    Context.Main.SpecBack = new TfSpecBack(Context, Context.MainWindow);
    new TSavedSpectra(Context, savBin, Context.Main.SpecBack);
    // The level column and the correlation meter of the main window, and their settings windows.
    auto* correlation = new TCorrelationMeter(Context);
    auto* levels = new TLevelColumn(Context, *correlation);
    new TfCorre(Context, *correlation);
    new TfOutfitL(Context, *levels);
    auto* fReport = new TfReport(Context.MainWindow);
    new TfSetting(Context, fReport, Context.MainWindow);
    // Windows, owned by the main window and hidden until needed.
    new TfOutfitSpec(Context, Context.MainWindow);
    new TfSetupPrint(Context, Context.MainWindow);
}
