// The tool windows driven through their buttons, with scripted dialogs, on real files.
#include "ScriptedDialogs.h"
#include "ToolTestSupport.h"
#include "analyzer/app/FileDialog.h"
#include "analyzer/app/Registry.h"
#include "analyzer/tools/TMp3WavConverter.h"
#include "analyzer/tools/TWavMp3Encoder.h"
#include "analyzer/tools/TfConvert.h"
#include "analyzer/tools/TfEncode.h"
#include "analyzer/tools/TfNormalize.h"
#include "analyzer/tools/TfSplit.h"
#include "analyzer/tools/TfSwap.h"
#include "analyzer/app/UserMessage.h"
#include "files/MMMP3Encoder.h"
#include "platform/testing/PumpUntil.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <filesystem>

namespace {

// Gives every wait in this file a default of one minute.
template <class Pred> bool PumpUntil(Pred Done, int TimeoutMs = 60000)
{
    return test_support::PumpUntil(Done, TimeoutMs);
}

using namespace tooltest;
using wavetest::TempDir;

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// The settings store of this test alone, until it ends: CTest runs the tests of this file side by
// side, and the encoder tests each clear the encoder's store, which would lose the other's values.
class OwnSettings {
public:
    // Points user-scope native settings at this object's temporary folder; the destructor points
    // them back at the standard config location.
    OwnSettings() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Q(m_dir.Path().string())); }
    ~OwnSettings()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }

private:
    TempDir m_dir;
};

// Where a person can look at the windows: the folder SONALYX_SCREENSHOT_DIR names, else the
// build's screenshot folder when there is one.
void Screenshot(QWidget* w, const char* name)
{
    // Repainting before the grab makes the image show the current label texts; a grab narrower
    // than 200 pixels counts as a failure.
    w->repaint();
    const QPixmap shot = w->grab();
    EXPECT_FALSE(shot.isNull());
    EXPECT_GT(shot.width(), 200);
    // The environment variable takes precedence over the build-time folder; with neither set, the
    // grab is checked but not saved.
    const char* dir = std::getenv("SONALYX_SCREENSHOT_DIR");
#ifdef SONALYX_SHOT_DIR
    if (!dir)
        dir = SONALYX_SHOT_DIR;
#endif
    if (dir) {
        EXPECT_TRUE(shot.save(QDir(dir).filePath(QString(name) + ".png")));
    }
}

// Gives "name<blanks>size kb", with the size in whole KiB rounded down: a 33000-byte file shows as
// 32 kb.
QString Kb(const std::string& path, const char* blanks)
{
    return Q(std::filesystem::path(path).filename().string()) + blanks +
           QString::number(std::filesystem::file_size(path) / 1024) + " kb";
}

TEST(ToolWindowsTest, ConvertRunsTheChainAndReturnsTheGauge)
{
    TScriptedDialogs dialogs;
    TempDir dir;
    // Three seconds of 44.1 kHz stereo at 128 kbit/s, used as the source for every conversion
    // below.
    const std::string mp3 = mpegtest::Encode(dir, "tune.mp3", "lame", "-r 44100 -c 2", "-b 128", 3.0);
    TfConvert w;
    w.Execute();
    EXPECT_EQ(w.windowTitle(), "MP3 To Wave file");
    EXPECT_EQ(w.btnConvert->text(), "Select Mp3 file");

    // The save dialog cancelled: the source is shown, nothing is converted.
    dialogs.openAnswer = Q(mp3);
    // An empty save answer acts as a cancelled dialog.
    dialogs.saveAnswer.clear();
    QTest::mouseClick(w.btnConvert, Qt::LeftButton);
    EXPECT_EQ(w.labSource->text(), "tune.mp3");
    EXPECT_EQ(w.labDec->text(), "");
    EXPECT_FALSE(w.Converter().Running());

    dialogs.saveAnswer = Q(dir / "tune.wav");
    QTest::mouseClick(w.btnConvert, Qt::LeftButton);
    EXPECT_EQ(w.labDec->text(), "tune.wav");
    // The button stays disabled while the conversion runs; its return marks the end, and by then
    // the gauge is back at 0.
    EXPECT_FALSE(w.btnConvert->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return w.btnConvert->isEnabled(); }));
    EXPECT_EQ(w.Gauge->value(), 0);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join("\n").toStdString();
    // The converted samples must equal what the reference decoder makes of the same file.
    EXPECT_TRUE(Int16Samples(WavData(dir / "tune.wav")) == mpegtest::Reference(mp3));
    Screenshot(&w, "TfConvert");

    wavetest::WriteFile(dir / "words.mp3", wavetest::Text("no audio in here"));
    dialogs.openAnswer = Q(dir / "words.mp3");
    QTest::mouseClick(w.btnConvert, Qt::LeftButton);
    // A file that is not audio is refused at once with a single message, and the button stays
    // usable.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].startsWith(ProgramCaption() + "|This is not a valid Audiofile")) << dialogs.messages[0].toStdString();
    EXPECT_TRUE(w.btnConvert->isEnabled());

    // Junk behind the audio: the good part is converted, and the user is told what was left out.
    Bytes junk = wavetest::ReadFile(mp3);
    // A fixed seed fills the last fifth of the file with pseudo-random bytes, so about the first
    // 2.4 seconds of audio stay intact.
    uint32_t noise = 12345;
    for (size_t i = junk.size() * 4 / 5; i < junk.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        junk[i] = uint8_t(noise >> 16);
    }
    wavetest::WriteFile(dir / "junk.mp3", junk);
    dialogs.messages.clear();
    dialogs.openAnswer = Q(dir / "junk.mp3");
    dialogs.saveAnswer = Q(dir / "junk.wav");
    QTest::mouseClick(w.btnConvert, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return w.btnConvert->isEnabled(); }));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].startsWith(ProgramCaption() + "|junk.mp3: the MPEG data is damaged after ")) << dialogs.messages[0].toStdString();
    // Two seconds of 44100 stereo frames at 2 bytes each is 352800 bytes; the output must be
    // larger.
    EXPECT_GT(WavData(dir / "junk.wav").size(), 44100u * 4 * 2) << "two of the three seconds";
}

