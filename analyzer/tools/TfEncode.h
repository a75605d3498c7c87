#pragma once
// The tool window "Wave to Mp3 file ": encodes a 16-bit PCM wave file into song.Mp3 beside it at
// the bit rate chosen from the list, with progress and cancel. Remembers the folder and the bit
// rate under "Veltrano\Mp3 Encoder".
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
class TFileDialog;
class TWavMp3Encoder;

class TfEncode : public QWidget {
public:
    explicit TfEncode(QWidget* Parent = nullptr);
    ~TfEncode() override;

    // Shows the window centred on the screen, on top (not modal).
    void Execute();

    // kbit/s of the bit-rate list's items 0 .. 13.
    static int BitRateOfItem(int Index);

    TWavMp3Encoder& Encoder() { return *m_encoder; }
    std::unique_ptr<TFileDialog> OpenDialog;

    QLabel* Label4 = nullptr;
    QLabel* labSource = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* labDec = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* edName = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* cbBitRate = nullptr;
    QRadioButton* rgPrivat = nullptr;
    QRadioButton* rgOriginal = nullptr;
    QProgressBar* Gauge = nullptr;
    QLabel* Label5 = nullptr;
    QPushButton* btnEncode = nullptr;
    QPushButton* btnCancel = nullptr;
    QTimer* Timer = nullptr;

    void FormShow();
    void btnEncodeClick();
    void TriggerStart();
    void TriggerStop(const std::string& Error);
    void TimerTimer();
    void btnCancelClick();
    void FormClose();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    std::unique_ptr<TWavMp3Encoder> m_encoder;
};
