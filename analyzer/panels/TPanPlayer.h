#pragma once
// The wave player panel: open, play, pause, seek, loop and record, with its two level meters.
// The chosen file plays through the sound card output, which hands every played buffer on to
// the analysis, so spectrum, meters and scope follow what is heard.
#include "analyzer/main/FeatureLinks.h"
#include "analyzer/panels/TFeaturePanel.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <memory>

class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;
class TLEDLabel;
class TMMLevel;
class TMMLevelScale;
class TMMMPEGFile;

// A play time as the player shows it: "m:ss.mmm", hours and days in front when there are any.
QString PlayerTimeText(int64_t Ms);

class TPanPlayer : public TFeaturePanel, public TPlayerInfo {
public:
    TPanPlayer(TAnalyzerContext& Context, QWidget* LowerArea, TLevelMeters& Levels, TTestTones& Tones, TPeakDataLog& Log);
    ~TPanPlayer() override;

    // Handlers.
    void btn_ejectClick();
    void btn_playClick();
    void btn_pauseClick();
    void btn_stopClick();
    void btn_backwardClick();
    void btn_forwardClick();
    void bntRecClick();
    void bntloopClick(QPushButton* Sender);
    void TrackBarTrack();
    void TrackBarTrackEnd();
    void TrackBarChange();
    void WaveTimerTimer();
    void MMWaveOut1Start();
    void MMWaveOut1Pause();
    void MMWaveOut1Restart();
    void MMWaveOut1Stop();
    void MMWaveOut1Close();

    // The loaded file, without its folder; empty when none.
    QString FileNameNoPath() const override;
    QString LoopStartText(int Loop) const override;
    QString LoopEndText(int Loop) const override;
    int PositionMs() const override;
    // Loop k (1..3): its start and end edits.
    QSpinBox* LoopStart(int k) const;
    QSpinBox* LoopEnd(int k) const;
    bool Recording() const;

    // Player state.
    bool Tracking = false;
    bool Paused = false;
    bool LoopActive[4] = {false, false, false, false}; // 1..3

    // Controls.
    QLabel* LabFile = nullptr;
    QLabel* labRec = nullptr;
    TLEDLabel* MMLEDPanel6 = nullptr; // Hz
    TLEDLabel* MMLEDPanel7 = nullptr; // Bit
    TLEDLabel* MMLEDMode2 = nullptr;  // mono or stereo lamp
    QLabel* lblLayer = nullptr;
    QLabel* lblLayer2 = nullptr;
    TLEDLabel* MMLEDPanel1 = nullptr; // kb
    TLEDLabel* mpkbit = nullptr;      // KBit/s
    TLEDLabel* Label10 = nullptr;     // Time
    TLEDLabel* labLeft = nullptr;     // Remain
    TMMLevel* MMLevel3 = nullptr;
    TMMLevel* MMLevel4 = nullptr;
    TMMLevelScale* MMLevelScale2 = nullptr;
    QSlider* TrackBar = nullptr;
    QWidget* Panel3 = nullptr;
    QPushButton* btn_eject = nullptr;
    QPushButton* btn_play = nullptr;
    QPushButton* btn_pause = nullptr;
    QPushButton* btn_stop = nullptr;
    QPushButton* btn_backward = nullptr;
    QPushButton* btn_forward = nullptr;
    QPushButton* bntRec = nullptr;
    QPushButton* bntloop1 = nullptr;
    QPushButton* bntloop2 = nullptr;
    QPushButton* bntloop3 = nullptr;
    QSpinBox* edts1 = nullptr;
    QSpinBox* edte1 = nullptr;
    QSpinBox* edtS2 = nullptr;
    QSpinBox* edte2 = nullptr;
    QSpinBox* edts3 = nullptr;
    QSpinBox* edte3 = nullptr;
    QTimer* WaveTimer = nullptr;

private:
    TLevelMeters& m_levels;
    TTestTones& m_tones;
    TPeakDataLog& m_log;
    void BuildControls();
    void BindChain();
    void BuildPlayerChain();
    // Shows the loaded file's length and format (after a choice or a recording).
    void ShowLoadedFile(int Bits);
    void ShowMpegHeader(const QString& File);
    void ClearFileInfo();
    void DarkenMeters();
    void ApplyLoopMaxima(bool SetLoop1End);
    // Starts the output with the file at Ms; the output's source resets to where it was opened,
    // so an output that is open but stopped is closed first.
    void StartOutputAt(int64_t Ms);
    // Moves the file; a playing output drops its queued audio so the jump is heard at once.
    void Seek(int64_t Ms);
    void FinishRecording();
    void StartSyncedRecording(int Loop);
    bool FileLoaded() const;
    int64_t LengthMs() const;
    int64_t FilePositionMs() const;
    bool OutputClosedOrPaused() const;
    // The output plays the player's file (not the generator or the compare panel's signal).
    bool OutputPlaysFile() const;
    void ShowError(const std::exception& e);
    void ShowError(const QString& Text);
    void SetDown(QPushButton* Button, bool Down);

    std::unique_ptr<TMMMPEGFile> mp3file;
    bool m_flushOnResume = false;
    QString m_openInitDir;
    QString m_recInitDir;
};
