#include "ScanTestSupport.h"
#include "MainWindowSession.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/app/Registry.h"
#include "analyzer/app/TShellOpen.h"
#include "analyzer/controls/TMMColorButton.h"
#include "analyzer/controls/TRadioItems.h"
#include "analyzer/exports/TCompareExport.h"
#include "analyzer/main/TFrmMain.h"
#include "analyzer/panels/TPanAverage.h"
#include "analyzer/scan/TAmplitudeScan.h"
#include "analyzer/scan/TSlotRecord.h"
#include "analyzer/windows/TfDrvIn.h"
#include "analyzer/windows/TfDrvOut.h"
#include "analyzer/app/UserMessage.h"
#include "analysis/MMSpectrum.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProgressBar>
#include <QPushButton>
#include <QLabel>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

using namespace scantest;

namespace {

class AveragePanel : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        AppFolders::OverrideProgramFolder(folder.path());
        AppFolders::EnsureDataFolders();
        TShellOpen::OpenDocument = [this](const QString& f) {
            opened << f;
            return true;
        };
        TShellOpen::StartProgram = [this](const QString& p) {
            started << p;
            return true;
        };
        main = std::make_unique<TFrmMain>();
        drvOut = new TfDrvOut(main.get());
        drvIn = new TfDrvIn(main.get());
        main->SetDeviceWindows(drvIn, drvOut);
        main->resize(1280, 900);
        main->show();
        ASSERT_TRUE(PumpUntil([&] { return main->InputRunning(); }, 20000));
        pan = main->findChild<TPanAverage*>("PanAverage");
        ASSERT_NE(pan, nullptr);
        main->PanelButtonClick("btn_average");
        main->Action("File121Click")->trigger();
        ASSERT_EQ(main->Displays().MMSpectrum1->FFTLength(), 2048);
    }
    void TearDown() override
    {
        main->close();
        main.reset();
        AppFolders::OverrideProgramFolder(QString());
        TShellOpen::OpenDocument = [](const QString&) { return false; };
        TShellOpen::StartProgram = [](const QString&) { return false; };
        MainWindowFixture::TearDown();
    }
    // Scans File into Slot through its load button and the open dialog.
    void ScanInto(int slot, const QString& file)
    {
        dialogs.openAnswer = file;
        pan->LoadButtons[slot - 1]->click();
        ASSERT_TRUE(PumpUntil([&] { return !pan->Scan().Running(); })) << "the scan ends";
        EXPECT_EQ(pan->Gauge_avg->value(), 100);
    }
    QString Path(const QString& name) const { return folder.filePath(name); }
    QString Peak(const QString& name) const { return QDir(AppFolders::DataFolder(AppFolders::PeakData)).filePath(name); }

    std::unique_ptr<TFrmMain> main;
    TfDrvIn* drvIn = nullptr;
    TfDrvOut* drvOut = nullptr;
    TPanAverage* pan = nullptr;
    QStringList opened, started;
};

