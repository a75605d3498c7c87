// The analyzer set-up panel in the running main window: display modes by key, radio group and
// menu, the band display fed by the built-in test signal, the handlers and their settings.
#include "ScriptedDialogs.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/app/Registry.h"
#include "analysis/LevelReference.h"
#include "analyzer/bands/TBandLevels.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/controls/TLEDLabel.h"
#include "analyzer/controls/TMMLEDSpin.h"
#include "analyzer/controls/TMMSpinButton.h"
#include "analyzer/controls/TRadioGroup.h"
#include "analyzer/main/TFrmMain.h"
#include "analyzer/panels/TPanAnalyzer.h"
#include "analyzer/panels/TPanFFreq.h"
#include "analyzer/windows/TfOutfitL.h"
#include "analyzer/windows/TfSpecBack.h"
#include "analysis/MMLevel.h"
#include "analysis/MMPeakDetect.h"
#include "analysis/MMSpectrum.h"
#include "framework/MMConnector.h"
#include "platform/testing/PumpUntil.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QCoreApplication>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using test_support::PumpUntil;

// Returns the screenshot folder, one level above the executable's folder. QDir().mkpath creates it
// and any missing parents, and the path is returned whether or not that succeeds.
QString ScreenFolder()
{
    const QString dir = QCoreApplication::applicationDirPath() + "/../screens";
    QDir().mkpath(dir);
    return dir;
}

// Builds a full main window for each test against a temporary settings store and program folder.
// It hands the tests raw pointers into the window's panels. These pointers belong to main and must
// not be used after Stop.
class AnalyzerPanel : public ::testing::Test {
protected:
    // The order matters here. Settings are redirected and emptied, and the sound flags are
    // written, all before Start builds the window that reads them.
    void SetUp() override
    {
        // Points user-scope native settings at the temporary folder, so no test reads or writes
        // the real user's settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "Veltrano", "Sonalyx Lab").clear();
        RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "soundIn", true);
        RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "soundOut", true);
        Start();
    }
    // Closes the window before clearing the settings, so whatever the window stores while closing
    // is wiped as well.
    void TearDown() override
    {
        Stop();
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "Veltrano", "Sonalyx Lab").clear();
    }
    // The program folder is overridden before EnsureDataFolders, so the data folders are created
    // inside the temporary folder. An ASSERT here only leaves Start early, but gtest checks for
    // fatal failures after SetUp and then skips the test body.
    void Start()
    {
        AppFolders::OverrideProgramFolder(folder.path());
        AppFolders::EnsureDataFolders();
        main = std::make_unique<TFrmMain>();
        main->resize(1280, 900);
        main->show();
        // The panel lookups below are only attempted once the window reports that its input runs.
        ASSERT_TRUE(PumpUntil([&] { return main->InputRunning(); }, 5000));
        // Regions are found by name. dynamic_cast yields null when the named widget is of another
        // type, and the ASSERT turns that into a failure.
        pan = dynamic_cast<TPanAnalyzer*>(main->Region("pan_analyzer"));
        ASSERT_NE(pan, nullptr);
        ffreq = dynamic_cast<TPanFFreq*>(main->Region("PanFFreq"));
        ASSERT_NE(ffreq, nullptr);
        levelSettings = dynamic_cast<TfOutfitL*>(&main->Links().LevelSettings);
        ASSERT_NE(levelSettings, nullptr);
        // Every test reaches the first spectrum display through s.
        s = main->Displays().MMSpectrum1;
    }
    // Safe to call when main is already null. Clearing the override afterwards lets later code
    // resolve folders in the normal way.
    void Stop()
    {
        if (main)
            main->close();
        main.reset();
        AppFolders::OverrideProgramFolder(QString());
    }
    // Takes an int so that callers can pass computed keys such as Qt::Key_F1 + item.
    void Key(int key) { QTest::keyClick(main.get(), static_cast<Qt::Key>(key)); }

    QTemporaryDir settings;
    QTemporaryDir folder;
    TScriptedDialogs dialogs;
    std::unique_ptr<TFrmMain> main;
    TPanAnalyzer* pan = nullptr;
    TPanFFreq* ffreq = nullptr;
    TfOutfitL* levelSettings = nullptr;
    TMMSpectrum* s = nullptr;
};

