// Exit ends the program: File → Exit, Ctrl+X and the close box end the event loop whatever other
// windows are open and whatever runs, leaving a recording valid; a terminated program saves its
// settings and ends.
#include "MainWindowSession.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/chain/TAnalyzerDisplays.h"
#include "analysis/MMLevel.h"
#include "analyzer/main/TFrmMain.h"
#include "analyzer/panels/TPanAverage.h"
#include "analyzer/panels/TPanPlayer.h"
#include "analyzer/scan/TAmplitudeScan.h"
#include "analyzer/windows/TfSetting.h"
#include "PlayerSession.h"
#include "files/tests/WaveFixture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <unistd.h>
#include <functional>

namespace {

using session::PumpUntil;

class Exit : public MainWindowFixture {};

// Runs the event loop as the program does, does What once it runs, and returns the loop's exit
// code; 99 when the loop still runs after a minute.
int RunLoopAnd(const std::function<void()>& What)
{
    QTimer::singleShot(0, What);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(60000);
    return QCoreApplication::exec();
}

// Whether the process has a handler for SIGTERM, as its status in /proc tells.
bool CatchesTermination(qint64 Pid)
{
    QFile status(QString("/proc/%1/status").arg(Pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

} // namespace

TEST_F(Exit, EveryWayOutEndsTheProgramWithWindowsOpenAndARecordingRunning)
{
    const struct {
        const char* name;
        std::function<void(TFrmMain&)> leave;
    } ways[] = {
        {"File > Exit", [](TFrmMain& m) { m.Action("Exit1Click")->trigger(); }},
        {"Ctrl+X",
         [](TFrmMain& m) {
             m.activateWindow();
             QTest::keySequence(&m, QKeySequence("Ctrl+X"));
         }},
        {"close box", [](TFrmMain& m) { m.close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        MainWindowSession s(folder.path());
        TFrmMain& m = *s.main;
        // The outfit window, the LEQ window and the bar of the player panel's recorder.
        for (const char* item : {"Spectrum1Click", "LEQcalculator1Click"})
            m.Action(item)->trigger();
        m.findChild<QPushButton*>("btn_wavPlayer")->click();
        auto* player = dynamic_cast<TPanPlayer*>(m.Region("PanPlayer"));
        ASSERT_TRUE(player);
        const QString rec = folder.path() + "/exit.wav";
        QFile::remove(rec);
        dialogs.saveAnswer = rec;
        player->bntRec->click(); // the file
        player->bntRec->click(); // records
        ASSERT_TRUE(player->Recording());
        ASSERT_TRUE(PumpUntil([&] { return QFile(rec).size() > 44 + 4410; }));

        EXPECT_EQ(RunLoopAnd([&] { way.leave(m); }), 0) << "the event loop ends";
        EXPECT_FALSE(m.isVisible());
        EXPECT_FALSE(player->Recording());

        // The recording's sizes are written: what was captured plays.
        const wavetest::Bytes bytes = wavetest::ReadFile(rec.toStdString());
        uint32_t riff = 0;
        const auto chunks = wavetest::Chunks(bytes, &riff);
        EXPECT_EQ(riff, bytes.size() - 8);
        bool data = false;
        for (const auto& c : chunks)
            if (c.id == "data") {
                data = true;
                EXPECT_GT(c.size, 4410u);
                EXPECT_EQ(c.offset + 8 + c.size, bytes.size());
            }
        EXPECT_TRUE(data);
    }
}

TEST_F(Exit, FileExitEndsAPlaybackAScanAndAnLeqMeasurement)
{
    const QString tone = folder.path() + "/tone.wav";
    playertest::WriteTone(tone, 1000, 20.0);
    const struct {
        const char* name;
        std::function<bool(TFrmMain&)> start; // true once it runs
    } running[] = {
        {"playback",
         [&](TFrmMain& m) {
             m.findChild<QPushButton*>("btn_wavPlayer")->click();
             auto* player = dynamic_cast<TPanPlayer*>(m.Region("PanPlayer"));
             dialogs.openAnswer = tone;
             player->btn_eject->click();
             player->btn_play->click();
             return PumpUntil([&] { return player->btn_play->isChecked() && m.Displays().MMLevel1->Value() > 0; });
         }},
        {"scan",
         [&](TFrmMain& m) {
             auto* average = dynamic_cast<TPanAverage*>(m.Region("PanAverage"));
             average->SelectScanSlot(2);
             average->ScanNamedFile(tone);
             return average->Scan().Running();
         }},
        {"LEQ",
         [&](TFrmMain& m) {
             m.Action("LEQcalculator1Click")->trigger();
             auto* leq = dynamic_cast<TfSetting*>(m.findChild<QWidget*>("fSetting"));
             leq->bt_start_leq->click();
             return leq->isVisible();
         }},
    };
    for (const auto& r : running) {
        SCOPED_TRACE(r.name);
        MainWindowSession s(folder.path());
        ASSERT_TRUE(r.start(*s.main));
        EXPECT_EQ(RunLoopAnd([&] { s.main->Action("Exit1Click")->trigger(); }), 0) << "the event loop ends";
        EXPECT_FALSE(s.main->InputRunning());
    }
    // The scan stopped before its end writes no slot files.
    EXPECT_FALSE(QFile::exists(folder.path() + "/Analyzer Peak Data/File2_avg_amp.sav"));
}

// The program itself: terminated from outside, it saves its settings as its Exit does and ends.
TEST(ExitProgram, TerminationSavesTheSettingsAndEnds)
{
    QTemporaryDir home;
    // A program folder of its own (a link to the program on the same disk), where its data
    // folders are made and its settings saved.
    QTemporaryDir folder(QString(SONALYX_SHOT_DIR) + "/../exit-XXXXXX");
    const QString program = folder.path() + "/sonalyx";
    ASSERT_EQ(::link(SONALYX_PROGRAM, program.toLocal8Bit().constData()), 0);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SONALYX_AUDIO", "virtual");
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    p.setProcessEnvironment(env);
    p.start(program, QStringList{});
    ASSERT_TRUE(p.waitForStarted());
    // Up once it catches the signal (the first start's device windows are open then).
    ASSERT_TRUE(PumpUntil([&] { return CatchesTermination(p.processId()) || p.state() != QProcess::Running; }, 60000));
    ASSERT_EQ(p.state(), QProcess::Running) << p.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000)) << "the program ends";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(folder.path() + "/Analyzer Projects/Default.prj")) << "the settings are saved";
}
