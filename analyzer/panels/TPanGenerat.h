#pragma once
// The generator panel: wave form, frequency and level of the test signal that goes to the sound
// card output and through the analysis, and the panel's own scope with its trigger mode.
#include "analyzer/panels/TFeaturePanel.h"

class QLabel;
class QPushButton;
class TLEDLabel;
class TMMLEDSpin;
class TMMOscope;
class TMMSpinButton;
class TRadioItems;

class TPanGenerat : public TFeaturePanel {
public:
    TPanGenerat(TAnalyzerContext& Context, QWidget* LowerArea);

    void Button1Click();
    void Button2Click();
    void MMSpinButton5Change();
    void SpinFreq1Change();
    void spLevelChange();
    void RadioGroup2Click();
    void MMSpinButton6Change();

    // A level of 0..16384 in decibels with two decimals in the user's notation ("-6,00").
    static QString LevelDb(int Value);

    TMMOscope* MMOscope1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    TMMSpinButton* MMSpinButton5 = nullptr;
    TLEDLabel* LEDWave1 = nullptr;
    TMMLEDSpin* SpinFreq1 = nullptr;
    TMMSpinButton* spLevel = nullptr;
    QLabel* labDB = nullptr;
    TRadioItems* RadioGroup2 = nullptr;
    TMMSpinButton* MMSpinButton6 = nullptr;
    TLEDLabel* MMLED1 = nullptr;
};
