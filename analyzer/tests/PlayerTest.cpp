// The wave player on the running analyzer: real files through the built-in loopback output.
#include "PlayerSession.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/controls/TLEDLabel.h"
#include "analyzer/panels/TPanPlayer.h"
#include "analyzer/app/UserMessage.h"
#include "analysis/MMLevel.h"
#include "analysis/MMPeakDetect.h"
#include "analysis/MMSpectrum.h"
#include "devices/MMWaveOut.h"
#include "devices/MMWaveRecorder.h"
#include "files/MMAudioFile.h"
#include "files/MMWave.h"
#include "framework/MMConnector.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <cmath>

using namespace playertest;

namespace {

// Fixture for the player tests: its helpers read the output device, the player's position and the
// analysis displays, so each test drives the real panel and checks what the running chain does.
class Player : public PlayerTest {
protected:
    TAnalyzerChain& Chain() { return main->Chain(); }
    TMMWaveStates OutState() { return Chain().MMWaveOut1->State(); }
    // Counts as playing only while the output carries the started flag and not the paused flag, so
    // a paused output is reported as not playing.
    bool Playing() { return (OutState() & wsStarted) && !(OutState() & wsPaused); }
    int64_t Position() { return Chain().waveplayer->PositionMs(); }
    // The spectrum's strongest column lies at Hz (within a column of the 2048-point display).
    bool SpectrumPeakAt(double Hz)
    {
        TSpectrumPeakInfo info;
        main->Displays().MMSpectrum1->GetPeakInfo(info);
        // Both conditions are needed: MaxValue above zero rules out a silent display whose peak
        // frequency is meaningless, and the 30 Hz tolerance allows for the display's column width.
        return info.MaxValue > 0 && std::abs(info.Freq - Hz) < 30;
    }
    // The detector's strongest bin lies at Hz.
    bool DetectorPeakAt(double Hz)
    {
        const TMMPeakDetect& pd = *Chain().MMPeakDetect1;
        int best = 0;
        // Scans for the bin with the highest max-hold value; with a strict greater-than, ties keep
        // the lowest such bin, and bin 0 wins when all are zero.
        for (int i = 1; i < pd.BinCount(); ++i)
            if (pd.GetMaxHold(i) > pd.GetMaxHold(best))
                best = i;
        // The bin index times BinWidth gives the bin's frequency, which must lie within 5 Hz of
        // the target, so this check is much stricter than the spectrum one.
        return pd.GetMaxHold(best) > 0 && std::abs(best * pd.BinWidth() - Hz) < 5;
    }
    QStringList Messages() { return dialogs.messages; }
    // Builds the diagnostic text that is streamed after a failed assertion: the spectrum peak, the
    // detector's best bin found the same way as in DetectorPeakAt, both player meters, the slider
    // and the position.
    std::string Dump()
    {
        TSpectrumPeakInfo info;
        main->Displays().MMSpectrum1->GetPeakInfo(info);
        const TMMPeakDetect& pd = *Chain().MMPeakDetect1;
        int best = 0;
        for (int i = 1; i < pd.BinCount(); ++i)
            if (pd.GetMaxHold(i) > pd.GetMaxHold(best))
                best = i;
        return QString("spectrum %1 Hz (%2); detector bin %3 (%4 Hz) = %5; meters %6 %7; slider %8; pos %9")
            .arg(info.Freq).arg(info.MaxValue).arg(best).arg(best * pd.BinWidth()).arg(pd.GetMaxHold(best))
            .arg(player->MMLevel3->Value()).arg(player->MMLevel4->Value()).arg(player->TrackBar->value()).arg(Position())
            .toStdString();
    }
};

} // namespace

