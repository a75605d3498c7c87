#pragma once
// An open or save dialog that remembers its title, filter, folder and last file between uses,
// shown through the dialog service. Filters are written as "Description|*.a;*.b|...".
#include <QString>

class QWidget;

class TFileDialog {
public:
    TFileDialog(const QString& Title, const QString& Filter, const QString& DefaultExt = {});

    QString Title;
    QString Filter;
    QString InitialDir;
    QString FileName;
    QString DefaultExt;

    // True when the user chose a file, now in FileName.
    bool Execute(QWidget* Parent);
    bool ExecuteSave(QWidget* Parent);

    // "Wave Files (*.wav)|*.wav|All|*.*" as the toolkit's dialogs take it: "Wave Files (*.wav);;All (*.*)".
    static QString ToolkitFilter(const QString& Filter);

private:
    QString StartFolder() const;
};

// The main window's open dialog for audio files and its wave save dialog, which the player, the
// recorder and the file tools share (each keeps its folder, file name and title between users).
TFileDialog& OpenMp3Dialog();
TFileDialog& RecWavDialog();
