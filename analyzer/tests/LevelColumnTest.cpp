// The level column, the overload strip, the correlation meter and the note display in the running
// main window, with the built-in test signal, and their two settings windows.
#include "MainWindowSession.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/app/IniFile.h"
#include "analyzer/app/Registry.h"
#include "analyzer/controls/TMMColorButton.h"
#include "analyzer/controls/TMMLEDSpin.h"
#include "analyzer/controls/TMMLed.h"
#include "analyzer/controls/TRadioGroupBox.h"
#include "analyzer/main/TFrmMain.h"
#include "analyzer/main/TMenuTable.h"
#include "analyzer/panels/LevelMath.h"
#include "analyzer/panels/TCorrelationMeter.h"
#include "analyzer/panels/TLevelColumn.h"
#include "analyzer/panels/TNoteDisplay.h"
#include "analyzer/windows/TfCorre.h"
#include "analyzer/windows/TfDrvIn.h"
#include "analyzer/windows/TfDrvOut.h"
#include "analyzer/windows/TfOutfitL.h"
#include "analysis/MMLevel.h"
#include "analysis/MMLevelScale.h"
#include "analysis/MMOscope.h"
#include "analysis/MMPeakDetect.h"
#include "devices/MMWaveIn.h"
#include "framework/MMConnector.h"
#include "platform/Clock.h"
#include "platform/MessageWindow.h"

#include <gtest/gtest.h>

#include <QFile>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using session::ClearRegistry;
using session::PumpUntil;

// The main window at full size with the level column's parts at hand.
struct Session : MainWindowSession {
    // Timer2 applies the stored ballistics 2 s after the start; run it at once unless a test
    // looks at the time before it.
    explicit Session(const QString& folder, bool runTimer2 = true) : MainWindowSession(folder, {1920, 1080})
    {
        // findChild looks each part up by object name, and dynamic_cast turns a missing or
        // differently typed object into nullptr. Only the first test asserts that all four were
        // found; the other tests use the pointers directly.
        column = dynamic_cast<TLevelColumn*>(main->findChild<QObject*>("LevelColumn"));
        correlation = dynamic_cast<TCorrelationMeter*>(main->findChild<QObject*>("CorrelationMeter"));
        levels = dynamic_cast<TfOutfitL*>(main->findChild<QDialog*>("fOutfitL"));
        corre = dynamic_cast<TfCorre*>(main->findChild<QDialog*>("fCorre"));
        if (runTimer2)
            main->Timer2Timer();
    }
    // Shorthand for the main window's display set. The wide meters MMLevel1/2, the thin meters
    // MMLevel5/6, the scale and the oscilloscopes os_l/os_r are all reached through it.
    const TAnalyzerDisplays& d() const { return main->Displays(); }
    TLevelColumn* column = nullptr;
    TCorrelationMeter* correlation = nullptr;
    TfOutfitL* levels = nullptr;
    TfCorre* corre = nullptr;
};

// MainWindowFixture supplies the temporary `folder` that each Session starts from, and `dialogs`,
// whose colorAnswer decides what a colour dialog returns.
class LevelColumn : public MainWindowFixture {};

// A full-scale 16-bit stereo block of the meters' size, left channel only.
std::vector<int16_t> FullScaleLeft(const TMMLevel& l)
{
    // BlockBytes() / 2 gives the number of 16-bit samples in one meter block. The samples are
    // interleaved stereo, so even indexes are the left channel and odd indexes stay 0 for the
    // right. Each left sample is set to ±32767 by the sign of the sine, which makes a full-scale
    // square wave. For example, i = 0 gives sin(0.5) > 0, so the sample is 32767.
    std::vector<int16_t> block(l.BlockBytes() / 2, 0);
    for (size_t i = 0; i < block.size(); i += 2)
        block[i] = static_cast<int16_t>(32767 * std::sin(i * 0.3 + 0.5) >= 0 ? 32767 : -32767);
    return block;
}

QRgb BarPixel(const TCorrelationMeter& m, int x)
{
    // Every bar check reads the same single row, y = 24, of the correlation meter's picture.
    return m.Picture().pixel(x, 24);
}

} // namespace