TEST(ToolWindowsTest, EncodeRemembersBitRateAndFolder)
{
    // This test writes the bit rate and folder, so it needs its own store.
    const OwnSettings settings;
    TScriptedDialogs dialogs;
    TempDir dir;
    wavetest::SoxSignal(dir / "song.wav", "-r 44100 -c 2 -b 16", 4.0);
    {
        TfEncode w;
        w.Execute();
        EXPECT_EQ(w.windowTitle(), "Wave to Mp3 file ");
        EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(w.cbBitRate->currentIndex(), 5); // 128 kbit/s when nothing is stored
        EXPECT_TRUE(w.rgOriginal->isChecked());
        EXPECT_FALSE(w.btnCancel->isEnabled());
        // Item 9 and the private flag, chosen before the file is opened, must show up in the
        // encoder as 64 kbit/s with only Privat set.
        w.cbBitRate->setCurrentIndex(9);
        w.rgPrivat->setChecked(true);
        dialogs.openAnswer = Q(dir / "song.wav");
        QTest::mouseClick(w.btnEncode, Qt::LeftButton);
        EXPECT_TRUE(w.btnCancel->isEnabled());
        EXPECT_FALSE(w.btnEncode->isEnabled());
        ASSERT_TRUE(PumpUntil([&] { return w.btnEncode->isEnabled(); }));
        EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join("\n").toStdString();
        EXPECT_EQ(w.Encoder().MP3Encoder().Bitrate(), 64);
        // Exactly one of the two flags.
        EXPECT_TRUE(w.Encoder().MP3Encoder().Privat());
        EXPECT_FALSE(w.Encoder().MP3Encoder().Original());
        EXPECT_EQ(w.labSource->text(), Kb(dir / "song.wav", "   "));
        EXPECT_EQ(w.labDec->text(), Kb(dir / "song.Mp3", "   "));
        EXPECT_EQ(w.edName->text(), "song.wav");
        EXPECT_EQ(w.Gauge->value(), 0);
        EXPECT_FALSE(w.btnCancel->isEnabled());
        // 64 kbit/s for 4 s: about 32 kB.
        EXPECT_NEAR(double(std::filesystem::file_size(dir / "song.Mp3")), 32000.0, 3000.0);
        // The source's folder is remembered under "Mp3 Encode".
        EXPECT_EQ(RegReadValue(HKEY_CURRENT_USER, EncoderKey, "Mp3 Encode", QString()), Q(dir.Path().string()));
        Screenshot(&w, "TfEncode");
    }
    // The next start shows the stored bit rate.
    TfEncode again;
    // A fresh window, made after the first one is gone, reads index 9 back from the store.
    again.Execute();
    EXPECT_EQ(again.cbBitRate->currentIndex(), 9);
    // Items run from the highest rate to the lowest: item 0 is 320 kbit/s and item 13 is 32.
    EXPECT_EQ(TfEncode::BitRateOfItem(0), 320);
    EXPECT_EQ(TfEncode::BitRateOfItem(13), 32);
}

TEST(ToolWindowsTest, EncodeCancelKeepsWhatWasEncoded)
{
    const OwnSettings settings;
    TScriptedDialogs dialogs;
    TempDir dir;
    // Sixty seconds is long enough for the cancel click to land while encoding still runs.
    wavetest::SoxSignal(dir / "long.wav", "-r 44100 -c 2 -b 16", 60.0);
    TfEncode w;
    w.Execute();
    dialogs.openAnswer = Q(dir / "long.wav");
    QTest::mouseClick(w.btnEncode, Qt::LeftButton);
    ASSERT_TRUE(w.btnCancel->isEnabled());
    QTest::mouseClick(w.btnCancel, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return w.btnEncode->isEnabled(); }));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // Cancelling keeps the partial Mp3 with no message; it must decode to fewer samples than 60
    // seconds of stereo.
    const size_t samples = mpegtest::Reference(dir / "long.Mp3").size();
    EXPECT_LT(samples, 60u * 44100 * 2);
    EXPECT_EQ(w.labDec->text(), Kb(dir / "long.Mp3", "   "));
}

