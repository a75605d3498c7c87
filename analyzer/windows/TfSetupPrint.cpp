/*
 * Builds a fixed-size tool window where the user picks a saved peak-data file, enters a main
 * label, a production label and a memo, chooses a background, and prints them. The window owns one
 * high-resolution QPrinter: the print dialog reached from the menu edits it in place, and every
 * print uses it. After a failed print it is replaced by a fresh printer that carries over the main
 * settings. The chosen file name lives in the shared context state, not in this window, so it must
 * be set before Button1Click will print. Each print also saves the memo as a text file in the
 * peak-data folder.
 */
#include "analyzer/windows/TfSetupPrint.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/app/DialogService.h"
#include "analyzer/app/UserMessage.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/main/TMenuTable.h"
#include "analyzer/windows/TfPrint.h"

#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QScreen>

namespace {

// Sizes the font in pixels rather than points, to match the absolute pixel geometry used
// throughout the window.
QFont Arial(int PixelSize, bool Bold = false)
{
    QFont f("Arial");
    f.setPixelSize(PixelSize);
    f.setBold(Bold);
    return f;
}

// Sizes the label to its text at creation. A later setFont needs another adjustSize, as the
// step-number loop does.
QLabel* MakeLabel(QWidget* Parent, const char* Name, const QString& Text, int Left, int Top)
{
    auto* l = new QLabel(Text, Parent);
    l->setObjectName(Name);
    l->move(Left, Top);
    l->adjustSize();
    return l;
}

} // namespace