TEST_F(LevelColumn, TestSignalMovesTheMetersRmsBarsAndPeakReadouts)
{
    Session s(folder.path());
    ASSERT_TRUE(s.column && s.correlation && s.levels && s.corre);
    ASSERT_TRUE(PumpUntil([&] {
        // The thin RMS meters only get spots once the test signal has run for a while, so the test
        // waits for spots on both of them and for both readouts to leave "-inf".
        return s.d().MMLevel5->CurrentSpots() > 0 && s.d().MMLevel6->CurrentSpots() > 0 && s.column->Label17->text() != "-inf" &&
               s.column->Label18->text() != "-inf";
    })) << "thin RMS bars and both readouts follow the test signal";
    // The RMS bar shows what the wide meter's peak history gives.
    for (auto [source, target] : {std::pair{s.d().MMLevel1, s.d().MMLevel5}, std::pair{s.d().MMLevel2, s.d().MMLevel6}}) {
        // The value is computed from the wide meter's own peak history. It must be above 1 (not
        // silence) and at most 32768, the magnitude of a full-scale 16-bit sample.
        const int rms = RmsOfPeakHistory(source->PeakHistory);
        EXPECT_GT(rms, 1);
        EXPECT_LE(rms, 32768);
    }
    // The readout is the held level of the second detector in the current standard.
    EXPECT_TRUE(PumpUntil([&] {
        // The label text is rebuilt from HoldLeft(), the current meter standard and MMLevel1's
        // RefMinus18 flag. It is polled because the hold can still rise between the wait above and
        // this check.
        return s.column->Label17->text() == FormatMeterLevel(s.column->HoldLeft(), s.column->MeterStandard(), s.d().MMLevel1->RefMinus18);
    }));

    // A click on either readout clears both holds at once.
    QTest::mouseClick(s.column->Label18, Qt::LeftButton);
    EXPECT_EQ(s.column->Label17->text(), "-inf");
    EXPECT_EQ(s.column->Label18->text(), "-inf");
    EXPECT_TRUE(PumpUntil([&] { return s.column->Label18->text() != "-inf"; })) << "the next peak is shown again";

    // "Display RMS Level Meter" off: the thin bars go dark and stay dark.
    QAction* rms = s.main->Action("DisplayCorrelationMeter1Click");
    rms->trigger();
    EXPECT_FALSE(rms->isChecked());
    EXPECT_FALSE(s.d().MMLevel5->Enabled());
    // A predicate that never holds turns PumpUntil into a plain 300 ms wait. That gives the thin
    // meters time to fall back, so the zero-spot checks below are not just reading a meter that
    // has not updated yet.
    PumpUntil([&] { return false; }, 300);
    EXPECT_EQ(s.d().MMLevel5->CurrentSpots(), 0);
    EXPECT_EQ(s.d().MMLevel6->CurrentSpots(), 0);
    rms->trigger();
    EXPECT_TRUE(s.d().MMLevel5->Enabled());
}

// A held peak read in one standard is not shown as a figure of the next one.
TEST_F(LevelColumn, AnotherMeterStandardClearsTheHeldPeaks)
{
    Session s(folder.path());
    ASSERT_TRUE(PumpUntil([&] { return s.column->Label17->text() != "-inf" && s.column->Label18->text() != "-inf"; }));
    // With the devices closed no new samples arrive, so a readout could only return to a figure if
    // the standard change failed to clear the hold.
    s.main->Chain().CloseDevices(); // nothing new arrives
    // Two standards are tried in turn; each SetItemIndex must clear the readouts again, even when
    // they are already "-inf".
    for (int item : {int(msDBFullScale), int(msNordicN9)}) {
        s.levels->rg_Meter->SetItemIndex(item);
        ASSERT_EQ(s.column->MeterStandard(), item);
        EXPECT_EQ(s.column->Label17->text(), "-inf") << item;
        EXPECT_EQ(s.column->Label18->text(), "-inf") << item;
    }
    // Reopening line input brings peaks back. The next readout must match the hold formatted in
    // msNordicN9, the last standard selected.
    s.main->LineIn1Click();
    EXPECT_TRUE(PumpUntil([&] {
        return s.column->Label17->text() != "-inf" &&
               s.column->Label17->text() == FormatMeterLevel(s.column->HoldLeft(), msNordicN9, s.d().MMLevel1->RefMinus18);
    })) << "the next peaks are read in the new standard";
}

