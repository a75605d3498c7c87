/*
 * Drives the generator and compare panels of a running main window. SetUp points the program
 * folder at a temporary one, builds and shows TFrmMain with its device windows, and waits until
 * the input runs. It then finds the panels by object name. Each test sets controls or clicks
 * buttons, then checks the chain's devices, the generator's settings, the spectrum display or the
 * files written. The fixture's dialogs record every message, and each test expects none.
 */
#include "ScanTestSupport.h"
#include "MainWindowSession.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/app/Registry.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/controls/TLEDLabel.h"
#include "analyzer/controls/TMMLEDSpin.h"
#include "analyzer/controls/TMMSpinButton.h"
#include "analyzer/controls/TRadioItems.h"
#include "analyzer/main/TFrmMain.h"
#include "analyzer/panels/TPanAverage.h"
#include "analyzer/panels/TPanCali.h"
#include "analyzer/panels/TPanGenerat.h"
#include "analyzer/panels/TPanPlayer.h"
#include "analyzer/scan/TAmplitudeScan.h"
#include "analyzer/windows/TfDrvIn.h"
#include "analyzer/windows/TfDrvOut.h"
#include "analysis/MMSpectrum.h"
#include "devices/MMGenerator.h"
#include "devices/MMWaveIn.h"
#include "devices/MMWaveOut.h"
#include "devices/MMWaveRecorder.h"
#include "framework/MMConnector.h"

#include <gtest/gtest.h>

#include <QTest>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

using namespace scantest;

namespace {

class GeneratorPanels : public MainWindowFixture {
protected:
    // The program folder is overridden before the data folders are made and TFrmMain is built, so
    // folders and settings go to the fixture's temporary folder.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        AppFolders::OverrideProgramFolder(folder.path());
        AppFolders::EnsureDataFolders();
        main = std::make_unique<TFrmMain>();
        main->SetDeviceWindows(new TfDrvIn(main.get()), new TfDrvOut(main.get()));
        main->resize(1280, 900);
        main->show();
        // The show step loads the settings and starts the input; the tests begin after it.
        ASSERT_TRUE(PumpUntil([&] { return main->InputRunning(); }, 20000));
        gen = main->findChild<TPanGenerat*>("PanGenerat");
        cali = main->findChild<TPanCali*>("PanCali");
        ASSERT_TRUE(gen && cali);
    }
    // The window is closed and destroyed before the folder override is cleared.
    void TearDown() override
    {
        main->close();
        main.reset();
        AppFolders::OverrideProgramFolder(QString());
        MainWindowFixture::TearDown();
    }
    // Searches bins 1 to FFTLength/2 - 1, skipping the DC bin 0. The strict comparison keeps the
    // first of equal maxima.
    int PeakBin() const
    {
        const TMMSpectrum& s = *main->Displays().MMSpectrum1;
        int best = 1;
        for (int k = 1; k < s.FFTLength() / 2; ++k)
            if (s.Values()[k] > s.Values()[best])
                best = k;
        return best;
    }

    std::unique_ptr<TFrmMain> main;
    TPanGenerat* gen = nullptr;
    TPanCali* cali = nullptr;
};

TEST_F(GeneratorPanels, GeneratorAtASetFrequencyPeaksInTheSpectrum)
{
    // Level, wave value 0 (sine, as the waveform test shows) and frequency are set before Button1
    // starts the output.
    main->Frequ1Click();
    gen->SpinFreq1->SetValue(3000);
    gen->spLevel->SetValue(8122);
    gen->MMSpinButton5->SetValue(0);
    gen->Button1->click();
    TAnalyzerChain& c = main->Chain();
    ASSERT_TRUE(c.MMWaveOut1->IsOpen());
    auto* player = main->findChild<TPanPlayer*>("PanPlayer");
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(player->btn_play->isChecked()) << "the generator, not the player, plays";
    const TMMSpectrum& s = *main->Displays().MMSpectrum1;
    // The expected bin is the frequency times FFTLength over the sample rate, rounded. For
    // example, with 1024 points at 44100 Hz: 3000 x 1024 / 44100 = 69.66, so bin 70. A difference
    // of one bin is allowed.
    const int bin = int(3000.0 * s.FFTLength() / s.SampleRate() + 0.5);
    EXPECT_TRUE(PumpUntil([&] { return std::abs(PeakBin() - bin) <= 1; }, 20000)) << PeakBin() << " vs " << bin;
    main->grab().save(session::ScreenshotDir() + "/generator.png");
    gen->Button2->click();
    EXPECT_FALSE(c.MMWaveOut1->IsOpen());
    // After the stop, the connector takes its input from the wave input again.
    EXPECT_EQ(c.MMConnector1->Input(), static_cast<TMMDSPComponent*>(c.MMWaveIn1.get()));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join("\n").toStdString();
}