TEST_F(Player, AWaveToneFileIsAnalysedAsItPlaysAndStopsAtItsEnd)
{
    const QString tone = Fixture("tone 1k.wav");
    WriteTone(tone, 1000, 3.0);
    Start();
    Open(tone);
    EXPECT_EQ(player->LabFile->text(), "tone 1k.wav");
    EXPECT_EQ(player->MMLEDPanel6->text(), "44100");
    EXPECT_EQ(player->MMLEDPanel7->text(), "16");
    EXPECT_EQ(player->MMLEDMode2->text(), "STEREO");
    // The size lamp shows whole KiB; the integer division truncates, so a file of 1023 bytes would
    // show 0.
    EXPECT_EQ(player->MMLEDPanel1->text(), QString::number(QFileInfo(tone).size() / 1024));
    EXPECT_TRUE(player->TrackBar->isEnabled());
    // The slider runs in milliseconds, so a 3 s tone gives a maximum of 3000.
    EXPECT_EQ(player->TrackBar->maximum(), 3000);
    // labLeft shows the time remaining; while stopped at the start, that is the whole file.
    EXPECT_EQ(player->labLeft->text(), "0:03.000");
    // Loop 1's end spin box is set from the file's length in whole seconds.
    EXPECT_EQ(player->edte1->value(), 3);
    EXPECT_FALSE(main->InputRunning()) << "choosing a file takes the chain from the input";

    player->btn_play->click();
    EXPECT_TRUE(player->btn_play->isChecked());
    EXPECT_TRUE(player->WaveTimer->isActive());
    QString time;
    // The screenshots and the elapsed-time label are taken inside the second callback, at the
    // moment every analysis check holds, rather than after the tone may already have ended.
    ASSERT_TRUE(When(
        [&] {
            return SpectrumPeakAt(1000) && DetectorPeakAt(1000) && player->MMLevel3->Value() > 0 &&
                   player->MMLevel4->Value() > 0 && player->TrackBar->value() > 0;
        },
        [&] {
            time = player->Label10->text();
            player->grab().save(ScreenshotFolder() + "/player_playing.png");
            main->grab().save(ScreenshotFolder() + "/player_main_window.png");
        }))
        << "spectrum, detector and the player's meters follow the tone" << Dump();
    // Nonzero elapsed time shows that the time label advanced with playback.
    EXPECT_NE(time, "0:00.000");

    // The play button releasing itself is the sign that the end of the file was reached without
    // any user action.
    ASSERT_TRUE(When([&] { return !player->btn_play->isChecked(); })) << "the end of the file stops the output";
    EXPECT_FALSE(OutState() & wsStarted);
    // The position at the end may fall a little short of 3000 ms, depending on the last tick, so
    // 2900 is accepted.
    EXPECT_GE(Position(), 2900);
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join("\n").toStdString();
    // Both main-window meters and both player meters must fall to zero spots once playback is
    // over; none may stay lit.
    for (const TMMLevel* l : {main->Displays().MMLevel5, main->Displays().MMLevel6, player->MMLevel3, player->MMLevel4})
        EXPECT_EQ(l->CurrentSpots(), 0) << l->objectName().toStdString() << " goes dark when the sound has ended";
}

// The lamps show the file as it is stored.
TEST_F(Player, TheLampsShowTheFilesBitsAndChannels)
{
    // Each case pairs sox format arguments (bits, channels, rate) with the lamp texts expected for
    // the file that sox writes.
    struct Case {
        const char* name;
        QStringList soxFormat;
        const char* bits;
        const char* mode;
    };
    // The 48000 Hz rate in the first case is not checked by any lamp here; only bits and mode are
    // compared.
    const Case cases[] = {
        {"mono24.wav", {"-b", "24", "-c", "1", "-r", "48000"}, "24", "MONO"},
        {"mono16.wav", {"-b", "16", "-c", "1", "-r", "44100"}, "16", "MONO"},
        {"stereo24.wav", {"-b", "24", "-c", "2", "-r", "44100"}, "24", "STEREO"},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = Fixture(c.name);
        QProcess sox;
        // "-n" gives sox a null input, and "synth 0.5 sine 1000" generates half a second of a 1
        // kHz sine in the requested format.
        sox.start("sox", QStringList{"-n"} + c.soxFormat + QStringList{file, "synth", "0.5", "sine", "1000"});
        // waitForFinished fails if sox cannot be started or takes more than 10 s, so a missing sox
        // fails here with its stderr shown.
        ASSERT_TRUE(sox.waitForFinished(10000) && sox.exitCode() == 0) << sox.readAllStandardError().toStdString();
        Open(file);
        EXPECT_EQ(player->LabFile->text(), c.name);
        EXPECT_EQ(player->MMLEDPanel7->text(), c.bits);
        EXPECT_EQ(player->MMLEDMode2->text(), c.mode);
    }
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join("\n").toStdString();
}

