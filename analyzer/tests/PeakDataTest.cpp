// The peak data and frequency panels: Timer1 driven by hand, real audio through the player.
#include "PlayerSession.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/controls/TLEDLabel.h"
#include "analyzer/controls/TMMLEDSpin.h"
#include "analyzer/panels/TPanData.h"
#include "analyzer/panels/TPanFFreq.h"
#include "analyzer/panels/TPanPlayer.h"
#include "analysis/MMPeakDetect.h"
#include "analysis/MMSpectrum.h"
#include "devices/MMWaveOut.h"
#include "files/MMAudioFile.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <cmath>

using namespace playertest;

namespace {

// Adds two helpers to PlayerTest: Lines reads the data panel's memo, and WhilePlayingTone runs an
// action while a tone is really playing.
class PeakData : public PlayerTest {
protected:
    QStringList Lines() { return data->MemoLines(); }
    // Plays a 1 kHz tone (peak in sample units) and runs Action once spectrum and detector show it.
    void WhilePlayingTone(double Seconds, const std::function<void()>& Action, double Peak = 16384)
    {
        // Eject opens the file named by the scripted dialog answer, then play starts the real
        // audio path that feeds the spectrum and the peak detector.
        const QString tone = Fixture("tone.wav");
        WriteTone(tone, 1000, Seconds, Peak);
        dialogs.openAnswer = tone;
        player->btn_eject->click();
        player->btn_play->click();
        ASSERT_TRUE(When(
            [&] {
                TSpectrumPeakInfo info;
                main->Displays().MMSpectrum1->GetPeakInfo(info);
                const TMMPeakDetect& pd = *main->Chain().MMPeakDetect1;
                // Waits until the audio has reached both analyzers. The spectrum's peak must lie
                // within 30 Hz of 1000, and the detector's max hold at the 1 kHz bin must pass
                // Peak/100. With Peak 16384, that is 163.84.
                return info.MaxValue > 0 && std::abs(info.Freq - 1000) < 30 && pd.GetMaxHold(pd.FreqToBin(1000)) > Peak / 100;
            },
            [&] {
                Action();
                // Stopping inside the action ends the audio, so When's pump can return rather than
                // waiting for the file to end.
                player->btn_stop->click();
            }));
    }
};

// Counts lines that contain text, not occurrences. A line that holds text twice counts once,
// through the bool-to-int sum below.
int Count(const QStringList& lines, const QString& text)
{
    int n = 0;
    for (const QString& l : lines)
        n += l.contains(text);
    return n;
}

} // namespace

TEST_F(PeakData, TheLogHeaderIsThereFromTheStartAndClearWritesItAgain)
{
    Start("btn_rec_Peaks");
    QStringList l = Lines();
    ASSERT_GE(l.size(), 8);
    // The memo opens with a header at start-up, before any recording: a rule of 62 underscores,
    // the title, then the Time, Date and empty Project lines.
    EXPECT_EQ(l[0], QString(62, '_'));
    EXPECT_EQ(l[2], QString(37, ' ') + "Sonalyx Data");
    EXPECT_TRUE(l[5].startsWith("  Time: "));
    EXPECT_TRUE(l[6].startsWith("  Date: "));
    EXPECT_EQ(l[7], "  Project: ");
    data->Button4Click();
    l = Lines();
    ASSERT_EQ(l.size(), 8);
    EXPECT_EQ(l[2], QString(36, ' ') + "Sonalyx Data");
    EXPECT_EQ(l[3], QString(62, '_'));
    EXPECT_TRUE(data->Memo1->isReadOnly());
}

