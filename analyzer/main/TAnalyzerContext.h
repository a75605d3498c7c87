#pragma once
// What a panel or window of the analyzer gets instead of the whole main window: the chain and its
// displays, the menu, panel and trigger tables to join, the settings declarations, the shared
// state, the band table and the main window's operations. What features offer each other
// travels through the typed links of FeatureLinks.h, handed over by BuildFeatures. Dialogs go through
// TDialogService::Current(), folders through AppFolders.
#include "analyzer/main/FeatureLinks.h"

#include <QString>

class QWidget;
class TAnalyzerChain;
class TMenuTable;
class TPanelTable;
class TSettingsRegistry;
class TTriggerDispatch;
class TBandLevels;
class TMMSpectrum;
struct TAnalyzerDisplays;

// State that belongs to the main window because several features read it.
struct TAnalyzerState {
    QString BinData[4];         // files of the freeze slots 1..4
    bool MeterSwapped = false;  // level meters swapped with the RMS bars
    bool FftBarsMode = false;   // one of the two plain FFT display modes
    bool CaptureHighest = false; // the scan folds the display values into its highest store
    bool PlainScan = true;
    QString LoadDialog1FileName; // the file the shared open dialog holds (background, print)
    QString SaveDialog1FileName; // the file the shared save dialog holds (store, screen shot)
    bool LeqCollect = false;    // the LEQ window collects levels on conect2 (set on its first opening)
    QString LoadDialogFile;      // the file last chosen in the project/peak-data open dialog LoadDialog1
    bool ToneRecording = false;  // a test tone plays while the microphone records
    unsigned char ToneKind = 1;  // 1 pink noise, 2 white noise, 3 sweep
};

struct TAnalyzerContext {
    QWidget* MainWindow;
    TAnalyzerChain& Chain;
    TAnalyzerDisplays& Displays; // panels that create a display fill it in
    TMenuTable& Menu;
    TPanelTable& Panels;
    TTriggerDispatch& Triggers;
    TSettingsRegistry& Settings;
    TAnalyzerState& State;
    TMainWindowOps& Main;
    TBandLevels& Bands; // band table and levels of the band display modes (set-up panel writes)
};
