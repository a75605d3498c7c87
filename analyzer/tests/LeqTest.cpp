// The LEQ(m) measurement: the level history, the per-second calculation on a driven clock, the
// octave weighting, the report and CSV texts and files, and the window driven as a user would.
#include "MainWindowSession.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/app/Registry.h"
#include "analyzer/app/UserMessage.h"
#include "analyzer/exports/TLeqCsvWriter.h"
#include "analyzer/exports/TLeqReport.h"
#include "analyzer/main/TFrmMain.h"
#include "analyzer/main/TTriggerDispatch.h"
#include "analyzer/windows/TLeqHistory.h"
#include "analyzer/windows/TLeqMeasurement.h"
#include "analyzer/windows/TLeqWeighting.h"
#include "analyzer/windows/TfReport.h"
#include "analyzer/windows/TfSetting.h"
#include "analysis/MMLevel.h"
#include "analysis/MMPeakDetect.h"
#include "framework/MMConnector.h"
#include "framework/MMPCMSupport.h"
#include "framework/MMSystem.h"
#include "platform/testing/PumpUntil.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

using test_support::PumpUntil;

// ---- The history and the per-second calculation ----

// A history collecting from the start, fed Count triggers of a steady meter value.
void Feed(TLeqHistory& h, int Value, int Count, int Minutes)
{
    // Calls Collect Count times with the same value and reference time in minutes.
    for (int i = 0; i < Count; ++i)
        h.Collect(Value, Minutes);
}

TEST(LeqHistory, CollectsOnlyOnceOpenedNewestFirstAndWithinTheReferenceTime)
{
    TLeqHistory h;
    h.Collect(500, 1);
    // Collect does nothing until LeqCollect is set, as it is when the window is first opened.
    EXPECT_EQ(h.HistoryTriggers, 0) << "nothing before the window was first opened";
    EXPECT_EQ(h.LevelHistory(0), 0.0f);

    h.LeqCollect = true;
    for (int v = 1; v <= 70; ++v)
        h.Collect(v, 1);
    // The first two triggers write entry 0 without shifting, so the oldest value kept is 2.
    EXPECT_EQ(h.LevelHistory(0), 70.0f);
    EXPECT_EQ(h.LevelHistory(1), 69.0f);
    // After 70 values with m = 1, entry k holds 70 - k, so entry 60 holds 10.
    EXPECT_EQ(h.LevelHistory(60), 10.0f) << "entry N = m x 60 is the oldest one moved";
    // With m = 1, only entries 0 to 60 shift; entry 61 is never written.
    EXPECT_EQ(h.LevelHistory(61), 0.0f) << "nothing moves beyond the reference time";
    EXPECT_EQ(h.HistoryTriggers, 70);

    // A longer reference time moves the older entries too.
    h.Collect(71, 2);
    // With m = 2, entries up to 120 shift, so the 10 from entry 60 moves into entry 61.
    EXPECT_EQ(h.LevelHistory(61), 10.0f);
    EXPECT_EQ(h.LevelHistory(0), 71.0f);
}

TEST(LeqHistory, LevelNowIsTheDecibelsOfTheLatestValue)
{
    struct Case {
        int value;
        float db;
    } cases[] = {{1, 0.0f}, {10, 20.0f}, {32767, 90.3087f}, {-1000, 60.0f}, {0, 0.0f}};
    TLeqHistory h;
    h.LeqCollect = true;
    for (const Case& c : cases) {
        h.Collect(c.value, 1);
        EXPECT_NEAR(h.LevelNow, c.db, 1e-3) << c.value;
    }
}

