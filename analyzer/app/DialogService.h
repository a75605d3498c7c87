#pragma once
// Every message box and file, colour or print dialog of the windows goes through here. The
// default shows Qt's dialogs; tests install a scripted service that records and answers.
#include <QColor>
#include <QString>

class QUrl;
class QPrinter;
class QWidget;

class TDialogService {
public:
    virtual ~TDialogService() = default;
    virtual void ShowMessage(QWidget* Parent, const QString& Caption, const QString& Text) = 0;
    // An error box (error icon, OK button); a service without one shows a plain message.
    virtual void ShowError(QWidget* Parent, const QString& Caption, const QString& Text) { ShowMessage(Parent, Caption, Text); }
    // The chosen file, or empty when cancelled.
    virtual QString OpenFileName(QWidget* Parent, const QString& Title, const QString& Folder, const QString& Filter) = 0;
    virtual QString SaveFileName(QWidget* Parent, const QString& Title, const QString& Folder, const QString& Filter,
                                 const QString& DefaultExt) = 0;
    // Shows a window modally; a scripted service may answer it without blocking.
    virtual int ExecModal(QWidget* Window) = 0;
    // Asks the desktop to open a file or address (the user guide, a written picture); false
    // when nothing could open it.
    virtual bool OpenUrl(const QUrl& Url) = 0;
    // The picked colour, or Initial when cancelled.
    virtual QColor ChooseColor(QWidget* Parent, const QColor& Initial) = 0;
    // The print dialog on Printer; false when cancelled (Printer then keeps its set-up).
    virtual bool ChoosePrinter(QWidget* Parent, QPrinter& Printer) = 0;
    // The shell's "open" on a written file (picture, table).
    virtual void OpenDocument(const QString& FileName) = 0;

    // A filter in either form, "Wave Files|*.wav;*.mp3|All|*.*" or Qt's own, as Qt's dialogs
    // take it: "Wave Files (*.wav *.mp3);;All (*.*)".
    static QString ToolkitFilter(const QString& Filter);

    static TDialogService& Current();
    // Installs a service (none = back to Qt's dialogs). The caller keeps ownership.
    static void Install(TDialogService* Service);
};
