/*
 * Keeps one QFile open for the LEQ(m) CSV log. Each line is written as UTF-8 with CR LF and
 * flushed at once. The first failed write closes the file, so later writes return false.
 */
#include "analyzer/exports/TLeqCsvWriter.h"
#include "analyzer/exports/TLeqReport.h"

#include <QTime>

bool TLeqCsvWriter::Open(const QString& FileName)
{
    // Reopening first closes any earlier file and clears the error from a previous run.
    Close();
    m_error.clear();
    m_file.setFileName(FileName);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = QString("The CSV file \"%1\" could not be created: %2").arg(FileName, m_file.errorString());
        return false;
    }
    return true;
}

bool TLeqCsvWriter::WriteLine(const QString& Line)
{
    if (!m_file.isOpen())
        return false;
    const QByteArray bytes = Line.toUtf8() + "\r\n";
    if (m_file.write(bytes) != bytes.size() || !m_file.flush()) {
        m_error = QString("Writing the CSV file \"%1\" failed: %2. The lines before are kept; no more are written.")
                      .arg(m_file.fileName(), m_file.errorString());
        m_file.close();
        return false;
    }
    return true;
}

void TLeqCsvWriter::Close()
{
    if (m_file.isOpen())
        m_file.close();
}

QString TLeqCsvWriter::Line(const QTime& When, double Leq, double LevelNow, const QString& SecondsText)
{
    // Both levels get the calibration added and are printed seven characters wide with three
    // decimals; for example, 60.0 becomes " 61.700".
    return "Time : ;" + TLeqReport::TimeText(When) + ";Leq(m);" + QString::asprintf("%7.3f", Leq + TLeqReport::Calibration) + "; dB; Leq max :;" +
           QString::asprintf("%7.3f", LevelNow + TLeqReport::Calibration) + "; dB;" + SecondsText;
}
