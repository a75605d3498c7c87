/*
 * Maps each message kind to a caption and a dialog service call: Information and Warning show a
 * plain message box, Error and Code an error box.
 */
#include "analyzer/app/UserMessage.h"

#include "analyzer/app/DialogService.h"
#include "SonalyxVersion.h"

QString ProgramCaption()
{
    return QStringLiteral("Sonalyx " SONALYX_VERSION);
}

void ShowUserMessage(QWidget* Parent, const QString& Text, TMessageKind Kind)
{
    TDialogService& dialogs = TDialogService::Current();
    switch (Kind) {
    case TMessageKind::Information:
        dialogs.ShowMessage(Parent, ProgramCaption(), Text);
        break;
    case TMessageKind::Error:
        dialogs.ShowError(Parent, ProgramCaption(), Text);
        break;
    case TMessageKind::Warning:
        // Warning and Code show a fixed word in place of the program's caption.
        dialogs.ShowMessage(Parent, QStringLiteral("Warning"), Text);
        break;
    case TMessageKind::Code:
        dialogs.ShowError(Parent, QStringLiteral("code"), Text);
        break;
    }
}