TEST_F(PeakData, PeakDataIsRecordedStepByStepAtTheInterval)
{
    Start("btn_rec_Peaks");
    // Set before Button7Click, so the started timer takes 250 ms as its interval.
    data->MMLEDSpin17->SetValue(250);
    QStringList lines;
    bool timerOn = false;
    int interval = 0;
    WhilePlayingTone(3.0, [&] {
        data->Button7Click();
        timerOn = data->Timer1->isActive();
        interval = data->Timer1->interval();
        // With the timer stopped, only the explicit Timer1Timer calls write steps, so the step
        // count cannot depend on timing.
        data->Timer1->stop(); // driven by hand from here
        for (int i = 0; i < 3; ++i)
            data->Timer1Timer();
        // A second start writes a second banner, which is why Count expects 2, but it keeps
        // PeakStep, so the next step is 004.
        data->Button7Click(); // a second start without Stop
        data->Timer1->stop();
        data->Timer1Timer();
        lines = Lines();
    });
    EXPECT_TRUE(timerOn);
    EXPECT_EQ(interval, 250);
    EXPECT_EQ(Count(lines, "  RECORDING  SONALYX  PEAK  DATA ..."), 2);
    // Captures the step number, the frequency text, the amplitude and the dB value.
    const QRegularExpression step(R"(^  Step: (\d{3})  - \| Frequency:  (.*) \|  Amplitude: +([0-9.]+) \| dB: +(-?[0-9.]+) \|$)");
    QStringList steps;
    for (const QString& l : lines) {
        const auto m = step.match(l);
        if (!m.hasMatch())
            continue;
        steps << m.captured(1);
        EXPECT_TRUE(m.captured(2).contains("Hz")) << l.toStdString();
        const double amp = m.captured(3).toDouble(), db = m.captured(4).toDouble();
        EXPECT_GT(amp, 0.05) << l.toStdString();
        // The dB column is 20·log10 of the amplitude. The tone at 16384 of 32768 gives amplitude
        // 0.5, and 20·log10(0.5) ≈ -6.02.
        EXPECT_NEAR(db, 20 * std::log10(amp), 0.02) << l.toStdString();
    }
    EXPECT_EQ(steps, (QStringList{"001", "002", "003", "004"})) << "the numbering goes on across the second start";

    // Left alone, a recording ends after step 399.
    while (data->PeakRecording)
        data->Timer1Timer();
    lines = Lines();
    // Driving the timer until PeakRecording drops shows where a recording ends: the last line is
    // step 399, the timer is off, and PeakStep is back at 1.
    EXPECT_TRUE(lines.last().startsWith("  Step: 399 ")) << lines.last().toStdString();
    EXPECT_FALSE(data->Timer1->isActive());
    EXPECT_EQ(data->PeakStep, 1);
}

TEST_F(PeakData, StopKeepsTheCountersAndAllThreeActivitiesShareTheTimer)
{
    Start("btn_rec_Peaks");
    data->Button7Click();
    data->Timer1->stop();
    // Two hand-driven ticks write steps 001 and 002.
    data->Timer1Timer();
    data->Timer1Timer();
    data->Button3Click();
    EXPECT_FALSE(data->PeakRecording);
    EXPECT_FALSE(data->Timer1->isActive());
    // Restarts the timer after Stop. The tick below writes step 003, not 001, because Button3Click
    // left PeakStep alone.
    data->Button7Click();
    data->Timer1Timer();
    EXPECT_TRUE(Lines().last().startsWith("  Step: 003 ")) << "numbering continues after Stop";
    // The frequency panel's Stop stops Timer1 but leaves PeakRecording set, so the peak recording
    // resumes if the timer is started again.
    ffreq->Button10Click();
    EXPECT_FALSE(data->Timer1->isActive()) << "the frequency panel's Stop stops the shared timer";
    EXPECT_TRUE(data->PeakRecording) << "but not the recording flag";
    // The frequency panel's interval spin writes to the data panel's Timer1 as well.
    ffreq->MMLEDSpin16->SetValue(700);
    EXPECT_EQ(data->Timer1->interval(), 700);
}

