/*
 * Writes benchmark figures to files named by two environment variables: the wall-clock time of the
 * spectrum's first painted frame that carries signal, and the count of lost input frames. One
 * event filter watches the spectrum's paints and the parent window's close. A one-second timer
 * rewrites the count, which stays fixed from the window's close on.
 */
#include "analyzer/main/TBenchReports.h"

#include "analysis/MMSpectrum.h"
#include "platform/audio/AudioDevice.h"

#include <QEvent>
#include <QFile>
#include <QTimer>

#include <chrono>

namespace {

void WriteText(const QString& Path, const QByteArray& Text)
{
    QFile f(Path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(Text + '\n');
}

} // namespace

TBenchReports* TBenchReports::Install(QObject* Parent, TMMSpectrum* Spectrum)
{
    const QString first = qEnvironmentVariable("SONALYX_FIRST_FRAME_REPORT");
    const QString lost = qEnvironmentVariable("SONALYX_LOST_FRAMES_REPORT");
    // Without a spectrum the first-frame report cannot be taken, so in that case only a lost-frame
    // path creates the object.
    if ((first.isEmpty() || !Spectrum) && lost.isEmpty())
        return nullptr;
    return new TBenchReports(Parent, Spectrum, first, lost);
}

TBenchReports::TBenchReports(QObject* Parent, TMMSpectrum* Spectrum, const QString& FirstFrame, const QString& Lost)
    : QObject(Parent), m_spectrum(Spectrum), m_firstFramePath(FirstFrame), m_lostPath(Lost)
{
    if (!m_firstFramePath.isEmpty() && m_spectrum)
        m_spectrum->installEventFilter(this);
    if (!m_lostPath.isEmpty()) {
        // The run ends when the window closes: frames lost while the program shuts down (the
        // input still runs while the settings are written) are not part of it.
        Parent->installEventFilter(this);
        WriteLost();
        m_lostTimer = new QTimer(this);
        m_lostTimer->setInterval(1000);
        connect(m_lostTimer, &QTimer::timeout, this, [this] { WriteLost(); });
        m_lostTimer->start();
    }
}

TBenchReports::~TBenchReports()
{
    // The last second of a run counts too: a benchmark reads the file after the program ended.
    if (!m_lostPath.isEmpty())
        WriteLost(true);
}

void TBenchReports::WriteLost(bool Always)
{
    // After the close the file keeps the count taken at that moment; the timer and the destructor
    // write nothing more.
    if (m_closed)
        return;
    const int64_t lost = platform::AudioDevice::LostInputFrames();
    // m_lost starts at -1, so the first call always writes.
    if (lost == m_lost && !Always)
        return;
    m_lost = lost;
    WriteText(m_lostPath, QByteArray::number(static_cast<qlonglong>(lost)));
}

bool TBenchReports::eventFilter(QObject* Watched, QEvent* Event)
{
    // Handled once: m_closed stops later writes of frames lost during shutdown.
    if (Watched == parent() && Event->type() == QEvent::Close && !m_lostPath.isEmpty() && !m_closed) {
        WriteLost(true);
        m_closed = true;
    }
    if (Watched == m_spectrum && Event->type() == QEvent::Paint) {
        const int32_t* v = m_spectrum->Values();
        bool signal = false;
        // Signal means any non-zero value among the first FFTLength/2; e.g. FFTLength 1024 scans
        // values 0 to 511 and stops at the first non-zero one.
        for (int i = 0, n = m_spectrum->FFTLength() / 2; i < n && !signal; ++i)
            signal = v[i] != 0;
        if (signal) {
            // Removing the filter at once means only the first frame with signal is stamped.
            m_spectrum->removeEventFilter(this);
            // Stamped once this paint has run.
            QTimer::singleShot(0, this, [this] {
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
                WriteText(m_firstFramePath, QByteArray::number(static_cast<qlonglong>(ns.count())));
            });
        }
    }
    return QObject::eventFilter(Watched, Event);
}
