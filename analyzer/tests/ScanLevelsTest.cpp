// Levels through the scan, the slot files and their exports on the command line, against
// references that never pass through our spectrum: sox makes the signals, and a plain periodogram
// of the whole file gives the true third-octave bands.
#include "ScanTestSupport.h"
#include "MainWindowSession.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/app/ComponentIndex.h"
#include "analyzer/app/IniFile.h"
#include "analyzer/cli/CommandLine.h"
#include "analyzer/exports/TCompareExport.h"
#include "analyzer/scan/TAmplitudeScan.h"
#include "analyzer/scan/TSlotRecord.h"
#include "analysis/FFT.h"
#include "analysis/MMSpectrum.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

using scantest::ReadSav;
using scantest::Shell;

struct Result {
    int exit;
    std::string out, err;
};

Result Cli(const std::vector<std::string>& Args)
{
    std::ostringstream out, err;
    const int exit = ExecuteCommandLine(Args, out, err, false);
    return {exit, out.str(), err.str()};
}

bool Contains(const std::string& Text, const std::string& Part)
{
    return Text.find(Part) != std::string::npos;
}

// A stereo 16-bit WAV made by sox from its synth options, synthesised at Rate itself (the rate
// stands before "-n"; after it, sox would synthesise at 48 kHz and resample).
bool Sox(const QString& Path, int Rate, const QString& Synth, double Seconds, const QString& Effects = {})
{
    return Shell(QString("sox -q -R -r %1 -c 2 -n -b 16 '%2' synth %3 %4 %5").arg(Rate).arg(Path).arg(Seconds).arg(Synth, Effects));
}

// Sines (frequency, level in dBFS) summed into one 16-bit file at 44.1 kHz, dithered once.
bool Sines(const QString& Path, const std::vector<std::pair<double, double>>& Tones, double Seconds)
{
    QString mix = "sox -q -R -m";
    for (size_t i = 0; i < Tones.size(); ++i) {
        const QString part = Path + QString(".%1.wav").arg(i);
        if (!Shell(QString("sox -q -R -r 44100 -c 2 -n -b 32 -e floating-point '%1' synth %2 sine %3 gain %4")
                       .arg(part)
                       .arg(Seconds)
                       .arg(Tones[i].first, 0, 'f', 6)
                       .arg(Tones[i].second)))
            return false;
        mix += QString(" -v 1 '%1'").arg(part);
    }
    return Shell(mix + QString(" -b 16 -e signed-integer '%1'").arg(Path));
}

// Band level in dB of each third-octave band (NaN where the band reaches half the rate), from
// the whole file's periodogram: no blocks, no window, no stored units.
std::vector<double> TrueBands(const QString& Wav, int Rate)
{
    const QString raw = Wav + ".raw";
    std::vector<double> bands(TCompareExport::Bands, std::nan(""));
    if (!Shell(QString("sox -q '%1' -t raw -e signed -b 16 -c 1 '%2'").arg(Wav, raw)))
        return bands;
    QFile f(raw);
    if (!f.open(QIODevice::ReadOnly))
        return bands;
    const QByteArray bytes = f.readAll();
    const auto* s = reinterpret_cast<const int16_t*>(bytes.constData());
    const int count = static_cast<int>(bytes.size() / 2);
    int order = 1;
    while ((1 << order) < count)
        ++order;
    const int n = 1 << order;
    std::vector<float> x(static_cast<size_t>(n), 0.0f);
    for (int i = 0; i < count; ++i)
        x[static_cast<size_t>(i)] = s[i] / 32768.0f;
    PRealFFTTables tables = InitRealFFT(order);
    DoRealFFT(tables, x.data(), 1);
    DoneRealFFT(tables);
    for (int k = 0; k < TCompareExport::Bands; ++k) {
        const double c = TCompareExport::BandCentre(k), lo = c / std::pow(10.0, 0.05), hi = c * std::pow(10.0, 0.05);
        if (hi >= Rate / 2.0)
            continue;
        double power = 0;
        for (int i = static_cast<int>(std::ceil(lo * n / Rate)); i < n / 2 && i < hi * n / Rate; ++i) {
            const double re = x[2 * static_cast<size_t>(i)], im = x[2 * static_cast<size_t>(i) + 1];
            power += re * re + im * im;
        }
        // Mean square of the band's content, doubled: a full-scale sine reads 0 dB.
        bands[static_cast<size_t>(k)] = 10.0 * std::log10(2.0 * power / (double(count) * count));
    }
    return bands;
}