TEST_F(PeakData, TheFrequencyPanelReadsTheDetectorAtItsTwelveFrequencies)
{
    Start("btn_PeakD");
    // Without a default project the spins start at their minimum: set them.
    const int starts[12] = {1000, 63, 80, 100, 250, 500, 1000, 1600, 2000, 4000, 6300, 8000};
    for (int i = 0; i < 12; ++i)
        ffreq->Frequency(i)->SetValue(starts[i]);
    // Reading back 22049 shows that the spin's range reaches the top bin.
    ffreq->Frequency(11)->SetValue(22049); // the last bin of 16384 points at 44100 Hz
    EXPECT_EQ(ffreq->Frequency(11)->Value(), 22049);
    QString at1k, atTop, label;
    WhilePlayingTone(3.0, [&] {
        // Button9Click starts the frequency readings and sets FreqPanelOn. The timer is stopped so
        // that the single UpdateReadouts call below fixes what is read.
        ffreq->Button9Click();
        data->Timer1->stop();
        label = ffreq->MMLabel53->text();
        ffreq->UpdateReadouts();
        at1k = ffreq->DBDisp->text();
        atTop = ffreq->Readout(11)->text();
    });
    // The label shows the FFT bin width: 44100 / 16384 ≈ 2.69 Hz.
    EXPECT_EQ(label, "FFT >> 2.69 Hz");
    EXPECT_TRUE(data->FreqPanelOn);
    bool ok = false;
    const double db = at1k.toDouble(&ok);
    ASSERT_TRUE(ok) << at1k.toStdString();
    // A tone at 16384 of 32768 is half scale, so 20·log10(0.5) ≈ -6.02 dBFS, within 1 dB.
    EXPECT_NEAR(db, -6.02, 1) << "the tone's level in dBFS";
    const double top = atTop.toDouble(&ok);
    // The top bin reads either a non-number such as "-Inf", or at least 60 dB below the tone.
    EXPECT_TRUE(!ok || top < db - 60) << "nothing but leakage at the last bin: " << atTop.toStdString();
    ffreq->grab().save(ScreenshotFolder() + "/frequency_panel.png");
}

// A 1 kHz sine at -20 dBFS reads -20 dBFS on the frequency panel and in the peak data file.
TEST_F(PeakData, ASineReadsItsLevelOnThePanelAndInThePeakDataFile)
{
    Start("btn_PeakD");
    ffreq->Frequency(0)->SetValue(1000);
    QString panel;
    QStringList lines;
    // The third argument, 3277, is about a tenth of 32768: 20·log10(0.1) = -20 dBFS.
    WhilePlayingTone(
        3.0,
        [&] {
            ffreq->Button9Click();
            data->Timer1->stop();
            ffreq->UpdateReadouts();
            panel = ffreq->DBDisp->text();
            // Starts a peak recording after the panel reading and writes exactly one step by hand.
            data->Button7Click();
            data->Timer1->stop();
            data->Timer1Timer();
            lines = Lines();
        },
        3277);
    EXPECT_NEAR(panel.toDouble(), -20, 1) << panel.toStdString();
    // This pattern has no step group, so group 2 is the amplitude and group 3 the dB value.
    const QRegularExpression step(R"(^  Step: \d{3}  - \| Frequency:  (.*) \|  Amplitude: +([0-9.]+) \| dB: +(-?[0-9.]+) \|$)");
    int steps = 0;
    for (const QString& l : lines)
        if (const auto m = step.match(l); m.hasMatch()) {
            ++steps;
            EXPECT_NEAR(m.captured(3).toDouble(), -20, 1) << l.toStdString();
            // The amplitude column is linear: 3277/32768 ≈ 0.1, within 0.012.
            EXPECT_NEAR(m.captured(2).toDouble(), 0.1, 0.012) << l.toStdString();
        }
    EXPECT_EQ(steps, 1);
}

TEST_F(PeakData, LevelTextOfADetectorLevel)
{
    // LevelDbText gives "-Inf" for both -infinity and NaN. Finite levels are rounded to two
    // decimals, so -20.004 gives "-20.00".
    const struct {
        double db;
        const char* text;
    } cases[] = {{-INFINITY, "-Inf"}, {0, "0.00"}, {-20.004, "-20.00"}, {-96.33, "-96.33"}, {NAN, "-Inf"}};
    for (const auto& c : cases)
        EXPECT_EQ(TPanFFreq::LevelDbText(c.db), c.text) << c.db;
}

