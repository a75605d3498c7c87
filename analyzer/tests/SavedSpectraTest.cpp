/*
 * Drives the main analyzer window end to end around stored spectra. The tests store the shown
 * values into slot files, recall them as a frozen display, draw them as a background behind the
 * live spectrum, write JPEG screen shots and assign files in the slot window. The fixture clears
 * user settings, turns sound in and out on, points the program folder at a temporary one, then
 * waits until the input runs and the test signal lights the display. TScriptedDialogs answers file
 * dialogs from saveAnswer and openAnswer and records the messages and opened files that tests
 * check afterwards. Window handlers are fired by name through Trigger.
 */
#include "ScriptedDialogs.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/app/Registry.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/controls/TLEDLabel.h"
#include "analyzer/controls/TMMLEDSpin.h"
#include "analyzer/exports/TSavFile.h"
#include "analyzer/windows/TfOutfitSpec.h"
#include "analyzer/main/TFrmMain.h"
#include "analyzer/windows/TFrmSavBin.h"
#include "analyzer/windows/TfSpecBack.h"
#include "analysis/MMSpectrum.h"
#include "framework/MMConnector.h"
#include "platform/testing/PumpUntil.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

using test_support::PumpUntil;

// Clears every setting in this user scope and syncs at once, so no test starts from values another
// test left behind.
void ClearRegistry()
{
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Veltrano", "Sonalyx Lab");
    s.clear();
    s.sync();
}

// Counts the bins with a positive value over FFTLength / 2 bins, the same range Snapshot copies;
// at FFT length 2048 that is at most 1024.
int LitBins(const TMMSpectrum* s)
{
    int lit = 0;
    for (int i = 0; i < s->FFTLength() / 2; ++i)
        lit += s->Values()[i] > 0;
    return lit;
}

// Pixels of Picture within Tolerance steps of Color.
int CountColor(const QImage& Picture, const QColor& Color, int Tolerance = 8)
{
    // A colour matches when each of red, green and blue differs by less than Tolerance, so the
    // default 8 accepts a difference of up to 7 per channel.
    int n = 0;
    for (int y = 0; y < Picture.height(); ++y)
        for (int x = 0; x < Picture.width(); ++x) {
            const QColor c = Picture.pixelColor(x, y);
            n += std::abs(c.red() - Color.red()) < Tolerance && std::abs(c.green() - Color.green()) < Tolerance
                 && std::abs(c.blue() - Color.blue()) < Tolerance;
        }
    return n;
}

// The analyzer as started, in a throw-away program folder, with the live test signal.
class SavedSpectra : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Native-format user settings are pointed at the temporary folder before they are cleared
        // and before the two sound switches are written.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        ClearRegistry();
        // Both sound directions are switched on before the window is built, because the setup then
        // waits for the input to run.
        RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "soundIn", true);
        RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "soundOut", true);
        // The folder override comes before EnsureDataFolders and the window, so the data folders,
        // including the peak-data folder, are made in the temporary folder. TearDown undoes it
        // with an empty string.
        AppFolders::OverrideProgramFolder(folder.path());
        AppFolders::EnsureDataFolders();
        main = std::make_unique<TFrmMain>();
        main->resize(1280, 900);
        main->show();
        // Waits, with a limit of 5000, for the input to run and then for more than 10 lit bins, so
        // every test starts with a live signal on the display.
        ASSERT_TRUE(PumpUntil([&] { return main->InputRunning(); }, 5000));
        ASSERT_TRUE(PumpUntil([&] { return LitBins(Display()) > 10; })) << "the test signal reaches the display";
    }
    void TearDown() override
    {
        // The window is closed and destroyed while the program folder still points at the
        // temporary one. Only then is the override cleared.
        main->close();
        main.reset();
        AppFolders::OverrideProgramFolder(QString());
        ClearRegistry();
    }
    TMMSpectrum* Display() const { return main->Displays().MMSpectrum1; }
    TFrmSavBin* SavBin() const { return main->findChild<TFrmSavBin*>("FrmSavBin"); }
    // Links().Background is cast to TfSpecBack, and the tests that call this use the result
    // without checking for null.
    TfSpecBack* SpecBack() const { return dynamic_cast<TfSpecBack*>(&main->Links().Background); }
    QString PeakData() const { return folder.path() + "/Analyzer Peak Data"; }
    // Fires the action that the window registers under the handler's name.
    void Trigger(const char* handler) { main->Action(handler)->trigger(); }
    // A button of the analyzer set-up panel, clicked as the user clicks it.
    QPushButton* Button(const char* Name) const { return main->findChild<QPushButton*>(Name); }
    // The display's values as they are now, frozen.
    std::vector<int32_t> Snapshot() const
    {
        // Copies FFTLength / 2 values, 1024 at FFT length 2048, so the store and recall tests can
        // compare whole spectra with ==.
        return std::vector<int32_t>(Display()->Values(), Display()->Values() + Display()->FFTLength() / 2);
    }
    void WriteSav(const QString& file, const std::vector<int32_t>& v)
    {
        // A failed write ends only this helper, not the test that called it.
        ASSERT_TRUE(TSavFile::Write(file, v.data(), int(v.size())));
    }

    QTemporaryDir settings;
    QTemporaryDir folder;
    TScriptedDialogs dialogs;
    std::unique_ptr<TFrmMain> main;
};

} // namespace