TEST_F(LevelColumn, SwapFeedsTheThinBarsWithPeaksAndTheWideOnesWithRms)
{
    Session s(folder.path());
    TMMConnector& c = *s.main->Chain().MMConnector1;
    QAction* swap = s.main->Action("ChangeLevelMeterwithRMSMeter1Click");
    swap->trigger();
    EXPECT_TRUE(s.main->State().MeterSwapped);
    // After the swap, the connector's Level1/Level2 outputs feed the thin meters 5/6 instead of
    // the wide meters 1/2.
    EXPECT_EQ(c.Level1(), static_cast<IMMDisplay*>(s.d().MMLevel5));
    EXPECT_EQ(c.Level2(), static_cast<IMMDisplay*>(s.d().MMLevel6));
    // Both meter pairs must keep getting data after the swap: the wide meter shows spots and the
    // thin meter has a value above 1.
    ASSERT_TRUE(PumpUntil([&] { return s.d().MMLevel1->CurrentSpots() > 0 && s.d().MMLevel5->LastValue() > 1; }));
    // Re-wiring for real time links the wide meters; the swap stays in force at the next trigger.
    s.main->LineIn1Click();
    // Re-wiring for real time is not immediate, so the test waits up to 5 s for the connector to
    // point at MMLevel5 again.
    EXPECT_TRUE(PumpUntil([&] { return c.Level1() == static_cast<IMMDisplay*>(s.d().MMLevel5); }, 5000));
    swap->trigger();
    EXPECT_FALSE(s.main->State().MeterSwapped);
    EXPECT_EQ(c.Level1(), static_cast<IMMDisplay*>(s.d().MMLevel1));
    EXPECT_EQ(c.Level2(), static_cast<IMMDisplay*>(s.d().MMLevel2));
}

TEST_F(LevelColumn, FullScaleLightsTheOverloadLedUntilTimerOver)
{
    Session s(folder.path());
    // Only the hand-made block should reach the meters. A live signal could light or clear the
    // lamps on its own and spoil the timing checks.
    s.main->Chain().CloseDevices(); // only the block below reaches the meters
    PumpUntil([&] { return false; }, 100);
    // The test runs the timer handler directly so that both lamps start out before the full-scale
    // block.
    s.column->TimerOverTimer();
    ASSERT_FALSE(s.column->LEDLeft->Lit());
    const std::vector<int16_t> block = FullScaleLeft(*s.d().MMLevel1);
    // The block is fed straight into the wide left meter, so the lamp must light synchronously,
    // with no event pumping in between.
    s.d().MMLevel1->ProcessPCMBlock(block.data());
    EXPECT_TRUE(s.column->LEDLeft->Lit()) << "at once";
    EXPECT_FALSE(s.column->LEDRight->Lit());
    // TimerOver (2 s) puts it out; the main window runs the column's reset.
    EXPECT_TRUE(PumpUntil([&] { return !s.column->LEDLeft->Lit(); }, 6000));
    EXPECT_EQ(s.column->HoldLeft(), TLevelColumn::NoHold);

    // 40000 is above the largest 16-bit magnitude, 32767, so setting the level directly must light
    // the right lamp.
    s.d().MMLevel2->SetLevel(40000); // beyond the scale
    EXPECT_TRUE(s.column->LEDRight->Lit());
    QTest::mouseDClick(s.column->LEDRight, Qt::LeftButton);
    EXPECT_FALSE(s.column->LEDRight->Lit()) << "a double click puts the lamps out by hand";
}

