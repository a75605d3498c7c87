/*
 * Builds the text lines of an LEQ(m) report and saves a list of such lines through QSaveFile. The
 * lines are fixed-format dates and times, level and elapsed-time read-outs, header and footer
 * blocks and one line per octave. Footer adds Calibration to both of its levels. LevelText and
 * OctaveLine print the value exactly as given.
 */
#include "analyzer/exports/TLeqReport.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>

QString TLeqReport::DateTimeText(const QDateTime& When)
{
    return When.toString("yyyy-MM-dd HH:mm:ss");
}

QString TLeqReport::TimeText(const QTime& When)
{
    return When.toString("HH:mm:ss");
}

QString TLeqReport::LevelText(double Db)
{
    return QString::asprintf("%7.3f", Db) + " dB";
}

QString TLeqReport::SecondsText(int Seconds, int Minutes)
{
    // Seconds as a percent of a reference time of Minutes minutes; for example, 90 seconds of 5
    // minutes gives 90 / 60 / 5 * 100 = " 30.000 %".
    return QString::number(Seconds) + " sec  " + QString::asprintf("%7.3f", Seconds / 60.0 / Minutes * 100.0) + " %";
}

QStringList TLeqReport::Header(const QDateTime& When, const QString& Location, const QString& Person, const QString& Memo)
{
    return {"Veltrano",
            "",
            "LEQ(m) Measurement",
            "",
            "Calibration at: " + DateTimeText(When),
            "",
            "Location : " + Location,
            "Person : " + Person,
            "Memo : " + Memo,
            ""};
}

QString TLeqReport::OctaveLine(const QTime& When, int Index, int Freq, std::optional<double> Db)
{
    const QString head = TimeText(When) + "  Frequenz  " + QString::number(Freq);
    if (!Db)
        return head + " =  0,00" + " dB";
    // Separators that line the numbers up under each other.
    const char* sep = Index <= 1 ? " =       " : Index <= 4 ? " =     " : Index <= 8 ? " =   " : " = ";
    // Index 0..1 puts nine characters between the frequency and the number, 2..4 puts seven, 5..8
    // puts five and higher puts three. For example, Index 3 at 125 gives "Frequenz  125 =     "
    // and then the level.
    return head + sep + QString::asprintf("%7.3f", *Db) + " dB";
}

QStringList TLeqReport::Footer(const QDateTime& When, double LeqMax, double LevelPeak)
{
    return {"",
            "",
            "End of LEQ measurement : " + DateTimeText(When),
            "",
            "Mean LEQ(m) of reference Time: " + QString::asprintf("%7.3f", LeqMax + Calibration) + " dB",
            "",
            "Max LEQ Peak :" + QString::asprintf("%7.3f", LevelPeak + Calibration) + " dB",
            "",
            "Sign: ",
            "",
            "",
            QString(40, '_')};
}

bool TLeqReport::Save(const QString& FileName, const QStringList& Lines, QString* Error)
{
    QSaveFile file(FileName);
    // Unbuffered: a buffered save can commit a short file when only the final flush fails.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (Error)
            *Error = QString("The report could not be saved to \"%1\": %2").arg(FileName, file.errorString());
        return false;
    }
    // The whole report is built in memory and written in one call, so the write's return value
    // alone shows whether every byte arrived.
    QByteArray text;
    for (const QString& line : Lines)
        text += line.toUtf8() + "\r\n";
    // A short write or a failed commit discards the temporary file, so an earlier report under
    // FileName stays as it was.
    if (file.write(text) != text.size() || !file.commit()) {
        if (Error)
            *Error = QString("The report could not be saved to \"%1\": %2").arg(FileName, file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}
