/*
 * Builds a page of 766 by 996 pixels that is never shown on screen. It holds title labels, a
 * spectrum display set up like the main display, and a memo, and it loads a saved spectrum file
 * into that display. All setup happens during construction, so the page is ready once built. Print
 * then paints the whole widget tree onto a printer, scaled to fit. Each label has its own style
 * sheet and the page has its own white background, so a program skin cannot restyle the paper.
 */
#include "analyzer/windows/TfPrint.h"
#include "analyzer/app/UserMessage.h"
#include "analyzer/bands/TBandLevels.h"
#include "analyzer/app/DialogService.h"
#include "analyzer/chain/TAnalyzerDisplays.h"
#include "analyzer/exports/TSavFile.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analysis/MMSpectrum.h"

#include <QLabel>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <iterator>

namespace {

// The 33 scale labels used when the band table does not have 256 bands; copied as they stand into
// the display's ScaleLabels at indices 0 to 32.
const int StandardLabels[33] = {20,   25,   31,   40,   50,   63,   80,    100,   125,   160,   200,
                                250,  315,  400,  500,  630,  800,  1000,  1250,  1600,  2000,  2500,
                                3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000, 22050, 24000};

QLabel* MakeLabel(QWidget* Parent, const char* Name, int PixelSize, bool Bold)
{
    auto* l = new QLabel(Parent);
    l->setObjectName(Name);
    // A sheet of the label's own: a program skin's sheet sets one font size for every widget and
    // would print the titles at body size.
    l->setStyleSheet(QString("QLabel { font-family: Arial; font-size: %1px; font-weight: %2; color: black; "
                             "background: transparent; }")
                         .arg(PixelSize)
                         .arg(Bold ? "bold" : "normal"));
    return l;
}

} // namespace

TfPrint::TfPrint(TAnalyzerContext& Context, const TPrintInputs& Inputs, QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::FramelessWindowHint), m_ctx(Context)
{
    setObjectName("fPrint");
    FormCreate(Inputs);
}