TEST(LeqHistory, TheInstantaneousReadOutChangesEvery155Triggers)
{
    TLeqHistory h;
    h.LeqCollect = true;
    std::vector<float> shown;
    h.OnLevelLabel = [&](float db) { shown.push_back(db); };
    // 154 triggers call nothing. The 155th calls OnLevelLabel with the latest value, 1000, which
    // is 60 dB, and the count restarts.
    Feed(h, 100, 154, 1);
    EXPECT_TRUE(shown.empty());
    h.Collect(1000, 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NEAR(shown[0], 60.0f, 1e-4);
    Feed(h, 100, 155, 1);
    EXPECT_EQ(shown.size(), 2u);
    // After 310 triggers, two full rounds of 155, the counter is back at 0.
    EXPECT_EQ(h.LeqLabelCount, 0);
}

TEST(LeqMeasurement, ASteadyLevelRisesWithTheSecondsAndStandsAfterTheReferenceTime)
{
    TLeqHistory h;
    h.LeqCollect = true;
    Feed(h, 1000, 200, 1);
    TLeqMeasurement m;
    m.Start();
    // N = 60: mean = trunc(61 x 1000 / 60) = 1016 each second; the divisor stays N + 1 = 61, so
    // after k seconds Leq = 20 log10((k - 1) x 1016 / 61).
    const double expected[] = {0.0, 24.431277, 30.451877, 33.973703, 36.472477, 38.410678};
    for (int k = 1; k <= 6; ++k) {
        ASSERT_TRUE(m.Second(h, 1));
        EXPECT_EQ(m.MeanLevel, 1016.0);
        EXPECT_EQ(m.SecondCount, k);
        EXPECT_NEAR(m.Leq, expected[k - 1], 1e-6) << "second " << k;
    }
    // Runs on to 60 seconds, the reference time N for m = 1.
    for (int k = 7; k <= 60; ++k)
        ASSERT_TRUE(m.Second(h, 1));
    // After 60 seconds, the earlier 59 seconds each add 1016 over the divisor 61.
    const double final = 20.0 * std::log10(59.0 * 1016.0 / 61.0);
    EXPECT_NEAR(m.Leq, final, 1e-9);
    EXPECT_NEAR(m.LeqMax, final, 1e-9);
    EXPECT_EQ(m.SecondCount, 60);

    // After N seconds the values stand still while the seconds go on.
    Feed(h, 30000, 200, 1);
    for (int k = 0; k < 100; ++k)
        EXPECT_FALSE(m.Second(h, 1));
    EXPECT_NEAR(m.Leq, final, 1e-9);
    EXPECT_EQ(m.SecondCount, 60);
    // The louder 30000 fed later would give about 89.5 dB, but it came after the reference time,
    // so the peak stays at 60 dB from 1000.
    EXPECT_NEAR(m.LevelPeak, 60.0, 1e-4) << "the peak is taken at measured seconds only";
}

TEST(LeqMeasurement, AMeanBelowTheDivisorStaysTheSum)
{
    TLeqHistory h;
    h.LeqCollect = true;
    Feed(h, 1, 30, 1); // 29 entries of 1 (the first two share entry 0): sum 29 < N = 60
    TLeqMeasurement m;
    m.Second(h, 1);
    EXPECT_EQ(m.MeanLevel, 29.0);
    // SecondMeans keeps each second's mean by index.
    EXPECT_EQ(m.SecondMeans(0), 29.0);
}

TEST(LeqMeasurement, AChangedReferenceTimeCountsForTheFollowingSecondsOnly)
{
    TLeqHistory h;
    h.LeqCollect = true;
    Feed(h, 1200, 400, 2);
    TLeqMeasurement m;
    m.Second(h, 2);
    m.Second(h, 2);
    // N = 120: mean = trunc(121 x 1200 / 120) = 1210, divisor 121.
    EXPECT_EQ(m.SecondMeans(1), 1210.0);
    EXPECT_NEAR(m.Leq, 20.0 * std::log10(1210.0 / 121.0), 1e-9);

    m.Second(h, 1);
    // N = 60: mean = trunc(61 x 1200 / 60) = 1220; the earlier seconds keep their means.
    EXPECT_EQ(m.SecondMeans(0), 1210.0);
    EXPECT_EQ(m.SecondMeans(2), 1220.0);
    // Leq counts the means of the seconds before the latest one, 1210 + 1210 = 2420, over the
    // divisor of the current reference time, 61.
    EXPECT_NEAR(m.Leq, 20.0 * std::log10(2420.0 / 61.0), 1e-9);
    EXPECT_EQ(m.SecondCount, 3);

    // Shortened below the seconds already measured: the values stand still.
    TLeqMeasurement full;
    for (int k = 0; k < 90; ++k)
        full.Second(h, 2);
    const double leq = full.Leq;
    // After 90 seconds at m = 2, a one-minute reference time (60 seconds) is already exceeded, so
    // the values stand.
    EXPECT_FALSE(full.Second(h, 1));
    EXPECT_EQ(full.Leq, leq);
    EXPECT_EQ(full.SecondCount, 90);
}

TEST(LeqMeasurement, StopAndStartAgainBeginsAtTheFirstSecondAndKeepsThePeak)
{
    TLeqHistory h;
    h.LeqCollect = true;
    Feed(h, 5000, 100, 1);
    TLeqMeasurement m;
    m.Start();
    for (int k = 0; k < 5; ++k)
        m.Second(h, 1);
    const double peak = m.LevelPeak;
    EXPECT_NEAR(peak, 20.0 * std::log10(5000.0), 1e-4);
    EXPECT_GT(m.LeqMax, 0.0);

    // Stop clears the second count and Leq; Start then clears LeqMax.
    m.Stop();
    EXPECT_EQ(m.SecondCount, 0);
    EXPECT_EQ(m.Leq, 0.0);
    m.Start();
    EXPECT_EQ(m.LeqMax, 0.0);
    Feed(h, 10, 100, 1);
    m.Second(h, 1);
    EXPECT_EQ(m.Leq, 0.0) << "the first second keeps the value of the Stop";
    EXPECT_EQ(m.SecondCount, 1);
    EXPECT_EQ(m.LevelPeak, peak) << "never reset within a program run";
    m.Second(h, 1);
    // The second second counts the first one's mean: trunc(61 x 10 / 60) = 10, over 61.
    EXPECT_NEAR(m.Leq, 20.0 * std::log10(std::trunc(61.0 * 10 / 60) / 61.0), 1e-9);
}

// ---- Weighting and octave levels (reference values computed from the formulas apart) ----

TEST(LeqWeighting, CurvesAndQuantisedLevels)
{
    struct Db {
        int item;
        double freq, db;
    } curves[] = {{0, 1000, -1.0},       {0, 32, -1.0},          {1, 32, -39.185428},   {1, 1000, 0.000199},
                  {1, 16000, -6.700714}, {2, 32, -16.904780},    {2, 16000, -8.521715}, {3, 32, -2.951591},
                  {3, 1000, -0.001847},  {3, 16000, -8.631289},  {4, 1000, 0.0},        {-1, 1000, 0.0}};
    for (const Db& c : curves)
        EXPECT_NEAR(TLeqWeighting::WeightingDb(c.item, c.freq), c.db, 1e-6) << c.item << " at " << c.freq;

    struct Level {
        long long a;
        double x;
        long long result;
    } levels[] = {{1000, -1, 262636}, {1000, 0, 328193}, {1000, -50, 1000}, {3, -110, 0}, {100, -39.5, 305}};
    for (const Level& c : levels)
        EXPECT_EQ(TLeqWeighting::WeightedLevel(c.a, c.x), c.result) << c.a << ", " << c.x;
}

TEST(LeqWeighting, OctaveLevels)
{
    struct Case {
        int magnitude, item;
        double freq;
        std::optional<double> db;
    } cases[] = {{1000, 0, 1000, 83.0650}, {1000, 1, 1000, 84.5988}, {1, 0, 32, 35.5256},
                 {32767, 3, 16000, 100.9487}, {500, 1, 32, 49.1517}, {0, 1, 1000, std::nullopt}};
    for (const Case& c : cases) {
        const auto db = TLeqWeighting::OctaveDb(c.magnitude, c.item, c.freq);
        ASSERT_EQ(db.has_value(), c.db.has_value()) << c.magnitude;
        if (db) {
            EXPECT_NEAR(*db, *c.db, 1e-4) << c.magnitude << " item " << c.item << " at " << c.freq;
        }
    }
}

// ---- Report and CSV texts and files ----

TEST(LeqReport, Texts)
{
    const QDateTime when(QDate(2024, 3, 9), QTime(14, 5, 7));
    EXPECT_EQ(TLeqReport::LevelText(61.7), " 61.700 dB");
    EXPECT_EQ(TLeqReport::LevelText(0), "  0.000 dB");
    // The percentage is the seconds over the reference time in seconds: 1 of 60 gives 1.667 %, and
    // 3600 of 3600 gives 100 %.
    EXPECT_EQ(TLeqReport::SecondsText(1, 1), "1 sec    1.667 %");
    EXPECT_EQ(TLeqReport::SecondsText(0, 5), "0 sec    0.000 %");
    EXPECT_EQ(TLeqReport::SecondsText(3600, 60), "3600 sec  100.000 %");

    EXPECT_EQ(TLeqReport::Header(when, "Hall 2", "A. Person", "first line"),
              (QStringList{"Veltrano", "", "LEQ(m) Measurement", "", "Calibration at: 2024-03-09 14:05:07", "",
                           "Location : Hall 2", "Person : A. Person", "Memo : first line", ""}));
    // Both values are shown 1.7 dB higher: 58.3 becomes 60.000 and 88.25 becomes 89.950.
    EXPECT_EQ(TLeqReport::Footer(when, 58.3, 88.25),
              (QStringList{"", "", "End of LEQ measurement : 2024-03-09 14:05:07", "", "Mean LEQ(m) of reference Time:  60.000 dB",
                           "", "Max LEQ Peak : 89.950 dB", "", "Sign: ", "", "", QString(40, '_')}));

    struct Octave {
        int index, freq;
        std::optional<double> db;
        const char* line;
    } octaves[] = {
        {0, 32, 35.5256, "14:05:07  Frequenz  32 =        35.526 dB"},
        {1, 63, std::nullopt, "14:05:07  Frequenz  63 =  0,00 dB"},
        {2, 125, 100.0, "14:05:07  Frequenz  125 =     100.000 dB"},
        {4, 500, 7.5, "14:05:07  Frequenz  500 =       7.500 dB"},
        {5, 1000, 83.065, "14:05:07  Frequenz  1000 =    83.065 dB"},
        {8, 8000, 83.065, "14:05:07  Frequenz  8000 =    83.065 dB"},
        {9, 16000, 83.065, "14:05:07  Frequenz  16000 =  83.065 dB"},
        {9, 16000, std::nullopt, "14:05:07  Frequenz  16000 =  0,00 dB"},
    };
    // The lines are pinned exactly, spacing included. An octave with no level reads "0,00 dB",
    // with a comma.
    for (const Octave& o : octaves)
        EXPECT_EQ(TLeqReport::OctaveLine(when.time(), o.index, o.freq, o.db), QString(o.line));
}

TEST(LeqReport, SavedAsLinesAndRefusedWhereNoFileCanBe)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("report.txt");
    QString error;
    // Lines are written as UTF-8, each ended by CR LF, the last one too, as the bytes read back
    // show.
    ASSERT_TRUE(TLeqReport::Save(name, {"Veltrano", "", "Location : Hall \u00e4"}, &error)) << error.toStdString();
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("Veltrano\r\n\r\nLocation : Hall \xc3\xa4\r\n"));
    f.close();

    // A folder that does not exist, and a "folder" that is a file.
    EXPECT_FALSE(TLeqReport::Save(dir.filePath("missing/report.txt"), {"x"}, &error));
    // The error names the path that could not be written.
    EXPECT_TRUE(error.contains("missing/report.txt")) << error.toStdString();
    error.clear();
    EXPECT_FALSE(TLeqReport::Save(name + "/report.txt", {"x"}, &error));
    EXPECT_TRUE(error.startsWith("The report could not be saved to")) << error.toStdString();
}