TEST_F(SavedSpectra, StoreWritesTheShownValuesIntoTheChosenFileAndSlot)
{
    const char* store[4] = {"StoreFreeed1Click", "StoreFreezedSpectrum21Click", "StoreFreezedSpectrum31Click",
                            "StoreFreezedSpectrum41Click"};
    for (int slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        const QString target = PeakData() + QString("/slot%1.sav").arg(slot + 1);
        // An existing file is replaced once the dialog confirmed it.
        if (slot == 2) {
            // Slot 3 gets an existing file first, to show that a confirmed save replaces it.
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("old\r\n");
        }
        dialogs.saveAnswer = target;
        // Freezing and disabling the display keep its values fixed from Snapshot through the
        // store. Re-enabling it and pressing restart afterwards give the next slot a live display
        // again.
        Button("btn_freeze")->click(); // the values stay put between the snapshot and the store
        Display()->SetEnabled(false);
        const std::vector<int32_t> shown = Snapshot();
        Trigger(store[slot]);
        Display()->SetEnabled(true);
        Button("btn_restart")->click();

        EXPECT_EQ(main->State().BinData[slot], target);
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        EXPECT_EQ(text.count("\r\n"), 1024) << "FFT length 2048 gives 1024 lines";
        std::vector<int32_t> back(1024);
        EXPECT_EQ(TSavFile::Read(target, back.data(), 1024).Count, 1024);
        EXPECT_EQ(back, shown);
        EXPECT_FALSE(QFile::exists(PeakData() + "/default.sav")) << "the scratch file became the chosen one";
    }
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join("\n").toStdString();

    // Cancelled: the scratch file holds the spectrum, the slot keeps its file.
    dialogs.saveAnswer.clear();
    Trigger("StoreFreeed1Click");
    EXPECT_TRUE(QFile::exists(PeakData() + "/default.sav"));
    EXPECT_EQ(main->State().BinData[0], PeakData() + "/slot1.sav");

    // The slot window shows each slot's file name in upper case, so row index 1 shows slot2.sav as
    // SLOT2.SAV.
    SavBin()->show();
    EXPECT_EQ(SavBin()->Led(1)->text(), "SLOT2.SAV");
}

TEST_F(SavedSpectra, RecallShowsTheStoredSpectrumStillAndAnEmptySlotOpensTheSlotWindow)
{
    // Bins 100..139 at 60000 and zero elsewhere make a shape the live signal would not produce, so
    // a matching snapshot shows the values came from the file.
    std::vector<int32_t> stored(1024, 0);
    for (int k = 100; k < 140; ++k)
        stored[k] = 60000;
    const QString file = PeakData() + "/peak.sav";
    WriteSav(file, stored);
    main->State().BinData[1] = file;

    Trigger("LoadfreezedSpectrum21Click");
    EXPECT_FALSE(main->InputRunning()) << "the input is closed";
    EXPECT_FALSE(Display()->Enabled());
    EXPECT_EQ(Snapshot(), stored);
    // qWait(0) runs the pending events once. An unchanged snapshot afterwards shows that no more
    // blocks reach the display.
    QTest::qWait(0);
    EXPECT_EQ(Snapshot(), stored) << "nothing feeds the display any more";

    // A slot without a file: the slot window, and real-time analysis goes on.
    EXPECT_FALSE(SavBin()->isVisible());
    Trigger("LoadfreezedSpectrum31Click");
    EXPECT_TRUE(SavBin()->isVisible());
    EXPECT_TRUE(PumpUntil([&] { return main->InputRunning(); }));
    EXPECT_TRUE(Display()->Enabled());

    // A slot whose file vanished: the display keeps its values, no message.
    main->State().BinData[3] = PeakData() + "/gone.sav";
    // The recall still disables the display, and so freezes it, even though the file does not
    // exist.
    Trigger("LoadfreezedSpectrum41Click");
    EXPECT_FALSE(Display()->Enabled());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(SavedSpectra, ABadLineIsShownAndTheLinesBeforeItStay)
{
    const QString file = PeakData() + "/bad.sav";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("11\r\n22\r\nabc\r\n44\r\n");
    }
    main->State().BinData[0] = file;
    Trigger("LoadfreezedSpectrum11Click");
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].startsWith("code|sp 5039: line 3 of")) << dialogs.messages[0].toStdString();
    EXPECT_TRUE(dialogs.messages[0].contains("bad.sav"));
    EXPECT_EQ(Display()->Values()[0], 11);
    EXPECT_EQ(Display()->Values()[1], 22);
}

