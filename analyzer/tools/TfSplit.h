#pragma once
// The tool window "Split Stereo Wave file in two Mono files": writes base_L and base_R beside a
// 16-bit stereo wave file.
#include <QWidget>

class QLabel;
class QPushButton;
class TFileDialog;

class TfSplit : public QWidget {
public:
    explicit TfSplit(QWidget* Parent = nullptr);
    ~TfSplit() override;

    // Shows the window centred on the screen (not modal).
    void Execute();

    // The open dialog of this window, which the swap window uses too.
    static TFileDialog& SharedOpenDialog();
    TFileDialog& OpenDialog;

    QLabel* labSource = nullptr;
    QLabel* labdest = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* Button1 = nullptr;

    void Button1Click();
};