TEST_F(PeakData, TheIncrementGroupStepsEveryLedSpinOfTheMainWindow)
{
    Start("btn_PeakD");
    // Parented to the main window but flagged Qt::Window, so findChildren still finds its spin
    // while window() differs from main.
    auto* other = new QWidget(main.get(), Qt::Window); // a secondary window owned by the main window
    auto* foreign = new TMMLEDSpin(other, "ForeignSpin", 0, 100000, 5, 7);
    // The four radio buttons stand for steps 1, 10, 100 and 1000 in order. Item 2 (100) starts
    // checked.
    const QList<QRadioButton*> items = ffreq->RadioGroup1->findChildren<QRadioButton*>();
    ASSERT_EQ(items.size(), 4);
    EXPECT_TRUE(items[2]->isChecked());
    const int steps[4] = {1, 10, 100, 1000};
    // Starting with 3 makes the first click change the choice away from the checked item 2. Each
    // later click also changes it.
    for (int i : {3, 0, 1}) {
        items[i]->click();
        int seen = 0;
        // findChildren is recursive and also returns the foreign spin, so the loop skips it and
        // every spin whose window is not the main window.
        for (TMMLEDSpin* s : main->findChildren<TMMLEDSpin*>()) {
            if (s == foreign || s->window() != main.get())
                continue; // secondary windows keep their own steps
            EXPECT_EQ(s->singleStep(), steps[i]) << s->objectName().toStdString();
            ++seen;
        }
        // At least 14 LED spins of the main window must have taken the chosen step.
        EXPECT_GE(seen, 14);
        EXPECT_EQ(foreign->singleStep(), 7) << "another window's spins keep their step";
    }
}

// Live input is measured although a file is still loaded in the player: the log names the input.
TEST_F(PeakData, FrequencyDataOfLiveInputNamesTheInputNotTheLoadedFile)
{
    Start("btn_wavPlayer");
    const QString tone = Fixture("tone.wav");
    WriteTone(tone, 1000, 1.0);
    Open(tone);
    // Switches to live input while tone.wav stays loaded. InputRunning must hold before the
    // frequency recording starts.
    main->LineIn1Click();
    ASSERT_TRUE(main->InputRunning());
    // Button8Click starts a frequency recording. Its log must name the live input once and never
    // the loaded file.
    data->Button8Click();
    const QStringList l = Lines();
    EXPECT_EQ(Count(l, "tone.wav"), 0) << l.join("\n").toStdString();
    EXPECT_EQ(Count(l, QString::fromUtf8("  Input: Test signal (built-in) \u2014 no sound card found")), 1)
        << l.join("\n").toStdString();
    // Button3Click stops that recording before the fixture tears down.
    data->Button3Click();
}

