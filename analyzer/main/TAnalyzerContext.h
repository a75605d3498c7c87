#pragma once
// What a panel or window of the analyzer gets instead of the whole main window: the chain and its
// displays, the menu, panel and trigger tables to join, the settings declarations, the shared
// state and the few main-window operations the features call. Dialogs go through
// TDialogService::Current(), folders through AppFolders.
#include <QColor>
#include <QString>

#include <functional>

class QWidget;
class TAnalyzerChain;
class TMenuTable;
class TPanelTable;
class TSettingsRegistry;
class TTriggerDispatch;
class TBandLevels;
class TMMSpectrum;
class TfSpecBack;
struct TAnalyzerDisplays;

// State that belongs to the main window because several features read it.
struct TAnalyzerState {
    QString BinData[4];         // files of the freeze slots 1..4
    bool MeterSwapped = false;  // level meters swapped with the RMS bars
    bool FftBarsMode = false;   // one of the two plain FFT display modes
    bool CaptureHighest = false; // the scan folds the display values into its highest store
    bool PlainScan = true;
    TBandLevels* Bands = nullptr; // band table and levels of the band display modes (set-up panel)
    QString LoadDialog1FileName; // the file the shared open dialog holds (background, print)
    QString SaveDialog1FileName; // the file the shared save dialog holds (store, screen shot)
    bool LeqCollect = false;    // the LEQ window collects levels on conect2 (set on its first opening)
    QString LoadDialogFile;      // the file last chosen in the project/peak-data open dialog LoadDialog1
    bool ToneRecording = false;  // a test tone plays while the microphone records
    unsigned char ToneKind = 1;  // 1 pink noise, 2 white noise, 3 sweep
};

// Main-window operations. The main window sets them; features call them and may set the hooks
// that belong to them (a hook left empty does nothing).
struct TMainOperations {
    std::function<void()> ConnectRealTime;
    std::function<void()> ConnectPlayer;
    std::function<void()> RestoreSpectrumLook;
    std::function<void()> ClearSpectrumView;
    std::function<void()> StartInput; // starts the input device, reporting a failure once
    // Hooks of the features.
    std::function<void()> ArrangeLevelMeters;  // level column
    std::function<void()> ApplyRmsDisplay;     // "Display RMS Level Meter" applied
    std::function<void()> ApplyPeakCount;      // number of peaks of sp_peaks applied on a panel switch
    std::function<int()> SpectrumKind;         // the display kind the set-up panel selects (RestoreSpectrumLook)
    std::function<void(int)> SelectDisplayMode; // F1..F7: item of rg_octave
    std::function<void(int)> SelectBallistics;  // F8..F12: meter-ballistics item
    std::function<QColor(int)> BarColor;        // outfit bar colour 1..3 (spectrum outfit window)
    std::function<void(int)> SetLevelDecay;     // level settings' decay spinner set and applied
    std::function<void(const QString&)> ShowResolution; // peak detector panel's resolution text
    std::function<TMMSpectrum*()> BackgroundSpectrum;   // the background renderer's display
    std::function<void()> RefreshBackground;            // the renderer redraws the background
    std::function<bool()> BackgroundBars;       // outfit "Background Display Mode" is "Bars" (default of "Lines/Bars")
    std::function<void()> Freeze;               // btn_freezeClick: the connector keeps its last picture
    std::function<void()> Restart;              // btn_restartClick
    std::function<void()> ScreenShot;           // btn_jpgClick
    std::function<int()> BandCount;             // bands of the band display mode, 0 in the FFT modes
    std::function<int(int)> BandCenter;         // centre of band i in Hz
    TfSpecBack* SpecBack = nullptr;             // the background renderer, once built
    std::function<void()> ApplyStoredBallistics; // Timer2: the stored meter-ballistics item
    std::function<void()> OverloadReset;         // TimerOver's work: overload LEDs and held peaks
    std::function<void()> StartOverloadTimer;    // set by the main window: TimerOver, unless it runs
    std::function<void()> ShowStepDone;          // last show step: correlation scale, peak detector 1
    std::function<int()> DisplayModeItem;      // selected item of rg_octave (6: zoom)
    std::function<void()> FinishTestTone;      // the output stopped: a running test tone ends
    std::function<void(int)> SelectScanSlot;           // average panel: the next scan records into slot 1..6
    std::function<void(const QString&)> ScanNamedFile; // average panel: scan a file
    std::function<void()> EnableToneButtons;           // compare panel: end of a scan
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
    TMainOperations& Main;
};