// Pink noise and the same noise through a +-12 dB filter at 1 kHz: scanned into slots 1 and 4,
// shown as a pair and exported; bandfit's sliders would show half the filter, inverted.
TEST_F(AveragePanel, TwoScannedFilesReachTheEqualizerBands)
{
    ASSERT_TRUE(SoxWav(Path("pink.wav"), "pinknoise", 20.0, "gain -10"));
    ASSERT_TRUE(Shell(QString("sox -q '%1' '%2' equalizer 1000 1q -12").arg(Path("pink.wav"), Path("pink_eq.wav"))));
    ScanInto(1, Path("pink.wav"));
    ScanInto(4, Path("pink_eq.wav"));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join("\n").toStdString();
    EXPECT_EQ(pan->rg_File->ItemIndex(), 3) << "the end of the scan selects its slot";
    EXPECT_EQ(RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "InitDir Trigger", QString()), folder.path());

    // Pair view: slot 1 as background in its colour, slot 4 live in its colour.
    pan->rg_comp->SetItemIndex(1);
    pan->rg_comp->SetItemIndex(0);
    TMMSpectrum& s = *main->Displays().MMSpectrum1;
    EXPECT_TRUE(s.UseBackGroundDIB());
    EXPECT_EQ(s.Colors(scBar1), pan->cb_F[3]->Color());
    const auto mean4 = ReadSav(Peak("File4_avg_amp.sav"));
    ASSERT_EQ(mean4.size(), 1024u);
    EXPECT_EQ(s.Values()[100], mean4[100]);
    main->grab().save(session::ScreenshotDir() + "/average_pair.png");

    // CSV: 1023 lines of "a;b;f;La;Lb;".
    dialogs.saveAnswer = Path("pair.csv");
    pan->CsvButtons[0]->click();
    QFile csv(Path("pair.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    ASSERT_EQ(lines.size(), 1024); // 1023 lines and the empty rest after the last CR LF
    const auto mean1 = ReadSav(Peak("File1_avg_amp.sav"));
    EXPECT_TRUE(lines[5].startsWith(QString("%1;%2;107.67;").arg(mean1[5]).arg(mean4[5]).toLatin1())) << lines[5].toStdString();
    EXPECT_EQ(opened.value(0), Path("pair.csv"));

    // JPEG picture.
    dialogs.saveAnswer = Path("pair.jpg");
    pan->JpgButtons[0]->click();
    QImageReader jpg(Path("pair.jpg"));
    EXPECT_EQ(jpg.format(), "jpeg");
    const QImage picture = jpg.read();
    EXPECT_EQ(picture.size(), s.size());
    EXPECT_TRUE(QFile::exists(QDir(AppFolders::DataRoot()).filePath("analyzer.bmp")));
    picture.save(session::ScreenshotDir() + "/average_pair_export.png");

    // Band files, and bandfit started from the program's folder.
    QFile fake(Path("bandfit"));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\n");
    fake.close();
    fake.setPermissions(fake.permissions() | QFile::ExeOwner);
    pan->BandfitButtons[0]->click();
    EXPECT_EQ(started, QStringList{Path("bandfit")});
    const auto q = ReadSav(Peak("bandfit_q.sav"));
    const auto n = ReadSav(Peak("bandfit_n.sav"));
    ASSERT_EQ(q.size(), 31u);
    ASSERT_EQ(n.size(), 31u);
    // bandfit's slider k: (q - n) div 2, clamped to +-12.
    auto slider = [&](int band) { return int(std::clamp<int64_t>((q[band - 1] - n[band - 1]) / 2, -12, 12)); };
    EXPECT_GE(slider(18), 5) << "1 kHz band: half of the 12 dB cut, raised";
    EXPECT_LE(slider(18), 7);
    for (int band : {9, 12, 25, 28})
        EXPECT_LE(std::abs(slider(band)), 1) << "band " << band << " is outside the filter";
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join("\n").toStdString();
}

TEST_F(AveragePanel, ViewsAndExportsOfMissingOrBrokenSlotFiles)
{
    // Nothing scanned: the pair view shows nothing and says nothing.
    pan->rg_comp->SetItemIndex(2);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_FALSE(main->Displays().MMSpectrum1->UseBackGroundDIB());

    // A slot file edited into garbage: a clear message naming it; the export writes nothing.
    QFile bad(Peak("File3_avg_amp.sav"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("12\r\nabc\r\n");
    bad.close();
    dialogs.saveAnswer = Path("x.csv");
    pan->CsvButtons[2]->click();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].contains("File3_avg_amp.sav")) << dialogs.messages[0].toStdString();
    EXPECT_FALSE(QFile::exists(Path("x.csv")));

    // One slot never scanned: the export goes on with zeros for it.
    dialogs.messages.clear();
    pan->CsvButtons[1]->click();
    QFile csv(Path("x.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_TRUE(csv.readAll().startsWith("0;0;0.00;-60.00;-60.00;\r\n0;0;21.53;-60.00;-60.00;\r\n"));

    // bandfit missing from the program's folder: the band files are written and the user told.
    pan->BandfitButtons[1]->click();
    EXPECT_TRUE(started.isEmpty());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].contains("bandfit")) << dialogs.messages[0].toStdString();
    EXPECT_EQ(ReadSav(Peak("bandfit_q.sav")), std::vector<int64_t>(31, 0));

    // Load button with no file chosen yet.
    dialogs.messages.clear();
    dialogs.openAnswer.clear();
    pan->LoadButtons[0]->click();
    EXPECT_EQ(dialogs.messages, QStringList{ProgramCaption() + "|Please select a Mp3/Wav File !"});
}

TEST_F(AveragePanel, SlotColoursGoToTheRegistryAtOnce)
{
    dialogs.colorAnswer = QColor(10, 20, 30);
    pan->cb_F[4]->click();
    EXPECT_EQ(RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "cb_f5", -1), 30 << 16 | 20 << 8 | 10);
    EXPECT_EQ(pan->cb_F[3]->ColorValue(), 255 | 128 << 16) << "slot 4's default";
}

