/*
 * Tests printing through the main window: a fixture shows the main window in a temporary program
 * folder, stores a 1024-value spectrum with a tall band as a .sav file, and makes the printer
 * dialog choose a PDF file. Tests either drive the print setup dialog (choose the .sav via its
 * button, set texts, print) and check the PDF and the saved memo file, or build a TfPrint page
 * directly and inspect its grabbed image pixels and the spectrum's scale labels. The setup dialog
 * is found by object name once the input chain is running, so SetUp must finish before any test
 * uses it.
 */
#include "MainWindowSession.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/app/Registry.h"
#include "analyzer/exports/TSavFile.h"
#include "analyzer/controls/TRadioGroup.h"
#include "analyzer/main/TFrmMain.h"
#include "analyzer/panels/TPanAnalyzer.h"
#include "analyzer/windows/TfPrint.h"
#include "analyzer/windows/TfOutfitSpec.h"
#include "analyzer/windows/TfSetupPrint.h"
#include "analyzer/app/UserMessage.h"
#include "analysis/MMSpectrum.h"
#include "framework/MMPCMSupport.h"
#include "platform/testing/PumpUntil.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using test_support::PumpUntil;

QByteArray ReadAll(const QString& file)
{
    QFile f(file);
    // A file that cannot be opened yields an empty array, so startsWith and count checks fail
    // instead of the test crashing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Printing : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // Pointing the program folder at the temporary folder makes the data folders, the .sav and
        // the memo file live there, and TearDown resets it with an empty string.
        AppFolders::OverrideProgramFolder(folder.path());
        AppFolders::EnsureDataFolders();
        main = std::make_unique<TFrmMain>();
        main->resize(1280, 900);
        main->show();
        // Waits up to 5 s for the input to run before any test touches the window.
        ASSERT_TRUE(PumpUntil([&] { return main->InputRunning(); }, 5000));
        setup = main->findChild<TfSetupPrint*>("fSetupPrint");
        ASSERT_NE(setup, nullptr);
        // A spectrum with a tall band in the middle and a low floor.
        std::vector<int32_t> v(1024, 0);
        for (int k = 0; k < 1024; ++k)
            v[k] = 200 + (k % 37) * 40;
        for (int k = 40; k < 60; ++k)
            v[k] = 60000;
        sav = folder.path() + "/Analyzer Peak Data/print.sav";
        ASSERT_TRUE(TSavFile::Write(sav, v.data(), 1024));
        pdf = folder.path() + "/page.pdf";
        // Makes the faked printer dialog accept, with the output set to a PDF file in the
        // temporary folder.
        dialogs.onPrinter = [this](QPrinter& p) {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(pdf);
            return true;
        };
    }
    void TearDown() override
    {
        main->close();
        main.reset();
        AppFolders::OverrideProgramFolder(QString());
        MainWindowFixture::TearDown();
    }
    void ChooseFile()
    {
        // The open answer is set before the click so that the freeze button's file dialog returns
        // the stored spectrum.
        dialogs.openAnswer = sav;
        QTest::mouseClick(setup->btnFreez, Qt::LeftButton);
    }

    std::unique_ptr<TFrmMain> main;
    TfSetupPrint* setup = nullptr;
    QString sav, pdf;
};

// Pixels of the page's spectrum area in Color.
int CountIn(const QImage& Page, const QRect& Area, QRgb Color)
{
    int n = 0;
    for (int y = Area.top(); y <= Area.bottom(); ++y)
        for (int x = Area.left(); x <= Area.right(); ++x)
            n += (Page.pixel(x, y) & 0xFFFFFF) == (Color & 0xFFFFFF);
    return n;
}

} // namespace

TEST_F(Printing, PrinterSetupAndPrintSetupComeFromThePrinterMenu)
{
    main->Action("PrinterDiablog1Click")->trigger();
    EXPECT_EQ(dialogs.printersAsked, 1);
    EXPECT_EQ(setup->Printer().outputFileName(), pdf) << "the chosen printer is the one prints use";

    main->Action("PrinterSetup1Click")->trigger();
    EXPECT_EQ(dialogs.modals, QStringList{"fSetupPrint"});
    EXPECT_EQ(setup->windowTitle(), "Printer input");
    // With no file chosen yet, the label shows a pair of empty quotes.
    EXPECT_EQ(setup->labFreezed->text(), "\"\"");
    EXPECT_TRUE(setup->rgBackgroundItems[1]->isChecked());
    setup->show();
    setup->grab().save(QString(SONALYX_SHOT_DIR) + "/print_setup.png");
}

