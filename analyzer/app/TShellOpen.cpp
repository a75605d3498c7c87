/*
 * Default bodies of the two replaceable functions: the desktop opens a local file URL, or a
 * program starts detached in its own folder.
 */
#include "analyzer/app/TShellOpen.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

std::function<bool(const QString&)> TShellOpen::OpenDocument = [](const QString& File) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(File));
};

std::function<bool(const QString&)> TShellOpen::StartProgram = [](const QString& Program) {
    return QProcess::startDetached(Program, {}, QFileInfo(Program).absolutePath());
};