void TfPrint::FormCreate(const TPrintInputs& Inputs)
{
    setFixedSize(PageWidth, PageHeight);
    setAutoFillBackground(true);
    // Paper stays white under any program skin.
    setStyleSheet("QWidget#fPrint { background-color: white; }");
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    Label1 = MakeLabel(this, "Label1", 56, false);
    Label1->setGeometry(15, 24, 730, 64);
    Label1->setAlignment(Qt::AlignCenter);
    // Sizes a label to its text and centres it across the page at the given top; a 300-pixel-wide
    // label gets its left edge at (766 - 300) / 2 = 233.
    auto centred = [this](QLabel* l, const QString& Text, int Top) {
        l->setText(Text);
        l->adjustSize();
        l->move((PageWidth - l->width()) / 2, Top);
    };
    Label2 = MakeLabel(this, "Label2", 16, true);
    centred(Label2, "Veltrano", 108);
    Label3 = MakeLabel(this, "Label3", 12, true);
    centred(Label3, "Real-time spectrum analysis for rooms, loudspeakers and recordings", 128);
    Label4 = MakeLabel(this, "Label4", 12, true);
    centred(Label4, "sonalyx.veltrano.example", 145);
    labProd = MakeLabel(this, "labProd", 16, true);
    labProd->setGeometry(32, 180, 709, 21);
    labProd->setAlignment(Qt::AlignCenter);
    Label5 = MakeLabel(this, "Label5", 16, false);
    Label5->setGeometry(32, 672, 705, 305);
    Label5->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label5->setWordWrap(true);
    Label5->setText(Inputs.Memo);

    // The page's own display: it shows the loaded values and is fed nothing.
    auto* s = new TMMSpectrum(this);
    m_spectrum = s;
    s->setObjectName("MMSpectrum1");
    s->setGeometry(7, 222, 742, 427);
    s->SetEnabled(false);

    const TBandLevels& b = m_ctx.Bands;
    // With 256 bands, label i (1 to 31) takes band 8*i+2, so label 1 is band 10 and label 31 is
    // band 250; label 0 is band 0 and label 32 sits one above band 255's centre.
    if (b.BandCount == 256) {
        s->ScaleLabels[0] = b.BandCenter[0];
        for (int i = 1; i <= 31; ++i)
            s->ScaleLabels[i] = b.BandCenter[8 * i + 2];
        s->ScaleLabels[32] = b.BandCenter[255] + 1;
    } else {
        std::copy(std::begin(StandardLabels), std::end(StandardLabels), s->ScaleLabels);
    }

    // Copies the main display's settings so the printed spectrum uses the same scales; the main
    // display pointer must not be null here.
    const TMMSpectrum* main = m_ctx.Displays.MMSpectrum1;
    s->UsePeakFreq = main->UsePeakFreq;
    s->UseScaleLabels = main->UseScaleLabels;
    s->PeakFreq = main->PeakFreq;
    s->SetLogAmp(main->LogAmp());
    s->SetFFTLength(main->FFTLength());
    s->SetLogFreq(main->LogFreq());
    s->SetFrequencyScale(main->FrequencyScale());
    s->SetSpotSpace(main->SpotSpace());
    s->SetGain(main->Gain());
    s->SetDecayMode(main->DecayMode());
    s->SetWindow(main->Window());
    s->SetVerticalScale(main->VerticalScale());
    s->SetDrawAmpScale(main->DrawAmpScale());
    s->SetDrawFreqScale(main->DrawFreqScale());
    s->SetDrawGrid(main->DrawGrid());
    s->SetDisplayPeak(main->DisplayPeak());
    s->SetDrawInactive(main->DrawInactive());
    s->SetShowInfo(main->ShowInfo());
    s->SetBitLength(main->BitLength());
    s->SetSampleRate(main->SampleRate());

    // On a white page the three bar colours become black so the bars show; on black the display
    // keeps its own bar colours.
    const QColor face = Inputs.WhiteBackground ? QColor(Qt::white) : QColor(Qt::black);
    s->SetColor(face);
    if (Inputs.WhiteBackground)
        for (TMMSpectrumColor c : {scBar1, scBar2, scBar3})
            s->SetColors(c, Qt::black);
    // Unlit spots stay off the paper: they would fill every bar to the top.
    for (TMMSpectrumColor c : {scInactive1, scInactive2, scInactive3})
        s->SetColors(c, face);

    labProd->setText(Inputs.ProductionLabel);
    Label1->setText(Inputs.MainLabel);

    // Shown, never on the screen, so the page's widgets take their sizes before the values
    // are loaded (a display's size change clears its values).
    setAttribute(Qt::WA_DontShowOnScreen);
    show();
    // Zeroing first means any bins the load leaves untouched read zero, not leftover data.
    std::fill(s->Values(), s->Values() + TMMSpectrum::MaxBins, 0);
    const TSavFile::TResult r = TSavFile::Load(*s, Inputs.FileName);
    // A failed load is reported to the user, but the page is still built with the zeroed display.
    if (r.Failed())
        ShowUserMessage(m_ctx.MainWindow, r.Message, TMessageKind::Code);
}

bool TfPrint::Print(QPrinter& Printer, QString* Error)
{
    QPainter p;
    // If the painter cannot start, Error gets a message. With neither a printer name nor an output
    // file, the user is told to choose a printer; otherwise the output file name, or failing that
    // the printer name, is quoted.
    if (!p.begin(&Printer)) {
        if (Error)
            *Error = Printer.printerName().isEmpty() && Printer.outputFileName().isEmpty()
                         ? QString("There is no printer to print on. Choose one under \"Printer Setup\".")
                         : QString("The printer \"%1\" could not be started.")
                               .arg(Printer.outputFileName().isEmpty() ? Printer.printerName() : Printer.outputFileName());
        return false;
    }
    const QRect page = Printer.pageLayout().paintRectPixels(Printer.resolution());
    // Scales uniformly by the smaller ratio and centres horizontally at the top. For a 5000 by
    // 6000 paint rectangle the ratios are about 6.53 and 6.02, so the scale is 6.02 and the left
    // offset is (5000 - 766 * 6.02) / 2, about 194 pixels.
    const double scale = std::min(double(page.width()) / PageWidth, double(page.height()) / PageHeight);
    p.translate((page.width() - PageWidth * scale) / 2, 0);
    p.scale(scale, scale);
    render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    // The result is whether the painter ended without error.
    return p.end();
}