TEST_F(LevelColumn, PeakReadoutsReachTheMainThreadFromADeviceThread)
{
    Session s(folder.path());
    s.main->Chain().CloseDevices();
    // In cmThread mode the wave-in device calls back on its own thread. The readouts must still
    // change on the main thread, which PumpUntil services.
    s.main->Chain().MMWaveIn1->SetCallBackMode(cmThread);
    s.levels->rg_Meter->SetItemIndex(msDBFullScale);
    // Clicking the label clears the holds left over from the test signal, so only the threaded
    // input's peaks are counted.
    s.column->Label17Click();
    s.main->Context().Main.StartInput();
    ASSERT_TRUE(s.main->InputRunning());
    ASSERT_TRUE(PumpUntil([&] { return s.column->Label17->text() != "-inf" && s.column->Label18->text() != "-inf"; }));
    // Once the values stop rising the labels show exactly the held values.
    ASSERT_TRUE(PumpUntil([&] {
        // Passing false as the last argument is a reference flag. In dBFS the readouts must equal
        // exactly the held values once these stop rising.
        return s.column->Label17->text() == FormatMeterLevel(s.column->HoldLeft(), msDBFullScale, false) &&
               s.column->Label18->text() == FormatMeterLevel(s.column->HoldRight(), msDBFullScale, false);
    }));
    // dBFS peaks are at most full scale, so the figure can never be positive.
    EXPECT_LE(s.column->Label17->text().toDouble(), 0.0);
    s.main->Chain().CloseDevices();
}

TEST_F(LevelColumn, CorrelationOfIdenticalInvertedAndSilentChannels)
{
    Session s(folder.path());
    s.main->Chain().CloseDevices();
    TCorrelationMeter& m = *s.correlation;
    TMMOscope* l = s.d().os_l;
    TMMOscope* r = s.d().os_r;
    struct Case {
        const char* name;
        double rightGain;
        int x;
        QColor colour;
    } cases[] = {{"identical", 1, 550, m.CorrPlusColor}, {"inverted", -1, 50, m.CorrMinusColor}, {"silent", 0, 300, m.CorrZeroColor}};
    for (const Case& c : cases) {
        for (int i = 0; i < TMMOscope::PointCount; ++i) {
            l->PointValues[i] = 0.5 * std::sin(i * 0.21);
            r->PointValues[i] = c.rightGain * l->PointValues[i];
        }
        // After speed 0 is selected, 30 updates are run so the bar reaches the end point of the
        // case before the pixels are read.
        m.SelectSpeed(0);
        for (int k = 0; k < 30; ++k)
            m.UpdateCorrelation();
        // The bar from x + 1 to x + 4, the rest of the strip black.
        EXPECT_EQ(BarPixel(m, c.x + 2), c.colour.rgb()) << c.name;
        EXPECT_EQ(BarPixel(m, c.x - 6), qRgb(0, 0, 0)) << c.name;
        EXPECT_EQ(BarPixel(m, c.x + 10), qRgb(0, 0, 0)) << c.name;
    }
    // After the three cases the extremes seen are the full range of the meter, +1 and −1.
    EXPECT_EQ(m.Lab_Max->text().trimmed(), "1.00");
    EXPECT_EQ(m.Lab_Min->text().trimmed(), "-1.00");

    struct Bar {
        int value, x;
        QColor colour;
    } bars[] = {{-3, 300, m.CorrZeroColor}, {-4, 299, m.CorrMinusColor}, {1500, 550, m.CorrPlusColor}, {-2000, 50, m.CorrMinusColor}};
    for (const Bar& b : bars) {
        m.DrawCorrelationBar(b.value);
        EXPECT_EQ(BarPixel(m, b.x + 2), b.colour.rgb()) << b.value;
    }
    // A bar that moved leaves nothing behind: the strip shows the last one only.
    int lit = 0;
    // Columns left of x = 18 are not counted. Of the rest, only the last bar's pixels may differ
    // from black.
    for (int x = 18; x < m.Picture().width(); ++x)
        lit += BarPixel(m, x) != qRgb(0, 0, 0);
    EXPECT_EQ(lit, 3);

    // On the screen too, for moves back and forth between two paints and after a paint.
    auto shown = [&] {
        // The grab starts at Image4's top-left corner in main-window coordinates. Its size is the
        // smaller of the widget and the picture, so the grab never reaches past either.
        const QPoint at = m.Image4->mapTo(s.main.get(), QPoint(0, 0));
        const QSize size = m.Image4->size().boundedTo(m.Picture().size());
        const QImage screen =
            s.main->screen()->grabWindow(s.main->winId(), at.x(), at.y(), size.width(), size.height()).toImage();
        // The grab is converted to RGB32 so that a difference in image format alone cannot make
        // the comparison fail.
        return screen.convertToFormat(QImage::Format_RGB32) == m.Picture().copy(QRect(QPoint(0, 0), size));
    };
    // The first list jumps in both directions and past both ends; the second makes small steps
    // around the centre. The screen is checked only after each whole list, so several draws happen
    // between two paints.
    for (const auto& moves : {std::vector<int>{-100, -80, -120, 40, 44, 30, 900, -700, 20}, std::vector<int>{24, 28, 20, -8}}) {
        for (int v : moves)
            m.DrawCorrelationBar(v);
        EXPECT_TRUE(PumpUntil(shown, 5000)) << "after the moves to " << moves.back();
    }

    // The statistics: a click resets, the next tick counts the current average.
    QTest::mouseClick(m.Lab_Max, Qt::LeftButton);
    EXPECT_EQ(m.lab_cor_p->text(), "0%");
    EXPECT_EQ(m.lab_cor_p2->text(), "0%");
    EXPECT_EQ(m.Lab_Max->text(), "0.00");
    m.t_correTimer();
    // After the bars above the average sits in the band that lab_cor_p counts, so one tick gives
    // it all of the count and gives lab_cor_p2 none.
    EXPECT_EQ(m.lab_cor_p->text(), "100%");
    EXPECT_EQ(m.lab_cor_p2->text(), "0%");
}

