#pragma once
// A request from outside to end the program (a desktop logging out, Ctrl+C in a terminal) ends it
// as closing its window would, so nothing the user set up is lost.
#include <functional>

class QObject;

namespace platform {

// Main thread, before the event loop runs. On SIGTERM or SIGINT, Handler runs on the main thread
// from the event loop (never inside the signal handler). The same signal a second time ends the
// program at once, so a stuck shutdown can still be stopped.
void OnTerminationRequest(QObject* Context, std::function<void()> Handler);

} // namespace platform
