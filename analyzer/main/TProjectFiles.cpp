/*
 * Runs the File menu's project commands: file dialogs in the Projects data folder around
 * SaveProject and LoadProject on the shared settings registry. A failed save is reported to the
 * user here, while a load reports nothing from this code. The last file chosen in the load dialog
 * is kept in the shared TAnalyzerState.
 */
#include "analyzer/main/TProjectFiles.h"

#include "analyzer/app/AppFolders.h"
#include "analyzer/app/DialogService.h"
#include "analyzer/app/ProjectSettings.h"
#include "analyzer/app/UserMessage.h"
#include "analyzer/main/TAnalyzerContext.h"

#include <QDir>

TProjectFiles::TProjectFiles(QWidget* Owner, TSettingsRegistry& Settings, TAnalyzerState& State)
    : m_owner(Owner), m_settings(Settings), m_state(State)
{
}

QString TProjectFiles::DefaultProjectFile() const
{
    // For example, a Projects folder of /data/Projects gives /data/Projects/Default.prj.
    return AppFolders::DataFolder(AppFolders::Projects) + "/Default.prj";
}

void TProjectFiles::SaveProject1Click()
{
    const QString file = TDialogService::Current().SaveFileName(m_owner, "Save Sonalyx Project File Data",
                                                                AppFolders::DataFolder(AppFolders::Projects),
                                                                "Sonalyx Projects (*.prj)", "prj");
    if (!file.isEmpty())
        SaveSettings(file);
}

void TProjectFiles::LoadPrject1Click()
{
    const QString folder = AppFolders::DataFolder(AppFolders::Projects);
    QDir::setCurrent(folder);
    const QString file =
        TDialogService::Current().OpenFileName(m_owner, "Load Sonalyx Project File Data", folder, "Sonalyx Projects (*.prj)");
    // Cancelling the dialog leaves the remembered file name as it was.
    m_state.LoadDialogFile = file.isEmpty() ? m_state.LoadDialogFile : file;
    if (!file.isEmpty())
        LoadSettings(file);
}

void TProjectFiles::SaveasDefault1Click()
{
    SaveSettings(DefaultProjectFile());
    ShowUserMessage(m_owner, "All settings are saved as default!");
}

void TProjectFiles::SaveSettings(const QString& FileName)
{
    QString error;
    if (!SaveProject(m_settings, FileName, error))
        ShowUserMessage(m_owner, error);
}

void TProjectFiles::LoadSettings(const QString& FileName)
{
    // Set on every load, also one called directly, so a relative file name resolves inside the
    // Projects folder.
    QDir::setCurrent(AppFolders::DataFolder(AppFolders::Projects));
    LoadProject(m_settings, FileName);
}