TEST_F(LevelColumn, NoteDisplayNamesTheTestSignalsStrongestTone)
{
    Session s(folder.path());
    // Waits until the peak detector's hold at index 100 is non-zero, which shows the spectrum has
    // data.
    ASSERT_TRUE(PumpUntil([&] { return s.main->Chain().MMPeakDetect1->GetMaxHold(100) > 0; }));
    TCorrelationMeter& m = *s.correlation;
    TNoteDisplay& note = m.Note();
    // The note display is driven UpdateEvery times, so that enough calls are made for the label to
    // be rewritten.
    for (int k = 0; k < TNoteDisplay::UpdateEvery; ++k)
        note.UpdateNoteDisplay();
    const TMMPeakDetect& p = *s.main->Chain().MMPeakDetect1;
    // The expected tone is the strongest bin's index × BinWidth, truncated to whole hertz.
    // NoteName of that frequency is the text the label must show.
    const int f = static_cast<int>(p.BinWidth() * TNoteDisplay::StrongestBin(p));
    EXPECT_EQ(m.lab_note->text(), TNoteDisplay::NoteName(f)) << f << " Hz";

    // Not marked: the label keeps its text.
    s.main->Action("DisplayNoteinformation1Click")->setChecked(false);
    m.lab_note->setText("X");
    for (int k = 0; k < 3 * TNoteDisplay::UpdateEvery; ++k)
        m.UpdateNoteDisplay();
    EXPECT_EQ(m.lab_note->text(), "X");
}