TEST(CompareExport, BandLevelsAndCsvLines)
{
    struct Text {
        double db;
        const char* text;
    } texts[] = {{std::nan(""), "0"}, {0.0, " 0"}, {-0.4, " 0"}, {-6.02, "-6"}, {-20.0, "-20"}, {6.4, " 6"}, {-102.5, "-102"}};
    for (const Text& t : texts)
        EXPECT_EQ(TCompareExport::LevelText(t.db), t.text) << t.db;

    // Stored values to dBFS: log units 2721.3 per dB from -60 dB, linear ones 16 x the amplitude.
    TSlotRecord log, linear, hanning;
    linear.Units = TSlotRecord::suLinear;
    hanning.LevelOffsetDb = 6.02; // values of a spectrum that left the window's gain in
    struct Level {
        const TSlotRecord& record;
        int64_t value;
        double db;
    } levels[] = {{log, 0, -60}, {log, 163278, 0}, {log, 108852, -20}, {log, -163278, -120}, {log, -1000000, TSlotRecord::BottomDb},
                  {linear, 524288, 0}, {linear, 52429, -20}, {linear, 0, TSlotRecord::BottomDb}, {hanning, 108852, -13.98}};
    for (const Level& l : levels)
        EXPECT_NEAR(l.record.ToDb(l.value), l.db, 0.01) << l.value;

    TSlotCurve a, b;
    a.Values.assign(1024, 7);
    b.Values.assign(1024, 9);
    const QStringList csv = TCompareExport::CsvLines(a, b, 1023);
    EXPECT_EQ(csv.size(), 1023);
    EXPECT_EQ(csv.last(), "7;9;22006.93;-60.00;-60.00;");

    // One line at -20 dB in the 1 kHz band of a 48 kHz curve: that band reads it; bands beyond the
    // curve's last line have no level.
    TSlotCurve tone;
    tone.Record.SampleRate = 48000;
    tone.Record.FFTLength = 2048;
    tone.Values.assign(1024, TSlotRecord::LogUnits(TSlotRecord::BottomDb));
    tone.Values[43] = TSlotRecord::LogUnits(-20); // 1007.8 Hz
    const std::vector<double> bands = TCompareExport::BandLevels(tone);
    ASSERT_EQ(bands.size(), 31u);
    EXPECT_NEAR(bands[17], -20, 0.01);
    EXPECT_LT(bands[16], -120);
    tone.Record.SampleRate = 22050;
    EXPECT_TRUE(std::isnan(TCompareExport::BandLevels(tone)[29])) << "16 kHz lies above 11 kHz";
    EXPECT_EQ(TCompareExport::BandLines(tone).value(29), "0");
}

// Two slots scanned at different rates: their pair is neither shown nor exported, and the
// message names both; slots of one rate are shown on that rate's axis.
TEST_F(AveragePanel, PairsOfDifferentRatesAreRefused)
{
    auto write = [](const QString& Path, const QByteArray& Text) {
        QFile f(Path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Text);
    };
    QByteArray lines;
    for (int i = 0; i < 1024; ++i)
        lines += "27213\r\n";
    write(Peak("File2_avg_amp.sav"), lines);
    write(Peak("File2_scan.ini"), "[Scan]\r\nSampleRate=48000\r\nFFTLength=2048\r\n");
    write(Peak("File5_avg_amp.sav"), lines); // an older file: 44.1 kHz
    pan->rg_comp->SetItemIndex(1);
    ASSERT_EQ(dialogs.messages.size(), 1);
    for (const char* part : {"File 2 (48000 Hz", "File 5 (44100 Hz"})
        EXPECT_TRUE(dialogs.messages[0].contains(part)) << dialogs.messages[0].toStdString();
    dialogs.saveAnswer = Path("pair.csv");
    pan->CsvButtons[1]->click();
    pan->BandfitButtons[1]->click();
    EXPECT_EQ(dialogs.messages.size(), 3);
    EXPECT_FALSE(QFile::exists(Path("pair.csv")));
    EXPECT_FALSE(QFile::exists(Peak("bandfit_q.sav")));

    // A scan in the window at 48 kHz: recorded so, and shown on its own axis.
    ASSERT_TRUE(Shell(QString("sox -q -R -r 48000 -c 2 -n -b 16 '%1' synth 1 sine 1000 gain -12").arg(Path("t48.wav"))));
    dialogs.messages.clear();
    ScanInto(3, Path("t48.wav"));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join("\n").toStdString();
    TSlotCurve scanned;
    ASSERT_EQ(SlotFiles::Read(Peak("File3_avg_amp.sav"), scanned, nullptr), SlotFiles::rrOk);
    EXPECT_EQ(scanned.Record.SampleRate, 48000);
    EXPECT_EQ(main->Displays().MMSpectrum1->SampleRate(), 48000);

    // The same rate: shown on the 48 kHz axis.
    write(Peak("File5_scan.ini"), "[Scan]\r\nSampleRate=48000\r\nFFTLength=2048\r\n");
    dialogs.messages.clear();
    pan->rg_comp->SetItemIndex(0);
    pan->rg_comp->SetItemIndex(1);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join("\n").toStdString();
    EXPECT_EQ(main->Displays().MMSpectrum1->SampleRate(), 48000);
}

} // namespace