TEST(LeqReport, AFailedSaveKeepsTheEarlierFileWhole)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("report.txt");
    QString error;
    ASSERT_TRUE(TLeqReport::Save(name, {"first"}, &error));
    // A file-size limit makes the write fail part-way, as a full disk would, for any user.
    struct sigaction ignore {}, previous {};
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the test
    // process.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit limit{}, saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    limit = saved;
    limit.rlim_cur = 64;
    // 64 bytes is far less than the 100 lines need, so the save must fail part-way. The limit and
    // the signal handler are restored at once.
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool ok = TLeqReport::Save(name, QStringList(100, "a line longer than the limit allows"), &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_FALSE(ok);
    EXPECT_TRUE(error.startsWith("The report could not be saved to")) << error.toStdString();
    QFile kept(name);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("first\r\n")) << "the earlier report is whole";
    // The earlier file stays whole and no temporary file is left.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"report.txt"}) << "no temporary file left";
}

TEST(LeqCsv, LinesAndFile)
{
    // As in the footer, both values appear 1.7 dB higher.
    EXPECT_EQ(TLeqCsvWriter::Line(QTime(9, 0, 1), 58.3, 70.05, "2 sec    3.333 %"),
              "Time : ;09:00:01;Leq(m); 60.000; dB; Leq max :; 71.750; dB;2 sec    3.333 %");

    QTemporaryDir dir;
    const QString name = dir.filePath("leq.csv");
    QFile old(name);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older file\r\n");
    old.close();

    TLeqCsvWriter csv;
    // Open empties the existing file rather than appending to it.
    ASSERT_TRUE(csv.Open(name)) << csv.Error().toStdString();
    EXPECT_TRUE(csv.WriteLine("a;b"));
    // Each line reaches the file at once, so a lost program keeps the seconds measured.
    QFile during(name);
    ASSERT_TRUE(during.open(QIODevice::ReadOnly));
    EXPECT_EQ(during.readAll(), QByteArray("a;b\r\n")) << "emptied first, then the line";
    EXPECT_TRUE(csv.WriteLine("c;d"));
    csv.Close();
    EXPECT_FALSE(csv.IsOpen());
    EXPECT_FALSE(csv.WriteLine("e")) << "nothing after Close";
    QFile after(name);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), QByteArray("a;b\r\nc;d\r\n"));

    // A write that fails part-way (a full disk): reported once, the file closed, the lines before kept.
    ASSERT_TRUE(csv.Open(name));
    ASSERT_TRUE(csv.WriteLine("first;second"));
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit limit{}, saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    limit = saved;
    limit.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &limit);
    // The 200-character line cannot fit under the 64-byte limit. The failure closes the writer and
    // sets Error.
    const bool written = csv.WriteLine(QString(200, 'x'));
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(written);
    EXPECT_FALSE(csv.IsOpen());
    EXPECT_TRUE(csv.Error().startsWith("Writing the CSV file")) << csv.Error().toStdString();
    QFile full(name);
    ASSERT_TRUE(full.open(QIODevice::ReadOnly));
    EXPECT_TRUE(full.readAll().startsWith("first;second\r\n"));

    TLeqCsvWriter bad;
    // A missing folder makes Open fail with a message and leaves the writer closed.
    EXPECT_FALSE(bad.Open(dir.filePath("missing/leq.csv")));
    EXPECT_TRUE(bad.Error().contains("could not be created")) << bad.Error().toStdString();
    EXPECT_FALSE(bad.IsOpen());
}