TEST_F(Player, PauseResumesAndPlayAfterTheEndStartsAgain)
{
    const QString tone = Fixture("tone.wav");
    WriteTone(tone, 440, 2.0);
    Start();
    Open(tone);
    player->btn_play->click();
    // Every pause-related state is captured inside the callback, in one go while the file is still
    // playing, and checked after When returns, because by then the file may have ended.
    bool paused = false, pauseDown = false, playDown = false, held = false, resumed = false;
    ASSERT_TRUE(When([&] { return Position() > 300; },
                     [&] {
                         player->btn_pause->click();
                         paused = player->Paused && (OutState() & wsPaused);
                         pauseDown = player->btn_pause->isChecked();
                         playDown = player->btn_play->isChecked();
                         const int64_t at = Position();
                         // The timer handler is called directly to prove that a tick during a
                         // pause does not advance the position.
                         player->WaveTimerTimer(); // a tick while paused leaves the file where it is
                         held = Position() == at;
                         // Pressing play while paused resumes rather than restarting, so the pause
                         // flag and the pause button must clear.
                         player->btn_play->click(); // resumes
                         resumed = !player->Paused && !player->btn_pause->isChecked() && Playing();
                     }));
    EXPECT_TRUE(paused);
    EXPECT_TRUE(pauseDown);
    EXPECT_TRUE(playDown);
    EXPECT_TRUE(held);
    EXPECT_TRUE(resumed);
    ASSERT_TRUE(When([&] { return !(OutState() & wsStarted); })) << "runs to its end";
    EXPECT_FALSE(player->btn_play->isChecked());

    // Once the file has run to its end, play starts it over, so the position must be back near the
    // start.
    player->btn_play->click(); // starts again, from the start
    EXPECT_TRUE(Playing());
    EXPECT_LT(Position(), 1000);
    // Stop is pressed only after more than 500 ms has played, which proves that the restart really
    // plays.
    ASSERT_TRUE(When([&] { return Position() > 500; }, [&] { player->btn_stop->click(); })) << "and plays";

    EXPECT_FALSE(OutState() & wsStarted);
    EXPECT_FALSE(player->WaveTimer->isActive());
    // After stop, no transport or loop button may stay pressed.
    for (QPushButton* b : {player->btn_play, player->btn_pause, player->bntloop1, player->bntloop2, player->bntloop3})
        EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();

    // Pause with nothing playing must change nothing: no pause flag, no paused output and no
    // pressed button.
    player->btn_pause->click(); // nothing plays: nothing to pause
    EXPECT_FALSE(player->Paused);
    EXPECT_FALSE(OutState() & wsPaused);
    EXPECT_FALSE(player->btn_pause->isChecked());
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join("\n").toStdString();
}

