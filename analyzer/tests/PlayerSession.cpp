/*
 * Test support for the player and peak-data tests. It gives an event pump and When, which checks a
 * condition and runs an action from a 1 ms timer, so the check still happens while audio runs its
 * own nested event loop. It writes sine fixtures and calls lame for MP3s. PlayerTest's SetUp
 * empties the settings and enables sound in and out before Start builds the main window in a
 * temporary program folder and finds the three panels. Start also installs OnTimeout, which When
 * calls at its deadline to stop audio; TearDown clears it before the window goes.
 */
#include "PlayerSession.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/app/Registry.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/panels/TPanData.h"
#include "analyzer/panels/TPanFFreq.h"
#include "analyzer/panels/TPanPlayer.h"
#include "files/MMWave.h"
#include "framework/MMPCMSupport.h"
#include "platform/Clock.h"
#include "platform/testing/PumpUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QSettings>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace playertest {

bool PumpUntil(const std::function<bool()>& Pred, int TimeoutMs)
{
    return test_support::PumpUntil(Pred, TimeoutMs);
}

std::function<void()> OnTimeout;

// The done flag makes Pred and Action run at most once, whether check is reached from the timer or
// from the direct call. The direct call at the end acts at once when Pred already holds. The pump
// gets 5000 ms more than the deadline so the timeout branch can run OnTimeout before the pump
// gives up. The result is met: false means the deadline passed first.
bool When(const std::function<bool()>& Pred, const std::function<void()>& Action, int TimeoutMs)
{
    bool done = false, met = false;
    const int64_t deadline = platform::MilliClock() + TimeoutMs;
    auto check = [&] {
        if (done)
            return;
        if (Pred()) {
            done = met = true;
            if (Action)
                Action();
        } else if (platform::MilliClock() > deadline) {
            // Audio that never stops would keep the pump from coming back: stop it.
            done = true;
            if (OnTimeout)
                OnTimeout();
        }
    };
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, check);
    timer.start();
    check();
    PumpUntil([&] { return done; }, TimeoutMs + 5000);
    timer.stop();
    return met;
}

// Writes both channels of each frame with the same value. Example: Seconds 3.0 gives
// lround(132300) frames, so 264600 int16 samples and 529200 data bytes.
void WriteTone(const QString& File, double Hz, double Seconds, double Peak)
{
    TWaveFormatEx f{};
    BuildPCMFormat(f, 16, 2, 44100);
    TMMWave wave;
    wave.CreateFile(File.toStdString(), &f);
    const int frames = int(std::lround(Seconds * 44100));
    std::vector<int16_t> samples(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const auto v = int16_t(std::lround(Peak * std::sin(2 * std::numbers::pi * Hz * i / 44100.0)));
        samples[size_t(i) * 2] = samples[size_t(i) * 2 + 1] = v;
    }
    wave.WriteData(samples.data(), int64_t(samples.size() * sizeof(int16_t)));
    wave.CloseFile();
}

bool EncodeMp3(const QString& Wav, const QString& Mp3)
{
    // QProcess::execute returns the exit code, or a negative value when lame cannot be started, so
    // only a clean run of lame gives true.
    return QProcess::execute("lame", {"--quiet", "-b", "128", Wav, Mp3}) == 0;
}

QString ScreenshotFolder()
{
    const QString dir = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(dir);
    return dir;
}

namespace {

void ClearRegistry()
{
    // Empties the native user-scope settings that the analyzer reads; sync commits the clear at
    // once.
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Veltrano", "Sonalyx Lab");
    s.clear();
    s.sync();
}

} // namespace

void PlayerTest::SetUp()
{
    // Files play twice as fast as real time; the analysis sees every buffer all the same.
    setenv("SONALYX_VIRTUAL_SPEED", "2", 1);
    // Points native user-scope settings at this test's temporary directory before ClearRegistry
    // and the two writes below touch them.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    ClearRegistry();
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "soundIn", true);
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "soundOut", true);
}

void PlayerTest::TearDown()
{
    // The callback captures this, so it is dropped before main, the window it uses, is destroyed.
    OnTimeout = nullptr;
    if (main)
        main->close();
    main.reset();
    AppFolders::OverrideProgramFolder(QString());
    ClearRegistry();
    unsetenv("SONALYX_VIRTUAL_SPEED");
}

void PlayerTest::Start(const char* Button)
{
    // Must come before TFrmMain is constructed, so the window and the data folders it creates use
    // the temporary folder.
    AppFolders::OverrideProgramFolder(folder.path());
    AppFolders::EnsureDataFolders();
    main = std::make_unique<TFrmMain>();
    main->resize(1280, 900);
    main->show();
    ASSERT_TRUE(PumpUntil([&] { return main->InputRunning(); }, 5000)) << "real-time analysis starts";
    player = dynamic_cast<TPanPlayer*>(main->Region("PanPlayer"));
    data = dynamic_cast<TPanData*>(main->Region("PanData"));
    ffreq = dynamic_cast<TPanFFreq*>(main->Region("PanFFreq"));
    ASSERT_TRUE(player && data && ffreq);
    // Stopping the player's WaveTimer and closing the chain's devices ends the audio, so a nested
    // loop that holds the pump can return.
    OnTimeout = [this] {
        player->WaveTimer->stop();
        main->Chain().CloseDevices();
    };
    if (Button)
        main->findChild<QPushButton*>(Button)->click();
}

void PlayerTest::Open(const QString& File)
{
    dialogs.openAnswer = File;
    player->btn_eject->click();
}

} // namespace playertest
