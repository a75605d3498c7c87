/*
 * Helpers the tool windows share: the window frame and title, showing a window centred and in
 * front, the error box, the bare file name, and a scoped wait cursor.
 */
#include "analyzer/tools/ToolWindow.h"
#include "analyzer/app/UserMessage.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace toolwindow {

void SetUp(QWidget* Window, const QString& Caption, bool StayOnTop)
{
    Qt::WindowFlags flags = Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (StayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    Window->setWindowFlags(flags);
    Window->setWindowTitle(Caption);
}

void ShowCentred(QWidget* Window)
{
    Window->adjustSize();
    // The size is fixed at what the layout asks for, so the window cannot be resized afterwards.
    Window->setFixedSize(Window->size());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // frameGeometry includes the title bar, so the centring takes the decorations into
        // account. Without a primary screen, the window shows wherever it already is.
        QRect r = Window->frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        Window->move(r.topLeft());
    }
    Window->show();
    Window->raise();
    Window->activateWindow();
}

void ShowError(QWidget* Window, const std::string& Text)
{
    ShowUserMessage(Window, QString::fromStdString(Text), TMessageKind::Error);
}

QString NameOnly(const QString& Path)
{
    return QFileInfo(Path).fileName();
}

TWaitCursor::TWaitCursor()
{
    // Override cursors stack, and each TWaitCursor restores exactly once in its destructor, so
    // nested waits unwind in the right order.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor()
{
    QApplication::restoreOverrideCursor();
}

} // namespace toolwindow