// ---- The window in the running program ----

class LeqWindow : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        AppFolders::OverrideProgramFolder(folder.path());
        AppFolders::EnsureDataFolders();
        main = std::make_unique<TFrmMain>();
        main->resize(1280, 900);
        main->show();
        ASSERT_TRUE(PumpUntil([&] { return main->InputRunning(); }, 5000));
        leq = main->findChild<TfSetting*>("fSetting");
        report = main->findChild<TfReport*>("fReport");
        ASSERT_TRUE(leq && report);
        // The window reads the time from the fixture's clock, so timestamps in the memo and the
        // CSV are fixed.
        leq->Now = [this] { return clock; };
    }
    void TearDown() override
    {
        main->close();
        main.reset();
        AppFolders::OverrideProgramFolder(QString());
        MainWindowFixture::TearDown();
    }

    // Stops the live input so that only what a test feeds reaches the history.
    void DriveByHand()
    {
        // Closes the devices so that live input no longer feeds the history.
        main->Chain().CloseDevices();
        ASSERT_FALSE(main->InputRunning());
        // A refresh still queued from the live input must not add a trigger of its own.
        main->Chain().conect2->OnTrigger = nullptr;
        // Clears the detector's held maxima, so octave lines start from zero magnitude.
        main->Chain().MMPeakDetect1->ResetMaxHold();
    }
    // One trigger of conect2 with the left meter showing a steady tone of peak Amplitude.
    void Trigger(int Amplitude)
    {
        TMMLevel* meter = main->Displays().MMLevel1;
        // The meter block is rebuilt only when the amplitude changes; otherwise the meter already
        // shows it.
        if (meter->LastValue() != Amplitude) {
            TWaveFormatEx f{};
            BuildPCMFormat(f, 16, 2, 44100);
            meter->AssignPCMFormat(&f);
            // Only the left channel is filled; the right stays zero, so the left meter reads
            // Amplitude.
            std::vector<int16_t> block(meter->BlockBytes() / 2);
            // A tone at a quarter of the sample rate: 0, A, 0, -A on the left channel.
            static const int shape[4] = {0, 1, 0, -1};
            for (size_t i = 0; i < block.size() / 2; ++i)
                block[2 * i] = static_cast<int16_t>(shape[i % 4] * Amplitude);
            meter->ProcessPCMBlock(block.data());
            ASSERT_EQ(meter->LastValue(), Amplitude);
        }
        // Raises the trigger as conect2 does, which makes the history collect the meter's value.
        main->Context().Triggers.Raise(tsConnector2);
    }
    // One second on the driven clock: Triggers triggers, then the one-second step.
    void Second(int Amplitude, int Triggers = 11)
    {
        for (int i = 0; i < Triggers; ++i)
            Trigger(Amplitude);
        // The clock moves first, so the timer slot, called directly, stamps the new second.
        clock = clock.addSecs(1);
        leq->Timer_LEQTimer();
    }
    QStringList Memo() const { return leq->memo_leq->toPlainText().split('\n'); }

    std::unique_ptr<TFrmMain> main;
    TfSetting* leq = nullptr;
    TfReport* report = nullptr;
    QDateTime clock{QDate(2024, 3, 9), QTime(10, 0, 0)};
};