// bandfit's slider for two band levels: whole decibels, half their difference toward zero,
// clamped to +-12.
int Slider(double Q, double N)
{
    const long q = std::lround(Q), n = std::lround(N);
    return static_cast<int>(std::clamp<long>((q - n) / 2, -12, 12));
}

class ScanLevels : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        ASSERT_TRUE(files.isValid());
        AppFolders::OverrideProgramFolder(folder.path());
        AppFolders::EnsureDataFolders();
    }
    void TearDown() override
    {
        AppFolders::OverrideProgramFolder(QString());
        MainWindowFixture::TearDown();
    }
    QString Path(const QString& Name) const { return files.filePath(Name); }
    static QString Peak(const QString& Name) { return QDir(AppFolders::DataFolder(AppFolders::PeakData)).filePath(Name); }
    static QString Excel(const QString& Name) { return QDir(AppFolders::DataFolder(AppFolders::ExcelExport)).filePath(Name); }
    // The analysis choices saved as default, which the command line takes from the project file.
    static void SaveAnalysis(TMMFFTWindow Window, TMMDecayMode Decay)
    {
        TIniFile ini(QDir(AppFolders::DataFolder(AppFolders::Projects)).filePath("Default.prj"));
        ini.WriteInteger(ComponentSection("SpinBnt"), ComponentKey("MMSpinButton3"), Window);
        ini.WriteInteger(ComponentSection("SpinBnt"), ComponentKey("MMSpinButton4"), Decay);
        ASSERT_TRUE(ini.UpdateFile()) << ini.ErrorText().toStdString();
    }
    void ScanSlot(int Slot, const QString& File, int Fft = 2048)
    {
        const Result r = Cli({"scan", "--slot", std::to_string(Slot), "--fft", std::to_string(Fft), File.toStdString()});
        ASSERT_EQ(r.exit, 0) << r.err;
    }
    // Lines of the pair 1 CSV of the mean (or highest) curves, split at ";".
    std::vector<QStringList> Csv(bool Highest = false)
    {
        std::vector<std::string> args = {"export", "--pair", "1", "--csv"};
        if (Highest)
            args.push_back("--highest");
        const Result r = Cli(args);
        EXPECT_EQ(r.exit, 0) << r.err;
        QFile f(Excel(Highest ? "File1_File4_hi.csv" : "File1_File4_avg.csv"));
        std::vector<QStringList> rows;
        if (!f.open(QIODevice::ReadOnly))
            return rows;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                rows.push_back(QString::fromLatin1(line.trimmed()).split(';'));
        return rows;
    }

    QTemporaryDir files;
};