// Item k of rg_octave is the key Fk+1. F1 runs last: the F7 zoom mode leaves the detector at
// 32768, and the third octave keeps that length.
TEST_F(AnalyzerPanel, FunctionKeysSelectEveryDisplayMode)
{
    struct Case {
        // FFT modes have no bands, so bands is 0 for them and their detector length is not
        // checked.
        int key, fft, bands, detectorFft; // detectorFft 0: unchanged
        bool fftMode, zoom;
    };
    const Case cases[] = {
        {Qt::Key_F2, 128, 64, 16384, false, false},  {Qt::Key_F3, 256, 128, 16384, false, false},
        {Qt::Key_F4, 512, 256, 16384, false, false}, {Qt::Key_F5, 2048, 0, 0, true, false},
        {Qt::Key_F6, 4096, 0, 0, true, false},       {Qt::Key_F7, 512, 256, 32768, false, true},
        {Qt::Key_F1, 64, 32, 32768, false, false}, // the third octave keeps the detector's length
    };
    for (const Case& c : cases) {
        Key(c.key);
        // Builds the key's label for failure messages, e.g. Key_F4 - Key_F1 + 1 = 4 gives "F4".
        const std::string name = "F" + std::to_string(c.key - Qt::Key_F1 + 1);
        EXPECT_EQ(pan->rg_octave->ItemIndex(), c.key - Qt::Key_F1) << name;
        EXPECT_EQ(s->FFTLength(), c.fft) << name;
        EXPECT_EQ(pan->Bands().BandCount, c.bands) << name;
        if (c.detectorFft) {
            EXPECT_EQ(main->Chain().MMPeakDetect1->FFTLength(), c.detectorFft) << name;
        }
        EXPECT_EQ(main->State().FftBarsMode, c.fftMode) << name;
        // Band modes use scale labels on a linear frequency axis. FFT modes turn both of these the
        // other way.
        EXPECT_EQ(s->UseScaleLabels, !c.fftMode) << name;
        EXPECT_EQ(s->LogFreq(), c.fftMode) << name;
        EXPECT_EQ(pan->rg_filter->isEnabled(), !c.fftMode) << name;
        EXPECT_EQ(pan->rg_zoom->isEnabled(), c.zoom) << name;
        EXPECT_EQ(pan->ne_end[2]->isEnabled(), c.zoom) << name;
        // The spectrum decay is 7 in the FFT modes and 11 in the band modes. The level window's
        // decay, checked next, is 11 and 9 respectively.
        EXPECT_EQ(pan->spin_DecayA->Value(), c.fftMode ? 7 : 11) << name;
        EXPECT_EQ(s->Decay(), c.fftMode ? 7 : 11) << name;
        EXPECT_EQ(levelSettings->MMLEDSpin4->Value(), c.fftMode ? 11 : 9) << name << ": the level decay of the mode";
        EXPECT_EQ(main->Context().Bands.Zoom, c.zoom) << name;
        // Only the FFT modes and the 256-band modes (F4 and F7) are expected to show the
        // resolution text.
        if (c.fftMode || c.bands == 256) {
            EXPECT_TRUE(ffreq->MMLabel53->text().startsWith("Frequ resolution")) << name;
        }
        // All 257 holds, indices 0 to 256, must be zero after a mode switch. ASSERT stops at the
        // first held band.
        for (int i = 0; i <= 256; ++i)
            ASSERT_EQ(pan->Bands().BandHold[i], 0) << name;
        // The zoom mode replaces the labels, so the 33 standard labels are only compared outside
        // it.
        if (!c.zoom) {
            EXPECT_TRUE(std::equal(s->ScaleLabels, s->ScaleLabels + 33, TBandLevels::StandardLabels)) << name;
        }
    }
    // F5 again, after the loop, to check the frequency offset in both the display and the
    // background renderer.
    Key(Qt::Key_F5);
    EXPECT_FLOAT_EQ(s->FreqOffset, 9.5f) << "44100 Hz";
    EXPECT_FLOAT_EQ(dynamic_cast<TfSpecBack&>(main->Links().Background).SpeckBack->FreqOffset, 9.5f) << "and the renderer's";
    // A 2048-point FFT at 44100 Hz gives 22050 / 1024 ≈ 21.53, so the text reads "Frequ resolution
    // > 21.53".
    EXPECT_EQ(ffreq->MMLabel53->text(), QString::asprintf("Frequ resolution > %0.2f", 22050.0 / 1024));
    EXPECT_TRUE(s->Enabled());
    Key(Qt::Key_F6);
    EXPECT_FLOAT_EQ(s->FreqOffset, -1.3f);
}