TEST_F(LeqWindow, CtrlQOpensTheAlwaysOnTopWindowAndStartsTheCollection)
{
    EXPECT_FALSE(leq->isVisible());
    EXPECT_EQ(leq->windowTitle(), "LEQ (m) calculator");
    EXPECT_TRUE(leq->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(report->windowTitle(), "Report Information");
    QAction* item = main->Action("LEQcalculator1Click");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(), "LEQ calculator");
    EXPECT_EQ(item->shortcut(), QKeySequence("Ctrl+Q"));
    EXPECT_TRUE(item->isEnabled());

    // Pumps events for 300 ms so that live input could have reached the history if collection had
    // already started.
    PumpUntil([&] { return false; }, 300);
    EXPECT_EQ(leq->History().HistoryTriggers, 0) << "no collection before the first opening";
    main->activateWindow();
    QTest::keySequence(main.get(), QKeySequence("Ctrl+Q"));
    EXPECT_TRUE(leq->isVisible());
    const QRect menu(main->menuBar()->mapToGlobal(QPoint(0, 0)), main->menuBar()->size());
    // The window must not cover the main window's menu bar and must sit centred on the main window
    // within 2 pixels.
    EXPECT_FALSE(leq->frameGeometry().intersects(menu)) << "the window opens clear of the main window's menu";
    EXPECT_LE(std::abs(leq->frameGeometry().center().x() - main->frameGeometry().center().x()), 2) << "centred on it";
    EXPECT_TRUE(leq->History().LeqCollect);
    EXPECT_TRUE(main->State().LeqCollect) << "for the features that share conect2's trigger";
    // The live test signal fills the history from the left meter.
    ASSERT_TRUE(PumpUntil([&] { return leq->History().HistoryTriggers > 5 && leq->History().LevelHistory(0) > 0; }));
    leq->close();
    const int before = leq->History().HistoryTriggers;
    // Closing the window does not stop collection.
    ASSERT_TRUE(PumpUntil([&] { return leq->History().HistoryTriggers > before + 3; })) << "collection goes on when closed";
    EXPECT_EQ(dialogs.messages, QStringList());
}

