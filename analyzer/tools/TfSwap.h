#pragma once
// The tool window "Swap channels in a wave file": writes base_Swap beside a 16-bit stereo wave
// file, its left and right channels exchanged.
#include <QWidget>

class QLabel;
class QPushButton;
class TFileDialog;

class TfSwap : public QWidget {
public:
    explicit TfSwap(QWidget* Parent = nullptr);
    ~TfSwap() override;

    // Shows the window centred on the screen (not modal).
    void Execute();

    // The split window's open dialog.
    TFileDialog& OpenDialog;

    QLabel* labSource = nullptr;
    QLabel* labdest = nullptr;
    QPushButton* Button1 = nullptr;

    void Button1Click();
};