// The ranges are set while F1 is active, where the zoom controls are disabled. Choosing zoom range
// 1 must then switch to item 6, the zoom mode, with the 500 to 1500 range.
TEST_F(AnalyzerPanel, ZoomRangeChoiceSwitchesToZoomModeWithItsRangeAndLabels)
{
    Key(Qt::Key_F1);
    pan->ne_start[1]->setValue(500);
    pan->ne_end[1]->setValue(1500);
    EXPECT_FALSE(pan->rg_zoom->isEnabled()) << "zoom controls only in the zoom mode";
    pan->rg_zoom->SetItemIndex(1); // as loading a project does
    EXPECT_EQ(pan->rg_octave->ItemIndex(), 6);
    EXPECT_EQ(pan->Bands().BandCount, 256);
    EXPECT_EQ(pan->Bands().BandCenter[0], 500);
    EXPECT_NEAR(pan->Bands().BandCenter[255], 1500, 1);
    EXPECT_EQ(s->ScaleLabels[0], 500);
    // Labels 1 and 31 sit on bands 10 and 250. The last label is one above the top centre.
    EXPECT_EQ(s->ScaleLabels[1], pan->Bands().BandCenter[10]);
    EXPECT_EQ(s->ScaleLabels[31], pan->Bands().BandCenter[250]);
    EXPECT_EQ(s->ScaleLabels[32], pan->Bands().BandCenter[255] + 1);
    EXPECT_EQ(main->Chain().MMPeakDetect1->FFTLength(), 32768);
    // Leaving the zoom mode puts the standard labels back.
    Key(Qt::Key_F2);
    EXPECT_EQ(s->ScaleLabels[1], 25);
}

// Bars, step-up decay and one peak make the 1000 Hz peak steady enough to wait for and to
// photograph.
TEST_F(AnalyzerPanel, ThirdOctaveBandsFollowTheTestSignal)
{
    QTest::mouseClick(main->findChild<QPushButton*>("btn_analyzer"), Qt::LeftButton);
    // As a user would look at it: bars that fall slowly.
    pan->MMSpinButton1->SetValue(skBars);
    pan->MMSpinButton4->SetValue(dmStepUp);
    pan->sp_peaks->SetValue(1);
    Key(Qt::Key_F1);
    QTest::mouseClick(pan->rg_filter->Button(1), Qt::LeftButton); // dBA
    ASSERT_EQ(pan->rg_filter->ItemIndex(), 1);
    // The left channel's 1000 Hz tone is the strongest: its band's standard label is shown.
    ASSERT_TRUE(PumpUntil([&] { return s->PeakFreq == 1000.0f && !s->Enabled(); }, 10000)) << s->PeakFreq;
    // The comparison is strict, so on a tie the lower band wins.
    int strongest = 0;
    for (int i = 0; i < 32; ++i)
        if (s->Values()[i] > s->Values()[strongest])
            strongest = i;
    EXPECT_EQ(strongest, 17);
    EXPECT_NEAR(pan->Bands().BandCenter[strongest], 1002, 2) << "the third octave of the label 1000";
    // Let the picture settle with the peak label, then keep it.
    ASSERT_TRUE(PumpUntil([&] { return s->PeakText == "1000.0 Hz"; }, 5000)) << s->PeakText;
    main->grab().save(ScreenFolder() + "/third-octave-dBA.png");
    pan->grab().save(ScreenFolder() + "/analyzer-panel.png");
}

// The loop runs from the last kind to the first, so each trigger sets a kind different from the
// one set by the previous pass. The action index equals both the kind value and the selector
// value.
TEST_F(AnalyzerPanel, MenuItemsSetKindAndWindowWithTheirSelectors)
{
    const char* kinds[] = {"Dots1Click", "Lines1Click", "VerticalLines1Click", "Bars1Click", "Peaks1Click", "Sroll1Click"};
    const char* kindTexts[] = {"DOTS", "LINES", "V LINES", "BARS", "PEAKS", "SRCOLL"};
    for (int i = 5; i >= 0; --i) {
        QAction* a = main->Action(kinds[i]);
        ASSERT_TRUE(a->isEnabled()) << kinds[i];
        a->trigger();
        EXPECT_EQ(s->Kind(), i);
        EXPECT_EQ(pan->MMSpinButton1->Value(), i);
        EXPECT_EQ(pan->LedLab1->text(), kindTexts[i]);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(main->Action(kinds[k])->isChecked(), k == i) << "the menu marks the current kind";
    }
    // Moving the selector, not only the menu, must move the menu's check mark.
    pan->MMSpinButton1->SetValue(3); // the selector moves the mark too
    EXPECT_TRUE(main->Action("Bars1Click")->isChecked());
    // The action index equals the window value and the selector value, from 0 to 6.
    const char* windows[] = {"Rectangular1Click", "Hamming1Click", "Hanning1Click", "Backman1Click", "Gausian1Click", "Welch1Click", "Parzen1Click"};
    const char* windowTexts[] = {"RECTANGU.", "HAMMING", "HANNING", "BLACKMAN", "GAUSSIAN", "WELCH", "PARZEN"};
    for (int i = 0; i < 7; ++i) {
        main->Action(windows[i])->trigger();
        EXPECT_EQ(s->Window(), i);
        EXPECT_EQ(pan->MMSpinButton3->Value(), i);
        EXPECT_EQ(pan->LedLab2->text(), windowTexts[i]);
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ(main->Action(windows[k])->isChecked(), k == i) << "the menu marks the current window";
    }
    // RestoreSpectrumLook takes the kind from the selector.
    pan->MMSpinButton1->SetValue(1);
    s->SetKind(skBars);
    // The display is set to bars while the selector says 1. The restore must follow the selector
    // and give lines.
    main->RestoreSpectrumLook();
    EXPECT_EQ(s->Kind(), skLines);
}