TEST_F(SavedSpectra, BackgroundIsDrawnAsLinesOrBarsBehindTheLiveSpectrum)
{
    // Each value is 40000 + (k % 50) * 300, which repeats every 50 bins between 40000 and 54700
    // (bin 49: 40000 + 49 * 300). Every bin stands above zero.
    std::vector<int32_t> stored(1024, 0);
    for (int k = 0; k < 1024; ++k)
        stored[k] = 40000 + (k % 50) * 300;
    const QString file = PeakData() + "/back.sav";
    WriteSav(file, stored);
    main->State().BinData[0] = file;
    // The bar colour of background 0, which the pixel counts in both the picture and the display's
    // background image must match.
    const QColor barColor = SpecBack()->BackgroundBarColor(0);
    // The outfit's overload points of the background as its window starts them (the first start
    // gives every spinner its minimum: every spot above 1 % would be drawn in colour 3).
    auto* outfit = dynamic_cast<TfOutfitSpec*>(main->findChild<QWidget*>("fOutfitSpec"));
    ASSERT_TRUE(outfit);
    outfit->MMLEDSpin5->SetValue(85);
    outfit->MMLEDSpin6->SetValue(86);

    int pixels[2] = {0, 0};
    for (int bars = 0; bars < 2; ++bars) {
        // 0 selects lines and 1 selects bars. The setting is written before each load so that the
        // two runs differ only in this.
        RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "Lines/Bars", bars);
        // Switching the background off first makes the check below show that the load itself
        // switched it on.
        Display()->SetUseBackGroundDIB(false);
        Trigger("LoadBackground11Click");
        EXPECT_TRUE(Display()->UseBackGroundDIB());
        const QImage picture = SpecBack()->Picture();
        EXPECT_EQ(picture.size(), Display()->size()) << "the picture fits the display it lies behind";
        pixels[bars] = CountColor(picture, barColor);
        EXPECT_GT(pixels[bars], 100);
        // The display's background image must hold exactly the same coloured pixels as the
        // picture.
        EXPECT_EQ(CountColor(Display()->BackGroundDIB(), barColor), pixels[bars]);
    }
    // Bars fill the area under each value, while lines trace only its top, so bars must give more
    // than four times the pixels.
    EXPECT_GT(pixels[1], 4 * pixels[0]) << "bars fill what lines only trace";
    EXPECT_EQ(main->State().LoadDialog1FileName, file);

    // The live spectrum goes on in front of it.
    const int lit = LitBins(Display());
    // Waits for the live signal to light the display again after the loads. The earlier count is
    // printed if this fails.
    EXPECT_TRUE(PumpUntil([&] { return LitBins(Display()) > 10; })) << lit;
    // The saved image is only for people to look at; nothing checks it.
    main->grab().save(QString(SONALYX_SHOT_DIR) + "/frozen_background_main.png");

    Trigger("ClearfreezedSpectrumbackground1Click");
    EXPECT_FALSE(Display()->UseBackGroundDIB());

    // An unassigned slot offers the slot window instead of a blank picture.
    Trigger("LoadBackground31Click");
    EXPECT_FALSE(Display()->UseBackGroundDIB());
    EXPECT_TRUE(SavBin()->isVisible());
}

