#pragma once
// The one way a message reaches the user: a box with the program's caption, or with the caption
// that a few boxes are known by ("Warning", "code"). Shown through the dialog service.
#include <QString>

class QWidget;

enum class TMessageKind {
    Information, // the program's caption
    Error,       // the program's caption, error icon
    Warning,     // "Warning"
    Code,        // an internal read or write fault: caption "code", error icon
};

// "Sonalyx <version>", the version as the build states it.
QString ProgramCaption();

void ShowUserMessage(QWidget* Parent, const QString& Text, TMessageKind Kind = TMessageKind::Information);