TEST_F(Printing, PrintWritesTheMemoAndOnePageWithTheTexts)
{
    main->Action("PrinterDiablog1Click")->trigger();

    // No file yet: said so, nothing printed.
    EXPECT_FALSE(setup->Button1Click());
    EXPECT_EQ(dialogs.messages, QStringList{ProgramCaption() + "|Please select a freezed Background!"});
    EXPECT_FALSE(QFile::exists(pdf));

    ChooseFile();
    EXPECT_EQ(setup->labFreezed->text(), sav);
    setup->edMain->setText("Living Room");
    setup->edProd->setText("Left speaker, 1 m");
    setup->Memo1->setPlainText("Measured with pink noise.\nSecond line.");
    QTest::mouseClick(setup->Button1, Qt::LeftButton);
    // The message from the first attempt is still in the list, so a size of 1 means this print
    // added none.
    EXPECT_EQ(dialogs.messages.size(), 1) << dialogs.messages.join("\n").toStdString();

    const QByteArray data = ReadAll(pdf);
    ASSERT_TRUE(data.startsWith("%PDF-"));
    // Counts page objects by "/Type /Page" followed by whitespace, which excludes "/Type /Pages";
    // the line end may be LF or CR.
    EXPECT_EQ(data.count("/Type /Page\n") + data.count("/Type /Page\r") + data.count("/Type /Page "), 1) << "one page";
    EXPECT_EQ(ReadAll(folder.path() + "/Analyzer Peak Data/Memo field.txt"),
              QByteArray("Measured with pink noise.\r\nSecond line."));
    QFile::remove(QString(SONALYX_SHOT_DIR) + "/printed_page.pdf");
    QFile::copy(pdf, QString(SONALYX_SHOT_DIR) + "/printed_page.pdf");

    // Printing again without choosing a file prints the same file with the current texts.
    QFile::remove(pdf);
    setup->Memo1->setPlainText("Third");
    EXPECT_TRUE(setup->Button1Click());
    EXPECT_TRUE(ReadAll(pdf).startsWith("%PDF-"));
    EXPECT_EQ(ReadAll(folder.path() + "/Analyzer Peak Data/Memo field.txt"), QByteArray("Third"));
}

TEST_F(Printing, APrinterThatCannotStartIsReported)
{
    dialogs.onPrinter = [this](QPrinter& p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        // An output path in a folder that does not exist makes the printer fail to start; the
        // message must name the file.
        p.setOutputFileName(folder.path() + "/no/such/folder/page.pdf");
        return true;
    };
    main->Action("PrinterDiablog1Click")->trigger();
    ChooseFile();
    EXPECT_FALSE(setup->Button1Click());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].contains("page.pdf")) << dialogs.messages[0].toStdString();
}

// Print pressed before a printer was chosen fails once, and the printer chosen afterwards prints.
TEST_F(Printing, APrintBeforeAPrinterIsChosenLeavesPrintingPossible)
{
    ChooseFile();
    // Only a machine without a default printer shows the first failure, so the test is skipped
    // elsewhere.
    if (!setup->Printer().printerName().isEmpty())
        GTEST_SKIP() << "this machine has a printer: " << setup->Printer().printerName().toStdString();
    EXPECT_FALSE(setup->Button1Click());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].contains("Printer Setup")) << dialogs.messages[0].toStdString();

    main->Action("PrinterDiablog1Click")->trigger();
    EXPECT_EQ(setup->Printer().outputFileName(), pdf);
    // Once a printer has been chosen, the same dialog prints without being reopened.
    EXPECT_TRUE(setup->Button1Click()) << dialogs.messages.join("\n").toStdString();
    EXPECT_TRUE(ReadAll(pdf).startsWith("%PDF-"));
}

// The main label is the page's title under every program skin (a skin sets one font size for
// every widget).
TEST_F(Printing, TheMainLabelKeepsItsTitleSizeUnderASkin)
{
    const QString skins = QFileInfo(QStringLiteral(SONALYX_PROGRAM)).absolutePath() + "/skins";
    auto* outfit = main->findChild<TfOutfitSpec*>("fOutfitSpec");
    ASSERT_TRUE(outfit);
    // The skin file is copied from the skins folder next to the program into the place SkinFile(9)
    // names in the temporary folder, then loaded.
    ASSERT_TRUE(QFile::copy(skins + "/" + QFileInfo(TfOutfitSpec::SkinFile(9)).fileName(), TfOutfitSpec::SkinFile(9)));
    ASSERT_TRUE(outfit->LoadSkin(9));
    TfPrint page(main->Context(), TPrintInputs{"ROOM", "Prod", "body", true, sav}, main.get());
    const QImage picture = page.grab().toImage();
    // The application style sheet is cleared once the page has been grabbed.
    qApp->setStyleSheet(QString());
    // Height of the dark ink in the title's box; a 56-pixel font draws capitals about 40 high.
    const QRect box = page.Label1->geometry();
    // top and bottom start inverted, so a box with no dark pixel gives a negative height and fails
    // the check.
    int top = box.bottom(), bottom = box.top();
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (qGray(picture.pixel(x, y)) < 100) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_GE(bottom - top, 30) << "the title prints large";
    // Pixel (5, 5) near the page corner must stay white under the skin.
    EXPECT_EQ(QColor(picture.pixel(5, 5)), QColor(Qt::white)) << "the paper stays white";
}