TEST_F(LeqWindow, AMeasurementOnTheDrivenClockWritesTheReportAndTheCsv)
{
    DriveByHand();
    main->Action("LEQcalculator1Click")->trigger();
    report->Edit1->setText("Hall 2");
    report->Edit2->setText("A. Person");
    report->memo_memo->setPlainText("steady tone");
    leq->rg_filterItem[1]->click(); // dBA, which a zero magnitude does not reach
    // 70 triggers fill more than the 61 entries that a one-minute reference time uses.
    for (int i = 0; i < 70; ++i)
        Trigger(1000); // the history holds more than the reference time
    // The save dialog answers with this path.
    dialogs.saveAnswer = folder.filePath("Analyzer Excel export/leq.csv");
    QTest::mouseClick(leq->btn_write, Qt::LeftButton);
    ASSERT_TRUE(leq->Csv().IsOpen());

    QTest::mouseClick(leq->bt_start_leq, Qt::LeftButton);
    EXPECT_TRUE(leq->Timer_LEQ->isActive());
    EXPECT_EQ(leq->Timer_LEQ->interval(), 1000);
    // Before the first second the label shows its initial text, which differs from the formatted
    // zero below.
    EXPECT_EQ(leq->lab_LEQ_60->text(), "00.000 dB");
    EXPECT_EQ(Memo(), (QStringList{"Veltrano", "", "LEQ(m) Measurement", "", "Calibration at: 2024-03-09 10:00:00", "",
                                   "Location : Hall 2", "Person : A. Person", "Memo : steady tone", ""}));

    Second(1000);
    EXPECT_EQ(leq->lab_LEQ_60->text(), "  0.000 dB") << "the first second keeps the value";
    EXPECT_EQ(leq->lab_sec->text(), "1 sec    1.667 %");
    QStringList memo = Memo();
    // 10 header lines, 10 octave lines and one empty line.
    ASSERT_EQ(memo.size(), 10 + 11);
    EXPECT_EQ(memo[10], "10:00:01  Frequenz  32 =  0,00 dB") << "magnitude 0 at every octave after the reset";
    EXPECT_EQ(memo[19], "10:00:01  Frequenz  16000 =  0,00 dB");
    EXPECT_EQ(memo[20], "");

    Second(1000);
    // Matches the measurement test: 20 log10(1016 / 61) = 24.431.
    EXPECT_EQ(leq->lab_LEQ_60->text(), " 24.431 dB");
    EXPECT_EQ(leq->lab_sec->text(), "2 sec    3.333 %");
    for (int k = 3; k <= 60; ++k)
        Second(1000);
    // 20 log10(59 x 1016 / 61) = 59.848.
    EXPECT_EQ(leq->lab_LEQ_60->text(), " 59.848 dB");
    EXPECT_EQ(leq->lab_sec->text(), "60 sec  100.000 %");
    Second(1000);
    EXPECT_EQ(leq->lab_sec->text(), "60 sec  100.000 %") << "the reference time is full";
    // The 61st second is not measured, but it still writes its 11 octave lines.
    EXPECT_EQ(Memo().size(), 10 + 61 * 11) << "the octave lines go on";

    QTest::mouseClick(leq->btn_stop_leq, Qt::LeftButton);
    EXPECT_FALSE(leq->Timer_LEQ->isActive());
    EXPECT_FALSE(leq->Csv().IsOpen());
    EXPECT_EQ(leq->lab_sec->text(), "0 sec    0.000 %");
    memo = Memo();
    // The end time is 61 driven seconds after the start. The mean, 59.848 + 1.7 = 61.548, and the
    // peak, 60 + 1.7 = 61.700, appear 1.7 dB higher.
    EXPECT_EQ(memo.mid(memo.size() - 12),
              (QStringList{"", "", "End of LEQ measurement : 2024-03-09 10:01:01", "", "Mean LEQ(m) of reference Time:  61.548 dB", "",
                           "Max LEQ Peak : 61.700 dB", "", "Sign: ", "", "", QString(40, '_')}));

    QFile csv(folder.filePath("Analyzer Excel export/leq.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    // 60 measured seconds give 60 lines; splitting after the final CR LF adds one empty part.
    ASSERT_EQ(lines.size(), 61) << "one line per measured second and the empty rest after the last CR LF";
    // The first second's Leq of 0 appears as 1.700.
    EXPECT_EQ(lines[0], "Time : ;10:00:01;Leq(m);  1.700; dB; Leq max :; 61.700; dB;1 sec    1.667 %\r");
    EXPECT_EQ(lines[59], "Time : ;10:01:00;Leq(m); 61.548; dB; Leq max :; 61.700; dB;60 sec  100.000 %\r");

    // Start again: the first second shows the zero that Stop left.
    QTest::mouseClick(leq->bt_start_leq, Qt::LeftButton);
    Second(1000);
    EXPECT_EQ(leq->lab_LEQ_60->text(), "  0.000 dB");
    EXPECT_EQ(leq->lab_sec->text(), "1 sec    1.667 %");
    QTest::mouseClick(leq->btn_stop_leq, Qt::LeftButton);

    dialogs.saveAnswer = folder.filePath("Analyzer Excel export/report.txt");
    QTest::mouseClick(leq->btn_save, Qt::LeftButton);
    QFile saved(dialogs.saveAnswer);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The saved report is the memo with CR LF line ends plus a final CR LF.
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), leq->memo_leq->toPlainText().replace('\n', "\r\n") + "\r\n");
    EXPECT_EQ(dialogs.messages, QStringList());

    // For a person to look at.
    report->show();
    EXPECT_TRUE(leq->grab().save(QStringLiteral(QT_TESTCASE_BUILDDIR "/leq_window.png")));
    EXPECT_TRUE(report->grab().save(QStringLiteral(QT_TESTCASE_BUILDDIR "/leq_report_window.png")));
}

