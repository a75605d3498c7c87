#pragma once
// The analyzer set-up: display kind, window, decay, axes, band modes, weighting and zoom, in five
// groups side by side. It owns the band display modes: the band table, the per-trigger band levels
// and the display look they need.
#include "analyzer/bands/TBandLevels.h"
#include "analyzer/main/FeatureLinks.h"
#include "analyzer/panels/TFeaturePanel.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class TLEDLabel;
class TMMLEDSpin;
class TMMSpectrum;
class TMMSpinButton;
class TRadioGroup;

// The links the set-up panel uses of other features.
struct TPanAnalyzerLinks {
    TLevelSettings& LevelSettings; // the level decay each display mode sets
    TBackgroundRenderer& Background;
    TResolutionLabel& Resolution;
    TSpectrumSnapshots& Snapshots; // Freeze, Restart, "jpg"
    TSpectrumLook& Look;
};

class TPanAnalyzer : public TFeaturePanel, public TDisplayModes {
public:
    TPanAnalyzer(TAnalyzerContext& Context, QWidget* LowerArea, const TPanAnalyzerLinks& Links);

    void SelectDisplayMode(int Item) override;
    int SpectrumKind() const override;
    void ApplyPeakCount() override { sp_peaksChange(); }

    QWidget* PanAna1 = nullptr;
    QWidget* PAnAna2 = nullptr;
    QWidget* PanAna3 = nullptr;
    QWidget* pan_zoom = nullptr;
    QWidget* pan_octave = nullptr;

    // PanAna1
    TMMSpinButton* MMSpinButton1 = nullptr; // display kind
    TLEDLabel* LedLab1 = nullptr;
    TMMSpinButton* MMSpinButton2 = nullptr; // channel
    TLEDLabel* LedLab = nullptr;
    TMMSpinButton* MMSpinButton3 = nullptr; // window function
    TLEDLabel* LedLab2 = nullptr;
    TMMSpinButton* MMSpinButton4 = nullptr; // decay mode
    TLEDLabel* LABDecay = nullptr;
    // PAnAna2
    TMMLEDSpin* spin_DecayA = nullptr;
    TMMLEDSpin* MMLEDSpin3 = nullptr;  // peak delay
    TMMLEDSpin* MMLEDSpin19 = nullptr; // peak speed
    TMMLEDSpin* sp_peaks = nullptr;
    QCheckBox* CheckBox3 = nullptr; // log frequency
    QCheckBox* CheckBox4 = nullptr; // log amplitude
    QCheckBox* CheckBox1 = nullptr; // amplitude scale
    QCheckBox* CheckBox2 = nullptr; // frequency scale
    QCheckBox* ckbLeavePeak = nullptr;
    // PanAna3
    TMMLEDSpin* MMLEDSpin2 = nullptr; // level scaling
    QCheckBox* CheckBox5 = nullptr;   // display peak
    QCheckBox* CheckBox6 = nullptr;   // display grid
    QPushButton* btn_freeze = nullptr;
    QPushButton* btn_restart = nullptr;
    QPushButton* btn_jpg = nullptr;
    // pan_zoom
    TRadioGroup* rg_zoom = nullptr;
    QSpinBox* ne_start[4] = {};
    QSpinBox* ne_end[4] = {};
    // pan_octave
    TRadioGroup* rg_octave = nullptr;
    TRadioGroup* rg_filter = nullptr;

    TBandLevels& Bands() { return m_bands; }
    int DisplayModeItem() const;

    // Handlers.
    void MMSpinButton1Change();
    void MMSpinButton2Change();
    void MMSpinButton3Change();
    void MMSpinButton4Change();
    void spin_DecayAChange();
    void MMLEDSpin3Change();
    void MMLEDSpin19Change();
    void sp_peaksChange();
    void CheckBox3Click();
    void CheckBox4Click();
    void CheckBox1Click();
    void CheckBox2Click();
    void CheckBox5Click();
    void CheckBox6Click();
    void ckbLeavePeakClick();
    void MMLEDSpin2Change();
    void rg_octaveClick();
    void rg_zoomClick();
    // "Dis&play Mode" items 0..5 and "Filter &Mode" items 0..6.
    void SelectKind(int Item);
    void SelectWindow(int Item);

    void EnableZoomControls(bool On);
    // Run by MMConnector1's trigger while a band mode is active.
    void ComputeBandLevels();

private:
    void BuildPanAna1();
    void BuildPAnAna2();
    void BuildPanAna3();
    void BuildZoom();
    void BuildOctave();
    void BindMenu();
    void ShowMenuMarks();
    void DeclareSettings();
    void ApplyAnalyzerSpinners();
    void FftMode(int Item);
    void BuildZoomBands();
    void ShowResolution(const char* Format, int FFTLength);
    TMMSpectrum* Spectrum() const;

    TPanAnalyzerLinks m_links;
    TBandLevels& m_bands; // the main window's band table; this panel writes it
    int m_loadedDecay = 0;
    int m_loadedLevelDecay = 0;
};
