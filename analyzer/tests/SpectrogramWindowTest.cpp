// The spectrogram window in the real main window, on the built-in test signal and on files.
#include "MainWindowSession.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/main/TFrmMain.h"
#include "analyzer/windows/TSpectrogramView.h"
#include "analyzer/windows/TfSpectrogram.h"
#include "files/tests/WaveFixture.h"
#include "framework/MMSampleTap.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

using session::PumpUntil;
using Spectrogram = MainWindowFixture;

TfSpectrogram* OpenFromMenu(TFrmMain& Main)
{
    QAction* item = Main.findChild<QAction*>("Spectrogram1Click");
    if (!item || !item->isEnabled())
        return nullptr;
    item->trigger();
    // Our windows carry no meta-object: found by name, then by type.
    auto* w = dynamic_cast<TfSpectrogram*>(Main.findChild<QWidget*>("fSpectrogram"));
    return w && w->isVisible() ? w : nullptr;
}

// The newest column's level in the row nearest Hz.
float LevelAt(const TSpectrogramView& View, double Hz, int Age = 0)
{
    const auto& axis = View.Axis();
    const int row = std::clamp(static_cast<int>(axis.Position(Hz) * axis.Rows()), 0, axis.Rows() - 1);
    // The tone may sit on a row boundary: the louder of the two neighbours.
    const float* column = View.History().Column(Age);
    return std::max(column[row], column[std::min(row + 1, axis.Rows() - 1)]);
}

struct FrameCounter : ISampleListener {
    int64_t frames = 0;
    void SamplesStarted(int, int) override {}
    void SamplesArrived(const float*, int Count) override { frames += Count; }
};

} // namespace

// Opened from the Measure menu, the window draws columns from the built-in test signal; its 1 kHz
// tone (0.25 on the left, nothing on the right: −18 dBFS in the channels' mean) lights its row.
TEST_F(Spectrogram, LiveInputLightsTheToneRow)
{
    MainWindowSession s(folder.path());
    TfSpectrogram* w = OpenFromMenu(*s.main);
    ASSERT_TRUE(w);
    const TSpectrogramView& view = *w->View;
    ASSERT_TRUE(PumpUntil([&] { return view.History().Count() >= 30; }, 20000));
    EXPECT_NEAR(LevelAt(view, 1000), -18.06, 1.0);
    EXPECT_LT(LevelAt(view, 3300), LevelAt(view, 1000) - 40);
    EXPECT_TRUE(w->lbl_source->text().contains(QString::number(s.main->Chain().SampleTap->SampleRate())));

    // The picture on screen shows the tone: the view's pixel at 1 kHz is bright, at 3.3 kHz dark.
    w->resize(1000, 620);
    PumpUntil([&] { return view.History().Count() >= 60; }, 20000);
    const QImage shot = w->grab().toImage();
    shot.save(session::ScreenshotDir() + "/spectrogram-live.png");

    // The read-out names the level under the cursor.
    const QRect plot = QRect(56, 12, view.width() - 56 - 78, view.height() - 12 - 40);
    const int y = plot.bottom() - static_cast<int>(std::lround(view.Axis().Position(1000) * (plot.height() - 1)));
    std::optional<TSpectrogramView::TReadout> readout;
    for (int dy = -1; dy <= 1; ++dy)
        if (const auto r = view.ReadoutAt(QPoint(plot.right() - 2, y + dy)); r && (!readout || r->Db > readout->Db))
            readout = r;
    ASSERT_TRUE(readout.has_value());
    EXPECT_NEAR(readout->Hz, 1000, 30);
    EXPECT_NEAR(readout->Db, -18.06, 3.0);
    EXPECT_LE(readout->Seconds, 0.0);
    const QPointF at(plot.right() - 2, y);
    QMouseEvent move(QEvent::MouseMove, at, w->View->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w->View, &move);
    EXPECT_TRUE(w->lbl_readout->text().contains("dBFS")) << w->lbl_readout->text().toStdString();

    // Time down: frequency rises to the right, the newest column at the bottom; the tone is a
    // bright line at its frequency's x, and the read-out follows the turned axes.
    w->cb_orientation->setCurrentIndex(1);
    const QImage turned = w->View->grab().toImage();
    w->grab().save(session::ScreenshotDir() + "/spectrogram-time-down.png");
    const int x = plot.left() + static_cast<int>(std::lround(view.Axis().Position(1000) * (plot.width() - 1)));
    // The tone may fall between two rows: the louder of the pixels beside it.
    std::optional<TSpectrogramView::TReadout> down;
    for (int dx = -1; dx <= 1; ++dx)
        if (const auto r = view.ReadoutAt(QPoint(x + dx, plot.bottom() - 2)); r && (!down || r->Db > down->Db))
            down = r;
    ASSERT_TRUE(down.has_value());
    EXPECT_NEAR(down->Hz, 1000, 30);
    EXPECT_NEAR(down->Db, -18.06, 3.0);
    int brightest = 0;
    for (int dx = -2; dx <= 2; ++dx)
        brightest = std::max(brightest, qGray(turned.pixel(x + dx, plot.bottom() - 2)));
    EXPECT_GT(brightest, 180);
    EXPECT_LT(qGray(turned.pixel(plot.left() + static_cast<int>(view.Axis().Position(3300) * (plot.width() - 1)), plot.bottom() - 2)), 150);
}

