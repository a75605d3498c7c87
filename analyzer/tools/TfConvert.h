#pragma once
// The tool window "MP3 To Wave file": picks an audio file and a wave target and runs the
// converter's chain through once, showing the progress.
#include <QWidget>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TFileDialog;
class TMp3WavConverter;

class TfConvert : public QWidget {
public:
    explicit TfConvert(QWidget* Parent = nullptr);
    ~TfConvert() override;

    // Shows the window centred on the screen (not modal).
    void Execute();

    TMp3WavConverter& Converter() { return *m_converter; }
    TFileDialog& OpenMp3;
    TFileDialog& recWavDlg;

    QLabel* Label3 = nullptr;
    QLabel* labSource = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* labDec = nullptr;
    QPushButton* btnConvert = nullptr;
    QProgressBar* Gauge = nullptr;

    void btnConvertClick();
    void TriggerStart();
    void TriggerStop(const std::string& Error);

private:
    std::unique_ptr<TMp3WavConverter> m_converter;
    QTimer* m_progress = nullptr;
};
