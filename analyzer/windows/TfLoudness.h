#pragma once
// "Loudness": momentary, short-term and integrated loudness, loudness range and true peaks of the
// live input (what the analysis runs on), a graph of the short-term loudness of the last minutes
// against a target, and the deviation from it. Listens at the end of the chain from its first
// opening; the chain outlives nothing of it, so the window never reaches back into the chain.
#include "analysis/LoudnessMeter.h"
#include "framework/MMSampleTap.h"

#include <QDialog>

#include <array>
#include <cstdint>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QTimer;
class TLoudnessGraph;
struct TAnalyzerContext;

class TfLoudness : public QDialog, public ISampleListener {
public:
    static constexpr int MaxChannels = TLoudnessMeter::MaxChannels;
    // The graph's span, in 100 ms steps of short-term loudness.
    static constexpr int HistorySteps = 5 * 60 * 10;

    TfLoudness(TAnalyzerContext& Context, QWidget* Parent);
    ~TfLoudness() override;

    void Loudness1Click();
    void btn_startClick();
    void btn_pauseClick();
    void btn_resetClick();
    void cb_targetChange();
    void ed_targetChange();

    bool Running() const { return m_running; }
    double Target() const { return m_target; }
    const TLoudnessMeter& Meter() const { return m_meter; }
    // Frames the window has heard, also while paused.
    int64_t FramesHeard() const { return m_heard; }
    // Refreshes the figures and the graph now (the timer does so ten times a second).
    void Refresh();

    QLabel* lbl_momentary;
    QLabel* lbl_shortTerm;
    QLabel* lbl_integrated;
    QLabel* lbl_range;
    QLabel* lbl_deviation;
    QLabel* lbl_truePeak;           // the highest of the channels
    std::array<QLabel*, MaxChannels> lbl_channelPeaks{};
    QLabel* lbl_maxima;
    QLabel* lbl_status;
    QComboBox* cb_target;
    QDoubleSpinBox* ed_target;
    QPushButton* btn_start;
    QPushButton* btn_pause;
    QPushButton* btn_reset;
    TLoudnessGraph* graph;

    // Called on the analysis's buffer context (the main thread); allocate nothing.
    void SamplesStarted(int SampleRate, int Channels) override;
    void SamplesArrived(const float* Frames, int FrameCount) override;
    void SamplesStopped() override;

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;

private:
    void ClearHistory();

    TAnalyzerContext& m_ctx;
    TLoudnessMeter m_meter;
    QString m_problem; // why the running stream cannot be measured
    QTimer* m_refresh;
    bool m_listening = false;
    bool m_running = true;
    double m_target = -23.0;
    int64_t m_heard = 0;
    int m_stepFrames = 0;
    int m_stepFill = 0;
    std::array<float, HistorySteps> m_history{};
    int m_historyCount = 0;
    int m_historyHead = 0; // where the next step goes

    friend class TLoudnessGraph;
};