TEST_F(Player, TheSliderAndTheTenthJumpsMoveThePosition)
{
    const QString tone = Fixture("tone.wav");
    WriteTone(tone, 440, 10.0);
    Start();
    Open(tone);
    // Stopped: jumps of a tenth, clamped at both ends.
    player->btn_forward->click();
    EXPECT_EQ(Position(), 1000);
    EXPECT_EQ(player->TrackBar->value(), 1000);
    EXPECT_EQ(player->Label10->text(), "0:01.000");
    EXPECT_EQ(player->labLeft->text(), "0:09.000");
    // Two backward jumps from 1000 would give -1000; the position is clamped to 0.
    player->btn_backward->click();
    player->btn_backward->click();
    EXPECT_EQ(Position(), 0);
    player->TrackBar->setValue(9500);
    EXPECT_EQ(Position(), 9500) << "the slider moves a closed output's file";
    // 9500 plus 1000 would pass the end; the position is clamped to the 10000 ms length.
    player->btn_forward->click();
    EXPECT_EQ(Position(), 10000);

    // Play from the slider.
    player->TrackBar->setValue(4000);
    player->btn_play->click();
    ASSERT_TRUE(Playing());
    // Play starts from the slider's 4000 ms; up to 1500 ms of drift is allowed for the start-up.
    EXPECT_GE(Position(), 4000);
    EXPECT_LT(Position(), 5500);

    // Dragging: the timer leaves the slider alone; letting go moves the file.
    player->TrackBarTrack();
    player->TrackBar->setValue(8000);
    EXPECT_LT(Position(), 8000) << "a playing file is not moved while the slider is dragged";
    // A timer tick during the drag must not overwrite the dragged slider value with the playing
    // position.
    player->WaveTimerTimer();
    EXPECT_EQ(player->TrackBar->value(), 8000);
    // Releasing the drag seeks the file to the slider value and clears Tracking.
    player->TrackBarTrackEnd();
    EXPECT_FALSE(player->Tracking);
    EXPECT_GE(Position(), 8000);
    player->WaveTimerTimer();
    EXPECT_GE(player->TrackBar->value(), 8000);

    // Back a tenth while playing: heard at once.
    const int64_t before = Position();
    player->btn_backward->click();
    EXPECT_LT(Position(), before);
    EXPECT_TRUE(Playing());

    // Paused: the slider moves the file and the resume plays from there.
    player->btn_pause->click();
    player->TrackBar->setValue(2000);
    EXPECT_EQ(Position(), 2000);
    player->btn_play->click();
    EXPECT_TRUE(Playing());
    EXPECT_GE(Position(), 2000);
    EXPECT_LT(Position(), 3500);
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join("\n").toStdString();
}

TEST_F(Player, LoopsWrapBetweenTheirTimes)
{
    const QString tone = Fixture("tone.wav");
    WriteTone(tone, 440, 4.0);
    Start();
    Open(tone);
    // Loop 1 runs from 1 s to 3 s; pressing its button both activates the loop and starts playback
    // at its start.
    player->edts1->setValue(1);
    player->edte1->setValue(3);
    player->bntloop1->click();
    EXPECT_TRUE(player->LoopActive[1]);
    EXPECT_TRUE(player->bntloop1->isChecked());
    EXPECT_TRUE(Playing());
    EXPECT_GE(Position(), 1000);
    // Wraps are seen as the position going back; the checks run inside the audio's event loop.
    int wraps = 0;
    // lowest starts at a large sentinel so that the first position after a wrap replaces it.
    int64_t last = Position(), lowest = 1 << 30;
    // Factory for When conditions: the returned lambda counts a wrap each time the position drops
    // by more than drop ms since the last poll; wraps, last and lowest are shared by reference,
    // and times and drop are copied.
    auto wrapped = [&](int times, int64_t drop) {
        return [&, times, drop] {
            const int64_t p = Position();
            // Loop 1 drops about 2000 ms on each wrap (3000 back to 1000), well above the 500 ms
            // threshold, while normal progress never lowers the position.
            if (p < last - drop)
                ++wraps;
            last = p;
            if (wraps > 0)
                lowest = std::min(lowest, p);
            return wraps >= times;
        };
    };
    bool stillPlaying = false, only2 = false;
    ASSERT_TRUE(When(wrapped(2, 500), [&] {
        stillPlaying = Playing() && player->LoopActive[1];
        // A second loop button: only the last pressed is active.
        player->edtS2->setValue(0);
        player->edte2->setValue(1);
        player->bntloop2->click();
        only2 = !player->LoopActive[1] && player->LoopActive[2] && !player->bntloop1->isChecked() && player->bntloop2->isChecked();
        // The counters are reset so that the next When counts only loop 2's wraps.
        wraps = 0;
        last = Position();
    })) << "the loop wraps";
    EXPECT_GE(lowest, 1000) << "it wraps to its start";
    EXPECT_TRUE(stillPlaying);
    EXPECT_TRUE(only2);
    int64_t highest = 0;
    ASSERT_TRUE(When(
        [&] {
            highest = std::max(highest, Position());
            // A fresh lambda is built on each poll, but the counts survive because it refers to
            // the same shared variables; loop 2's wrap drops about 1000 ms, above the 300 ms
            // threshold.
            return wrapped(2, 300)();
        },
        [&] {
            // Start not below end: refused, nothing plays.
            player->edts3->setValue(2);
            player->edte3->setValue(2);
            player->bntloop3->click();
        }));
    // The highest position seen while loop 2 runs stays below 2000, so loop 2 never played past
    // its own 1 s end plus slack.
    EXPECT_LT(highest, 2000) << "loop 2 wraps at its own end";
    // Only the first message is compared; it carries the caption, a "|" and the text.
    EXPECT_EQ(Messages().value(0), ProgramCaption() + "|Starting time must be lower than the Ending time!");
    EXPECT_FALSE(player->LoopActive[3]);
    EXPECT_FALSE(player->bntloop3->isChecked());
    EXPECT_FALSE(Playing());
    EXPECT_FALSE(player->WaveTimer->isActive());

    // Stop clears every loop flag, including loop 2's, which was active until loop 3's refusal.
    player->btn_stop->click();
    for (int k = 1; k <= 3; ++k)
        EXPECT_FALSE(player->LoopActive[k]);
}

