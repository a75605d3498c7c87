#pragma once
// What the tool windows share: the tool-window frame centred on the screen, the error box, the
// hourglass cursor for the length of a synchronous run.
#include <QString>
#include <string>

class QWidget;

namespace toolwindow {

// Tool-window border, caption, fixed size.
void SetUp(QWidget* Window, const QString& Caption, bool StayOnTop = false);
// Shows it centred on the screen and brings it to the front.
void ShowCentred(QWidget* Window);
void ShowError(QWidget* Window, const std::string& Text);
// The file name without its folder.
QString NameOnly(const QString& Path);

// Holds the hourglass cursor while it lives.
class TWaitCursor {
public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

} // namespace toolwindow
