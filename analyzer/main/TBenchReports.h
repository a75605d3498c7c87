#pragma once
// What the benchmarks read from a running analyzer, switched on by environment variables and
// otherwise absent: SONALYX_FIRST_FRAME_REPORT=<file> receives the wall-clock time (ns since
// the epoch) once the spectrum has drawn its first frame of signal; SONALYX_LOST_FRAMES_REPORT=
// <file> holds the count of captured frames lost so far, rewritten when it changes and a last time
// as the main window closes (the end of the run; shutting down is not part of it).
#include <QObject>
#include <QString>

#include <cstdint>

class QTimer;
class TMMSpectrum;

class TBenchReports : public QObject {
public:
    // Null when no report is asked for.
    static TBenchReports* Install(QObject* Parent, TMMSpectrum* Spectrum);
    ~TBenchReports() override;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    TBenchReports(QObject* Parent, TMMSpectrum* Spectrum, const QString& FirstFrame, const QString& Lost);
    void WriteLost(bool Always = false);

    TMMSpectrum* m_spectrum;
    QString m_firstFramePath;
    QString m_lostPath;
    int64_t m_lost = -1;
    QTimer* m_lostTimer = nullptr;
    bool m_closed = false;
};
