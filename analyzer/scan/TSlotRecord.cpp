/*
 * Describes and converts slot curves. A record of rate, FFT length, units, window, decay mode and
 * level offset is written as a small key=value file beside a .sav file. Reading it back checks
 * each value's range and checks it against that file's line count. Stored values are turned into
 * dBFS using the window's sums of quantised weights. SlotFiles::Read reads a .sav file through
 * TSavFile and then its record, dropping the values when they disagree, and Comparable decides
 * whether two records can be compared line by line.
 */
#include "analyzer/scan/TSlotRecord.h"

#include "analyzer/exports/TSavFile.h"
#include "analysis/MMSpectrum.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// 8192 units per factor 2 in power, as the spectrum's logarithmic values count.
const double kUnitsPerDb = 819.2 * std::log(10.0) / std::log(2.0);
// The spectrum's logarithmic values are 0 at this level.
constexpr double kLogZeroDb = -60.0;
// Linear values: 16 x the amplitude in 16-bit units.
constexpr double kLinearFullScale = 16.0 * 32768.0;

constexpr int kMaxLines = TMMSpectrum::MaxBins;

const char* UnitsName(TSlotRecord::TUnits Units)
{
    return Units == TSlotRecord::suLog ? "log" : "linear";
}

// The window's weights as the spectrum applies them: sum and sum of squares.
struct TWindowSums {
    double Sum = 0, Squares = 0;
};

TWindowSums WindowSums(TMMFFTWindow Window, int Length)
{
    TWindowSums s;
    for (int i = 0; i < Length; ++i) {
        // Each weight is rounded to 15 bits and divided by 32768, so a rectangular window sums to
        // N x 32767/32768 rather than N, and its coherent gain is about -0.0003 dB rather than
        // exactly 0.
        const double w = std::floor(WindowValue(Window, i, Length) * 32767.0 + 0.5) / 32768.0;
        s.Sum += w;
        s.Squares += w * w;
    }
    return s;
}



QString Name(const QString& Path)
{
    return QFileInfo(Path).fileName();
}

// Files are read up to one line past the longest curve, so a count above it means "more".
QString LineCount(int Lines)
{
    return Lines > kMaxLines ? QString("more than %1 lines").arg(kMaxLines) : QString("%1 lines").arg(Lines);
}

} // namespace

double TSlotRecord::CoherentGainDb(TMMFFTWindow Window, int Length)
{
    const TWindowSums s = WindowSums(Window, Length);
    // Lengths below 2 or a zero sum give 0 dB instead of a logarithm of zero.
    return Length >= 2 && s.Sum > 0 ? 20.0 * std::log10(s.Sum / Length) : 0;
}

TSlotRecord TSlotRecord::Of(const TMMSpectrum& Analysis)
{
    TSlotRecord r;
    r.SampleRate = Analysis.SampleRate();
    r.FFTLength = Analysis.FFTLength();
    // Log units come only from decay mode none with logarithmic amplitude; any decay or linear
    // amplitude gives linear units, which ToDb reads differently.
    r.Units = Analysis.DecayMode() == dmNone && Analysis.LogAmp() ? suLog : suLinear;
    r.Window = Analysis.Window();
    r.DecayMode = Analysis.DecayMode();
    r.LogAmp = Analysis.LogAmp();
    r.Recorded = true;
    return r;
}