TEST_F(GeneratorPanels, GeneratorControlsSetTheGenerator)
{
    TMMGenerator& g = *main->Chain().MMGenerator1;
    struct Wave {
        int value;
        const char* caption;
        TMMWaveForm form;
    } waves[] = {{3, "SAWTOOTH NEG", wfSawtoothPos}, {4, "SAWTOOTH POS", wfSawtoothNeg}, {5, "WHITE NOISE", wfNoise}, {0, "SINE", wfSine}};
    for (const Wave& w : waves) {
        gen->MMSpinButton5->SetValue(w.value);
        EXPECT_EQ(gen->LEDWave1->text(), w.caption);
        EXPECT_EQ(g.WaveForm(), w.form);
    }
    gen->spLevel->SetValue(8192);
    EXPECT_EQ(g.Amplitude(), 8192);
    // The label uses the system locale's decimal separator, so the expected text is built the same
    // way.
    EXPECT_EQ(gen->labDB->text(), QLocale::system().toString(-6.02, 'f', 2) + " dB");
    gen->spLevel->Up();
    EXPECT_EQ(gen->spLevel->Value(), 8292) << "steps of 100";
    // With item 3 of RadioGroup2 chosen, one step up takes the frequency from 1000 to 2000 Hz.
    gen->RadioGroup2->SetItemIndex(3);
    gen->SpinFreq1->SetValue(1000);
    gen->SpinFreq1->stepUp();
    EXPECT_EQ(g.Frequency(), 2000.0);
    // Typed as a user types: a frequency past the top is taken as the top, not cut to 4 digits.
    const struct {
        const char* typed;
        double hz;
    } typed[] = {{"99999", 22050}, {"440", 440}, {"0", 1}};
    for (const auto& t : typed) {
        gen->SpinFreq1->selectAll();
        QTest::keyClicks(gen->SpinFreq1, t.typed);
        QTest::keyClick(gen->SpinFreq1, Qt::Key_Return);
        EXPECT_EQ(g.Frequency(), t.hz) << t.typed;
    }
    gen->MMSpinButton6->SetValue(0);
    EXPECT_EQ(gen->MMLED1->text(), "NONE");
    EXPECT_EQ(main->Chain().conect2->TriggerMode, tmNone);
}

TEST_F(GeneratorPanels, CompareRunsOutputAndInputWithReadouts)
{
    main->PanelButtonClick("btn_Compare");
    cali->btn_scomp->click();
    TAnalyzerChain& c = main->Chain();
    EXPECT_TRUE(c.MMWaveIn1->IsOpen());
    EXPECT_TRUE(c.MMWaveOut1->IsOpen());
    EXPECT_TRUE(cali->CheckBox8->isEnabled());
    // The read-out starts at "-99,00"; waits up to 20 s for the meters to change it.
    EXPECT_TRUE(PumpUntil([&] { return cali->LabOut->text() != "-99,00"; }, 20000)) << "the read-outs follow the meters";
    // Each click says what the analyzer shows now.
    for (int i = 0; i < 2; ++i) {
        cali->CheckBox8->click();
        EXPECT_EQ(cali->CheckBox8->text(),
                  cali->CheckBox8->isChecked() ? "Analyzer output && input" : "Analyzer shows only input");
    }
    main->grab().save(session::ScreenshotDir() + "/compare.png");
    cali->Button21->click();
    EXPECT_FALSE(c.MMWaveIn1->IsOpen());
    EXPECT_FALSE(c.MMWaveOut1->IsOpen());
    // Button21 stops both devices and disables the third connector.
    EXPECT_FALSE(c.MMConnector3->Enabled());
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join("\n").toStdString();
}

// White noise played into the software loopback and recorded from it lands in slot 5.
TEST_F(GeneratorPanels, TestToneThroughTheLoopbackIsScannedIntoItsSlot)
{
    // The build must place these tone files in bin/Tones beside the program's folder.
    const QString built = QCoreApplication::applicationDirPath() + "/../bin/Tones/";
    for (const char* tone : {"pink noise.wav", "white noise.wav", "sweep.mp3"})
        EXPECT_TRUE(QFile::exists(built + tone)) << "the build makes " << tone;
    // A short white noise of the generator's kind, so the tone plays in real time in 3 s.
    ASSERT_TRUE(SoxWav(TPanCali::ToneFile(2), "whitenoise", 3.0, "gain -6"));
    TAnalyzerChain& c = main->Chain();
    c.CloseDevices();
    c.MMWaveOut1->SetDeviceID(0);  // software loopback out
    c.wavRecorder->SetDeviceID(1); // software loopback in
    // An empty recording file for slot 1, which the tone button must delete before it records.
    QFile stale(TPanCali::RecordingFile(1));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    main->PanelButtonClick("btn_Compare");
    cali->btn_wn->click();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join("\n").toStdString();
    EXPECT_FALSE(QFile::exists(TPanCali::RecordingFile(1))) << "every old recording goes";
    EXPECT_FALSE(cali->btn_pn->isEnabled());
    // While the white tone plays, only the pink button is disabled and compare stays available.
    EXPECT_TRUE(cali->btn_scomp->isEnabled()) << "only the pink tone blocks the compare buttons";
    // The white-noise button is enabled again once the scan of the recording has ended; the wait
    // allows 60 s.
    ASSERT_TRUE(PumpUntil([&] { return cali->btn_wn->isEnabled(); }, 60000)) << "the scan of the recording ends";
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join("\n").toStdString();
    EXPECT_TRUE(QFile::exists(TPanCali::RecordingFile(2)));
    const auto mean = ReadSav(TAmplitudeScan::MeanFileName(5));
    ASSERT_EQ(mean.size(), 1024u);
    int lit = 0;
    // Counts the bins from 10 to 899 (890 in all) whose mean is above zero; white noise must light
    // more than 850 of them.
    for (int k = 10; k < 900; ++k)
        lit += mean[k] > 0;
    EXPECT_GT(lit, 850) << "white noise fills the band";
    main->grab().save(session::ScreenshotDir() + "/tone_scanned.png");
}

} // namespace