TEST_F(LeqWindow, TheOctaveLinesReadTheDetectorAndTheWindowsWeighting)
{
    DriveByHand();
    main->Action("LEQcalculator1Click")->trigger();
    // A 1 kHz tone through the real detector.
    TMMPeakDetect& d = *main->Chain().MMPeakDetect1;
    TWaveFormatEx f{};
    BuildPCMFormat(f, 16, 2, 44100);
    d.SetWaveFormat(&f);
    const int frames = d.FFTLength();
    std::vector<int16_t> pcm(2 * frames);
    for (int i = 0; i < frames; ++i)
        pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * 1000.0 * i / 44100));
    const uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
    std::vector<uint8_t> buffer(sizeof(TMMWaveHdr) + bytes);
    PWaveHdr hdr = InitWaveHdr(buffer.data(), bytes);
    std::memcpy(hdr->lpData(), pcm.data(), bytes);
    hdr->dwBytesRecorded = bytes;
    d.Opened();
    d.Started();
    d.BufferReady(hdr);
    const int magnitude = d.GetMaxHold(d.FreqToBin(1000));
    ASSERT_GT(magnitude, 1000);

    QTest::mouseClick(leq->bt_start_leq, Qt::LeftButton);
    Second(1000);
    const QString linear = Memo()[15];
    const QString expected = QString::asprintf("%7.3f", *TLeqWeighting::OctaveDb(magnitude, 0, 1000));
    EXPECT_EQ(linear, "10:00:01  Frequenz  1000 =   " + expected + " dB");
    EXPECT_EQ(Memo()[10], "10:00:01  Frequenz  32 =  0,00 dB") << "no energy there";

    leq->rg_filterItem[2]->click(); // dBB
    Second(1000);
    EXPECT_EQ(Memo()[26], "10:00:02  Frequenz  1000 =   " + QString::asprintf("%7.3f", *TLeqWeighting::OctaveDb(magnitude, 2, 1000)) + " dB");
    d.Stopped();
    d.Closed();
}

TEST_F(LeqWindow, SecondsWithoutInputAreNotMeasuredAndSaid)
{
    DriveByHand();
    main->Action("LEQcalculator1Click")->trigger();
    for (int i = 0; i < 70; ++i)
        Trigger(1000);
    QTest::mouseClick(leq->bt_start_leq, Qt::LeftButton);
    Second(1000);
    Second(1000);
    const QString leqBefore = leq->lab_LEQ_60->text();
    const int lines = Memo().size();

    // A second with no triggers counts as a second without input.
    Second(1000, 0); // the input stopped
    Second(1000, 0);
    EXPECT_EQ(leq->Measurement().SecondCount, 2);
    EXPECT_EQ(leq->lab_LEQ_60->text(), leqBefore);
    EXPECT_FALSE(leq->lab_input->isHidden());
    // The first second of the gap adds one note and an empty line; the second adds nothing.
    EXPECT_EQ(Memo().mid(lines), (QStringList{"10:00:03  No input signal: the seconds without input are not measured", ""}))
        << "said once per gap";

    Second(1000);
    EXPECT_EQ(leq->Measurement().SecondCount, 3) << "measuring goes on when the input is back";
    EXPECT_TRUE(leq->lab_input->isHidden());
}

