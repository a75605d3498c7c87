#pragma once
// The calibration window: measures a calibrator on a channel of the input and stores the offset
// for the device and channel, loads a microphone response file, or takes the file's sensitivity
// in place of a calibrator. What is stored, and when, is shown; a refused reading or file keeps
// the previous calibration.
#include "framework/MMSampleTap.h"

#include <QWidget>

#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class TCalibrationStore;
struct TAnalyzerContext;

class TfCalibration : public QWidget, public ISampleListener {
public:
    static constexpr double MeasureSeconds = 3.0;

    TfCalibration(TAnalyzerContext& Context, TCalibrationStore& Calibrations, QWidget* Parent);
    ~TfCalibration() override;

    QLabel* lab_device = nullptr;
    QSpinBox* sp_channel = nullptr;
    QComboBox* cb_level = nullptr; // 94, 104, 114 dB or typed
    QPushButton* btn_calibrate = nullptr;
    QPushButton* btn_mic = nullptr;
    QPushButton* btn_sensitivity = nullptr;
    QPushButton* btn_clear = nullptr;
    QLabel* lab_status = nullptr;
    QLabel* lab_stored = nullptr;

    void Calibration1Click();
    void btn_calibrateClick();
    void btn_micClick();
    void btn_sensitivityClick();
    void btn_clearClick();
    bool Measuring() const { return m_measuring; }

    void SamplesStarted(int SampleRate, int Channels) override;
    void SamplesArrived(const float* Frames, int FrameCount) override;
    void SamplesStopped() override;

private:
    void Finish();
    void ShowStored();

    TAnalyzerContext& m_ctx;
    TCalibrationStore& m_store;
    std::vector<float> m_samples;
    size_t m_wanted = 0;
    int m_rate = 0, m_channels = 0;
    int m_channel = 0;
    double m_level = 94.0;
    bool m_measuring = false;
};
