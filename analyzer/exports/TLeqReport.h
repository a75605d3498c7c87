#pragma once
// The LEQ(m) report: the lines the measurement adds to its memo (header, octave lines, footer,
// read-outs) and saving the memo's text to a file. Plain functions; the window gathers the inputs.
#include <QString>
#include <QStringList>

#include <optional>

class QDateTime;
class QTime;

class TLeqReport {
public:
    // Added to the computed levels wherever a level is shown or written (the meter's calibration).
    static constexpr double Calibration = 1.7;

    // "yyyy-MM-dd HH:mm:ss" and "HH:mm:ss": the same in every locale, so reports compare.
    static QString DateTimeText(const QDateTime& When);
    static QString TimeText(const QTime& When);
    // A level read-out: "%7.3f dB".
    static QString LevelText(double Db);
    // The elapsed-time read-out: "<seconds> sec  <percent of the reference time> %".
    static QString SecondsText(int Seconds, int Minutes);

    static QStringList Header(const QDateTime& When, const QString& Location, const QString& Person, const QString& Memo);
    // Octave Index (0..9) at Freq; Db empty: the detector saw nothing there.
    static QString OctaveLine(const QTime& When, int Index, int Freq, std::optional<double> Db);
    static QStringList Footer(const QDateTime& When, double LeqMax, double LevelPeak);

    // Writes the lines (each ended by CR LF) to a temporary file beside FileName and renames it
    // into place, so a failure leaves any earlier file whole. False with *Error set on failure.
    static bool Save(const QString& FileName, const QStringList& Lines, QString* Error);
};