TEST_F(Player, ANewFileSetsLoopOnesEndAndOnlyTheOtherLoopsMaxima)
{
    const QString longer = Fixture("long.wav"), shorter = Fixture("short.wav");
    WriteTone(longer, 440, 6.0);
    WriteTone(shorter, 440, 2.5);
    Start();
    Open(longer);
    // Loop 2's end and loop 3's end are set while the longer file's limits are in force.
    player->edte2->setValue(5);
    player->edte3->setValue(1);
    Open(shorter);
    // For the 2.5 s file, loop 1's end takes the length in whole seconds, 2, as both maximum and
    // value.
    EXPECT_EQ(player->edte1->maximum(), 2);
    EXPECT_EQ(player->edte1->value(), 2);
    EXPECT_EQ(player->edte2->maximum(), 2);
    // Loop 2's end of 5 exceeds the new maximum of 2, so it is clamped down to 2.
    EXPECT_EQ(player->edte2->value(), 2) << "clamped to the new maximum";
    EXPECT_EQ(player->edte3->value(), 1) << "kept";
    // Start boxes keep their large maximum; only end boxes follow the file's length.
    EXPECT_EQ(player->edts1->maximum(), 100000000);
}

TEST_F(Player, WithoutAFilePlayAndLoopsAskForOne)
{
    Start();
    // An empty open answer stands for a cancelled file dialog, so eject loads nothing and shows no
    // message.
    dialogs.openAnswer.clear();
    player->btn_eject->click(); // cancelled
    player->btn_play->click();
    player->bntloop2->click();
    // Exactly two messages arrive, one from play and one from loop 2; the cancelled eject adds
    // none.
    EXPECT_EQ(Messages(), (QStringList{ProgramCaption() + "|Please select a Wave / Mp3 File !", ProgramCaption() + "|Please select a Wave / Mp3 File !"}));
    EXPECT_FALSE(player->btn_play->isChecked());
    EXPECT_FALSE(player->bntloop2->isChecked());
    EXPECT_EQ(player->LabFile->text(), "No Mp3 / Wav File selected");
    EXPECT_FALSE(player->TrackBar->isEnabled());
}

TEST_F(Player, AnMp3PlaysWithItsHeaderShown)
{
    const QString wav = Fixture("tone.wav"), mp3 = Fixture("tone.mp3");
    WriteTone(wav, 1000, 3.0);
    ASSERT_TRUE(EncodeMp3(wav, mp3));
    Start();
    Open(mp3);
    EXPECT_EQ(player->LabFile->text(), "tone.mp3");
    EXPECT_EQ(player->lblLayer2->text(), "III");
    EXPECT_TRUE(player->lblLayer2->isVisibleTo(player));
    EXPECT_EQ(player->mpkbit->text(), "128");
    EXPECT_EQ(player->MMLEDPanel6->text(), "44100");
    EXPECT_EQ(player->MMLEDMode2->text(), "STEREO");
    // The MP3's length may differ from the source's 3 s by up to 100 ms, to allow for encoder
    // padding.
    EXPECT_NEAR(player->TrackBar->maximum(), 3000, 100);
    player->btn_play->click();
    ASSERT_TRUE(When([&] { return SpectrumPeakAt(1000) && DetectorPeakAt(1000); }));
    ASSERT_TRUE(When([&] { return !(OutState() & wsStarted); }));
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join("\n").toStdString();
}

