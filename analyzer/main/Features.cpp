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
#include "analyzer/windows/TfTransfer.h"
#include "analyzer/windows/TfOutfitSpec.h"
#include "analyzer/windows/TfSpectrogram.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/windows/TfLoudness.h"
#include "analyzer/windows/TCalibrationStore.h"
#include "analyzer/windows/TfCalibration.h"
#include "analyzer/windows/TfSoundLevel.h"
#include "analyzer/main/TAnalyzerContext.h"

TFeatureLinks BuildFeatures(TAnalyzerContext& Context, QWidget* LowerArea)
{
    QWidget* main = Context.MainWindow;
    // In dependency order: each feature gets the links it uses in its constructor.
    // The level column and the correlation meter of the main window, and their settings windows.
    auto* correlation = new TCorrelationMeter(Context);
    auto* levels = new TLevelColumn(Context, *correlation);
    new TfCorre(Context, *correlation);
    auto* levelSettings = new TfOutfitL(Context, *levels);
    // The background renderer and the spectrum's outfit, which tells it the background's kind.
    auto* specBack = new TfSpecBack(Context, main);
    auto* outfit = new TfOutfitSpec(Context, *specBack, main);
    auto* savBin = new TFrmSavBin(Context, main);
    auto* snapshots = new TSavedSpectra(Context, savBin, specBack);

    // Panels, each owned by the lower area. The peak data panel first: the frequency panel and
    // the player hand themselves to it as what it logs.
    auto* data = new TPanData(Context, LowerArea);
    auto* ffreq = new TPanFFreq(Context, LowerArea, *data);
    auto* analyzer = new TPanAnalyzer(Context, LowerArea, {*levelSettings, *specBack, *ffreq, *snapshots, *outfit});
    auto* average = new TPanAverage(Context, LowerArea, *analyzer);
    auto* cali = new TPanCali(Context, LowerArea, *average, *analyzer);
    new TPanPlayer(Context, LowerArea, *levels, *cali, *data);
    new TPanGenerat(Context, LowerArea);

    // The file tools, owned by the main window and shown on demand.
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
    // Windows, owned by the main window and hidden until needed.
    auto* fReport = new TfReport(main);
    new TfSetting(Context, fReport, main);
    new TfSetupPrint(Context, main);
    // The measurement windows of the Measure menu: the sound level meter and the calibration of
    // the input it reads, loudness, transfer function, spectrogram.
    auto* calibrations = new TCalibrationStore(Context.Chain, main);
    new TfSoundLevel(Context, *calibrations, main);
    new TfCalibration(Context, *calibrations, main);
    new TfLoudness(Context, main);
    new TfTransfer(Context);
    auto* spectrogram = new TfSpectrogram(*Context.Chain.SampleTap, main);
    Context.Menu.Bind("Spectrogram1Click", [spectrogram] { spectrogram->Execute(); });
    return TFeatureLinks{*levels, *analyzer, *levelSettings, *outfit, *correlation, *snapshots, *specBack};
}