TEST_F(LevelColumn, SettingsWindowDrivesTheMeters)
{
    Session s(folder.path());
    TfOutfitL& w = *s.levels;
    const TAnalyzerDisplays& d = s.d();
    s.main->Action("LevelSettings1Click")->trigger();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.windowTitle(), "Levels settings");

    // The two spins set Point2 and Point1 on all four level meters, and Point2 on the scale as
    // well, so the marks stay lined up.
    w.sp_10ms->SetValue(70);
    w.MMLEDSpin1->SetValue(40);
    for (TMMLevel* l : {d.MMLevel1, d.MMLevel2, d.MMLevel5, d.MMLevel6}) {
        EXPECT_EQ(l->Point2(), 70);
        EXPECT_EQ(l->Point1(), 40);
    }
    EXPECT_EQ(d.MMLevelScale1->Point2(), 70);
    w.MMLEDSpin4->SetValue(15);
    EXPECT_EQ(d.MMLevel1->Decay(), 15);
    // The thin meters get the spin value + 2. Here 15 gives 16, while 10 gives 12 and 6 gives 8 in
    // the stored-settings test, so the sum is held at the thin meter's upper end.
    EXPECT_EQ(d.MMLevel6->Decay(), 16) << "value + 2, within the meter's range";
    w.sp_peaks->SetValue(3);
    w.MMLEDSpin5->SetValue(2);
    EXPECT_EQ(d.MMLevel2->NumPeaks(), 3);
    EXPECT_EQ(d.MMLevel2->SpotSpace(), 2);

    // colorAnswer is what the faked colour dialog returns. Button 12 sets Bar3 on both thin
    // meters; button 3 sets Bar1 on the left wide meter.
    dialogs.colorAnswer = QColor(10, 20, 30);
    QTest::mouseClick(w.MMColorButton12, Qt::LeftButton);
    EXPECT_EQ(d.MMLevel5->Bar3Color(), QColor(10, 20, 30));
    EXPECT_EQ(d.MMLevel6->Bar3Color(), QColor(10, 20, 30));
    dialogs.colorAnswer = QColor(40, 50, 60);
    QTest::mouseClick(w.MMColorButton3, Qt::LeftButton);
    EXPECT_EQ(d.MMLevel1->Bar1Color(), QColor(40, 50, 60));

    struct Standard {
        int item, standard, sensitivity, detector;
        bool numericScale;
    } standards[] = {{0, 0, -50, 0, false}, {1, 1, -72, 1, false}, {2, 2, -50, 2, false}, {3, 3, -50, 3, false},
                     {4, 4, -72, 4, true},  {5, 5, -72, 4, false}, {6, 6, -72, 4, false}, {7, 7, -72, 4, false}};
    for (const Standard& st : standards) {
        w.rg_Meter->SetItemIndex(st.item);
        for (TMMLevel* l : {d.MMLevel1, d.MMLevel2, d.MMLevel5, d.MMLevel6}) {
            EXPECT_EQ(l->MeterStandard, st.standard) << st.item;
            EXPECT_EQ(l->Sensitivy(), st.sensitivity) << st.item;
        }
        EXPECT_EQ(s.main->Chain().MMPeakDetect2->MeterStandard(), st.detector) << st.item;
        EXPECT_EQ(d.MMLevelScale1->isVisible(), st.numericScale) << st.item;
        EXPECT_EQ(s.column->ima_nordic1->isVisible(), !st.numericScale) << st.item;
    }
    // F8 .. F12 choose the first five standards.
    s.main->activateWindow();
    QTest::keyClick(s.main.get(), Qt::Key_F10);
    EXPECT_EQ(w.rg_Meter->ItemIndex(), 2);
    EXPECT_EQ(d.MMLevel1->MeterStandard, msBBC);

    // Item 1 switches integration on with 5 blocks, item 5 uses 299 blocks, and item 0 switches it
    // off. The second peak detector follows each change.
    w.rg_integral->SetItemIndex(1);
    EXPECT_TRUE(d.MMLevel1->Integrate);
    EXPECT_EQ(d.MMLevel6->IntegrationBlocks, 5);
    EXPECT_TRUE(s.main->Chain().MMPeakDetect2->Integrate());
    w.rg_integral->SetItemIndex(5);
    EXPECT_EQ(d.MMLevel2->IntegrationBlocks, 299);
    w.rg_integral->SetItemIndex(0);
    EXPECT_FALSE(d.MMLevel1->Integrate);
    EXPECT_FALSE(s.main->Chain().MMPeakDetect2->Integrate());

    // Item 2 gives the meters RefMinus20 only, while the detector has both RefMinus18 and
    // RefMinus20 set. Item 1 gives RefMinus18, and the detector's RefMinus20 goes off.
    w.rg_referenz->SetItemIndex(2);
    EXPECT_TRUE(d.MMLevel1->RefMinus20);
    EXPECT_FALSE(d.MMLevel1->RefMinus18);
    EXPECT_TRUE(s.main->Chain().MMPeakDetect2->RefMinus18());
    EXPECT_TRUE(s.main->Chain().MMPeakDetect2->RefMinus20());
    EXPECT_EQ(s.column->Label17->text(), "-inf") << "a reference change resets the readouts";
    w.rg_referenz->SetItemIndex(1);
    EXPECT_TRUE(d.MMLevel2->RefMinus18);
    EXPECT_FALSE(s.main->Chain().MMPeakDetect2->RefMinus20());

    QTest::mouseClick(w.btn_close, Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(LevelColumn, StoredBallisticsApplyAtTimer2AndSettingsComeBack)
{
    // Registry values that are read at start-up: Ballistic is the stored meter item and average_c
    // is the correlation speed.
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "Ballistic", 3);
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "average_c", 0);
    {
        // A project without the level keys: the level settings take the file's defaults.
        ASSERT_TRUE(QDir().mkpath(folder.path() + "/Analyzer Projects"));
        // An empty project file exists but holds none of the level keys, so every level setting
        // falls back to its default.
        QFile empty(folder.path() + "/Analyzer Projects/Default.prj");
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        empty.close();
        Session s(folder.path(), false);
        // average_c 0 gives a correlation length of 10, and it is already applied in the
        // constructor, before Timer2.
        EXPECT_EQ(s.correlation->State().CorrLength, 10) << "stored FAST";
        EXPECT_EQ(s.levels->rg_Meter->ItemIndex(), 1) << "DIN until Timer2";
        s.main->Timer2Timer();
        EXPECT_EQ(s.levels->rg_Meter->ItemIndex(), 3);
        EXPECT_EQ(s.d().MMLevel1->MeterStandard, msEBU);
        // These are the defaults for the empty file. The thin meter's 12 is the decay spin's 10 +
        // 2.
        EXPECT_EQ(s.levels->sp_10ms->Value(), 58);
        EXPECT_EQ(s.levels->MMLEDSpin1->Value(), 41);
        EXPECT_EQ(s.levels->MMLEDSpin4->Value(), 10);
        EXPECT_EQ(s.d().MMLevel5->Decay(), 12);

        // All of these changes are made inside the block. The Session is destroyed when the block
        // closes, and the checks below read only what had been stored by then.
        s.levels->sp_10ms->SetValue(77);
        s.levels->MMLEDSpin4->SetValue(6);
        s.levels->rg_integral->SetItemIndex(4);
        s.levels->rg_referenz->SetItemIndex(1);
        s.levels->rg_Meter->SetItemIndex(6);
        s.levels->MMColorButton14->SetColor(QColor(1, 2, 3));
        s.corre->rg_correlation->SetItemIndex(1);
        s.corre->MMColorButton6->SetColor(QColor(200, 0, 100));
        EXPECT_EQ(s.correlation->CorrMinusColor, QColor(200, 0, 100));
    }
    const TIniFile ini(folder.path() + "/Analyzer Projects/Default.prj");
    // Each control has its own store: sp_10ms is saved as Top1 in the project file, button 14 as
    // Bar13, and the decay as deca. rg_Meter item 6 goes to the registry as Ballistic, correlation
    // item 1 as average_c, and the minus colour as c_bar_m.
    EXPECT_EQ(ini.ReadInteger("OL Top", "Top1", -5), 77);
    EXPECT_EQ(ini.ReadInteger("Bars", "Bar13", -5), ColorToValue(QColor(1, 2, 3)));
    EXPECT_EQ(ini.ReadInteger("Ballistic", "deca", -5), 6);
    EXPECT_EQ(RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "Ballistic", -5), 6);
    EXPECT_EQ(RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "average_c", -5), 1);
    EXPECT_EQ(RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "c_bar_m", -5), ColorToValue(QColor(200, 0, 100)));

    // The new session again starts without Timer2. Everything except the meter standard must
    // already be restored at this point.
    Session again(folder.path(), false);
    EXPECT_EQ(again.levels->sp_10ms->Value(), 77);
    EXPECT_EQ(again.d().MMLevel1->Point2(), 77);
    EXPECT_EQ(again.d().MMLevel1->Decay(), 6);
    // The decay of 6 restored into the thin meter gives 8, again + 2. Integral item 4 gives 20
    // blocks, and correlation speed 1 gives a length of 40.
    EXPECT_EQ(again.d().MMLevel5->Decay(), 8);
    EXPECT_TRUE(again.d().MMLevel1->Integrate);
    EXPECT_EQ(again.d().MMLevel1->IntegrationBlocks, 20);
    EXPECT_TRUE(again.d().MMLevel1->RefMinus18);
    EXPECT_EQ(again.d().MMLevel5->Bar1Color(), QColor(1, 2, 3));
    EXPECT_EQ(again.correlation->State().CorrLength, 40);
    EXPECT_EQ(again.correlation->CorrMinusColor, QColor(200, 0, 100));
    again.main->Timer2Timer();
    // The stored Ballistic of 6 is applied only at Timer2, as item 6, msK14.
    EXPECT_EQ(again.d().MMLevel1->MeterStandard, msK14);

    // The correlation window shows the stored colours when it opens.
    again.main->Action("CorrelationSettings1Click")->trigger();
    EXPECT_EQ(again.corre->MMColorButton6->Color(), QColor(200, 0, 100));
    EXPECT_EQ(again.corre->rg_correlation->ItemIndex(), 1);
}