TEST_F(PeakData, FrequencyDataFollowsLoopTwoAndItsSyncBoxIsClearedAfterTheFirstWrap)
{
    Start("btn_wavPlayer");
    // Only CheckBox10 is ticked, so only the Loop2 sync line may appear; the Loop1 and Loop3
    // counts are 0.
    data->CheckBox9->setChecked(false);
    data->CheckBox10->setChecked(true);
    data->CheckBox11->setChecked(false);
    const QString tone = Fixture("tone.wav");
    WriteTone(tone, 1000, 3.0);
    dialogs.openAnswer = tone;
    player->btn_eject->click();
    // Loop 2 runs from 0 s to 1 s of the 3 s tone.
    player->edtS2->setValue(0);
    player->edte2->setValue(1);
    ffreq->freq1->SetValue(1000);
    ffreq->Frequency(1)->SetValue(63);
    // With the Loop2 box ticked, clicking loop 2 clears the memo, then starts a frequency
    // recording with its banner, file name and sync line.
    player->bntloop2->click();
    QStringList atStart = Lines();
    EXPECT_TRUE(data->FreqRecording);
    EXPECT_TRUE(data->Timer1->isActive());
    EXPECT_EQ(atStart.value(0), QString(62, '_')) << "the memo was cleared first";
    EXPECT_EQ(Count(atStart, "  RECORDING  SONALYX  FREQUENCY  DATA ..."), 1);
    EXPECT_EQ(Count(atStart, "  Wave file: tone.wav"), 1);
    EXPECT_EQ(Count(atStart, "  Sync Recording Loop2 : Start Time: 0 s  -> to End Time: 1 s"), 1) << "the loop edits hold seconds";
    EXPECT_EQ(Count(atStart, "Loop1"), 0);
    EXPECT_EQ(Count(atStart, "Loop3"), 0);

    // A wrap shows as a position drop of more than 300 ms between checks, for example from 990 ms
    // back to 20 ms.
    int64_t last = main->Chain().waveplayer->PositionMs();
    QStringList afterWrap;
    int passes = -1;
    ASSERT_TRUE(When(
        [&] {
            const int64_t p = main->Chain().waveplayer->PositionMs();
            const bool wrapped = p < last - 300;
            last = p;
            return wrapped && !data->CheckBox10->isChecked();
        },
        [&] {
            // Stops the timer at the first wrap, after the sync box has been cleared. FreqPass at
            // this moment sets how many passes remain.
            data->Timer1->stop(); // driven by hand from here
            passes = data->FreqPass;
            afterWrap = Lines();
            player->btn_stop->click();
        }));
    EXPECT_EQ(afterWrap.value(0), QString(62, '_')) << "cleared again at the wrap";
    EXPECT_EQ(Count(afterWrap, "  RECORDING  SONALYX  FREQUENCY  DATA ..."), 1);
    EXPECT_EQ(Count(afterWrap, "  Sync Recording Loop2"), 1) << "written while the box was still ticked";
    EXPECT_FALSE(data->CheckBox10->isChecked());

    // One pass: twelve lines of the slider time, the frequency and its read-out.
    player->TrackBar->setValue(1500);
    // Lines after this index belong to the hand-driven pass and to those that follow.
    const int before = Lines().size();
    // A pass writes the read-outs as they stand, then brings them up to date.
    const QString shown0 = ffreq->DBDisp->text(), shown1 = ffreq->Readout(1)->text();
    // One pass writes twelve lines, one per frequency, stamped with the slider position. At 1500
    // ms, that is "0:01.500".
    data->Timer1Timer();
    const QStringList pass = Lines().mid(before);
    ASSERT_EQ(pass.size(), 12);
    EXPECT_EQ(pass[0], "0:01.500      Frequency:   1000 Hz  ->   " + shown0);
    EXPECT_EQ(pass[1], "0:01.500      Frequency:   63 Hz  ->   " + shown1);
    data->grab().save(ScreenshotFolder() + "/data_panel.png");

    // The first recording of a program run ends after its 35th pass; a restart keeps counting.
    while (data->FreqRecording)
        data->Timer1Timer();
    // At twelve lines per pass, the passes counted from before number 35 minus the FreqPass read
    // at the wrap. Example: 5 there means 30 passes, the hand-driven one included.
    EXPECT_EQ((Lines().size() - before) / 12, 35 - passes);
    // When the recording ends, FreqPass is back at 1 and the timer is off.
    EXPECT_EQ(data->FreqPass, 1);
    EXPECT_FALSE(data->Timer1->isActive());
}

TEST_F(PeakData, TheMemoSavesAndLoadsAsText)
{
    Start("btn_rec_Peaks");
    data->Button7Click();
    data->Timer1->stop();
    data->Timer1Timer();
    const QStringList saved = Lines();
    // The space in the file name checks that paths with spaces save and load.
    const QString file = AppFolders::DataFolder(AppFolders::PeakData) + "/run 1.txt";
    dialogs.saveAnswer = file;
    data->Button5Click();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Saving writes each memo line in UTF-8, with CRLF after each line, the last one included.
    EXPECT_EQ(f.readAll(), (saved.join("\r\n") + "\r\n").toUtf8());
    f.close();

    data->Button4Click();
    dialogs.openAnswer = file;
    // The cleared memo is replaced by the file's lines, one for one.
    data->Button6Click();
    EXPECT_EQ(Lines(), saved);
    // After a load, the header written by a clear names the loaded file as the project.
    data->Button4Click();
    EXPECT_EQ(Lines().last(), "  Project: " + file) << "the loaded file names the project";
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join("\n").toStdString();

    // Saving where nothing can be written says so and keeps the memo.
    dialogs.saveAnswer = Fixture("missing folder/x.txt");
    // The target folder does not exist, so the save must report "Cannot write" once; nothing in
    // this test checks the memo afterwards.
    data->Button5Click();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].contains("Cannot write")) << dialogs.messages[0].toStdString();
}

