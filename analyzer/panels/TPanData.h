#pragma once
// The peak data panel: records the spectrum's strongest peak step by step, or the frequency
// panel's twelve levels with the player's position, into a memo that is saved and loaded as
// text. It owns Timer1, which the frequency panel's read-outs share.
#include "analyzer/main/FeatureLinks.h"
#include "analyzer/panels/TFeaturePanel.h"

#include <QString>
#include <QStringList>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class TMMLEDSpin;

class TPanData : public TFeaturePanel, public TPeakDataLog {
public:
    TPanData(TAnalyzerContext& Context, QWidget* LowerArea);

    // Handlers.
    void Button7Click(); // Record Peaks Data
    void Button8Click(); // Rec Peak Detector Data
    void Button4Click(); // Clear
    void Button3Click(); // Stop
    void Button5Click(); // Save Data
    void Button6Click(); // Load Data
    void MMLEDSpin17Change();
    void Timer1Timer();

    // Loop k's sync box (1..3).
    QCheckBox* SyncBox(int k) const;
    QStringList MemoLines() const;

    void SetFrequencySource(TFrequencyReadouts& Source) override { m_readouts = &Source; }
    void SetPlayerSource(TPlayerInfo& Source) override { m_player = &Source; }
    void StartFrequencyRefresh() override;
    void StopRefresh() override;
    int RefreshInterval() const override;
    void SetRefreshInterval(int Ms) override;
    bool SyncLoop(int Loop) const override;
    void EndSyncLoop(int Loop) override;
    void StartSyncedRecording() override;

    // Timer state shared with the frequency panel.
    bool PeakRecording = false;
    bool FreqRecording = false;
    bool FreqPanelOn = false;
    int PeakStep = 1;
    int FreqPass = 0;

    QPlainTextEdit* Memo1 = nullptr;
    TMMLEDSpin* MMLEDSpin17 = nullptr;
    QCheckBox* CheckBox9 = nullptr;
    QCheckBox* CheckBox10 = nullptr;
    QCheckBox* CheckBox11 = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* Button8 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button6 = nullptr;
    QTimer* Timer1 = nullptr;

    // Memo files larger than this are cut to it, at a line end.
    static constexpr qint64 MaxLoadBytes = 8 * 1024 * 1024;

private:
    TFrequencyReadouts* m_readouts = nullptr;
    TPlayerInfo* m_player = nullptr;
    void Add(const QString& Line);
    void WriteHeader(int TitleIndent);
    QString Project() const;
};

// The current time and date in the user's locale, as the memo shows them.
QString MemoTime();
QString MemoDate();
