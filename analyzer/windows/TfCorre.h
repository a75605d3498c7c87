#pragma once
// "Correlation Meter Settings": the averaging speed and the four colours of the correlation
// meter. Changes apply at once; the settings store writes them.
#include <QDialog>

class QPushButton;
class TCorrelationMeter;
class TMMColorButton;
class TRadioGroupBox;
struct TAnalyzerContext;

class TfCorre : public QDialog {
public:
    TfCorre(TAnalyzerContext& Context, TCorrelationMeter& Meter);

    TRadioGroupBox* rg_correlation;
    TMMColorButton* color_1;       // "Line"
    TMMColorButton* MMColorButton5; // "Bar 0"
    TMMColorButton* MMColorButton4; // "Bar > 0"
    TMMColorButton* MMColorButton6; // "Bar < 0"
    QPushButton* btn_okay;

    void FormShow();
    void rg_correlationClick();
    void btn_okayClick() { close(); }
    void CorrelationSettings1Click();
    // A stored speed item: 0..2, larger ones the slowest, negative ones change nothing.
    void SelectStoredSpeed(int Item);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void DeclareSettings();

    TAnalyzerContext& m_ctx;
    TCorrelationMeter& m_meter;
};
