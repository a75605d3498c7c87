#pragma once
// The tool window "Normalize Wave file": scans a PCM wave file for its peak and writes a copy
// scaled to full scale, showing peak, gain and progress.
#include <QWidget>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class TFileDialog;
class TWavNormalizer;

class TfNormalize : public QWidget {
public:
    explicit TfNormalize(QWidget* Parent = nullptr);
    ~TfNormalize() override;

    // Shows the window centred on the screen (not modal).
    void Execute();

    TFileDialog& OpenMp3;
    TFileDialog& recWavDlg;

    QLabel* labSource = nullptr;
    QLabel* labdest = nullptr;
    QLabel* LabGain = nullptr;
    QLabel* Label2 = nullptr; // the peak
    QPushButton* btnFile = nullptr;
    QProgressBar* Gauge = nullptr;
    // The gauge's caption: "Scanning...", then "Normalize..." from the first gain pass on.
    QString GaugeCaption() const;

    void btnFileClick();

private:
    void SetCaption(const QString& Caption);
    bool ShowProgress(int Percent);
};