TEST_F(Player, BadFilesAreRefusedAndThePlayerStaysUsable)
{
    // Three bad files are built: plain text named .wav, patterned bytes named .mp3, and a
    // well-formed RIFF WAVE with an unknown format tag.
    const QString notAudio = Fixture("notes.wav"), damaged = Fixture("damaged.mp3"), odd = Fixture("odd format.wav"),
                  good = Fixture("good.wav");
    {
        QFile f(notAudio);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("This is a shopping list, not a sound.\n");
    }
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray junk(20000, '\0');
        // The filler is computed from the index, so the damaged file is identical on every run.
        for (int i = 0; i < junk.size(); ++i)
            junk[i] = char((i * 7919) % 251);
        f.write(junk);
    }
    {
        // A RIFF WAVE with a format tag nobody decodes.
        QByteArray b("RIFF");
        auto le32 = [&b](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
        auto le16 = [&b](uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
        // The RIFF size counts everything after itself: "WAVE" 4 + "fmt " and its length 8 + 16
        // format bytes + "data" and its length 8 + 4000 data bytes.
        le32(4 + 8 + 16 + 8 + 4000);
        b += "WAVEfmt ";
        le32(16);
        le16(0x7777);
        le16(2);
        le32(44100);
        // 176400 bytes per second is 44100 × 4, and 4 is the block size of 2 channels × 16 bits;
        // only the format tag is unknown.
        le32(176400);
        le16(4);
        le16(16);
        b += "data";
        le32(4000);
        b += QByteArray(4000, '\x11');
        QFile f(odd);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b);
    }
    WriteTone(good, 1000, 3.0);
    Start();
    for (const QString& bad : {notAudio, damaged, odd}) {
        SCOPED_TRACE(bad.toStdString());
        dialogs.messages.clear();
        Open(bad);
        // A file may be accepted on open (its name shows) and refused only on play; in either case
        // exactly one message must result.
        if (player->LabFile->text() == QFileInfo(bad).fileName())
            player->btn_play->click(); // refused on playing rather than on opening
        ASSERT_EQ(Messages().size(), 1) << Messages().join("\n").toStdString();
        EXPECT_FALSE(Playing());
        EXPECT_FALSE(player->btn_play->isChecked());
    }
    dialogs.messages.clear();
    Open(good);
    player->btn_play->click();
    // Stop is pressed inside the callback so that the good tone does not keep playing into later
    // checks.
    ASSERT_TRUE(When([&] { return SpectrumPeakAt(1000); }, [&] { player->btn_stop->click(); })) << "a good file plays afterwards";
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join("\n").toStdString();
}