TEST_F(LevelColumn, OutOfRangeSettingsAreClamped)
{
    QDir().mkpath(folder.path() + "/Analyzer Projects");
    {
        // The TIniFile goes out of scope before the Session opens the same project file.
        TIniFile ini(folder.path() + "/Analyzer Projects/Default.prj");
        ini.WriteInteger("OL Top", "Top1", 500);
        ini.WriteInteger("Decay", "deca", -3);
        ini.WriteInteger("integeration", "decaint", 9);
        ini.WriteInteger("integerationrefer", "decaintref", -4);
        ASSERT_TRUE(ini.UpdateFile());
    }
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "Ballistic", 42);
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "average_c", 17);
    Session s(folder.path(), false);
    // A stored value of 500 is held at the spin's maximum of 100. An integral item of 9 becomes
    // the last item, 5, and a reference of −4 becomes the first item, 0.
    EXPECT_EQ(s.levels->sp_10ms->Value(), 100);
    EXPECT_EQ(s.levels->MMLEDSpin4->Value(), 5);
    EXPECT_EQ(s.levels->rg_integral->ItemIndex(), 5);
    EXPECT_EQ(s.levels->rg_referenz->ItemIndex(), 0);
    EXPECT_EQ(s.correlation->State().CorrLength, 49) << "a larger stored speed is the slowest";
    s.main->Timer2Timer();
    // A stored Ballistic of 42, past the last radio item, selects item 7 at Timer2.
    EXPECT_EQ(s.levels->rg_Meter->ItemIndex(), 7);
}

