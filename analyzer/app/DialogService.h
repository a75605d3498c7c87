#pragma once
// Every message box and file, colour or print dialog of the windows goes through here. The
// default shows Qt's dialogs; tests install a scripted service that records and answers.
#include <QColor>
#include <QString>

class QPrinter;
class QWidget;

class TDialogService {
public:
    virtual ~TDialogService() = default;
    virtual void ShowMessage(QWidget* Parent, const QString& Caption, const QString& Text) = 0;
    // The chosen file, or empty when cancelled.
    virtual QString OpenFileName(QWidget* Parent, const QString& Title, const QString& Folder, const QString& Filter) = 0;
    virtual QString SaveFileName(QWidget* Parent, const QString& Title, const QString& Folder, const QString& Filter,
                                 const QString& DefaultExt) = 0;
    // Shows a window modally; a scripted service may answer it without blocking.
    virtual int ExecModal(QWidget* Window) = 0;
    // The picked colour, or Initial when cancelled.
    virtual QColor ChooseColor(QWidget* Parent, const QColor& Initial) = 0;
    // The print dialog on Printer; false when cancelled (Printer then keeps its set-up).
    virtual bool ChoosePrinter(QWidget* Parent, QPrinter& Printer) = 0;
    // The shell's "open" on a written file (picture, table).
    virtual void OpenDocument(const QString& FileName) = 0;

    static TDialogService& Current();
    // Installs a service (none = back to Qt's dialogs). The caller keeps ownership.
    static void Install(TDialogService* Service);
};
