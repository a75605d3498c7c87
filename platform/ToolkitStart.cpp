/*
 * Tells Qt's own command-line options apart from the program's, and controls Qt's message output
 * at start. SilenceToolkitMessages installs Silent, which drops all but fatal messages.
 * TWindowStart installs Holding, which stores messages until Started puts the previous handler
 * back and replays them, and turns a fatal message into the NoDisplayMessage line. The file-scope
 * state below is shared by these handlers and written under lock.
 */
#include "platform/ToolkitStart.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

// Qt's own options (QGuiApplication, QApplication and the X11 plug-in); Qt also takes them
// with two dashes.
constexpr const char* OptionsWithValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                            "qwindowgeometry", "geometry", "qwindowtitle", "title",
                                            "qwindowicon", "icon", "session", "style", "stylesheet",
                                            "display", "name"};
constexpr const char* Flags[] = {"reverse", "testability", "widgetcount", "nograb", "dograb", "sync"};
constexpr const char* WithEquals[] = {"style=", "stylesheet=", "qmljsdebugger="};

struct THeld {
    QtMsgType Type;
    std::string Category, Text;
};

std::mutex lock;
std::string program, window, hint;
std::vector<THeld> held;
bool holding = false;
QtMessageHandler previous = nullptr;

void Silent(QtMsgType Type, const QMessageLogContext&, const QString& Text)
{
    if (Type != QtFatalMsg)
        return;
    std::fprintf(stderr, "%s: %s\n", program.c_str(), qPrintable(QString(Text).replace('\n', ' ')));
    std::fflush(stderr);
    std::abort();
}

void Holding(QtMsgType Type, const QMessageLogContext& Context, const QString& Text)
{
    std::lock_guard guard(lock);
    if (Type == QtFatalMsg) {
        const std::string line = NoDisplayMessage(program, window, hint);
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
        // _Exit ends the process at once with status 1, without running exit handlers.
        std::_Exit(1);
    }
    // An absent category is stored as an empty string and turned back into a null pointer on
    // replay.
    held.push_back({Type, Context.category ? Context.category : "", Text.toStdString()});
}

} // namespace

size_t ToolkitOptionLength(const std::vector<std::string>& Args, size_t Index)
{
    if (Index >= Args.size())
        return 0;
    std::string a = Args[Index];
    if (a.size() < 2 || a[0] != '-')
        return 0;
    // One or two leading dashes are stripped: "--platform" and "-platform" both become "platform",
    // and "-style=fusion" matches the "style=" prefix below and counts 1.
    a.erase(0, a.rfind("--", 0) == 0 ? 2 : 1);
    for (const char* name : Flags)
        if (a == name)
            return 1;
    for (const char* prefix : WithEquals)
        if (a.rfind(prefix, 0) == 0)
            return 1;
    for (const char* name : OptionsWithValue)
        if (a == name)
            return Index + 1 < Args.size() ? 2 : 0;
    return 0;
}

bool OnlyToolkitOptions(const std::vector<std::string>& Args)
{
    for (size_t i = 0; i < Args.size();) {
        const size_t n = ToolkitOptionLength(Args, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

void SilenceToolkitMessages(const std::string& Program)
{
    {
        std::lock_guard guard(lock);
        program = Program;
    }
    qInstallMessageHandler(Silent);
}

std::string NoDisplayMessage(const std::string& Program, const std::string& Window, const std::string& Hint)
{
    const QByteArray x11 = qgetenv("DISPLAY"), wayland = qgetenv("WAYLAND_DISPLAY");
    std::string where;
    // With both variables set, DISPLAY is named: "prog: editor needs a display: the display :0
    // cannot be opened".
    if (x11.isEmpty() && wayland.isEmpty())
        where = "no display is set (DISPLAY and WAYLAND_DISPLAY are empty)";
    else
        where = "the display " + (x11.isEmpty() ? wayland : x11).toStdString() + " cannot be opened";
    return Program + ": " + Window + " needs a display: " + where + (Hint.empty() ? "" : "; " + Hint);
}

TWindowStart::TWindowStart(std::string Program, std::string Window, std::string Hint)
{
    std::lock_guard guard(lock);
    program = std::move(Program);
    window = std::move(Window);
    hint = std::move(Hint);
    held.clear();
    holding = true;
    previous = qInstallMessageHandler(Holding);
}

TWindowStart::~TWindowStart()
{
    Started();
}

void TWindowStart::Started()
{
    std::vector<THeld> messages;
    {
        std::lock_guard guard(lock);
        // The flag makes this run once: after an explicit Started, the destructor's call does
        // nothing.
        if (!holding)
            return;
        holding = false;
        qInstallMessageHandler(previous);
        messages.swap(held);
    }
    // Replayed after the previous handler is back and outside the lock, so each held message
    // reaches that handler in its original order.
    for (const THeld& m : messages) {
        const QMessageLogContext context(nullptr, 0, nullptr, m.Category.empty() ? nullptr : m.Category.c_str());
        qt_message_output(m.Type, context, QString::fromStdString(m.Text));
    }
}

} // namespace platform
