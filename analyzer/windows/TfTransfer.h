#pragma once
// "Transfer Function": the live dual-channel measurement of a system. One input channel carries
// the reference (the signal sent into the system), the other the measurement microphone; the
// window shows magnitude, phase and coherence, finds the delay between them and compensates it
// with one click, and keeps up to six stored traces as overlays, saved with the project.
#include "analysis/MMTransferFunction.h"
#include "analyzer/windows/TTransferPlot.h"
#include "framework/MMSampleTap.h"

#include <QWidget>

#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTimer;
class TMMColorButton;
struct TAnalyzerContext;

class TfTransfer : public QWidget, public ISampleListener {
public:
    static constexpr int MaxTraces = 6;

    explicit TfTransfer(TAnalyzerContext& Context);
    ~TfTransfer() override;

    QComboBox* cb_reference;   // "Left" / "Right"
    QComboBox* cb_measurement;
    QComboBox* cb_fft;         // 4096 .. 65536
    QComboBox* cb_window;
    QSpinBox* se_averages;
    QComboBox* cb_smoothing;   // "None", "1/1" .. "1/48"
    QDoubleSpinBox* se_fade;   // coherence below which the curve fades
    QCheckBox* chk_unwrap;
    QPushButton* btn_reset;
    QLabel* lbl_delay;         // what the delay finder sees
    QPushButton* btn_compensate;
    QPushButton* btn_nocompensation;
    QLabel* lbl_compensation;
    QLineEdit* ed_tracename;
    QPushButton* btn_store;
    QListWidget* lb_traces;
    TMMColorButton* btn_tracecolor;
    QPushButton* btn_deletetrace;
    TTransferPlot* Plot;
    TImpulsePlot* Impulse;

    void TransferFunction1Click();
    void btn_compensateClick();
    void btn_nocompensationClick();
    void btn_storeClick();
    void btn_deletetraceClick();
    // Recomputes the curves from the averages; the window's timer runs it while it is shown.
    void Refresh();

    const TMMTransferFunction& Analysis() const { return m_tf; }
    const std::vector<TTransferTrace>& Traces() const { return m_traces; }
    // The live curves at TTransferPlot::Frequencies(), as last refreshed.
    const std::vector<double>& MagnitudeDb() const { return m_magnitude; }
    const std::vector<double>& Coherence() const { return m_coherence; }
    // What the delay finder saw at the last refresh: the delay to compensate.
    const TMMTransferFunction::TDelay& FoundDelay() const { return m_found; }

    void SamplesStarted(int SampleRate, int Channels) override;
    void SamplesArrived(const float* Frames, int FrameCount) override;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void ApplyAnalysis();
    void TracesChanged();
    void DeclareSettings();
    int SmoothingFraction() const;

    TAnalyzerContext& m_ctx;
    TMMTransferFunction m_tf;
    QTimer* m_timer;
    int m_rate = 0;
    int m_channels = 0;
    bool m_listening = false;
    int64_t m_shownFrames = -1;
    TMMTransferFunction::TDelay m_found{false, 0, 0, false};
    std::vector<double> m_magnitude, m_phase, m_coherence;
    std::vector<float> m_impulse;
    std::vector<TTransferTrace> m_traces;
    // Stored traces as the project file holds them, gathered while a project loads.
    struct TStored {
        QString name, data;
    } m_loading[MaxTraces];
};