// Every child is placed by absolute geometry inside the fixed 520 by 520 size. Moving or enlarging
// one control therefore means shifting the coordinates of the controls below it.
TfSetupPrint::TfSetupPrint(TAnalyzerContext& Context, QWidget* Parent)
    : QWidget(Parent, Qt::Tool), m_ctx(Context), m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    setObjectName("fSetupPrint");
    setWindowTitle("Printer input");
    setFixedSize(520, 520);
    setFont(Arial(11));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xEC, 0xE8, 0xD8));
    setPalette(pal);

    auto* frame = new QFrame(this);
    frame->setObjectName("Panel1");
    frame->setFrameShape(QFrame::Panel);
    frame->setFrameShadow(QFrame::Raised);
    frame->setGeometry(8, 8, 504, 52);
    // The geometry is relative to the frame: 2 pixels in from each edge of the 504 by 52 panel,
    // which leaves 500 by 48.
    Label3 = new QLabel("Print a freezed background", frame);
    Label3->setObjectName("Label3");
    Label3->setFont(Arial(32));
    Label3->setAlignment(Qt::AlignCenter);
    Label3->setGeometry(2, 2, 500, 48);

    Label4 = MakeLabel(this, "Label4", "Print freezed Spectrum", 36, 72);
    btnFreez = new QPushButton("Load Freezed Spectrum", this);
    btnFreez->setObjectName("btnFreez");
    btnFreez->setGeometry(36, 90, 160, 25);
    // Shows a pair of quotes until btnFreezClick replaces the text with the full path of the
    // chosen file.
    labFreezed = new QLabel("\"\"", this);
    labFreezed->setObjectName("labFreezed");
    labFreezed->setFont(Arial(11, true));
    labFreezed->setGeometry(204, 90, 308, 25);
    labFreezed->setWordWrap(true);

    Label5 = MakeLabel(this, "Label5", "Main Label ( Font size 42 )", 36, 128);
    edMain = new QLineEdit("Main Label", this);
    edMain->setObjectName("edMain");
    edMain->setGeometry(36, 146, 476, 22);

    Label1 = MakeLabel(this, "Label1", "Production Label ( Font size 12 )", 36, 180);
    edProd = new QLineEdit("Production Label", this);
    edProd->setObjectName("edProd");
    edProd->setGeometry(36, 198, 476, 22);

    Label2 = MakeLabel(this, "Label2", "Memo Field: place for your descriptions", 36, 232);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setFont(Arial(16));
    Memo1->setTabChangesFocus(false);
    Memo1->setGeometry(36, 250, 476, 130);

    rgBackground = new QGroupBox(" Select background Color && Bar Color", this);
    rgBackground->setObjectName("rgBackground");
    rgBackground->setGeometry(36, 392, 476, 70);
    // Index 0 is the black background and index 1 the white one. Button1Click reads only whether
    // index 1 is checked, and index 1 is the default.
    const char* items[2] = {"Black background (selected Color)", "White background (Black Bars)"};
    for (int i = 0; i < 2; ++i) {
        rgBackgroundItems[i] = new QRadioButton(items[i], rgBackground);
        rgBackgroundItems[i]->setGeometry(12, 20 + i * 22, 440, 20);
    }
    rgBackgroundItems[1]->setChecked(true);

    Button1 = new QPushButton("Print", this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(36, 476, 100, 28);

    // The red step numbers beside the six inputs.
    const int tops[6] = {94, 148, 200, 252, 396, 480};
    // Draws six numbered labels, Label6 to Label11, showing 1. to 6. at the heights in tops. The
    // bold font is set after MakeLabel has sized each label, hence the second adjustSize.
    for (int i = 0; i < 6; ++i) {
        auto* n = MakeLabel(this, QString("Label%1").arg(6 + i).toLatin1().constData(), QString("%1.").arg(i + 1), 10, tops[i]);
        n->setFont(Arial(16, true));
        QPalette np = n->palette();
        np.setColor(QPalette::WindowText, Qt::red);
        n->setPalette(np);
        n->adjustSize();
    }

    // The lambdas call the handlers and drop Button1Click's bool result.
    connect(btnFreez, &QPushButton::clicked, this, [this] { btnFreezClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    // The menu entries with these names run this window's handlers. The lambdas capture this, so
    // the bindings refer to this window for as long as the table keeps them.
    m_ctx.Menu.Bind("PrinterDiablog1Click", [this] { PrinterDiablog1Click(); });
    m_ctx.Menu.Bind("PrinterSetup1Click", [this] { PrinterSetup1Click(); });

    // Centres the window on the primary screen's available area. With no primary screen, the
    // window keeps its default position.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TfSetupPrint::~TfSetupPrint() = default;

void TfSetupPrint::PrinterDiablog1Click()
{
    // Uses the main window as the dialog parent and edits the owned printer in place, so the next
    // print uses the choice.
    TDialogService::Current().ChoosePrinter(m_ctx.MainWindow, *m_printer);
}

void TfSetupPrint::PrinterSetup1Click()
{
    TDialogService::Current().ExecModal(this);
}

void TfSetupPrint::btnFreezClick()
{
    // Opens in the peak-data folder. Cancelling returns an empty name, which leaves both the
    // stored name and the label unchanged.
    const QString file = TDialogService::Current().OpenFileName(this, "Load Sonalyx Peak Data",
                                                                AppFolders::DataFolder(AppFolders::PeakData) + "/",
                                                                "Sonalyx Peak Data (*.sav)");
    if (file.isEmpty())
        return;
    // Stored in the shared state, which is where Button1Click reads it from.
    m_ctx.State.LoadDialog1FileName = file;
    labFreezed->setText(file);
}

bool TfSetupPrint::Button1Click()
{
    const QString file = m_ctx.State.LoadDialog1FileName;
    if (file.isEmpty()) {
        ShowUserMessage(this, "Please select a freezed Background!");
        return false;
    }
    // The memo is written before printing, always to the same name. QSaveFile replaces the file
    // only on commit, so a failed write leaves any earlier memo in place and stops the print.
    const QString memoFile = AppFolders::DataFolder(AppFolders::PeakData) + "/Memo field.txt";
    QString memo = Memo1->toPlainText();
    QSaveFile out(memoFile);
    QByteArray text = memo.toLocal8Bit();
    // Lines end in CR LF on disk. The memo handed to the page keeps plain LF line ends.
    text.replace("\n", "\r\n");
    // A short write counts as a failure just like a failed open or commit, and all three report
    // out.errorString().
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
        ShowUserMessage(this, QString("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(memoFile), out.errorString()));
        return false;
    }
    // The boolean is true for the white background with black bars.
    const TPrintInputs inputs{edMain->text(), edProd->text(), memo, rgBackgroundItems[1]->isChecked(), file};
    // The page lives only for its print.
    TfPrint page(m_ctx, inputs, this);
    QString error;
    if (!page.Print(*m_printer, &error)) {
        // A printer that failed to start stays "active" and refuses every later set-up: the next
        // print starts from a fresh one with the same choices.
        RenewPrinter();
        // The error text from Print is shown after the printer has been renewed.
        ShowUserMessage(this, error);
        return false;
    }
    return true;
}

void TfSetupPrint::RenewPrinter()
{
    // Copies only the printer name, output format, output file, page layout, colour mode and copy
    // count; other settings of the old printer are not carried over. An empty name or file name is
    // skipped, so the fresh printer keeps its own default. The move destroys the old printer, so a
    // reference from Printer() taken earlier no longer refers to the printer in use.
    auto fresh = std::make_unique<QPrinter>(QPrinter::HighResolution);
    const QPrinter& old = *m_printer;
    if (!old.printerName().isEmpty())
        fresh->setPrinterName(old.printerName());
    fresh->setOutputFormat(old.outputFormat());
    if (!old.outputFileName().isEmpty())
        fresh->setOutputFileName(old.outputFileName());
    fresh->setPageLayout(old.pageLayout());
    fresh->setColorMode(old.colorMode());
    fresh->setCopyCount(old.copyCount());
    m_printer = std::move(fresh);
}
