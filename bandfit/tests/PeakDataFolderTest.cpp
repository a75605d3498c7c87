/*
 * Checks where PeakDataFolder puts the peak data. With a writable program folder it is "Analyzer
 * Peak Data" beside the program, and the folder is left empty. With an unwritable one it falls
 * back to "Sonalyx/Analyzer Peak Data" under XDG_DATA_HOME.
 */
#include "bandfit/PeakDataFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(PeakDataFolderTest, BesideTheProgramWhenItsFolderIsWritable)
{
    QTemporaryDir program;
    EXPECT_EQ(PeakDataFolder(program.path()), QDir(program.path()).filePath("Analyzer Peak Data"));
    // The temporary folder must be as empty after the call as before it, hidden files included.
    EXPECT_EQ(QDir(program.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList()) << "the write probe leaves nothing behind";
}

TEST(PeakDataFolderTest, UserDataFolderOfSonalyxWhenTheProgramFolderIsNotWritable)
{
    // /proc/self stands in as a folder that cannot be written to. Systems without it skip the
    // test.
    if (!QDir("/proc/self").exists())
        GTEST_SKIP() << "needs a folder that nobody can write to";
    QTemporaryDir dataHome;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
    const QString appName = QCoreApplication::applicationName();
    const QString folder = PeakDataFolder("/proc/self");
    // The variable is restored straight after the call, before any expectation runs, so a failure
    // cannot leave it changed for later tests.
    qputenv("XDG_DATA_HOME", saved);
    EXPECT_EQ(folder, QDir(dataHome.path()).filePath("Sonalyx/Analyzer Peak Data"));
    EXPECT_EQ(QCoreApplication::applicationName(), appName) << "the process keeps its own name";
}

} // namespace
