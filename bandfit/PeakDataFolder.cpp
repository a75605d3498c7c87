#include "bandfit/PeakDataFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

// A real write probe: permission bits and ACLs do not tell the whole story (read-only mounts, Windows).
bool IsWritableFolder(const QString& folder)
{
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".bandfit-probe-XXXXXX")));
    return probe.open();
}

// Both programs must agree on this folder, whatever this process calls itself.
QString SonalyxDataLocation()
{
    const QString organization = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("Sonalyx"));
    const QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QCoreApplication::setOrganizationName(organization);
    QCoreApplication::setApplicationName(application);
    return location;
}

} // namespace

QString PeakDataFolder(const QString& programFolder)
{
    // An installed copy (shipped data under <prefix>/share/sonalyx) never writes beside itself.
    const bool installed = QDir(programFolder + QStringLiteral("/../share/sonalyx")).exists();
    const QString base = !installed && IsWritableFolder(programFolder) ? programFolder : SonalyxDataLocation();
    return QDir(base).filePath(QStringLiteral("Analyzer Peak Data"));
}
