#include "ScanTestSupport.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/scan/TAmplitudeScan.h"
#include "analyzer/scan/TSlotRecord.h"
#include "analyzer/scan/TSpectrumRenderer.h"
#include "analysis/MMSpectrum.h"
#include "devices/MMWaveOut.h"
#include "files/MMAudioFile.h"
#include "framework/MMConnector.h"
#include "framework/MMPCMSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

using namespace scantest;

namespace {

// The chain and the main display as the main window has them, without the window.
class ScanEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        AppFolders::OverrideProgramFolder(folder.path());
        AppFolders::EnsureDataFolders();
        display = std::make_unique<TMMSpectrum>();
        display->resize(600, 300);
        display->SetFFTLength(2048);
        display->SetLogAmp(false);
        display->SetDecayMode(dmExponential);
        display->SetDecay(7);
        TAnalyzerDisplays d;
        d.MMSpectrum1 = display.get();
        chain.AttachDisplays(d);
        scan = std::make_unique<TAmplitudeScan>(chain, *display, state);
        scan->OnFinished = [this](const TScanResult& r) {
            result = r;
            finished = true;
        };
    }
    void TearDown() override
    {
        scan.reset();
        AppFolders::OverrideProgramFolder(QString());
    }
    // Scans File and waits for its end; false when it did not start.
    bool Scan(const QString& file)
    {
        finished = false;
        error.clear();
        if (!scan->Start(file, &error))
            return false;
        EXPECT_TRUE(PumpUntil([&] { return finished; })) << "the scan ends";
        return true;
    }
    QString Path(const QString& name) const { return folder.filePath(name); }

    QTemporaryDir folder;
    TAnalyzerChain chain;
    TAnalyzerState state;
    std::unique_ptr<TMMSpectrum> display;
    std::unique_ptr<TAmplitudeScan> scan;
    TScanResult result;
    bool finished = false;
    QString error;
};

TEST_F(ScanEngine, ToneLandsInItsBinInBothCurvesAtEitherFftLength)
{
    ASSERT_TRUE(SoxWav(Path("tone.wav"), "sine 1000", 3.0, "gain -6"));
    struct Case {
        int fft;
        int lines;
        int bin;
    } cases[] = {{2048, 1024, 46}, {4096, 2048, 93}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fft);
        display->SetFFTLength(c.fft);
        scan->SelectScanSlot(2);
        EXPECT_FALSE(state.PlainScan);
        ASSERT_TRUE(Scan(Path("tone.wav"))) << error.toStdString();
        ASSERT_TRUE(result.Ok) << result.Error.toStdString();
        EXPECT_EQ(result.Slot, 2);
        EXPECT_EQ(result.Rows, (3 * 44100 * 4 + 8191) / 8192u);
        const auto mean = ReadSav(TAmplitudeScan::MeanFileName(2));
        const auto high = ReadSav(TAmplitudeScan::HighFileName(2));
        ASSERT_EQ(int(mean.size()), c.lines);
        ASSERT_EQ(int(high.size()), c.lines);
        EXPECT_EQ(ArgMax(mean), c.bin);
        EXPECT_EQ(ArgMax(high), c.bin);
        EXPECT_GE(high[c.bin], mean[c.bin]);
        EXPECT_GT(mean[c.bin], 100 * std::max<int64_t>(mean[c.bin * 3 + 7], 1)) << "a clean peak";
        EXPECT_TRUE(state.PlainScan) << "set again by the end of the scan";
        EXPECT_FALSE(QFile::exists(TAmplitudeScan::DummyFileName())) << "a slot scan writes only its slot";
        EXPECT_EQ(scan->Progress(), 100);
    }
    // The chain is back as the real-time analysis needs it.
    EXPECT_EQ(chain.MMConnector1->Output(), static_cast<TMMDSPComponent*>(chain.conect2.get()));
    EXPECT_EQ(chain.MMWaveOut1->Input(), static_cast<TMMDSPComponent*>(chain.waveplayer.get()));
}

TEST_F(ScanEngine, Mp3ScansLikeItsWave)
{
    ASSERT_TRUE(SoxWav(Path("tone.wav"), "sine 2500", 2.0, "gain -6"));
    ASSERT_TRUE(LameMp3(Path("tone.wav"), Path("tone.mp3")));
    scan->SelectScanSlot(4);
    ASSERT_TRUE(Scan(Path("tone.mp3"))) << error.toStdString();
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_EQ(ArgMax(ReadSav(TAmplitudeScan::MeanFileName(4))), 116); // 2500 Hz * 2048 / 44100
    EXPECT_EQ(ArgMax(ReadSav(TAmplitudeScan::HighFileName(4))), 116);
}

