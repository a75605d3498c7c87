#pragma once
// The frequency panel: the level the FFT peak detector measures at twelve chosen frequencies,
// refreshed on the data panel's Timer1.
#include "analyzer/main/FeatureLinks.h"
#include "analyzer/panels/TFeaturePanel.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class TLEDLabel;
class TMMLEDSpin;

class TPanFFreq : public TFeaturePanel, public TResolutionLabel, public TFrequencyReadouts {
public:
    static constexpr int Count = 12;

    // Log: the peak data panel, whose Timer1 refreshes the read-outs and which logs them.
    TPanFFreq(TAnalyzerContext& Context, QWidget* LowerArea, TPeakDataLog& Log);

    // Handlers.
    void Button9Click();  // Start
    void Button10Click(); // Stop
    void RadioGroup1Click();
    void MMLEDSpin16Change();
    // MMLabel53: the frequency resolution the display mode chose.
    void ShowResolution(const QString& Text) override;

    // Frequency i (0: freq1, 1..11: MMLEDSpin5..MMLEDSpin15) and its read-out.
    TMMLEDSpin* Frequency(int i) const { return m_spins[i]; }
    TLEDLabel* Readout(int i) const { return m_readouts[i]; }
    // A level in dBFS as the readouts show it ("-Inf" for none).
    static QString LevelDbText(double Db);
    // Refreshes the twelve read-outs from MMPeakDetect1.
    void UpdateReadouts() override;
    void StartReadouts() override { Button9Click(); }
    int ReadoutCount() const override { return Count; }
    int FrequencyHz(int Index) const override;
    QString ReadoutText(int Index) const override;

    TMMLEDSpin* freq1 = nullptr;
    TLEDLabel* DBDisp = nullptr;
    QGroupBox* RadioGroup1 = nullptr;
    TMMLEDSpin* MMLEDSpin16 = nullptr;
    QLabel* MMLabel53 = nullptr;
    QPushButton* Button9 = nullptr;
    QPushButton* Button10 = nullptr;

private:
    TPeakDataLog& m_log;
    int RadioIndex() const;

    TMMLEDSpin* m_spins[Count] = {};
    TLEDLabel* m_readouts[Count] = {};
    QButtonGroup* m_radio = nullptr;
};
