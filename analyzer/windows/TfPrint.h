#pragma once
// The printed page: a white sheet with the user's titles, a saved spectrum drawn as the main
// display is set up, and the memo; built anew for every print.
#include <QString>
#include <QWidget>

class QLabel;
class QPrinter;
class TMMSpectrum;
struct TAnalyzerContext;

struct TPrintInputs {
    QString MainLabel;
    QString ProductionLabel;
    QString Memo;
    bool WhiteBackground = true; // black bars on white, else the display's own colours on black
    QString FileName;            // the saved spectrum
};

class TfPrint : public QWidget {
public:
    static constexpr int PageWidth = 766;
    static constexpr int PageHeight = 996;

    // Builds the page (the creation step); Print sends it to a printer.
    TfPrint(TAnalyzerContext& Context, const TPrintInputs& Inputs, QWidget* Parent = nullptr);

    // The page scaled in proportion onto Printer's page; false (with Error) when the printer
    // cannot be started.
    bool Print(QPrinter& Printer, QString* Error = nullptr);

    TMMSpectrum* Spectrum() const { return m_spectrum; }
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* labProd;
    QLabel* Label5;

private:
    void FormCreate(const TPrintInputs& Inputs);

    TAnalyzerContext& m_ctx;
    TMMSpectrum* m_spectrum = nullptr;
};