// Pink noise against the same noise through a 12 dB cut at 1 kHz: bandfit's sliders read what its
// own rule gives of the true band levels, within one step, whatever the window, decay mode, rate
// and level.
TEST_F(ScanLevels, EqualizerResultFollowsTheTrueBandDifference)
{
    struct Case {
        int rate;
        TMMFFTWindow window;
        TMMDecayMode decay;
        double gainQ, gainN; // level of each file
    } cases[] = {
        {44100, fwRectangular, dmNone, -10, -10},
        {44100, fwRectangular, dmNone, -24, -24},
        {48000, fwHanning, dmNone, -24, -24},
        {48000, fwHanning, dmStepUp, -10, -10},
        {44100, fwHanning, dmExponential, -24, -24},
        {44100, fwRectangular, dmNone, -10, -24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, window " << int(c.window) << ", decay mode " << int(c.decay)
                                        << ", levels " << c.gainQ << "/" << c.gainN);
        SaveAnalysis(c.window, c.decay);
        const QString q = Path("q.wav"), n = Path("n.wav");
        ASSERT_TRUE(Sox(q, c.rate, "pinknoise", 10, QString("gain %1").arg(c.gainQ)));
        ASSERT_TRUE(Shell(QString("sox -q -R '%1' '%2' equalizer 1000 1q -12 gain %3").arg(q, n).arg(c.gainN - c.gainQ)));
        ScanSlot(1, q);
        ScanSlot(4, n);
        const Result r = Cli({"export", "--pair", "1", "--bandfit-files"});
        ASSERT_EQ(r.exit, 0) << r.err;
        const auto bq = ReadSav(Peak("bandfit_q.sav")), bn = ReadSav(Peak("bandfit_n.sav"));
        ASSERT_EQ(bq.size(), 31u);
        ASSERT_EQ(bn.size(), 31u);
        const auto tq = TrueBands(q, c.rate), tn = TrueBands(n, c.rate);
        int checked = 0;
        for (int k = 0; k < 31; ++k) {
            if (std::isnan(tq[k]))
                continue;
            const int shown = static_cast<int>(std::clamp<int64_t>((bq[k] - bn[k]) / 2, -12, 12));
            EXPECT_NEAR(shown, Slider(tq[k], tn[k]), 1) << "band " << k + 1 << " (" << TCompareExport::BandCentre(k)
                                                        << " Hz): true " << tq[k] << " / " << tn[k];
            ++checked;
        }
        EXPECT_GE(checked, 29);
    }
}

// A bin-centred sine reads its level in the CSV, in every window and in either kind of units.
TEST_F(ScanLevels, CsvReadsTheLevelOfABinCentredSine)
{
    // Lines 93, 186 and 372 of FFT 2048 at 44.1 kHz.
    const double step = 44100.0 / 2048;
    const QString mix = Path("sines.wav");
    ASSERT_TRUE(Sines(mix, {{93 * step, -6}, {186 * step, -20}, {372 * step, -40}}, 2));
    struct Case {
        TMMFFTWindow window;
        TMMDecayMode decay;
    };
    std::vector<Case> cases;
    for (int w = fwRectangular; w <= fwParzen; ++w)
        cases.push_back({static_cast<TMMFFTWindow>(w), dmNone});
    cases.push_back({fwHanning, dmStepUp});
    cases.push_back({fwBlackman, dmExponential});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "window " << int(c.window) << ", decay mode " << int(c.decay));
        SaveAnalysis(c.window, c.decay);
        ScanSlot(1, mix);
        ScanSlot(4, mix);
        // The mean of an exponential decay includes its rise at the start; its highest value is
        // the settled level.
        const auto rows = Csv(c.decay == dmExponential);
        ASSERT_EQ(rows.size(), 1023u);
        for (const auto& [line, level] : {std::pair{93, -6.0}, std::pair{186, -20.0}, std::pair{372, -40.0}}) {
            EXPECT_NEAR(rows[line][2].toDouble(), line * step, 0.01);
            EXPECT_NEAR(rows[line][3].toDouble(), level, 0.5) << "line " << line;
            EXPECT_EQ(rows[line][3], rows[line][4]);
        }
    }
}

// Below the spectrum's old floor of -60 dB: a quiet tone keeps its level, and the noise floor
// of a 16-bit file lies far below; the picture's values above -60 dB are unchanged.
TEST_F(ScanLevels, StoredValuesGoOnBelowMinusSixtyDb)
{
    const double step = 44100.0 / 2048;
    ASSERT_TRUE(Sines(Path("quiet.wav"), {{93 * step, -20}, {372 * step, -84}}, 2));
    SaveAnalysis(fwHanning, dmNone);
    ScanSlot(1, Path("quiet.wav"));
    ScanSlot(4, Path("quiet.wav"));
    const auto mean = ReadSav(Peak("File1_avg_amp.sav"));
    ASSERT_EQ(mean.size(), 1024u);
    EXPECT_GT(mean[93], 0);
    EXPECT_LT(mean[372], 0) << "below the old floor";
    const auto rows = Csv();
    ASSERT_EQ(rows.size(), 1023u);
    EXPECT_NEAR(rows[93][3].toDouble(), -20, 0.5);
    EXPECT_NEAR(rows[372][3].toDouble(), -84, 0.5);
    EXPECT_LT(rows[700][3].toDouble(), -115) << "the dither's floor";
    EXPECT_GE(rows[700][3].toDouble(), TSlotRecord::BottomDb);
}

