#pragma once
// Hooks through which non-visual code reaches the application: a message box and the
// application's exception handler. The program installs its message box; errors without an
// exception handler of their own travel the error channel (ErrorReport.h) to the main thread.
#include <exception>
#include <functional>
#include <string>

namespace platform {

using MessageBoxHandler = std::function<void(const std::string& caption, const std::string& text)>;
using ExceptionHandler = std::function<void(std::exception_ptr error)>;

// Main thread.
void ShowMessageBox(const std::string& caption, const std::string& text);
void SetMessageBoxHandler(MessageBoxHandler handler);

// Any thread. An installed exception handler runs at once on the calling thread; otherwise the
// error's message goes to ReportError, with Source naming the component that failed.
void HandleApplicationException(std::exception_ptr error, const std::string& Source = {});
void SetExceptionHandler(ExceptionHandler handler);

} // namespace platform