TEST_F(SavedSpectra, FreezeHoldsThePictureAndRestartBringsItBackWithoutBackground)
{
    // Freeze turns off the connector's AutoTrigger and RefreshOnStop, and restart turns both back
    // on.
    TMMConnector* c = main->Chain().MMConnector1.get();
    Button("btn_freeze")->click();
    EXPECT_FALSE(c->AutoTrigger());
    EXPECT_FALSE(c->RefreshOnStop);
    // A background load from a missing file during the freeze must not leave the display using a
    // background after restart.
    main->State().BinData[0] = PeakData() + "/none.sav";
    Trigger("LoadBackground11Click");
    Button("btn_restart")->click();
    EXPECT_TRUE(c->AutoTrigger());
    EXPECT_TRUE(c->RefreshOnStop);
    EXPECT_FALSE(Display()->UseBackGroundDIB());
}

TEST_F(SavedSpectra, ScreenShotWritesAJpegOfTheFrozenDisplayAndOpensIt)
{
    const QString shot = folder.path() + "/shot.jpg";
    dialogs.saveAnswer = shot;
    // After the button, the display must stay frozen, default_jpg.sav and analyzer.bmp must exist,
    // the chosen JPEG must decode at the display's size, and it must have been opened.
    Button("btn_jpg")->click();
    EXPECT_FALSE(main->Chain().MMConnector1->AutoTrigger()) << "the display stays frozen";
    EXPECT_TRUE(QFile::exists(PeakData() + "/default_jpg.sav"));
    EXPECT_TRUE(QFile::exists(folder.path() + "/analyzer.bmp"));
    const QImage picture(shot);
    ASSERT_FALSE(picture.isNull()) << "a JPEG that decodes";
    EXPECT_EQ(picture.size(), Display()->size());
    // The wider tolerance of 24 allows for JPEG compression shifting the bar colour.
    EXPECT_GT(CountColor(picture, Display()->Colors(scBar1), 24), 200) << "the frozen bars are in the picture";
    EXPECT_EQ(dialogs.opened, QStringList{shot});
    EXPECT_FALSE(Display()->UseBackGroundDIB());
    picture.save(QString(SONALYX_SHOT_DIR) + "/screen_shot.png");

    // Cancelled: nothing written, nothing opened.
    dialogs.saveAnswer.clear();
    dialogs.opened.clear();
    QFile::remove(shot);
    Button("btn_jpg")->click();
    EXPECT_FALSE(QFile::exists(shot));
    EXPECT_TRUE(dialogs.opened.isEmpty());

    // A target that cannot be written says so.
    dialogs.saveAnswer = folder.path() + "/no/such/folder/x.jpg";
    Button("btn_jpg")->click();
    // Exactly one message, and it must name the file that could not be written.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].contains("x.jpg")) << dialogs.messages[0].toStdString();
}

TEST_F(SavedSpectra, SlotWindowAssignsFilesWithoutLoadingThem)
{
    // AnalyzerEditor1Click opens the slot window, where every unassigned slot's LED reads DEFAULT.
    TFrmSavBin* w = SavBin();
    Trigger("AnalyzerEditor1Click");
    ASSERT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Load Keyboard short cut");
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(w->Led(row)->text(), "DEFAULT");

    // A picked file is only assigned: its name shows in upper case, BinData keeps the full path,
    // and the input keeps running.
    dialogs.openAnswer = PeakData() + "/Room Left.sav";
    QTest::mouseClick(w->LoadButton(2), Qt::LeftButton);
    EXPECT_EQ(w->Led(2)->text(), "ROOM LEFT.SAV");
    EXPECT_EQ(main->State().BinData[2], dialogs.openAnswer);
    EXPECT_TRUE(main->InputRunning()) << "nothing is loaded";

    dialogs.openAnswer.clear();
    // An empty openAnswer counts as a cancelled pick.
    QTest::mouseClick(w->LoadButton(0), Qt::LeftButton);
    EXPECT_EQ(w->Led(0)->text(), "DEFAULT") << "a cancelled pick changes nothing";
    EXPECT_TRUE(main->State().BinData[0].isEmpty());
    w->grab().save(QString(SONALYX_SHOT_DIR) + "/slot_window.png");
}

