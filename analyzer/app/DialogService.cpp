/*
 * Routes every message box and file, colour and print dialog through one replaceable service.
 * Current() returns whatever Install() last set, or else a built-in service that passes each call
 * to Qt's standard dialogs and desktop services. The installed pointer is a function-local static,
 * so a service installed before or after the first use is picked up on the next call.
 * ToolkitFilter turns bar-separated filters into the ';;' form that Qt's file dialogs take.
 */
#include "analyzer/app/DialogService.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QDialog>
#include <QUrl>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QRegularExpression>
#include <QStringList>
#include <QWidget>

namespace {

class QtDialogService : public TDialogService {
public:
    void ShowMessage(QWidget* Parent, const QString& Caption, const QString& Text) override
    {
        QMessageBox::information(Parent, Caption, Text);
    }
    void ShowError(QWidget* Parent, const QString& Caption, const QString& Text) override
    {
        QMessageBox::critical(Parent, Caption, Text);
    }
    QString OpenFileName(QWidget* Parent, const QString& Title, const QString& Folder, const QString& Filter) override
    {
        return QFileDialog::getOpenFileName(Parent, Title, Folder, ToolkitFilter(Filter));
    }
    QString SaveFileName(QWidget* Parent, const QString& Title, const QString& Folder, const QString& Filter,
                         const QString& DefaultExt) override
    {
        QString f = QFileDialog::getSaveFileName(Parent, Title, Folder, ToolkitFilter(Filter));
        // Appends DefaultExt only when the returned name has no dot, so "take1" with "wav" becomes
        // "take1.wav" while "take1.mp3" is kept; a cancelled, empty result stays empty.
        if (!f.isEmpty() && !DefaultExt.isEmpty() && !f.contains('.'))
            f += "." + DefaultExt;
        return f;
    }
    bool OpenUrl(const QUrl& Url) override { return QDesktopServices::openUrl(Url); }
    QColor ChooseColor(QWidget* Parent, const QColor& Initial) override
    {
        const QColor c = QColorDialog::getColor(Initial, Parent);
        // Qt returns an invalid colour on cancel, which is turned into Initial here, so callers
        // never receive an invalid colour.
        return c.isValid() ? c : Initial;
    }
    bool ChoosePrinter(QWidget* Parent, QPrinter& Printer) override
    {
        QPrintDialog d(&Printer, Parent);
        // The dialog edits Printer in place; the result tells only whether the user accepted.
        return d.exec() == QDialog::Accepted;
    }
    void OpenDocument(const QString& FileName) override { QDesktopServices::openUrl(QUrl::fromLocalFile(FileName)); }
    int ExecModal(QWidget* Window) override
    {
        // A QDialog runs its own modal loop, and its exec() code is passed back.
        if (auto* d = qobject_cast<QDialog*>(Window))
            return d->exec();
        // A plain window shown modally: wait until it is hidden again.
        QPointer<QWidget> w(Window);
        Window->setWindowModality(Qt::ApplicationModal);
        Window->show();
        QEventLoop loop;
        // The QPointer goes null if the window is deleted while shown, which ends the loop without
        // touching a destroyed widget.
        while (w && w->isVisible())
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        // A plain window has no result code, so 0 is returned however it was closed.
        return 0;
    }
};

// Returns a reference so Install can assign through it; null means no service is installed.
TDialogService*& Installed()
{
    static TDialogService* service = nullptr;
    return service;
}

} // namespace

QString TDialogService::ToolkitFilter(const QString& Filter)
{
    // Qt's form has no bar; given the bar form, Qt would list no file at all.
    if (!Filter.contains('|'))
        return Filter;
    const QStringList parts = Filter.split('|');
    QStringList out;
    // Parts are taken as description/pattern pairs, and a trailing description without patterns is
    // dropped; "Wave Files (*.wav)|*.wav;*.mp3" gives "Wave Files (*.wav *.mp3)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // Empty pieces are skipped, so "*.mp2;*.mp3;" yields two patterns.
        const QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        QString description = parts[i];
        // Qt reads the patterns from the parentheses of the description.
        description.replace(QRegularExpression(R"(\s*\([^)]*\)\s*$)"), QString());
        description = description.trimmed();
        out << description + " (" + patterns.join(' ') + ")";
    }
    // ';;' is Qt's separator between filter entries.
    return out.join(";;");
}

TDialogService& TDialogService::Current()
{
    static QtDialogService qtService;
    // An installed service takes precedence, and the Qt service is the fallback.
    return Installed() ? *Installed() : qtService;
}

void TDialogService::Install(TDialogService* Service)
{
    Installed() = Service;
}
