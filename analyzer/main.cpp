// The analyzer program: information window first, then every window, then the event loop.
#include "analyzer/app/AppFolders.h"
#include "analyzer/app/DialogService.h"
#include "analyzer/app/ErrorBridge.h"
#include "analyzer/app/UserMessage.h"
#include "analyzer/cli/CommandLine.h"
#include "analyzer/windows/TFrmInfo.h"
#include "analyzer/main/TBenchReports.h"
#include "analyzer/main/TFrmMain.h"
#include "analyzer/windows/TfDrvIn.h"
#include "analyzer/windows/TfDrvOut.h"
#include "platform/Memory.h"
#include "platform/TerminationSignal.h"
#include "platform/ToolkitStart.h"

#include "SonalyxVersion.h"

#include <QApplication>
#include <QScreen>
#include <QStringList>
#include <QTimer>

int main(int argc, char** argv)
{
    platform::ReturnLargeBlocksToTheSystem();
    // A command runs its tool without a window.
    if (int exitCode = 0; RunCommandLine(argc, argv, exitCode))
        return exitCode;

    // Without a display the window cannot open: one line says so, instead of Qt's abort.
    platform::TWindowStart start("sonalyx", "the analyzer window",
                                 "the commands run without one (sonalyx --help)");
    QApplication app(argc, argv);
    start.Started();
    // Errors of the components, also those raised on worker threads, reach the user in a box.
    TErrorBridge::Install();

    auto* info = new TFrmInfo;
    info->show();
    info->repaint();

    QApplication::setApplicationName("Sonalyx " SONALYX_VERSION);
    QApplication::setApplicationDisplayName("Sonalyx " SONALYX_VERSION);
    AppFolders::EnsureDataFolders();

    TFrmMain main(info);
    TfDrvOut drvOut(&main);
    TfDrvIn drvIn(&main);
    main.SetDeviceWindows(&drvIn, &drvOut);
    // Ended from outside, the program closes as through its window: the settings are saved.
    platform::OnTerminationRequest(&main, [&main] {
        main.close();
        QApplication::quit();
    });
    TBenchReports::Install(&main, main.Displays().MMSpectrum1);
    // Without a window manager (a bare X server) maximising does nothing: take the screen then.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        main.setGeometry(screen->availableGeometry());
    main.showMaximized();
    // A damaged installation still runs with what it has; the user is told once what is missing.
    QStringList missing;
    if (AppFolders::ShippedFolder(AppFolders::Tones).isEmpty())
        missing << "The test tones were not found: the compare panel cannot play them.";
    if (AppFolders::ShippedFolder(AppFolders::Skins).isEmpty())
        missing << "The skins were not found: only the standard look is available.";
    if (!missing.isEmpty())
        QTimer::singleShot(0, &main, [&main, missing] {
            ShowUserMessage(&main, missing.join("\n"));
        });
    const int result = app.exec();
    delete info;
    return result;
}
