/*
 * Keeps the message box and exception hooks behind one mutex and calls whichever is installed.
 * Without a hook, message boxes are printed to stderr and exceptions go to ReportError.
 */
#include "platform/AppServices.h"
#include "platform/ErrorReport.h"

#include <cstdio>
#include <mutex>

namespace platform {

namespace {

std::mutex handlerMutex;
MessageBoxHandler messageBoxHandler;
ExceptionHandler exceptionHandler;

} // namespace

void ShowMessageBox(const std::string& caption, const std::string& text)
{
    // The handler is copied under the lock and called outside it, so a handler that installs
    // another handler does not deadlock on the non-recursive mutex.
    MessageBoxHandler h;
    {
        std::lock_guard lock(handlerMutex);
        h = messageBoxHandler;
    }
    if (h)
        h(caption, text);
    else
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

void SetMessageBoxHandler(MessageBoxHandler handler)
{
    std::lock_guard lock(handlerMutex);
    messageBoxHandler = std::move(handler);
}

void HandleApplicationException(std::exception_ptr error, const std::string& Source)
{
    ExceptionHandler h;
    {
        std::lock_guard lock(handlerMutex);
        h = exceptionHandler;
    }
    if (h) {
        h(error);
        return;
    }
    // Rethrowing is the only way to reach the exception's message; an exception not derived from
    // std::exception is reported as "Unknown error".
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        ReportError(Source, e.what());
    } catch (...) {
        ReportError(Source, "Unknown error");
    }
}

void SetExceptionHandler(ExceptionHandler handler)
{
    std::lock_guard lock(handlerMutex);
    exceptionHandler = std::move(handler);
}

} // namespace platform