TEST_F(LeqWindow, FilesThatCannotBeWrittenAreReportedAndTheMeasurementKept)
{
    DriveByHand();
    main->Action("LEQcalculator1Click")->trigger();
    dialogs.saveAnswer = folder.filePath("no such folder/leq.csv");
    QTest::mouseClick(leq->btn_write, Qt::LeftButton);
    EXPECT_FALSE(leq->Csv().IsOpen());
    ASSERT_EQ(dialogs.messages.size(), 1);
    // Recorded messages read caption, bar, then text.
    EXPECT_TRUE(dialogs.messages[0].startsWith(ProgramCaption() + "|The CSV file")) << dialogs.messages[0].toStdString();

    QTest::mouseClick(leq->bt_start_leq, Qt::LeftButton);
    Second(1000);
    QTest::mouseClick(leq->btn_stop_leq, Qt::LeftButton);
    const QString memo = leq->memo_leq->toPlainText();
    dialogs.saveAnswer = folder.filePath("no such folder/report.txt");
    QTest::mouseClick(leq->btn_save, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_TRUE(dialogs.messages[1].contains("could not be saved")) << dialogs.messages[1].toStdString();
    // A failed save keeps the memo as it was.
    EXPECT_EQ(leq->memo_leq->toPlainText(), memo) << "the report stays for another try";

    // Cancelled dialogs change nothing.
    dialogs.saveAnswer.clear();
    QTest::mouseClick(leq->btn_write, Qt::LeftButton);
    QTest::mouseClick(leq->btn_save, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages.size(), 2);
}

TEST_F(LeqWindow, ACsvFileThatFillsUpIsReportedOnceAndTheMeasurementGoesOn)
{
    DriveByHand();
    main->Action("LEQcalculator1Click")->trigger();
    const QString name = folder.filePath("Analyzer Excel export/full.csv");
    dialogs.saveAnswer = name;
    QTest::mouseClick(leq->btn_write, Qt::LeftButton);
    QTest::mouseClick(leq->bt_start_leq, Qt::LeftButton);
    Second(1000);
    const qint64 size = QFileInfo(name).size();
    ASSERT_GT(size, 0);

    // The disk is full from here on, as a file-size limit makes it.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit limit{}, saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    limit = saved;
    // Limiting the file to its present size makes the next second's line fail.
    limit.rlim_cur = static_cast<rlim_t>(size);
    setrlimit(RLIMIT_FSIZE, &limit);
    Second(1000);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    // After the limit is lifted, the writer stays closed and reports nothing more.
    Second(1000);

    ASSERT_EQ(dialogs.messages.size(), 1) << dialogs.messages.join("\n").toStdString();
    EXPECT_TRUE(dialogs.messages[0].contains("Writing the CSV file")) << dialogs.messages[0].toStdString();
    EXPECT_FALSE(leq->Csv().IsOpen());
    EXPECT_EQ(leq->Measurement().SecondCount, 3) << "the measurement goes on without the file";
    EXPECT_EQ(QFileInfo(name).size(), size) << "the first second's line is kept";
}

TEST_F(LeqWindow, ReportWindowAndReferenceTimeControls)
{
    QTest::mouseClick(leq->btn_report, Qt::LeftButton);
    EXPECT_TRUE(report->isVisible());
    QTest::mouseClick(report->Button1, Qt::LeftButton);
    EXPECT_FALSE(report->isVisible());

    EXPECT_EQ(leq->sp_min->value(), 1);
    leq->sp_min->setValue(0);
    // The reference time is kept between 1 and 60 minutes.
    EXPECT_EQ(leq->sp_min->value(), 1);
    leq->sp_min->setValue(75);
    EXPECT_EQ(leq->sp_min->value(), 60);
    EXPECT_TRUE(leq->rg_filterItem[0]->isChecked());
    EXPECT_EQ(leq->btn_write->toolTip(), "Create Excel file");
}

// A measurement as a user runs it: the live test signal, the real one-second timer, Ctrl+Q,
// the report window typed into, a 2-minute reference time, the CSV and the saved report. Takes
// two minutes of real time, so it runs on request only (--gtest_also_run_disabled_tests); the
// files and screenshots land in LEQ_RUN_DIR (default: the build's test folder).
TEST_F(LeqWindow, DISABLED_TwoMinuteMeasurementOnTheTestSignal)
{
    // Uses the real clock for this run.
    leq->Now = [] { return QDateTime::currentDateTime(); };
    const QString out = qEnvironmentVariableIsSet("LEQ_RUN_DIR") ? qEnvironmentVariable("LEQ_RUN_DIR") : QT_TESTCASE_BUILDDIR;
    main->activateWindow();
    PumpUntil([&] { return main->isActiveWindow(); }, 2000);
    QTest::keySequence(main.get(), QKeySequence("Ctrl+Q"));
    ASSERT_TRUE(PumpUntil([&] { return leq->isVisible(); }, 2000));
    QTest::mouseClick(leq->btn_report, Qt::LeftButton);
    QTest::keyClicks(report->Edit1, "Test room");
    QTest::keyClicks(report->Edit2, "Engineer");
    QTest::keyClicks(report->memo_memo, "Built-in test signal");
    QTest::mouseClick(report->Button1, Qt::LeftButton);
    leq->sp_min->setValue(2);
    leq->rg_filterItem[1]->click();
    dialogs.saveAnswer = out + "/leq_run.csv";
    QTest::mouseClick(leq->btn_write, Qt::LeftButton);
    QTest::mouseClick(leq->bt_start_leq, Qt::LeftButton);
    const int triggersAtStart = leq->History().HistoryTriggers;
    // Allows 150 s for the 120 measured seconds.
    ASSERT_TRUE(PumpUntil([&] { return leq->Measurement().SecondCount >= 120; }, 150000));
    // Records the triggers per second seen on the live signal as a test property.
    RecordProperty("TriggersPerSecond", QString::number((leq->History().HistoryTriggers - triggersAtStart) / 120.0).toStdString());
    PumpUntil([] { return false; }, 1500); // one octave block past the end
    report->show();
    EXPECT_TRUE(leq->grab().save(out + "/leq_run_window.png"));
    EXPECT_TRUE(report->grab().save(out + "/leq_run_report_window.png"));
    QTest::mouseClick(leq->btn_stop_leq, Qt::LeftButton);
    dialogs.saveAnswer = out + "/leq_run_report.txt";
    QTest::mouseClick(leq->btn_save, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages, QStringList());
    EXPECT_TRUE(QFile::exists(out + "/leq_run_report.txt"));
}

} // namespace