TEST_F(AnalyzerPanel, SelectorsAndCheckBoxesDriveDisplayAndMeters)
{
    const TAnalyzerDisplays& d = main->Displays();
    // Selector value 1 is the left channel: only the first level meter stays enabled. Value 2
    // swaps the two meters.
    pan->MMSpinButton2->SetValue(1);
    EXPECT_EQ(s->Channel(), chLeft);
    EXPECT_TRUE(d.MMLevel1->Enabled());
    EXPECT_FALSE(d.MMLevel2->Enabled());
    EXPECT_EQ(pan->LedLab->text(), "LEFT");
    pan->MMSpinButton2->SetValue(2);
    EXPECT_FALSE(d.MMLevel1->Enabled());
    EXPECT_TRUE(d.MMLevel2->Enabled());
    // Decay, peak delay and peak count each reach both the spectrum and a level meter.
    pan->MMSpinButton4->SetValue(3);
    EXPECT_EQ(s->DecayMode(), dmUniform);
    EXPECT_EQ(d.MMLevel1->DecayMode(), dmUniform);
    EXPECT_EQ(pan->LABDecay->text(), "UNIFORM");
    pan->MMLEDSpin3->SetValue(33);
    EXPECT_EQ(s->PeakDelay(), 33);
    EXPECT_EQ(d.MMLevel6->PeakDelay(), 33);
    pan->sp_peaks->SetValue(4);
    EXPECT_EQ(s->NumPeaks(), 4);
    EXPECT_EQ(d.MMLevel3->NumPeaks(), 4);
    pan->MMLEDSpin2->SetValue(-40);
    EXPECT_EQ(d.MMLevel4->Sensitivy(), -40);
    // -200 lies below the spin's range and is held at -99.
    pan->MMLEDSpin2->SetValue(-200);
    EXPECT_EQ(pan->MMLEDSpin2->Value(), -99) << "clamped";

    // Pairs each check box with a getter for the display setting it drives. The leave-peak box is
    // the inverse of PeakFall.
    struct Box {
        QCheckBox* box;
        std::function<bool()> shown;
    };
    const Box boxes[] = {
        {pan->CheckBox1, [&] { return s->DrawAmpScale(); }}, {pan->CheckBox2, [&] { return s->DrawFreqScale(); }},
        {pan->CheckBox5, [&] { return s->DisplayPeak(); }},  {pan->CheckBox6, [&] { return s->DrawGrid(); }},
        {pan->CheckBox4, [&] { return s->LogAmp(); }},       {pan->ckbLeavePeak, [&] { return !s->PeakFall; }},
    };
    for (const Box& b : boxes)
        for (bool on : {!b.box->isChecked(), b.box->isChecked()}) {
            b.box->setChecked(on);
            EXPECT_EQ(b.shown(), on) << b.box->objectName().toStdString();
        }
}