TEST_F(PeakData, HostileFilesAreRefusedOrCutWithAMessage)
{
    Start("btn_rec_Peaks");
    const QString binary = Fixture("binary.txt"), huge = Fixture("huge.txt");
    {
        QFile f(binary);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The bytes run through i*37 modulo 256, so the file holds NUL bytes, starting with b[0].
        QByteArray b(4096, '\0');
        for (int i = 0; i < b.size(); ++i)
            b[i] = char(i * 37);
        f.write(b);
    }
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray line = QByteArray(99, 'x') + "\n";
        // Writes 100-byte lines until more than MaxLoadBytes + 1000000 bytes are on disk, so a
        // load must cut the file.
        for (qint64 written = 0; written <= TPanData::MaxLoadBytes + 1000000; written += line.size())
            f.write(line);
    }
    const QStringList before = Lines();
    const struct {
        QString file;
        const char* says;
    } refused[] = {{binary, "not a text file"}, {files.path(), "folder"}, {Fixture("none.txt"), "Cannot load"}};
    // A binary file, a folder and a missing file each give exactly one message and leave the memo
    // unchanged.
    for (const auto& c : refused) {
        dialogs.messages.clear();
        dialogs.openAnswer = c.file;
        data->Button6Click();
        ASSERT_EQ(dialogs.messages.size(), 1) << c.file.toStdString();
        EXPECT_TRUE(dialogs.messages[0].contains(c.says)) << dialogs.messages[0].toStdString();
        EXPECT_EQ(Lines(), before) << "the memo is kept";
    }
    dialogs.messages.clear();
    dialogs.openAnswer = huge;
    data->Button6Click();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].contains("only its beginning")) << dialogs.messages[0].toStdString();
    const QStringList cut = Lines();
    // The memo keeps only whole 100-byte lines within MaxLoadBytes, so it holds MaxLoadBytes/100
    // lines and the last one is complete.
    EXPECT_EQ(cut.size(), int(TPanData::MaxLoadBytes / 100));
    EXPECT_EQ(cut.last(), QString(99, 'x')) << "cut at a line end";
}

TEST_F(PeakData, TheFrequenciesAndRecordSettingsTravelWithTheProject)
{
    // A null button shows no panel; the settings can be saved and loaded all the same.
    Start(nullptr);
    ffreq->freq1->SetValue(1234);
    ffreq->Frequency(6)->SetValue(777); // MMLEDSpin10, also "Bar11"
    ffreq->Frequency(7)->SetValue(888); // MMLEDSpin11, also "Bar12"
    ffreq->MMLEDSpin16->SetValue(300);
    data->MMLEDSpin17->SetValue(900);
    data->CheckBox9->setChecked(true);
    data->CheckBox10->setChecked(false);
    const QString project = Fixture("p.prj");
    main->SaveSettings(project);
    QFile f(project);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString ini = QString::fromUtf8(f.readAll());
    // Each setting is checked by its key in the saved project. Frequency(6) and Frequency(7) are
    // each written under a LedSpin key and a Bar key.
    for (const char* line : {"LedSpin98=1234", "LedSpin104=777", "LedSpin105=888", "LedSpin111=300", "LedSpin69=900", "Checked70=1",
                             "Checked71=0", "Bar11=777", "Bar12=888"})
        EXPECT_TRUE(ini.contains(line)) << line;

    // Every value is changed before loading, so each check below proves that LoadSettings restored
    // it.
    ffreq->freq1->SetValue(50);
    ffreq->Frequency(6)->SetValue(51);
    ffreq->MMLEDSpin16->SetValue(52);
    data->MMLEDSpin17->SetValue(53);
    data->CheckBox9->setChecked(false);
    data->CheckBox10->setChecked(true);
    main->LoadSettings(project);
    EXPECT_EQ(ffreq->freq1->Value(), 1234);
    EXPECT_EQ(ffreq->Frequency(6)->Value(), 777);
    EXPECT_EQ(ffreq->MMLEDSpin16->Value(), 300);
    // Both MMLEDSpin17 (900) and MMLEDSpin16 (300) drive Timer1's interval, so the interval shows
    // which handler ran last.
    EXPECT_EQ(data->Timer1->interval(), 300) << "loading runs the spins' handlers; MMLEDSpin16 comes last";
    EXPECT_EQ(data->MMLEDSpin17->Value(), 900);
    EXPECT_TRUE(data->CheckBox9->isChecked());
    EXPECT_FALSE(data->CheckBox10->isChecked());
}