TEST(ToolWindowsTest, NormalizeShowsPeakAndGain)
{
    TScriptedDialogs dialogs;
    TempDir dir;
    // In half.wav the largest magnitude is 16384, met first as -16384 on the left, so the gain is
    // about 2; full.wav already reaches -32768.
    WriteWav(dir / "half.wav", 2, 44100, 16, Int16Bytes({1000, -16384, 16384, 20, -5, 7}));
    WriteWav(dir / "full.wav", 1, 44100, 16, Int16Bytes({1000, -32768, 5}));
    TfNormalize w;
    w.Execute();
    EXPECT_EQ(w.windowTitle(), "Normalize Wave file");
    EXPECT_EQ(w.LabGain->text(), "0");
    EXPECT_EQ(w.Label2->text(), "0");
    EXPECT_EQ(w.GaugeCaption(), "Scanning...");

    dialogs.openAnswer = Q(dir / "full.wav");
    dialogs.saveAnswer = Q(dir / "never.wav");
    // With a peak at full scale the gain is 0, and no output is written even though a save answer
    // is ready.
    QTest::mouseClick(w.btnFile, Qt::LeftButton);
    EXPECT_EQ(w.labSource->text(), "full.wav");
    EXPECT_EQ(w.Label2->text(), "-32768");
    EXPECT_EQ(w.LabGain->text(), "0");
    EXPECT_FALSE(std::filesystem::exists(dir / "never.wav"));

    dialogs.openAnswer = Q(dir / "half.wav");
    dialogs.saveAnswer = Q(dir / "loud.wav");
    QTest::mouseClick(w.btnFile, Qt::LeftButton);
    EXPECT_EQ(w.Label2->text(), "16384"); // the left channel comes first
    // The gain label keeps its leading blank and the "db" suffix.
    EXPECT_EQ(w.LabGain->text(), " 1.9999 db");
    EXPECT_EQ(w.labdest->text(), "loud.wav");
    EXPECT_EQ(w.GaugeCaption(), "Normalize...");
    EXPECT_EQ(RecWavDialog().Title, "Save Normalized File as");
    // Each sample is doubled, and the two peaks end at ±32767 rather than overflowing.
    EXPECT_EQ(Int16Samples(WavData(dir / "loud.wav")), (std::vector<int16_t>{2000, -32767, 32767, 40, -10, 14}));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    Screenshot(&w, "TfNormalize");

    // A 24-bit source is refused with a message.
    wavetest::SoxSignal(dir / "24.wav", "-r 44100 -c 2 -b 24", 0.1);
    dialogs.openAnswer = Q(dir / "24.wav");
    QTest::mouseClick(w.btnFile, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages.join("\n"), ProgramCaption() + "|This is not a valid input file!");
    // RecWavDialog is shared with other windows, so its default title is put back.
    RecWavDialog().Title = "Save Wave File";
}

TEST(ToolWindowsTest, SplitAndSwapReportTheirFiles)
{
    TScriptedDialogs dialogs;
    TempDir dir;
    wavetest::SoxSignal(dir / "song.wav", "-r 44100 -c 2 -b 16", 2.0);
    wavetest::SoxSignal(dir / "mono.wav", "-r 44100 -c 1 -b 16", 0.2);
    TfSplit split;
    split.Execute();
    EXPECT_EQ(split.windowTitle(), "Split Stereo Wave file in two Mono files");
    dialogs.openAnswer = Q(dir / "song.wav");
    QTest::mouseClick(split.Button1, Qt::LeftButton);
    // The source label shows the data size in KiB, and each mono half shows half of it.
    const auto data = WavData(dir / "song.wav").size();
    EXPECT_EQ(split.labSource->text(), "song.wav  " + QString::number(data / 1024) + " kb");
    EXPECT_EQ(split.labdest->text(), "song_L.wav  " + QString::number(data / 2 / 1024) + " kb");
    EXPECT_EQ(split.Label2->text(), "song_R.wav  " + QString::number(data / 2 / 1024) + " kb");
    Screenshot(&split, "TfSplit");
    dialogs.openAnswer = Q(dir / "mono.wav");
    QTest::mouseClick(split.Button1, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages.join("\n"), ProgramCaption() + "|This is not a valid input file!");

    TfSwap swap;
    // Split and swap share one open dialog object.
    EXPECT_EQ(&swap.OpenDialog, &split.OpenDialog);
    swap.Execute();
    EXPECT_EQ(swap.windowTitle(), "Swap channels in a wave file");
    dialogs.openAnswer = Q(dir / "song.wav");
    QTest::mouseClick(swap.Button1, Qt::LeftButton);
    // Swapping keeps both channels, so the output has the source's size.
    EXPECT_EQ(swap.labdest->text(), "song_Swap.wav  " + QString::number(data / 1024) + " kb");
    EXPECT_TRUE(std::filesystem::exists(dir / "song_Swap.wav"));
    Screenshot(&swap, "TfSwap");
}

} // namespace