// A 1 kHz sine lands at 1 kHz at any rate: in the CSV's frequency column, in the record and in
// the band files.
TEST_F(ScanLevels, EachRateKeepsItsOwnFrequencyAxis)
{
    SaveAnalysis(fwHanning, dmNone);
    for (int rate : {22050, 32000, 44100, 48000, 96000}) {
        SCOPED_TRACE(rate);
        const QString tone = Path("tone.wav");
        ASSERT_TRUE(Sox(tone, rate, "sine 1000", 1, "gain -12"));
        ScanSlot(1, tone);
        ScanSlot(4, tone);
        TSlotCurve curve;
        ASSERT_EQ(SlotFiles::Read(Peak("File1_avg_amp.sav"), curve, nullptr), SlotFiles::rrOk);
        EXPECT_EQ(curve.Record.SampleRate, rate);
        EXPECT_EQ(curve.Record.FFTLength, 2048);
        EXPECT_TRUE(curve.Record.Recorded);
        const auto rows = Csv();
        ASSERT_EQ(rows.size(), 1023u);
        const auto loudest = std::max_element(rows.begin(), rows.end(), [](const QStringList& a, const QStringList& b) {
            return a[3].toDouble() < b[3].toDouble();
        });
        EXPECT_NEAR((*loudest)[2].toDouble(), 1000, rate / 2048.0 / 2) << "the tone's line";
        EXPECT_NEAR((*loudest)[3].toDouble(), -12, 1.5) << "between lines the level reads low by up to the window's scalloping";
        ASSERT_EQ(Cli({"export", "--pair", "1", "--bandfit-files"}).exit, 0);
        const auto bands = ReadSav(Peak("bandfit_q.sav"));
        ASSERT_EQ(bands.size(), 31u);
        EXPECT_NEAR(double(bands[17]), -12, 1) << "the 1000 Hz band";
        for (int k = 0; k < 31; ++k) {
            if (k == 17)
                continue;
            if (TCompareExport::BandCentre(k) / std::pow(10.0, 0.05) >= rate / 2.0)
                EXPECT_EQ(bands[k], 0) << "band " << k + 1 << " lies above half the rate";
            else
                EXPECT_LT(bands[k], bands[17] - 10) << "band " << k + 1;
        }
    }
}

