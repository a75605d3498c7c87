#pragma once

#include <QWidget>

class QLabel;
class TFaderSlider;

// The equalizer result window: 31 faders from 20 Hz to 20 kHz showing half the level difference of
// the two band files that the analyzer's comparison export wrote. Nothing is ever saved.
class TForm1 : public QWidget
{
public:
    static constexpr int Bands = 31;

    // programFolder: the folder of the program file, beside which "Analyzer Peak Data" lies.
    explicit TForm1(const QString& programFolder, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void s1Change(TFaderSlider* sender);
    void ShowLoadFailure(const QString& detail);

    QString FProgramFolder;
    bool FLoaded = false;
    QWidget* Panel1 = nullptr;
};