TEST_F(Player, ARecordingFromTheInputIsLoadedForPlayback)
{
    Start();
    const QString rec = Fixture("recording.wav");
    dialogs.saveAnswer = rec;
    // The first press only takes the file name from the save answer; nothing is recorded yet.
    player->bntRec->click(); // first press: the file only
    EXPECT_FALSE(player->bntRec->isChecked());
    EXPECT_FALSE(player->Recording());
    EXPECT_EQ(QString::fromStdString(Chain().wavRecorder->Wave().FileName()), rec);

    player->bntRec->click(); // second press: records
    ASSERT_TRUE(player->Recording()) << Messages().join("\n").toStdString();
    EXPECT_TRUE(player->bntRec->isChecked());
    EXPECT_EQ(player->labRec->text(), "recording.wav");
    bool levels = false;
    QString shown;
    ASSERT_TRUE(When(
        [&] {
            // levels is OR-ed on every poll, so a single nonzero reading of the input meter during
            // the recording is enough.
            levels |= main->Displays().MMLevel1->Value() > 0;
            return Chain().wavRecorder->RecordedTime() >= 1500;
        },
        [&] {
            // The tick is called by hand just before stop, so the label shows the recorded time at
            // that moment.
            player->WaveTimerTimer();
            shown = player->Label10->text();
            player->btn_stop->click();
        }));
    EXPECT_TRUE(levels) << "the analysis shows what is recorded";
    EXPECT_NE(shown, "0:00.000") << "the recorded time is shown";

    EXPECT_FALSE(player->Recording());
    EXPECT_FALSE(player->bntRec->isChecked());
    EXPECT_EQ(player->labRec->text(), "");
    // The file name is cleared after stop, so the next recording asks for a file again.
    EXPECT_TRUE(Chain().wavRecorder->Wave().FileName().empty()) << "the next recording asks for a file";
    EXPECT_EQ(player->LabFile->text(), "recording.wav");
    EXPECT_EQ(player->MMLEDPanel7->text(), "16");
    // After stop, the recording is loaded into the player, whose time is reset to its start.
    EXPECT_EQ(player->Label10->text(), "0:00.000") << "the time is the loaded recording's start";
    for (const TMMLevel* l : {main->Displays().MMLevel5, main->Displays().MMLevel6})
        EXPECT_EQ(l->CurrentSpots(), 0) << l->objectName().toStdString() << " goes dark when the recording has ended";

    // sox reads the file and agrees on its length.
    QProcess sox;
    // "--i -D" makes sox print only the file's duration in seconds.
    sox.start("sox", {"--i", "-D", rec});
    ASSERT_TRUE(sox.waitForFinished(10000));
    const double seconds = sox.readAllStandardOutput().trimmed().toDouble();
    EXPECT_GE(seconds, 1.3);
    // The slider maximum in ms must match sox's duration within 2 ms.
    EXPECT_NEAR(player->TrackBar->maximum(), seconds * 1000, 2);

    player->btn_play->click();
    // Playing back the loaded recording must move the position and light the player's meter.
    ASSERT_TRUE(When([&] { return Position() > 500 && player->MMLevel3->Value() > 0; }, [&] { player->btn_stop->click(); }))
        << "the recording plays";
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join("\n").toStdString();
}

TEST_F(Player, ARecordingIntoAFolderThatCannotBeWrittenIsRefused)
{
    Start();
    dialogs.saveAnswer = Fixture("no such folder/rec.wav");
    // The first press takes the path in a missing folder; the second tries to record there and
    // fails.
    player->bntRec->click();
    player->bntRec->click();
    EXPECT_FALSE(player->Recording());
    EXPECT_FALSE(player->bntRec->isChecked());
    ASSERT_EQ(Messages().size(), 1) << Messages().join("\n").toStdString();
    // The single message must name the folder, so the user can see which path failed.
    EXPECT_TRUE(Messages()[0].contains("no such folder")) << Messages()[0].toStdString();
    EXPECT_TRUE(Chain().wavRecorder->Wave().FileName().empty()) << "the next press asks again";
}

TEST_F(Player, AFileDeletedWhilePlayingIsReportedOnTheNextPlay)
{
    const QString gone = Fixture("gone.wav"), other = Fixture("other.wav");
    WriteTone(gone, 440, 1.5);
    WriteTone(other, 1000, 3.0);
    Start();
    Open(gone);
    player->btn_play->click();
    // The file is deleted from disk mid-play, after 300 ms.
    ASSERT_TRUE(When([&] { return Position() > 300; }, [&] { QFile::remove(gone); }));
    ASSERT_TRUE(When([&] { return !(OutState() & wsStarted); })) << "what was open plays to its end";
    // Pressing play reopens the file by name, which now fails and is reported once.
    player->btn_play->click();
    ASSERT_EQ(Messages().size(), 1) << "the missing file is reported";
    EXPECT_TRUE(Messages()[0].contains("gone.wav")) << Messages()[0].toStdString();
    EXPECT_FALSE(player->btn_play->isChecked());
    EXPECT_FALSE(Playing());
    dialogs.messages.clear();
    Open(other);
    player->btn_play->click();
    ASSERT_TRUE(When([&] { return SpectrumPeakAt(1000); }, [&] { player->btn_stop->click(); })) << "the player goes on with another file";
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join("\n").toStdString();
}
