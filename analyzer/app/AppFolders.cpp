#include "analyzer/app/AppFolders.h"
#include "analyzer/app/ShippedProject.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace AppFolders {

namespace {

QString& Override()
{
    static QString folder;
    return folder;
}

bool Writable(const QString& folder)
{
    QDir().mkpath(folder);
    // Ask the file system, not the permission bits: that also holds for root and read-only mounts.
    QFile probe(folder + "/.sonalyx-write-test");
    if (!probe.open(QIODevice::WriteOnly))
        return false;
    probe.close();
    probe.remove();
    return true;
}

} // namespace

void OverrideProgramFolder(const QString& Folder)
{
    Override() = Folder;
}

QString ProgramFolder()
{
    if (!Override().isEmpty())
        return Override();
    return QCoreApplication::applicationDirPath();
}

// An installed copy keeps its shipped data under <prefix>/share/sonalyx; its users' data never
// goes into <prefix>/bin, even where that is writable (root, a prefix in the home folder).
static bool Installed(const QString& program)
{
    return QDir(program + "/../share/sonalyx").exists();
}

QString DataRoot()
{
    const QString program = ProgramFolder();
    if (!Installed(program) && Writable(program))
        return program;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Sonalyx";
}

QString DataFolder(const char* Name)
{
    const QString path = DataRoot() + "/" + QString::fromUtf8(Name);
    QDir().mkpath(path);
    return path;
}

QString ShippedFolder(const char* Name)
{
    const QString name = QString::fromUtf8(Name);
    for (const QString& base : {ProgramFolder(), ProgramFolder() + "/../share/sonalyx"}) {
        const QString folder = QDir::cleanPath(base + "/" + name);
        if (QDir(folder).exists())
            return folder;
    }
    return QString();
}

bool EnsureDataFolders()
{
    bool ok = true;
    const QString root = DataRoot();
    for (const char* name : {PeakData, Projects, ExcelExport, Tones, Skins})
        ok &= QDir().mkpath(root + "/" + QString::fromUtf8(name));
    // Without it every control would start at its minimum; the user's own copy is never replaced.
    const QString own = root + "/" + QString::fromUtf8(Projects) + "/" + QString::fromUtf8(DefaultProject);
    const QString shipped = ShippedFolder(Defaults);
    if (ok && !QFileInfo::exists(own)) {
        const QString part = own + ".part";
        QFile::remove(part);
        // The installed file where there is one, else the copy the program carries.
        bool copied = !shipped.isEmpty() && QFile::copy(shipped + "/" + QString::fromUtf8(DefaultProject), part);
        if (!copied) {
            const QByteArray text(ShippedDefaultProject());
            QFile out(part);
            copied = out.open(QIODevice::WriteOnly) && out.write(text) == text.size() && out.flush();
        }
        if (copied) {
            // The shipped file may be read-only; the user's copy is rewritten at every exit.
            QFile::setPermissions(part, QFile::permissions(part) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
            if (!QFile::rename(part, own))
                QFile::remove(part);
        } else {
            QFile::remove(part);
        }
    }
    return ok;
}

} // namespace AppFolders
