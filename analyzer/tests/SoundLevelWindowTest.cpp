// The sound level meter and the calibration window in the real main window, on the built-in test
// signal: figures from the menu on, a calibration with a typed level that the meter then shows,
// a refused mic file that keeps it, and the interval log.
#include "MainWindowSession.h"
#include "analyzer/app/Registry.h"
#include "analyzer/main/TFrmMain.h"
#include "analyzer/windows/TCalibrationStore.h"
#include "analyzer/windows/TfCalibration.h"
#include "analyzer/windows/TfSoundLevel.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <cmath>
#include <fstream>

namespace {

using session::PumpUntil;

class SoundLevelWindow : public MainWindowFixture {};

double Shown(const QLabel* Label)
{
    bool ok = false;
    const double v = Label->text().toDouble(&ok);
    return ok ? v : NAN;
}

TEST_F(SoundLevelWindow, MeasuresTheLiveInputAndTakesACalibration)
{
    MainWindowSession s(folder.path());
    s.main->Action("SoundLevelMeter1Click")->trigger();
    auto* meter = dynamic_cast<TfSoundLevel*>(s.main->findChild<QWidget*>("fSoundLevel"));
    ASSERT_TRUE(meter && meter->isVisible());
    EXPECT_EQ(meter->lab_unit->text(), "dBFS (uncalibrated)");
    // The left channel of the test signal: sines of 0.25 and 0.06 over faint noise, -11.80 dBFS.
    ASSERT_TRUE(PumpUntil([&] { return meter->Meter().Seconds() > 1.5 && !std::isnan(Shown(meter->Figures["LZeq"])); }, 30000))
        << meter->Meter().Seconds() << " " << meter->Figures["LZeq"]->text().toStdString() << " " << meter->Running();
    EXPECT_NEAR(Shown(meter->Figures["LZeq"]), -11.8, 0.2);
    EXPECT_NEAR(Shown(meter->Figures["LCpeak"]), 20 * std::log10(0.31), 0.3);

    s.main->Action("Calibration1Click")->trigger();
    auto* cal = dynamic_cast<TfCalibration*>(s.main->findChild<QWidget*>("fCalibration"));
    ASSERT_TRUE(cal && cal->isVisible());
    cal->cb_level->setEditText("100");
    cal->btn_calibrate->click();
    ASSERT_TRUE(cal->Measuring()) << cal->lab_status->text().toStdString();
    ASSERT_TRUE(PumpUntil([&] { return !cal->Measuring() && cal->lab_status->text().contains("stored"); }, 30000))
        << cal->lab_status->text().toStdString();
    auto* store = dynamic_cast<TCalibrationStore*>(s.main->findChild<QObject*>("calibrations"));
    ASSERT_TRUE(store);
    // The calibration belongs to the device that runs (the test signal here, also when the input
    // is "System default"), not to whatever the default may stand for tomorrow.
    EXPECT_EQ(store->InputDevice(), "Test signal (built-in)");
    const auto stored = store->Load(store->InputDevice(), 1);
    ASSERT_TRUE(stored && stored->Calibrated);
    EXPECT_NEAR(stored->OffsetDb, 111.8, 0.2);
    EXPECT_EQ(stored->Date, QDate::currentDate().toString("yyyy-MM-dd").toStdString());

    // The meter starts again with the calibration and reads the typed level.
    const QString unit = "dB SPL, calibrated " + QDate::currentDate().toString("yyyy-MM-dd") + " at 100.0 dB";
    ASSERT_TRUE(PumpUntil([&] { return meter->lab_unit->text() == unit && meter->Meter().Seconds() > 1.5; }, 30000))
        << meter->lab_unit->text().toStdString();
    ASSERT_TRUE(PumpUntil([&] { return !std::isnan(Shown(meter->Figures["LZeq"])) && Shown(meter->Figures["LZeq"]) > 50; }));
    EXPECT_NEAR(Shown(meter->Figures["LZeq"]), 100.0, 0.1);

    // A mic file with text in a number column is refused by name and line; the calibration stays.
    QTemporaryDir files;
    const QString bad = files.filePath("mic.txt");
    std::ofstream(bad.toStdString()) << "100 0\n1000 loud\n";
    dialogs.openAnswer = bad;
    cal->btn_micClick();
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_TRUE(dialogs.messages.last().contains(bad + ": line 2: \"loud\" is not a number")) << dialogs.messages.last().toStdString();
    EXPECT_NEAR(store->Load(store->InputDevice(), 1)->OffsetDb, stored->OffsetDb, 1e-9);
    EXPECT_FALSE(store->Load(store->InputDevice(), 1)->Response);

    // The interval log: its header, then a line a second.
    const QString log = files.filePath("level.csv");
    dialogs.saveAnswer = log;
    meter->btn_log->click();
    ASSERT_TRUE(PumpUntil([&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) && f.readAll().count('\n') >= 9;
    }, 30000));
    meter->btn_log->click();
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split("\r\n");
    EXPECT_EQ(lines[0], "Device,\"" + QString::fromStdString(store->InputDevice()) + "\"");
    EXPECT_EQ(lines[3], "Calibration,\"" + unit + "\"");
    EXPECT_EQ(lines[6], "Time (s),LAeq,LAFmax,LAFmin,LCpeak,LZeq");
    EXPECT_TRUE(lines[7].startsWith("0.00,")) << lines[7].toStdString();
    EXPECT_NEAR(lines[8].section(',', 5, 5).toDouble(), 100.0, 0.2) << lines[8].toStdString();

    meter->grab().save(QDir(session::ScreenshotDir()).filePath("sound-level-meter.png"));
    cal->grab().save(QDir(session::ScreenshotDir()).filePath("calibration.png"));
}

} // namespace
