#pragma once
// The compare panel: the generator plays through the sound card output while the microphone is
// analysed, with input and output meters and read-outs; and the three recorded test tones, whose
// microphone recordings are scanned into comparison slots 4 to 6.
#include "analyzer/main/FeatureLinks.h"
#include "analyzer/panels/TFeaturePanel.h"

#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;
class TMMLevel;
class TMMLevelScale;
class TMMSpinButton;

class TPanCali : public TFeaturePanel, public TTestTones, private TScanListener {
public:
    TPanCali(TAnalyzerContext& Context, QWidget* LowerArea, TScanControl& Scan, TDisplayModes& Modes);

    void btn_scompClick();
    void Button21Click();
    void CheckBox8Click();
    void MMSpinButton7Change();
    void MMLabel35Click();
    // Test tone 1 pink noise, 2 white noise, 3 sweep (btn_pnClick, btn_wnClick, btn_swwepClick).
    void ToneClick(int Kind);
    // The played tone ended: the recording is scanned into the tone's slot.
    void ToneEnded();
    void MMConnector3Trigger();
    void EnableToneButtons();
    // The output stopped (the player's OnStop): a tone that was playing has ended.
    void FinishTestTone() override;

    // Played file and recording of a tone kind, under the program's "Tones" folder.
    static QString ToneFile(int Kind);
    static QString RecordingFile(int Kind);

    QPushButton* btn_scomp = nullptr;
    QPushButton* Button21 = nullptr;
    QCheckBox* CheckBox8 = nullptr;
    TMMSpinButton* MMSpinButton7 = nullptr;
    QLabel* labDB2 = nullptr;
    TMMLevel* mmLevel7 = nullptr;
    TMMLevel* mmLevel8 = nullptr;
    TMMLevelScale* MMLevelScale3 = nullptr;
    TMMLevelScale* MMLevelScale4 = nullptr;
    QLabel* LabIn = nullptr;
    QLabel* LabOut = nullptr;
    QLabel* MMLabel35 = nullptr;
    QPushButton* btn_pn = nullptr;
    QPushButton* btn_wn = nullptr;
    QPushButton* btn_swwep = nullptr;

private:
    void ScanEnded() override { EnableToneButtons(); }
    TScanControl& m_scan;
    TDisplayModes& m_modes;
    void Report(const std::exception& e);
    int m_triggerCount = 50;
};