QString TSlotRecord::FileFor(const QString& SavFile)
{
    const QFileInfo info(SavFile);
    // Case-insensitive, so "file3_HI_amp.sav" maps to "File3_scan.ini"; any other name, say
    // "Song.sav", gives "Song_scan.ini" in the same folder.
    static const QRegularExpression slot("^File([1-6])_(avg|hi)_amp\\.sav$", QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = slot.match(info.fileName());
    const QString name = m.hasMatch() ? QString("File%1_scan.ini").arg(m.captured(1)) : info.completeBaseName() + "_scan.ini";
    return info.dir().filePath(name);
}

bool TSlotRecord::Write(const QString& SavFile, QString* Error) const
{
    // Window and DecayMode go out as enum integers and LevelOffset with four decimals; Read
    // accepts the keys in any order and letter case.
    const QStringList lines = {
        "[Scan]",
        QString("SampleRate=%1").arg(SampleRate),
        QString("FFTLength=%1").arg(FFTLength),
        QString("Units=%1").arg(UnitsName(Units)),
        QString("Window=%1").arg(int(Window)),
        QString("DecayMode=%1").arg(int(DecayMode)),
        QString("LogAmp=%1").arg(LogAmp ? 1 : 0),
        QString("LevelOffset=%1").arg(LevelOffsetDb, 0, 'f', 4),
    };
    return TSavFile::WriteLines(FileFor(SavFile), lines, Error);
}

bool TSlotRecord::Read(const QString& SavFile, int Lines, TSlotRecord& Record, QString* Error)
{
    const QString path = FileFor(SavFile);
    auto fail = [&](const QString& Why) {
        if (Error)
            *Error = QString("\"%1\" cannot be used: %2").arg(QDir::toNativeSeparators(path), Why);
        return false;
    };
    Record = TSlotRecord();
    QFile f(path);
    // No record means an older slot file. Its FFT length is inferred from the line count: 1024
    // lines give 2048, and 0 lines give 2. The rate and other fields stay at the struct defaults,
    // and Recorded stays false.
    if (!f.exists()) {
        if (Lines > kMaxLines)
            return fail(QString("it is missing, and \"%1\" has %2, more than any scan writes")
                            .arg(Name(SavFile), LineCount(Lines)));
        Record.FFTLength = std::max(Lines, 1) * 2;
        return true;
    }
    // A record is a few short lines, so anything over 4096 bytes is rejected before reading.
    if (f.size() > 4096 || !f.open(QIODevice::ReadOnly))
        return fail("it is not a scan record");
    std::map<QString, QString> keys;
    int lineNo = 0;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        ++lineNo;
        const QString line = QString::fromLatin1(raw).trimmed();
        // A "[Scan]" header is skipped only on the first line; anywhere else it has no '=' and
        // fails below.
        if (line.isEmpty() || (lineNo == 1 && line.compare("[Scan]", Qt::CaseInsensitive) == 0))
            continue;
        const int eq = line.indexOf('=');
        if (eq <= 0)
            return fail(QString("line %1 is not \"name=value\": \"%2\"").arg(lineNo).arg(line.left(40)));
        // Names are lower-cased so the lookups below ignore case, and a repeated name keeps its
        // last value; values keep their case, so Units must be exactly "log" or "linear".
        keys[line.left(eq).trimmed().toLower()] = line.mid(eq + 1).trimmed();
    }
    auto number = [&](const char* Key, int Low, int High, int Default, bool Required, int& Value) {
        const auto it = keys.find(Key);
        if (it == keys.end()) {
            Value = Default;
            // A missing optional key takes Default and succeeds; a missing required key fails with
            // a message.
            return !Required || fail(QString("it has no %1").arg(Key));
        }
        bool ok = false;
        Value = it->second.toInt(&ok);
        if (!ok || Value < Low || Value > High)
            return fail(QString("%1 \"%2\" is not a whole number from %3 to %4").arg(Key, it->second).arg(Low).arg(High));
        return true;
    };
    int rate = 0, fft = 0, window = 0, decay = 0, logAmp = 1;
    if (!number("samplerate", 1000, 768000, 0, true, rate) || !number("fftlength", 8, TMMSpectrum::MaxFFTLength, 0, true, fft) ||
        !number("window", 0, 6, 0, false, window) || !number("decaymode", 0, 3, 0, false, decay) ||
        !number("logamp", 0, 1, 1, false, logAmp))
        return false;
    // The range check already excludes 0, so this bit test only has to reject lengths such as
    // 3000.
    if ((fft & (fft - 1)) != 0)
        return fail(QString("the FFT length %1 is not a power of two").arg(fft));
    if (const auto it = keys.find("leveloffset"); it != keys.end()) {
        bool ok = false;
        Record.LevelOffsetDb = it->second.toDouble(&ok);
        if (!ok || std::abs(Record.LevelOffsetDb) > 100)
            return fail(QString("LevelOffset \"%1\" is not a level difference in dB").arg(it->second));
    }
    Record.Units = suLog;
    if (const auto it = keys.find("units"); it != keys.end()) {
        if (it->second == "linear")
            Record.Units = suLinear;
        else if (it->second != "log")
            return fail(QString("Units \"%1\" is neither \"log\" nor \"linear\"").arg(it->second));
    }
    Record.SampleRate = rate;
    Record.FFTLength = fft;
    Record.Window = static_cast<TMMFFTWindow>(window);
    Record.DecayMode = decay;
    Record.LogAmp = logAmp != 0;
    Record.Recorded = true;
    // The record must agree with its .sav file: FFT length 4096 needs exactly 2048 lines.
    if (Lines != fft / 2)
        return fail(QString("it says FFT length %1 (%2 lines), but \"%3\" has %4")
                        .arg(fft)
                        .arg(fft / 2)
                        .arg(Name(SavFile), LineCount(Lines)));
    return true;
}

