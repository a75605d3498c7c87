#pragma once
// The sound level meter window: the meter on one channel of whatever the analysis runs on,
// heard whole through the chain's sample tap, with its figures, a graph of the last minutes and
// an interval log as CSV. Figures are in dB SPL when the input channel is calibrated.
#include "analysis/MicCalibration.h"
#include "analysis/SoundLevelMeter.h"
#include "framework/MMSampleTap.h"

#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;
class TCalibrationStore;
class TLevelLogWriter;
struct TAnalyzerContext;

class TfSoundLevel : public QWidget, public ISampleListener {
public:
    TfSoundLevel(TAnalyzerContext& Context, TCalibrationStore& Calibrations, QWidget* Parent);
    ~TfSoundLevel() override;

    QLabel* lab_now = nullptr;        // the chosen weighting, F, now
    QLabel* lab_unit = nullptr;       // the calibration in use
    QLabel* lab_time = nullptr;       // how long the measurement runs
    std::map<std::string, QLabel*> Figures; // "LAeq", "LAFmax", ... and "LAeq 1" for period 1
    QComboBox* cb_weighting = nullptr;
    QSpinBox* sp_channel = nullptr;
    QSpinBox* sp_period[TSoundLevelMeter::MaxPeriods] = {};
    QSpinBox* sp_interval = nullptr;
    QPushButton* btn_start = nullptr;
    QPushButton* btn_pause = nullptr;
    QPushButton* btn_reset = nullptr;
    QPushButton* btn_log = nullptr;
    QLabel* lab_log = nullptr;
    QWidget* graph = nullptr;
    QTimer* timer = nullptr;

    void SoundLevelMeter1Click();
    void btn_startClick();
    void btn_pauseClick();
    void btn_resetClick();
    void btn_logClick();

    const TSoundLevelMeter& Meter() const { return m_meter; }
    bool Running() const { return m_running; }
    const std::optional<TLevelCalibration>& Calibration() const { return m_calibration; }

    // ISampleListener, on the main thread.
    void SamplesStarted(int SampleRate, int Channels) override;
    void SamplesArrived(const float* Frames, int FrameCount) override;
    void SamplesStopped() override;

private:
    void Rebuild();       // prepares the meter for the settings and calibration; a new measurement
    void Refresh();       // the timer: figures, graph, calibration changes
    void TakeCalibration();
    void StopLog();
    void WriteLog(); // the intervals measured since, on the timer: no file work in the buffer path
    double Level(double Dbfs) const;
    double PeakLevel(double Dbfs) const;

    TAnalyzerContext& m_ctx;
    TCalibrationStore& m_store;
    TSoundLevelMeter m_meter;
    std::unique_ptr<TLevelLogWriter> m_log;
    std::optional<TLevelCalibration> m_calibration;
    std::string m_device;
    int m_revision = -1;
    int m_rate = 0, m_channels = 0;
    bool m_prepared = false;
    bool m_running = false;
    bool m_opened = false;
};
