#pragma once
// Hooks through which non-visual code reaches the application: a message box and the
// application's exception handler. The program installs its own; the defaults write to stderr.
#include <exception>
#include <functional>
#include <string>

namespace platform {

using MessageBoxHandler = std::function<void(const std::string& caption, const std::string& text)>;
using ExceptionHandler = std::function<void(std::exception_ptr error)>;

// Main thread.
void ShowMessageBox(const std::string& caption, const std::string& text);
void SetMessageBoxHandler(MessageBoxHandler handler);

// Any thread; the handler decides where the error is shown.
void HandleApplicationException(std::exception_ptr error);
void SetExceptionHandler(ExceptionHandler handler);

} // namespace platform