TEST_F(SavedSpectra, SlotsSurviveARestart)
{
    // BinData is set directly and the window closed. A new window must read the slot back, so the
    // slot has to be kept across closing.
    main->State().BinData[3] = PeakData() + "/kept.sav";
    main->close();
    main = std::make_unique<TFrmMain>();
    main->show();
    ASSERT_TRUE(PumpUntil([&] { return main->InputRunning(); }, 5000));
    EXPECT_EQ(main->State().BinData[3], PeakData() + "/kept.sav");
}

// The picture a user sees: a stored spectrum as lines behind the live bars, whose unlit spots
// would otherwise cover it.
TEST_F(SavedSpectra, AStoredSpectrumShowsBehindTheLiveBars)
{
    // Bars, as the window starts; set here because settings other tests leave in the shared
    // registry may select another kind.
    Display()->SetKind(skBars);
    ASSERT_TRUE(Display()->DrawInactive());
    const QString file = PeakData() + "/live.sav";
    // Storing slot 1 into live.sav captures the current live spectrum as a real curve.
    dialogs.saveAnswer = file;
    Trigger("StoreFreeed1Click");
    ASSERT_TRUE(QFile::exists(file));
    // Lower it by a factor 4 so that it shows beside the live bars.
    std::vector<int32_t> v(1024);
    ASSERT_EQ(TSavFile::Read(file, v.data(), 1024).Count, 1024);
    // Integer division truncates toward zero, so 4003 becomes 1000.
    for (int32_t& x : v)
        x /= 4;
    WriteSav(file, v);
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "Lines/Bars", 0);
    Trigger("LoadBackground11Click");
    ASSERT_TRUE(Display()->UseBackGroundDIB());
    EXPECT_GT(CountColor(Display()->BackGroundDIB(), SpecBack()->BackgroundBarColor(0)), 100);
    const QColor line = SpecBack()->BackgroundBarColor(0);
    // RenderControl gives what the display draws now. More than 100 pixels in the line colour
    // while more than 10 bins are lit means the stored lines and the live bars show together.
    EXPECT_TRUE(PumpUntil([&] { return LitBins(Display()) > 10 && CountColor(Display()->RenderControl(), line, 24) > 100; }))
        << "the live display shows the stored lines";
    main->grab().save(QString(SONALYX_SHOT_DIR) + "/stored_behind_live.png");

    Trigger("ClearfreezedSpectrumbackground1Click");
    // Waits until fewer than 10 pixels in the line colour remain in the rendered display.
    EXPECT_TRUE(PumpUntil([&] { return CountColor(Display()->RenderControl(), line, 24) < 10; }))
        << "and only until the background is cleared";
}

TEST_F(SavedSpectra, PairPictureDrawsTheSecondCurveWithScalesOverTheFirst)
{
    // low runs 3000..3950 and high 30000..39500, both repeating every 20 bins, so the two curves
    // lie about ten times apart.
    std::vector<int32_t> low(1024, 0), high(1024, 0);
    for (int k = 0; k < 1024; ++k) {
        low[k] = 3000 + (k % 20) * 50;
        high[k] = 30000 + (k % 20) * 500;
    }
    const QString a = PeakData() + "/a.sav", b = PeakData() + "/b.sav";
    WriteSav(a, low);
    WriteSav(b, high);
    const QColor red(255, 0, 0), green(0, 255, 0);
    QString error;
    // RenderPair reads both files and writes analyzer.bmp into the program folder, where the test
    // loads it from.
    ASSERT_TRUE(SpecBack()->RenderPair(a, b, red, green, &error)) << error.toStdString();
    const QImage picture(folder.path() + "/analyzer.bmp");
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(CountColor(picture, red), 100) << "the first curve";
    EXPECT_GT(CountColor(picture, green), 100) << "the second curve";
    picture.save(QString(SONALYX_SHOT_DIR) + "/pair.png");

    // The same from values in memory, one curve as bars, without leaving scales behind.
    const TfSpecBack::TCurve one{high.data(), 1024, green};
    const QImage bars = SpecBack()->RenderCurves(one, nullptr, skBars);
    // Drawn as bars, the single green curve must cover more pixels than the pair picture's green
    // curve.
    EXPECT_GT(CountColor(bars, green), CountColor(picture, green));
    // After RenderCurves, the helper spectrum SpeckBack must have neither a frequency scale nor a
    // background image left on.
    EXPECT_FALSE(SpecBack()->SpeckBack->DrawFreqScale());
    EXPECT_FALSE(SpecBack()->SpeckBack->UseBackGroundDIB());
}
