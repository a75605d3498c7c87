#pragma once
// One channel for the errors a user must see: raised on any thread (a device's worker, the
// trigger's, a timer's), shown on the main thread. Without a handler they go to stderr.
#include <functional>
#include <string>

namespace platform {

using ErrorHandler = std::function<void(const std::string& Source, const std::string& Message)>;

// Main thread. Installs the handler that shows errors; none sends them to stderr again.
void SetErrorHandler(ErrorHandler Handler);

// Any thread; may allocate (an error path, never a buffer path). With a handler installed the
// error is queued and handed to the handler on the main thread by its event loop, also when
// raised there (a message box must not open in the middle of a component's operation). An
// error equal to one still queued is dropped, so a failure repeated per buffer shows once.
void ReportError(const std::string& Source, const std::string& Message);

// Main thread: hands every queued error to the handler now.
void DeliverPendingErrors();

// Any thread: errors queued and not yet handed to the handler.
int PendingErrors();

} // namespace platform
