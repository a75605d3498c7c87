#pragma once
// The small interfaces through which the analyzer's features reach each other. Each is
// implemented by the feature that owns the thing and handed, by reference, to the features that
// use it when BuildFeatures constructs them; a link nobody provides does not compile.
// Everything here runs on the main thread.
#include <QColor>
#include <QString>

class TMMSpectrum;

// The main window's operations on the chain and the spectrum (TFrmMain).
class TMainWindowOps {
public:
    virtual void ConnectRealTime() = 0;
    virtual void ConnectPlayer() = 0;
    virtual void RestoreSpectrumLook() = 0;
    virtual void ClearSpectrumView() = 0;
    virtual void StartInput() = 0;         // starts the input device, reporting a failure once
    virtual void StartOverloadTimer() = 0; // TimerOver, unless it runs

protected:
    ~TMainWindowOps() = default;
};

// The level column of the main window (TLevelColumn).
class TLevelMeters {
public:
    virtual void ApplyRmsDisplay() = 0; // "Display RMS Level Meter" applied
    virtual void ArrangeLevelMeters() = 0;
    virtual void OverloadReset() = 0; // TimerOver's work: overload LEDs and held peaks

protected:
    ~TLevelMeters() = default;
};

// The display modes of the analyzer set-up panel (TPanAnalyzer).
class TDisplayModes {
public:
    virtual void SelectDisplayMode(int Item) = 0; // F1..F7: item of rg_octave, applied
    virtual int SpectrumKind() const = 0;         // the display kind the panel selects
    virtual void ApplyPeakCount() = 0;            // number of peaks of sp_peaks applied

protected:
    ~TDisplayModes() = default;
};

// The level settings window (TfOutfitL).
class TLevelSettings {
public:
    virtual void SelectBallistics(int Item) = 0; // F8..F12
    virtual void ApplyStoredBallistics() = 0;
    virtual void SetLevelDecay(int Decay) = 0; // its decay spinner, set and applied
    virtual int LevelDecay() const = 0;

protected:
    ~TLevelSettings() = default;
};

// The spectrum outfit window (TfOutfitSpec).
class TSpectrumLook {
public:
    virtual QColor BarColor(int Number) const = 0; // bar colour 1..3

protected:
    ~TSpectrumLook() = default;
};

// The background renderer (TfSpecBack).
class TBackgroundRenderer {
public:
    virtual TMMSpectrum* BackgroundSpectrum() = 0;
    virtual void RefreshBackground() = 0;
    // The outfit's "Background Display Mode": bars (true) or lines, where no choice was stored.
    virtual void SetBarsByDefault(bool Bars) = 0;
    // The outfit's colours of background pictures, bar colours Index 0..2.
    virtual void SetBackgroundBarColor(int Index, const QColor& Value) = 0;

protected:
    ~TBackgroundRenderer() = default;
};

// The peak detector panel's resolution text (TPanFFreq).
class TResolutionLabel {
public:
    virtual void ShowResolution(const QString& Text) = 0;

protected:
    ~TResolutionLabel() = default;
};

// Freeze, restart and screen shot of the main spectrum (TSavedSpectra).
class TSpectrumSnapshots {
public:
    virtual void Freeze() = 0;
    virtual void Restart() = 0;
    virtual void ScreenShot() = 0;

protected:
    ~TSpectrumSnapshots() = default;
};

// Told when a scan of the average panel ends, whether it wrote its files or failed.
class TScanListener {
public:
    virtual void ScanEnded() = 0;

protected:
    ~TScanListener() = default;
};

// The amplitude scan of the average panel (TPanAverage).
class TScanControl {
public:
    virtual void SelectScanSlot(int Slot) = 0; // the next scan records into slot 1..6
    virtual void ScanNamedFile(const QString& Path) = 0;
    virtual void AddScanListener(TScanListener& Listener) = 0;

protected:
    ~TScanControl() = default;
};

// The test tones of the compare panel (TPanCali).
class TTestTones {
public:
    virtual void FinishTestTone() = 0; // the output stopped: a running test tone ends

protected:
    ~TTestTones() = default;
};

// The last step of the main window's first show (TCorrelationMeter).
class TShowStep {
public:
    virtual void ShowStepDone() = 0; // correlation scale, peak detector of the note

protected:
    ~TShowStep() = default;
};

// The frequency panel's twelve read-outs (TPanFFreq), which the peak data panel logs.
class TFrequencyReadouts {
public:
    virtual void StartReadouts() = 0; // its Start button
    virtual void UpdateReadouts() = 0;
    virtual int ReadoutCount() const = 0;
    virtual int FrequencyHz(int Index) const = 0;
    virtual QString ReadoutText(int Index) const = 0;

protected:
    ~TFrequencyReadouts() = default;
};

// The player's file, loops and position (TPanPlayer), which the peak data panel logs.
class TPlayerInfo {
public:
    virtual QString FileNameNoPath() const = 0;
    virtual QString LoopStartText(int Loop) const = 0; // loops 1..3, in seconds
    virtual QString LoopEndText(int Loop) const = 0;
    virtual int PositionMs() const = 0;

protected:
    ~TPlayerInfo() = default;
};

// The peak data panel (TPanData): its refresh timer, which the frequency panel shares, and its
// loop sync boxes. The frequency panel and the player hand themselves over as what it logs when
// they are built with it.
class TPeakDataLog {
public:
    virtual void SetFrequencySource(TFrequencyReadouts& Source) = 0;
    virtual void SetPlayerSource(TPlayerInfo& Source) = 0;
    virtual void StartFrequencyRefresh() = 0; // the read-outs refresh on every tick from now on
    virtual void StopRefresh() = 0;
    virtual int RefreshInterval() const = 0;
    virtual void SetRefreshInterval(int Ms) = 0;
    virtual bool SyncLoop(int Loop) const = 0; // loop 1..3 starts a frequency recording
    virtual void EndSyncLoop(int Loop) = 0;    // only its first pass is recorded
    virtual void StartSyncedRecording() = 0;   // the memo cleared, a frequency recording started

protected:
    ~TPeakDataLog() = default;
};

// What the main window itself uses of the features, returned by BuildFeatures.
struct TFeatureLinks {
    TLevelMeters& Levels;
    TDisplayModes& Modes;
    TLevelSettings& LevelSettings;
    TSpectrumLook& Look;
    TShowStep& ShowStep;
    TSpectrumSnapshots& Snapshots;
    TBackgroundRenderer& Background;
};
