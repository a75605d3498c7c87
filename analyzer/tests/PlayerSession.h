#pragma once
// The analyzer in a throw-away program folder for the player and peak-data tests, with the
// fixtures they play: tones written by our wave writer, MP3s by lame.
#include "ScriptedDialogs.h"
#include "analyzer/main/TFrmMain.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

class TPanPlayer;
class TPanData;
class TPanFFreq;

namespace playertest {

bool PumpUntil(const std::function<bool()>& Pred, int TimeoutMs = 15000);
// Runs Action once, as soon as Pred holds; true when it did within TimeoutMs. While audio runs
// the connectors' refresh loop processes events nested inside its own cycle, so a pump from
// outside may come back only when the audio stops: the condition is checked, and the action
// taken, from a timer that fires inside that loop.
bool When(const std::function<bool()>& Pred, const std::function<void()>& Action = {}, int TimeoutMs = 20000);
// What When does when its time is up, before it gives up (the fixture stops all audio).
extern std::function<void()> OnTimeout;

// A stereo 16-bit 44100 Hz sine of Hz, Seconds long, at half scale.
// A stereo 16-bit sine at 44.1 kHz; Peak in sample units (16384: -6.02 dBFS).
void WriteTone(const QString& File, double Hz, double Seconds, double Peak = 16384);
// lame's MP3 of a wave file; false when lame fails.
bool EncodeMp3(const QString& Wav, const QString& Mp3);
// Where the screenshots go: beside the test program.
QString ScreenshotFolder();

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the analyzer (real time running) and shows the panel of Button.
    void Start(const char* Button = "btn_wavPlayer");
    QString Fixture(const QString& Name) const { return files.path() + "/" + Name; }
    // Chooses File through the player's open button.
    void Open(const QString& File);

    QTemporaryDir settings, folder, files;
    TScriptedDialogs dialogs;
    std::unique_ptr<TFrmMain> main;
    TPanPlayer* player = nullptr;
    TPanData* data = nullptr;
    TPanFFreq* ffreq = nullptr;
};

} // namespace playertest
