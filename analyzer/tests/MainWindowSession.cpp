/*
 * Test helpers for running the real main window. PumpUntil drives the event loop until a condition
 * holds or the time runs out. ClearRegistry empties the application's settings store, and
 * ScreenshotDir creates a screenshots folder beside the executable. MainWindowSession points the
 * program folder at a test folder, creates the data folders, builds the main window with its input
 * and output device windows, and waits up to 5 s for live input. MainWindowFixture redirects the
 * native settings store to a per-test path, clears it, turns sound in and out on, and clears the
 * store again after the test.
 */
#include "MainWindowSession.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/app/Registry.h"
#include "analyzer/main/TFrmMain.h"
#include "analyzer/windows/TfDrvIn.h"
#include "analyzer/windows/TfDrvOut.h"
#include "platform/testing/PumpUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

bool session::PumpUntil(const std::function<bool()>& Pred, int TimeoutMs)
{
    return test_support::PumpUntil(Pred, TimeoutMs);
}

void session::ClearRegistry()
{
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Veltrano", "Sonalyx Lab");
    s.clear();
    s.sync();
}

QString session::ScreenshotDir()
{
    const QString dir = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(dir);
    return dir;
}

MainWindowSession::MainWindowSession(const QString& Folder, QSize Size)
{
    // The folder override comes before EnsureDataFolders and before the main window is built, so
    // both use the test folder.
    AppFolders::OverrideProgramFolder(Folder);
    AppFolders::EnsureDataFolders();
    main = std::make_unique<TFrmMain>();
    // Both device windows get the main window as parent, so they go when it is destroyed.
    drvOut = new TfDrvOut(main.get());
    drvIn = new TfDrvIn(main.get());
    main->SetDeviceWindows(drvIn, drvOut);
    main->resize(Size);
    main->show();
    EXPECT_TRUE(session::PumpUntil([&] { return main->InputRunning(); }, 5000)) << "real-time analysis starts";
}

MainWindowSession::~MainWindowSession()
{
    if (main)
        main->close();
    main.reset();
    // The override is cleared only after the main window is gone.
    AppFolders::OverrideProgramFolder(QString());
}

void MainWindowFixture::SetUp()
{
    // Tests of one executable run side by side in separate processes: each gets its own store.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    session::ClearRegistry();
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "soundIn", true);
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "soundOut", true);
}

void MainWindowFixture::TearDown()
{
    session::ClearRegistry();
}