// Slot files edited by hand or mixed up with their records: refused with a message naming the
// file, and no export is written.
TEST_F(ScanLevels, GarbledOrContradictorySlotFilesAreRefused)
{
    auto write = [](const QString& Path, const QByteArray& Text) {
        QFile f(Path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Text);
    };
    auto lines = [](int Count) {
        QByteArray t;
        for (int i = 0; i < Count; ++i)
            t += "27213\r\n";
        return t;
    };
    const QByteArray good = "[Scan]\r\nSampleRate=48000\r\nFFTLength=2048\r\nUnits=log\r\n";
    struct Case {
        const char* what;
        QByteArray sav, record; // record empty: none beside the file
        const char* named;      // the file the message names
    } cases[] = {
        {"a line that is not a number", "12\r\nabc\r\n", good, "File1_avg_amp.sav"},
        {"more lines than the recorded FFT length", lines(1500), good, "File1_scan.ini"},
        {"fewer lines than the recorded FFT length", lines(512), good, "File1_scan.ini"},
        {"a rate that is not a number", lines(1024), "SampleRate=fast\r\nFFTLength=2048\r\n", "File1_scan.ini"},
        {"no FFT length", lines(1024), "SampleRate=48000\r\n", "File1_scan.ini"},
        {"an FFT length that is no power of two", lines(1000), "SampleRate=48000\r\nFFTLength=2000\r\n", "File1_scan.ini"},
        {"unknown units", lines(1024), "SampleRate=48000\r\nFFTLength=2048\r\nUnits=volts\r\n", "File1_scan.ini"},
        {"a line without a value", lines(1024), "SampleRate=48000\r\nFFTLength=2048\r\ngarbage\r\n", "File1_scan.ini"},
        {"no record and more lines than any scan writes", lines(3000), "", "File1_scan.ini"},
    };
    write(Peak("File4_avg_amp.sav"), lines(1024));
    write(Peak("File4_scan.ini"), good);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(Peak("File1_scan.ini"));
        write(Peak("File1_avg_amp.sav"), c.sav);
        if (!c.record.isEmpty())
            write(Peak("File1_scan.ini"), c.record);
        TSlotCurve curve;
        QString error;
        EXPECT_EQ(SlotFiles::Read(Peak("File1_avg_amp.sav"), curve, &error), SlotFiles::rrBad);
        EXPECT_TRUE(error.contains(c.named)) << error.toStdString();
        EXPECT_TRUE(curve.Values.empty());
        const Result r = Cli({"export", "--pair", "1", "--csv", "--jpg", "--bandfit-files"});
        EXPECT_EQ(r.exit, 1);
        EXPECT_TRUE(Contains(r.err, c.named)) << r.err;
        EXPECT_TRUE(QDir(AppFolders::DataFolder(AppFolders::ExcelExport)).isEmpty());
        EXPECT_FALSE(QFile::exists(Peak("bandfit_q.sav")));
    }

    // An older slot file without a record is taken as 44.1 kHz and its line count.
    QFile::remove(Peak("File1_scan.ini"));
    write(Peak("File1_avg_amp.sav"), lines(1024));
    TSlotCurve old;
    ASSERT_EQ(SlotFiles::Read(Peak("File1_avg_amp.sav"), old, nullptr), SlotFiles::rrOk);
    EXPECT_FALSE(old.Record.Recorded);
    EXPECT_EQ(old.Record.SampleRate, 44100);
    EXPECT_EQ(old.Record.FFTLength, 2048);
    EXPECT_EQ(old.Values.size(), 1024u);
}

// Slots scanned at different rates or FFT lengths are not compared line by line.
TEST_F(ScanLevels, SlotsOfDifferentRatesOrLengthsAreNotCompared)
{
    ASSERT_TRUE(Sox(Path("t44.wav"), 44100, "sine 1000", 1, "gain -12"));
    ASSERT_TRUE(Sox(Path("t48.wav"), 48000, "sine 1000", 1, "gain -12"));
    struct Case {
        QString fileA, fileB;
        int fftA, fftB;
        std::vector<std::string> named;
    } cases[] = {
        {Path("t48.wav"), Path("t44.wav"), 2048, 2048, {"File 1 (48000 Hz, FFT length 2048", "File 4 (44100 Hz, FFT length 2048"}},
        {Path("t44.wav"), Path("t44.wav"), 4096, 2048, {"File 1 (44100 Hz, FFT length 4096", "File 4 (44100 Hz, FFT length 2048"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named[0]);
        ScanSlot(1, c.fileA, c.fftA);
        ScanSlot(4, c.fileB, c.fftB);
        const Result r = Cli({"export", "--pair", "1", "--csv", "--jpg", "--bandfit-files"});
        EXPECT_EQ(r.exit, 1);
        for (const std::string& n : c.named)
            EXPECT_TRUE(Contains(r.err, n)) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(QDir(AppFolders::DataFolder(AppFolders::ExcelExport)).isEmpty());
        EXPECT_FALSE(QFile::exists(Peak("bandfit_q.sav")));
    }
}

} // namespace