TEST_F(AnalyzerPanel, DisplayModeWeightingAndZoomRangesComeBackWithTheProject)
{
    QTest::mouseClick(main->findChild<QPushButton*>("btn_analyzer"), Qt::LeftButton);
    pan->ne_start[0]->setValue(40);
    pan->ne_end[0]->setValue(400);
    // Choosing zoom range 0 switches to mode item 6. That is why the stored octave value read
    // below is 6, under its stored key name "rg_ovtave".
    pan->rg_zoom->SetItemIndex(0);
    QTest::mouseClick(pan->rg_filter->Button(3), Qt::LeftButton);
    pan->MMLEDSpin3->SetValue(44);
    pan->MMSpinButton1->SetValue(1);
    const QString file = folder.path() + "/p.prj";
    main->SaveSettings(file);
    EXPECT_EQ(RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "rg_ovtave", -1), 6);
    // ne_stop1 holds ne_end[0], the end of zoom range 0 set above.
    EXPECT_EQ(RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "ne_stop1", -1), 400);

    // Every saved value is changed before loading, so each check below can only pass if the load
    // restored it.
    Key(Qt::Key_F3);
    pan->ne_end[0]->setValue(9000);
    QTest::mouseClick(pan->rg_filter->Button(0), Qt::LeftButton);
    pan->MMLEDSpin3->SetValue(5);
    pan->MMSpinButton1->SetValue(4);
    main->LoadSettings(file);
    EXPECT_EQ(pan->rg_octave->ItemIndex(), 6);
    EXPECT_EQ(pan->rg_filter->ItemIndex(), 3);
    EXPECT_EQ(pan->ne_end[0]->value(), 400);
    EXPECT_EQ(pan->MMLEDSpin3->Value(), 44);
    EXPECT_EQ(s->Kind(), skLines);
    // The band table follows the loaded range, not the one before.
    EXPECT_EQ(pan->Bands().BandCenter[0], 40);
    EXPECT_NEAR(pan->Bands().BandCenter[255], 400, 1);
}

} // namespace

namespace {

// Each mode as a user sees it with the built-in signal (1000 Hz on the left and 440 Hz on the
// right at -12 dBFS, each -18 dBFS in the mean of the channels the display shows): the band modes
// put their highest bar in the band whose centre is nearest one of the two, at their level.
TEST_F(AnalyzerPanel, EveryDisplayModeShowsTheTestSignal)
{
    QTest::mouseClick(main->findChild<QPushButton*>("btn_analyzer"), Qt::LeftButton);
    pan->MMSpinButton1->SetValue(skBars);
    pan->MMSpinButton4->SetValue(dmStepUp);
    pan->sp_peaks->SetValue(1);
    // Items 0 to 6 are F1 to F7. Band modes have n > 0, while the FFT modes F5 and F6 have no
    // bands.
    for (int item = 0; item < 7; ++item) {
        Key(Qt::Key_F1 + item);
        const TBandLevels& b = pan->Bands();
        const int n = b.BandCount;
        if (n > 0) {
            // Distance is measured as a log ratio, i.e. in octaves. For 440 Hz, a 400 Hz centre
            // (|ln 0.909| ≈ 0.095) is nearer than a 500 Hz one (|ln 1.136| ≈ 0.128).
            auto nearestTo = [&](double hz) {
                int nearest = 0;
                for (int i = 0; i < n; ++i)
                    if (std::abs(std::log(b.BandCenter[i] / hz)) < std::abs(std::log(b.BandCenter[nearest] / hz)))
                        nearest = i;
                return nearest;
            };
            const int at1000 = nearestTo(1000), at440 = nearestTo(440);
            auto strongest = [&] {
                int t = 0;
                for (int i = 0; i < n; ++i)
                    if (s->Values()[i] > s->Values()[t])
                        t = i;
                return t;
            };
            // Values are in logarithmic units only when log amplitude is on and there is no decay.
            // Otherwise they are linear.
            auto levelOf = [&](int band) {
                const int32_t v = s->Values()[band];
                return s->LogAmp() && s->DecayMode() == dmNone ? LevelReference::SpectrumUnitsToDbfs(v)
                                                               : LevelReference::SpectrumLinearToDbfs(v);
            };
            EXPECT_TRUE(PumpUntil([&] {
                const int t = strongest();
                // The strongest band must be one of the two tones and read within 1.5 dB of -18.06
                // dBFS.
                return !s->Enabled() && s->Values()[t] > 0 && (t == at1000 || t == at440) &&
                       std::abs(levelOf(t) + 18.06) < 1.5;
            })) << "mode " << item << ": strongest band " << strongest() << " at " << levelOf(strongest()) << " dBFS, expected "
                << at1000 << " or " << at440;
        } else {
            // Cleared so the wait below only passes on peak text written in this mode.
            s->PeakText.clear();
            EXPECT_TRUE(PumpUntil([&] {
                int lit = 0;
                // Counts lit bins in the lower half of the FFT. More than 10 counts as a shown
                // spectrum.
                for (int i = 0; i < s->FFTLength() / 2; ++i)
                    lit += s->Values()[i] > 0;
                return lit > 10 && !s->PeakText.empty();
            })) << "mode " << item;
        }
        // The result is ignored: the screenshot is taken even if no peak text appears within 2000.
        PumpUntil([&] { return !s->PeakText.empty(); }, 2000);
        // The files are named mode-F1.png to mode-F7.png.
        main->grab().save(ScreenFolder() + QString("/mode-F%1.png").arg(item + 1));
    }
}

} // namespace