TEST_F(Printing, ThePageTakesTheChosenColoursAndTheBandLabels)
{
    struct Case {
        bool white;
        QRgb face, bars;
    };
    // A white page draws black bars and a black page draws cyan bars; both come from the same
    // stored spectrum.
    for (const Case& c : {Case{true, 0xFFFFFF, 0x000000}, Case{false, 0x000000, 0x00FFFF}}) {
        SCOPED_TRACE(c.white);
        TfPrint page(main->Context(), TPrintInputs{"Main", "Prod", "Memo", c.white, sav}, main.get());
        const QImage picture = page.grab().toImage();
        // DrawingArea is in the spectrum's own coordinates, so it is moved by the spectrum's
        // position to address the page's image.
        const QRect area = page.Spectrum()->DrawingArea().translated(page.Spectrum()->pos());
        // More than half of the drawing area must be in the face colour; the tall band must cover
        // more than 500 pixels in the bar colour.
        EXPECT_GT(CountIn(picture, area, c.face), area.width() * area.height() / 2);
        EXPECT_GT(CountIn(picture, area, c.bars), 500) << "the tall band is drawn";
        EXPECT_EQ(page.Label1->text(), "Main");
        EXPECT_EQ(page.labProd->text(), "Prod");
        EXPECT_EQ(page.Spectrum()->ScaleLabels[1], 25) << "standard labels outside the 256-band mode";
        if (c.white)
            picture.save(QString(SONALYX_SHOT_DIR) + "/print_page.png");
    }

    // The zoom mode, chosen as its key chooses it: the page labels its 256 bands.
    main->Links().Modes.SelectDisplayMode(6);
    const TBandLevels& bands = main->Context().Bands;
    ASSERT_EQ(bands.BandCount, 256);
    TfPrint page(main->Context(), TPrintInputs{"Main", "Prod", "", true, sav}, main.get());
    // In 256-band mode, label i is the centre of band 10·i (label 31 is band 250), and label 32 is
    // the last band's centre plus 1.
    EXPECT_EQ(page.Spectrum()->ScaleLabels[0], bands.BandCenter[0]);
    EXPECT_EQ(page.Spectrum()->ScaleLabels[1], bands.BandCenter[10]);
    EXPECT_EQ(page.Spectrum()->ScaleLabels[31], bands.BandCenter[250]);
    EXPECT_EQ(page.Spectrum()->ScaleLabels[32], bands.BandCenter[255] + 1);
    EXPECT_NE(page.Spectrum()->ScaleLabels[1], 25);
}

// A stored spectrum of a 1 kHz sine at -20 dBFS is printed at -20 on the page's dB axis.
TEST_F(Printing, APrintedSineStandsAtItsLevel)
{
    auto* analyzer = dynamic_cast<TPanAnalyzer*>(main->Region("pan_analyzer"));
    ASSERT_TRUE(analyzer);
    // Item 5 selects the 4096-bar FFT, whose amplitude axis is logarithmic, as the next assertion
    // requires.
    analyzer->rg_octave->SetItemIndex(5); // FFT> 4096 Bars: the logarithmic axes
    const TMMSpectrum& shown = *main->Displays().MMSpectrum1;
    ASSERT_TRUE(shown.LogAmp());
    // The stored spectrum, as the display makes it of the tone.
    TMMSpectrum source;
    // The source spectrum takes 16-bit mono at 44100 Hz and copies the window and decay mode from
    // the shown display, so its stored values match what the display makes.
    TWaveFormatEx f{};
    BuildPCMFormat(f, 16, 1, 44100);
    source.AssignPCMFormat(&f);
    source.resize(400, 200);
    source.SetFFTLength(4096);
    source.SetWindow(shown.Window());
    source.SetLogAmp(true);
    source.SetDecayMode(shown.DecayMode());
    source.show();
    std::vector<int16_t> tone(4096);
    for (int i = 0; i < 4096; ++i)
        tone[i] = static_cast<int16_t>(std::lrint(3276.8 * std::sin(2 * 3.14159265358979 * 1000 * i / 44100)));
    source.ProcessPCMBlock(tone.data());
    const QString stored = folder.path() + "/Analyzer Peak Data/tone.sav";
    source.SaveValues(stored.toStdString());

    TfPrint page(main->Context(), TPrintInputs{"Main", "Prod", "", true, stored}, main.get());
    // The grab lays out and draws the page, which fills the printed spectrum's column records.
    page.grab();
    const TMMSpectrum& printed = *page.Spectrum();
    int top = 0;
    // The records end at the one whose X1 is -1; the largest Value is the height of the tone's
    // bar.
    for (const auto* r = printed.ColumnRecords(); r->X1 != -1; ++r)
        top = std::max(top, r->Value);
    const int h = printed.DrawingArea().height();
    // The axis spans -60 to 0 dB over the height h, so a bar two thirds of h tall reads -60 + 40 =
    // -20.
    EXPECT_NEAR(-60.0 + 60.0 * top / h, -20, 1) << "the tone's bar on the printed dB axis";
}