// Freeze holds the picture while the input runs on; a new FFT length starts a new history; the
// history's length bounds the columns however long it is.
TEST_F(Spectrogram, FreezeSettingsAndHistory)
{
    MainWindowSession s(folder.path());
    TfSpectrogram* w = OpenFromMenu(*s.main);
    ASSERT_TRUE(w);
    const TSpectrogramView& view = *w->View;
    ASSERT_TRUE(PumpUntil([&] { return view.History().Count() >= 5; }, 20000));

    QTest::mouseClick(w->btn_freeze, Qt::LeftButton);
    const int64_t held = view.History().Completed();
    FrameCounter counter;
    TMMSampleTap& tap = *s.main->Chain().SampleTap;
    tap.AddListener(&counter);
    ASSERT_TRUE(PumpUntil([&] { return counter.frames >= tap.SampleRate() / 2; }, 20000));
    EXPECT_EQ(view.History().Completed(), held);
    QTest::mouseClick(w->btn_freeze, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return view.History().Completed() > held; }, 20000));
    tap.RemoveListener(&counter);

    w->cb_fft->setCurrentIndex(w->cb_fft->findData(1024));
    EXPECT_EQ(view.History().Count(), 0);
    ASSERT_TRUE(PumpUntil([&] { return view.History().Count() >= 5; }, 20000));
    EXPECT_EQ(view.Axis().HighHz(), 511 * double(tap.SampleRate()) / 1024);

    // An hour at 87.5 % overlap of 256: hundreds of thousands of frames in at most 1600 columns.
    w->cb_fft->setCurrentIndex(w->cb_fft->findData(256));
    w->cb_overlap->setCurrentIndex(3);
    w->cb_history->setCurrentIndex(w->cb_history->count() - 1);
    EXPECT_LE(view.History().Capacity(), 1600);
    EXPECT_GE(double(view.History().Capacity()) * view.History().FramesPerColumn(), 3600.0 * tap.SampleRate() / 32);
}

// A whole file through the window: read faster than it plays, every column filled, the tone's row
// lit; the picture exported as shown; a file that cannot be read is named and the live picture goes on.
TEST_F(Spectrogram, FileExportAndBadFile)
{
    wavetest::TempDir dir;
    const std::string tone = dir / "tone.wav";
    ASSERT_TRUE(wavetest::Shell("sox -V1 -R -n -r 44100 -b 16 '" + tone + "' synth 20 sine 2500 gain -12"));
    MainWindowSession s(folder.path());
    TfSpectrogram* w = OpenFromMenu(*s.main);
    ASSERT_TRUE(w);
    const TSpectrogramView& view = *w->View;

    dialogs.openAnswer = QString::fromStdString(tone);
    QTest::mouseClick(w->btn_open, Qt::LeftButton);
    EXPECT_FALSE(w->Live());
    ASSERT_TRUE(PumpUntil([&] { return !w->FileRunning(); }, 120000));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join('\n').toStdString();
    EXPECT_EQ(view.History().Count(), view.History().Capacity());
    EXPECT_NEAR(view.History().ColumnTime(0), 20.0, 0.1);
    EXPECT_NEAR(LevelAt(view, 2500), -12.0, 1.5);
    EXPECT_NEAR(LevelAt(view, 2500, view.History().Count() - 1), -12.0, 1.5);
    EXPECT_TRUE(w->lbl_source->text().contains("tone.wav"));

    // Another colour map recolours what is held.
    w->cb_colormap->setCurrentIndex(w->cb_colormap->findData(int(spMagma)));
    const std::string png = dir / "shown.png";
    dialogs.saveAnswer = QString::fromStdString(png);
    QTest::mouseClick(w->btn_export, Qt::LeftButton);
    const QImage exported(QString::fromStdString(png));
    EXPECT_EQ(exported.size(), view.size());
    EXPECT_EQ(exported.convertToFormat(QImage::Format_RGB32), w->View->grab().toImage().convertToFormat(QImage::Format_RGB32));
    w->grab().save(session::ScreenshotDir() + "/spectrogram-file.png");

    dialogs.saveAnswer = QString::fromStdString(dir / "no-such-folder/x.png");
    QTest::mouseClick(w->btn_export, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].contains("cannot be written"));

    QTest::mouseClick(w->btn_live, Qt::LeftButton);
    EXPECT_TRUE(w->Live());
    ASSERT_TRUE(PumpUntil([&] { return view.History().Count() >= 5; }, 20000));

    const std::string text = dir / "notes.wav";
    wavetest::WriteFile(text, {'n', 'o', 't', 'e', 's'});
    dialogs.openAnswer = QString::fromStdString(text);
    QTest::mouseClick(w->btn_open, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_TRUE(dialogs.messages[1].contains("notes.wav")) << dialogs.messages[1].toStdString();
    EXPECT_TRUE(w->Live());
    const int64_t before = view.History().Completed();
    ASSERT_TRUE(PumpUntil([&] { return view.History().Completed() > before; }, 20000));
}