double TSlotRecord::UnitsPerDb()
{
    return kUnitsPerDb;
}

int64_t TSlotRecord::LogUnits(double Db)
{
    // Truncates toward zero: -40 dB gives trunc(20 x 2721.32) = 54426 units, and levels below -60
    // dB give negative units.
    return static_cast<int64_t>(std::trunc((Db - kLogZeroDb) * kUnitsPerDb));
}

double TSlotRecord::ToDb(int64_t Value) const
{
    double db;
    if (Units == suLog) {
        db = static_cast<double>(Value) / kUnitsPerDb + kLogZeroDb;
    } else {
        // A linear value of zero or below has no logarithm and reads BottomDb, without
        // LevelOffsetDb.
        if (Value <= 0)
            return BottomDb;
        // Full scale 524288 reads 0 dB; half of it reads about -6.02 dB.
        db = 20.0 * std::log10(static_cast<double>(Value) / kLinearFullScale);
    }
    // The clamp comes before the offset, so the bottom reads BottomDb in every window; log value 0
    // reads -60 dB plus the offset.
    if (db <= BottomDb)
        return BottomDb;
    return db + LevelOffsetDb;
}

double TSlotRecord::NoiseBandwidthDb() const
{
    const TWindowSums s = WindowSums(Window, FFTLength);
    // Rectangular weights make N x Squares equal to Sum squared, so the result is 0 dB; lengths
    // below 2 or a zero sum also give 0.
    return FFTLength >= 2 && s.Sum > 0 ? 10.0 * std::log10(FFTLength * s.Squares / (s.Sum * s.Sum)) : 0;
}

namespace SlotFiles {

TReadResult Read(const QString& SavFile, TSlotCurve& Curve, QString* Error)
{
    Curve = TSlotCurve();
    // One line past the longest curve shows a file that is too long.
    switch (TSavFile::Read(SavFile, Curve.Values, kMaxLines + 1, Error)) {
    case TSavFile::rrMissing:
        return rrMissing;
    case TSavFile::rrBadLine:
        return rrBad;
    case TSavFile::rrOk:
        break;
    }
    if (!TSlotRecord::Read(SavFile, static_cast<int>(Curve.Values.size()), Curve.Record, Error)) {
        Curve.Values.clear();
        // The values are cleared when the record fails, so rrBad never leaves a curve behind.
        return rrBad;
    }
    return rrOk;
}

bool Comparable(const QString& NameA, const TSlotRecord& A, const QString& NameB, const TSlotRecord& B, QString* Error)
{
    // Window, decay mode and level offset are not compared, only what fixes the frequency axis and
    // how the values are read.
    if (A.SampleRate == B.SampleRate && A.FFTLength == B.FFTLength && A.Units == B.Units)
        return true;
    if (Error) {
        auto what = [](const TSlotRecord& R) {
            return QString("%1 Hz, FFT length %2, %3 amplitude").arg(R.SampleRate).arg(R.FFTLength).arg(UnitsName(R.Units));
        };
        *Error = QString("%1 (%2) and %3 (%4) cannot be compared line by line: scan both at the same sample rate, "
                         "FFT length and decay mode.")
                     .arg(NameA, what(A), NameB, what(B));
    }
    return false;
}

} // namespace SlotFiles
