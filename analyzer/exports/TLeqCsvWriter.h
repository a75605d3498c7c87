#pragma once
// The LEQ(m) CSV file: one line per measured second, open from "Write CSV File" until Stop.
// Each line is flushed as it is written, so a crash or a lost device keeps what was measured.
#include <QFile>
#include <QString>

class QTime;

class TLeqCsvWriter {
public:
    // Creates the file (emptied). False when it cannot be created; Error() says why.
    bool Open(const QString& FileName);
    bool IsOpen() const { return m_file.isOpen(); }
    QString FileName() const { return m_file.fileName(); }
    // Appends one line (ended by CR LF). False when it could not be written: the file is closed
    // then, keeping the lines before, and Error() says why.
    bool WriteLine(const QString& Line);
    void Close();
    QString Error() const { return m_error; }

    // "Time : ;<time>;Leq(m);<Leq>; dB; Leq max :;<level>; dB;<seconds text>", both levels
    // with the meter's calibration added.
    static QString Line(const QTime& When, double Leq, double LevelNow, const QString& SecondsText);

private:
    QFile m_file;
    QString m_error;
};