TEST_F(ScanEngine, BadFilesAreRefusedAndTheSlotKeepsItsFiles)
{
    ASSERT_TRUE(SoxWav(Path("tone.wav"), "sine 1000", 1.0));
    scan->SelectScanSlot(1);
    ASSERT_TRUE(Scan(Path("tone.wav")));
    const auto before = ReadSav(TAmplitudeScan::MeanFileName(1));
    ASSERT_EQ(before.size(), 1024u);

    QFile garbage(Path("garbage.wav"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(5000, 'x'));
    garbage.close();
    QFile empty(Path("empty.wav"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    {
        // A valid header with no samples.
        QFile noData(Path("silent0.wav"));
        ASSERT_TRUE(noData.open(QIODevice::WriteOnly));
        QByteArray h("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\x44\xac\0\0\x10\xb1\x02\0\x04\0\x10\0data\0\0\0\0", 44);
        noData.write(h);
    }
    for (const QString& name : {QString("missing.wav"), QString("garbage.wav"), QString("empty.wav"), QString("silent0.wav")}) {
        SCOPED_TRACE(name.toStdString());
        scan->SelectScanSlot(1);
        EXPECT_FALSE(Scan(Path(name)));
        EXPECT_TRUE(error.contains(name)) << error.toStdString();
        EXPECT_FALSE(scan->Running());
        EXPECT_EQ(ReadSav(TAmplitudeScan::MeanFileName(1)), before);
    }
    // Still usable afterwards.
    scan->SelectScanSlot(1);
    ASSERT_TRUE(Scan(Path("tone.wav"))) << error.toStdString();
    EXPECT_TRUE(result.Ok);
}

TEST_F(ScanEngine, OneRowIsItsOwnMean)
{
    // Exactly 8192 bytes of audio: one row.
    ASSERT_TRUE(Shell(QString("sox -q -R -n -r 44100 -c 2 -b 16 '%1' synth 2048s sine 3000").arg(Path("short.wav"))));
    scan->SelectScanSlot(3);
    ASSERT_TRUE(Scan(Path("short.wav"))) << error.toStdString();
    ASSERT_EQ(result.Rows, 1u);
    const auto mean = ReadSav(TAmplitudeScan::MeanFileName(3));
    EXPECT_EQ(mean, ReadSav(TAmplitudeScan::HighFileName(3)));
    ASSERT_EQ(mean.size(), 1024u);
}

// In logarithmic units the values the spectrum gives above its floor are stored as they are;
// below it the scan goes on with levels of its own instead of stopping at 0.
TEST_F(ScanEngine, LogUnitsAboveTheFloorAreTheSpectrumsOwn)
{
    display->SetLogAmp(true);
    display->SetDecayMode(dmNone);
    // One row of a tone and pink noise between two rows of digital silence, which take
    // the file source's 1 ms ramps at the start and the end. The rate stands before "-n", so
    // that sox synthesises at 44.1 kHz and 2048 samples stay 2048.
    const QString make = "sox -q -R -D -r 44100 -c 2 -n -b 16 '%1' synth 2048s ";
    ASSERT_TRUE(Shell(QString(make + "sine 3000 gain -20").arg(Path("tone.wav"))));
    ASSERT_TRUE(Shell(QString(make + "pinknoise gain -15").arg(Path("noise.wav"))));
    ASSERT_TRUE(Shell(QString(make + "sine 1000 vol 0").arg(Path("silence.wav"))));
    ASSERT_TRUE(Shell(QString("sox -q -R -m -v 1 '%1' -v 1 '%2' '%3'").arg(Path("tone.wav"), Path("noise.wav"), Path("row.wav"))));
    ASSERT_TRUE(Shell(QString("sox -q '%1' -t raw '%2'").arg(Path("row.wav"), Path("row.raw"))));
    ASSERT_TRUE(Shell(QString("sox -q '%1' '%2' '%1' '%3'").arg(Path("silence.wav"), Path("row.wav"), Path("rows.wav"))));
    QFile raw(Path("row.raw"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray block = raw.readAll();
    ASSERT_EQ(block.size(), 8192);
    for (TMMFFTWindow window : {fwRectangular, fwHanning, fwBlackman}) {
        SCOPED_TRACE(int(window));
        display->SetWindow(window);
        scan->SelectScanSlot(3);
        ASSERT_TRUE(Scan(Path("rows.wav"))) << error.toStdString();
        ASSERT_EQ(result.Rows, 3u);
        // The highest curve is the middle row wherever it stands above the silence.
        const auto high = ReadSav(TAmplitudeScan::HighFileName(3));
        ASSERT_EQ(high.size(), 1024u);

        // The same block through a spectrum of the same settings.
        TMMSpectrum reference;
        reference.SetNumPeaks(0);
        reference.resize(64, 40);
        TSpectrumRenderer::CopyAnalysis(*display, reference);
        TWaveFormatEx format{};
        BuildPCMFormat(format, 16, 2, 44100);
        reference.AssignPCMFormat(&format);
        reference.ProcessBlock(block.constData());
        int above = 0, below = 0, deeper = 0;
        for (int b = 0; b < 1024; ++b) {
            const int32_t v = reference.Values()[b];
            if (v > 0) {
                ++above;
                ASSERT_EQ(high[b], v) << b;
            } else {
                ++below;
                ASSERT_LE(high[b], 0) << b;
                deeper += high[b] < 0;
            }
        }
        EXPECT_GT(above, 50);
        EXPECT_GT(below, 50) << "the noise's upper lines lie below -60 dB";
        EXPECT_GT(deeper, below * 9 / 10) << "stored below the old floor, not at it";
    }
}

TEST_F(ScanEngine, MeanCoversTheWholeFileHoweverLong)
{
    // Silence for more rows than a slot once kept, then a 5 kHz tone at the very end.
    const int silentRows = 2100, toneRows = 40;
    // Digital silence (no dither), synthesised at 44.1 kHz so that the sample counts hold.
    ASSERT_TRUE(Shell(QString("sox -q -R -D -r 44100 -c 2 -n -b 16 '%1' synth %2s sine 1000 vol 0")
                          .arg(Path("silence.wav"))
                          .arg(silentRows * 2048)));
    ASSERT_TRUE(Shell(QString("sox -q -R -r 44100 -c 2 -n -b 16 '%1' synth %2s sine 5000 gain -6")
                          .arg(Path("tone.wav"))
                          .arg(toneRows * 2048)));
    ASSERT_TRUE(Shell(QString("sox -q '%1' '%2' '%3'").arg(Path("silence.wav"), Path("tone.wav"), Path("long.wav"))));
    for (bool logUnits : {false, true}) {
        SCOPED_TRACE(logUnits ? "logarithmic units" : "linear units");
        display->SetWindow(fwRectangular);
        display->SetLogAmp(logUnits);
        // Step-up decay follows the tone's start at once, so its rows read its full level.
        display->SetDecayMode(logUnits ? dmNone : dmStepUp);
        scan->SelectScanSlot(5);
        ASSERT_TRUE(Scan(Path("long.wav"))) << error.toStdString();
        EXPECT_EQ(result.Rows, uint32_t(silentRows + toneRows));
        const auto mean = ReadSav(TAmplitudeScan::MeanFileName(5));
        const auto high = ReadSav(TAmplitudeScan::HighFileName(5));
        ASSERT_EQ(mean.size(), 1024u);
        const int bin5k = 232; // 5000 * 2048 / 44100
        EXPECT_EQ(ArgMax(mean), bin5k) << "the tone at the end is in the mean";
        EXPECT_EQ(ArgMax(high), bin5k);
        // Its share of the rows: 40 of 2140 in amplitude, or in log units that share of the
        // distance from the silence's bottom to the tone.
        TSlotRecord record;
        ASSERT_TRUE(TSlotRecord::Read(TAmplitudeScan::MeanFileName(5), 1024, record, nullptr));
        const double share = double(toneRows) / (silentRows + toneRows);
        const double toneDb = record.ToDb(high[bin5k]);
        const double expected = logUnits ? TSlotRecord::BottomDb + share * (toneDb - TSlotRecord::BottomDb)
                                         : toneDb + 20 * std::log10(share);
        EXPECT_NEAR(record.ToDb(mean[bin5k]), expected, 1.0);
        if (logUnits) {
            EXPECT_LE(record.ToDb(mean[100]), -120) << "silence, and the tone's leakage in 2 % of the rows";
        }
    }
}

TEST_F(ScanEngine, ScanWithoutSlotWritesTheDummyAndRescanContinuesTheSlot)
{
    ASSERT_TRUE(SoxWav(Path("tone.wav"), "sine 1000", 1.0));
    // Fresh start: no slot, a plain scan.
    ASSERT_TRUE(Scan(Path("tone.wav")));
    EXPECT_TRUE(QFile::exists(TAmplitudeScan::DummyFileName()));
    EXPECT_EQ(result.Slot, 0);
    EXPECT_FALSE(QFile::exists(TAmplitudeScan::MeanFileName(1)));

    scan->SelectScanSlot(6);
    ASSERT_TRUE(Scan(Path("tone.wav")));
    const uint32_t rows = result.Rows;
    QFile::remove(TAmplitudeScan::DummyFileName());
    // A named scan after it records into the same slot again, on from its rows.
    ASSERT_TRUE(Scan(Path("tone.wav")));
    EXPECT_EQ(result.Rows, 2 * rows);
    EXPECT_TRUE(QFile::exists(TAmplitudeScan::DummyFileName()));
    // Selecting the slot again starts it afresh.
    scan->SelectScanSlot(6);
    ASSERT_TRUE(Scan(Path("tone.wav")));
    EXPECT_EQ(result.Rows, rows);
}

} // namespace