namespace {

TEST_F(AveragePanel, ClosingTheWindowDuringAScanEndsItWithoutWriting)
{
    ASSERT_TRUE(SoxWav(Path("long.wav"), "pinknoise", 120.0, "gain -10"));
    dialogs.openAnswer = Path("long.wav");
    pan->LoadButtons[1]->click();
    ASSERT_TRUE(pan->Scan().Running());
    main->close();
    EXPECT_FALSE(pan->Scan().Running());
    EXPECT_FALSE(QFile::exists(Peak("File2_avg_amp.sav")));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join("\n").toStdString();
}

} // namespace

namespace {

QString LoudnessSignal(const char* Name)
{
    static const std::string dir = [] {
        const std::string d = SONALYX_LOUDNESS_SIGNAL_DIR;
        const std::string command = std::string("sh '") + SONALYX_LOUDNESS_SIGNALS + "' '" + d + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return d;
    }();
    return QString::fromStdString(dir + "/" + Name + ".wav");
}

} // namespace

// Scanning a file into a slot measures its loudness from the scan's own buffers; the panel shows
// the selected slot's figures below the slots, clear of every other control.
TEST_F(AveragePanel, ScansMeasureLoudnessPerSlot)
{
    const QString tone = LoudnessSignal("tech3341-1"), steps = LoudnessSignal("tech3342-1");
    const QString silence = Path("silence.wav"), quad = Path("quad.wav");
    ASSERT_TRUE(Shell(QString("sox -q -n -r 44100 -c 2 -b 16 '%1' trim 0 2").arg(silence)));
    ASSERT_TRUE(Shell(QString("sox -q -n -r 44100 -c 4 -b 16 '%1' synth 2 sine 1000").arg(quad)));
    ScanInto(2, tone);
    ScanInto(3, steps);
    ScanInto(5, silence);
    ScanInto(6, quad);

    const TSlotLoudness& t = pan->Scan().SlotLoudness(2);
    EXPECT_EQ(t.File, tone);
    EXPECT_NEAR(t.Figures.Integrated, -23.0, 0.1);
    EXPECT_NEAR(t.Figures.MaxMomentary, -23.0, 0.1);
    EXPECT_NEAR(t.Figures.MaxShortTerm, -23.0, 0.1);
    EXPECT_NEAR(t.Figures.TruePeak, -23.0, 0.1);
    EXPECT_NEAR(t.Figures.Duration, 20.0, 0.01);
    EXPECT_NEAR(pan->Scan().SlotLoudness(3).Figures.Range, 10.0, 1.0);
    EXPECT_EQ(pan->Scan().SlotLoudness(5).Figures.Integrated, TLoudnessFigures::None);
    EXPECT_TRUE(pan->Scan().SlotLoudness(6).Problem.startsWith("4 channels")) << pan->Scan().SlotLoudness(6).Problem.toStdString();
    EXPECT_TRUE(pan->Scan().SlotLoudness(1).File.isEmpty());

    struct {
        int Slot;
        QString Part;
    } shown[] = {
        {1, "Loudness of File 1: no file scanned"},
        {3, QString::fromUtf8("range 10.")},
        {5, QString::fromUtf8("Integrated \u2212inf LUFS")},
        {6, "4 channels: loudness is defined for"},
        {2, QString::fromUtf8("Integrated \u221223.0 LUFS")},
    };
    for (const auto& s : shown) {
        pan->rg_File->Item(s.Slot - 1)->click();
        EXPECT_TRUE(pan->LoudnessLabel->text().contains(s.Part)) << s.Slot << ": " << pan->LoudnessLabel->text().toStdString();
    }

    const QRect label = pan->LoudnessLabel->geometry();
    for (QWidget* w : pan->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w != pan->LoudnessLabel && w->isVisible()) {
            EXPECT_FALSE(w->geometry().intersects(label)) << w->objectName().toStdString();
        }
    }
    EXPECT_TRUE(pan->rect().contains(label));
    pan->grab().save(session::ScreenshotDir() + "/average-panel-loudness.png");
}
