#pragma once
// "Spectrogram": the live input (whatever the analysis runs on) or a whole file as a picture of
// level over time and frequency, with its history, look, freeze, read-out and PNG export.
#include "analysis/SpectrogramAnalysis.h"
#include "framework/MMSampleTap.h"

#include <QElapsedTimer>
#include <QWidget>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;
class TAudioFileReader;
class TMMSampleTap;
class TSpectrogramView;

class TfSpectrogram : public QWidget, public ISampleListener {
public:
    TfSpectrogram(TMMSampleTap& Tap, QWidget* Parent);
    ~TfSpectrogram() override;

    // The menu item: shows the window on the live input.
    void Execute();

    QComboBox* cb_fft;
    QComboBox* cb_overlap;
    QComboBox* cb_window;
    QComboBox* cb_history;
    QComboBox* cb_scale;
    QComboBox* cb_colormap;
    QComboBox* cb_orientation;
    QSpinBox* sp_floor;
    QSpinBox* sp_range;
    QPushButton* btn_freeze;
    QPushButton* btn_live;
    QPushButton* btn_open;
    QPushButton* btn_export;
    QLabel* lbl_source;
    QLabel* lbl_readout;
    TSpectrogramView* View;

    // Holds the picture; the input runs on unseen.
    void btn_freezeClick(bool Frozen);
    void btn_openClick();
    void btn_liveClick();
    void btn_exportClick();
    // Shows a whole file; false (with the reason shown) when it cannot be read.
    bool OpenFile(const QString& FileName);
    // Writes what the picture shows; false (with the reason shown) when it cannot.
    bool ExportPicture(const QString& FileName);
    bool Live() const { return m_live; }
    // A file still being read.
    bool FileRunning() const;

    void SamplesStarted(int SampleRate, int Channels) override;
    void SamplesArrived(const float* Frames, int FrameCount) override;

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;

private:
    void SettingsChanged();
    void LookChanged();
    void Reconfigure();
    void FileTick();
    void LoadSettings();
    void SaveSettings() const;
    int FFTLength() const;
    int Hop() const;
    double HistorySeconds() const;

    TMMSampleTap& m_tap;
    TSpectrogramAnalysis m_analysis;
    bool m_listening = false;
    bool m_live = true;
    int m_rate = 0, m_channels = 0; // of the live stream
    bool m_loading = false;
    // The file being read, a piece per tick of m_fileTimer.
    std::unique_ptr<TAudioFileReader> m_file;
    QString m_fileName;
    QTimer* m_fileTimer;
    std::vector<float> m_fileBuffer;
    int64_t m_fileExpected = 0; // samples the file declares
};
