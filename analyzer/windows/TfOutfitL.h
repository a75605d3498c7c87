#pragma once
// "Levels settings": meter ballistics, integration time, reference level, bar colours, overload
// zone, peak markers and decay of the level column. Every control applies at once.
#include "analyzer/main/FeatureLinks.h"

#include <QDialog>

class QPushButton;
class TLevelColumn;
class TMMColorButton;
class TMMLEDSpin;
class TRadioGroupBox;
struct TAnalyzerContext;

class TfOutfitL : public QDialog, public TLevelSettings {
public:
    TfOutfitL(TAnalyzerContext& Context, TLevelColumn& Column);

    TMMColorButton* MMColorButton12; // RMS bars: top, middle, bottom zone
    TMMColorButton* MMColorButton13;
    TMMColorButton* MMColorButton14;
    TMMColorButton* MMColorButton1; // level meters: top, middle, bottom zone
    TMMColorButton* MMColorButton2;
    TMMColorButton* MMColorButton3;
    TMMLEDSpin* sp_10ms;
    TMMLEDSpin* MMLEDSpin1;
    TMMLEDSpin* sp_peaks;
    TMMLEDSpin* MMLEDSpin5;
    TMMLEDSpin* MMLEDSpin4;
    TRadioGroupBox* rg_Meter;
    TRadioGroupBox* rg_integral;
    TRadioGroupBox* rg_referenz;
    QPushButton* btn_close;

    void rg_MeterClick();
    void rg_integralClick();
    void rg_referenzClick();
    void MMLEDSpin4Change();
    // Timer2, two seconds after the show step: the stored ballistics (registry "Ballistic").
    void ApplyStoredBallistics() override;
    void SelectBallistics(int Item) override;
    void SetLevelDecay(int Decay) override;
    int LevelDecay() const override;
    void LevelSettings1Click();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void DeclareSettings();

    TAnalyzerContext& m_ctx;
    TLevelColumn& m_column;
};
