/*
 * Turns SIGTERM and SIGINT into a call on the main thread. The signal handler writes one byte into
 * one end of a socket pair, and a QSocketNotifier on the other end runs Handler from Qt's event
 * loop.
 */
#include "platform/TerminationSignal.h"

#include <QObject>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

void OnSignal(int)
{
    // Only async-signal-safe work here: one byte wakes the event loop.
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[0], &byte, 1);
}

} // namespace

void platform::OnTerminationRequest(QObject* Context, std::function<void()> Handler)
{
    if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return;
    ::fcntl(g_pipe[0], F_SETFL, O_NONBLOCK);
    auto* notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, Context);
    QObject::connect(notifier, &QSocketNotifier::activated, Context, [notifier, Handler] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(g_pipe[1], &byte, 1);
        // Disabled after the first request, so Handler runs once.
        notifier->setEnabled(false);
        Handler();
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESETHAND restores the default action after the first signal, so a second one ends the
    // program.
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

#else

// Elsewhere the platform closes the windows itself when the session ends.
void platform::OnTerminationRequest(QObject*, std::function<void()>) {}

#endif