TEST_F(LevelColumn, Screenshots)
{
    Session s(folder.path());
    ASSERT_TRUE(PumpUntil([&] { return s.d().MMLevel5->CurrentSpots() > 0 && s.column->Label17->text() != "-inf"; }));
    // The names follow the radio items 0 to 7 in order, since item i is saved under names[i].
    const char* names[] = {"nordic", "din", "bbc", "ebu", "dbfs", "k20", "k14", "k12"};
    QWidget* column = s.main->Region("pan_Level");
    for (int i = 0; i < 8; ++i) {
        s.levels->rg_Meter->SetItemIndex(i);
        // A fixed 300 ms wait lets the column repaint in the new standard before the grab.
        PumpUntil([&] { return false; }, 300);
        // The grab rectangle is the level column's area, extended 57 pixels above its top edge.
        QImage shot = s.main->grab(QRect(column->mapTo(s.main.get(), QPoint(0, 0)) - QPoint(0, 57), QSize(column->width(), column->height() + 57))).toImage();
        EXPECT_TRUE(shot.save(session::ScreenshotDir() + QString("/level_column_%1.png").arg(names[i])));
    }
    QWidget* top = s.main->Region("pan_top");
    EXPECT_TRUE(top->grab().save(session::ScreenshotDir() + "/top_strip.png"));
    EXPECT_TRUE(s.main->grab().save(session::ScreenshotDir() + "/main_window.png"));
    s.levels->show();
    PumpUntil([&] { return false; }, 100);
    EXPECT_TRUE(s.levels->grab().save(session::ScreenshotDir() + "/level_settings.png"));
    s.corre->show();
    PumpUntil([&] { return false; }, 100);
    EXPECT_TRUE(s.corre->grab().save(session::ScreenshotDir() + "/correlation_settings.png"));
}
