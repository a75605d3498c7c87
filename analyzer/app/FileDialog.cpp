/*
 * Keeps one open or save dialog's title, filter, folder and last file, and shows it through the
 * current dialog service. A chosen file is stored back into FileName, so the next call starts from
 * it.
 */
#include "analyzer/app/FileDialog.h"
#include "analyzer/app/DialogService.h"

#include <QFileInfo>

TFileDialog::TFileDialog(const QString& Title_, const QString& Filter_, const QString& DefaultExt_)
    : Title(Title_), Filter(Filter_), DefaultExt(DefaultExt_)
{
}

QString TFileDialog::ToolkitFilter(const QString& Filter)
{
    return TDialogService::ToolkitFilter(Filter);
}

QString TFileDialog::StartFolder() const
{
    // With a remembered file but no folder, the whole remembered path is the start; with both, the
    // file's name goes into InitialDir, so "C:/rec" and "D:/old/a.wav" give "C:/rec/a.wav".
    if (!FileName.isEmpty() && InitialDir.isEmpty())
        return FileName;
    if (!FileName.isEmpty())
        return InitialDir + "/" + QFileInfo(FileName).fileName();
    return InitialDir;
}

bool TFileDialog::Execute(QWidget* Parent)
{
    const QString f = TDialogService::Current().OpenFileName(Parent, Title, StartFolder(), ToolkitFilter(Filter));
    // On cancel, FileName keeps its previous value.
    if (f.isEmpty())
        return false;
    FileName = f;
    return true;
}

bool TFileDialog::ExecuteSave(QWidget* Parent)
{
    const QString f = TDialogService::Current().SaveFileName(Parent, Title, StartFolder(), ToolkitFilter(Filter), DefaultExt);
    if (f.isEmpty())
        return false;
    FileName = f;
    return true;
}

TFileDialog& OpenMp3Dialog()
{
    // Function-local statics give one shared dialog of each kind, built on first use, so its
    // folder and file carry over between callers.
    static TFileDialog dialog(
        "", "All Audio Files (*.wav;*.mp?;*.atx)|*.wav;*.mp2;*.mp3;*.atx|Wave Files (*.wav)|*.wav|MPEG Audio Files "
            "(*.mp?)|*.mp2;*.mp3;|Antex MPEG Files (*.atx)|*.atx");
    return dialog;
}

TFileDialog& RecWavDialog()
{
    static TFileDialog dialog("Save Wave File", "Wave-Files(*.wav)|*.wav", "wav");
    return dialog;
}
