#pragma once
// The print set-up: which saved spectrum to print and the texts around it; it owns the printer
// that "Printer Setup" chooses and every print uses.
#include <QWidget>

#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QRadioButton;
struct TAnalyzerContext;

class TfSetupPrint : public QWidget {
public:
    TfSetupPrint(TAnalyzerContext& Context, QWidget* Parent);
    ~TfSetupPrint() override;

    // Menu "Printer": the print dialog, and this window shown modally.
    void PrinterDiablog1Click();
    void PrinterSetup1Click();
    void btnFreezClick();
    // Builds the page and prints it; false when nothing was printed (the reason was shown).
    bool Button1Click();

    QPrinter& Printer() { return *m_printer; }

    QLabel* Label3;
    QLabel* Label4;
    QPushButton* btnFreez;
    QLabel* labFreezed;
    QLabel* Label5;
    QLineEdit* edMain;
    QLabel* Label1;
    QLineEdit* edProd;
    QLabel* Label2;
    QPlainTextEdit* Memo1;
    QGroupBox* rgBackground;
    QRadioButton* rgBackgroundItems[2];
    QPushButton* Button1;

private:
    void RenewPrinter();

    TAnalyzerContext& m_ctx;
    std::unique_ptr<QPrinter> m_printer;
};
