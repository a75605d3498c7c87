#pragma once
// Carries the components' errors and message boxes to the dialog service: an error raised on a
// worker thread is shown on the main thread, once, with the component's own text.
class TErrorBridge {
public:
    // Main thread, at program start (and in tests that want the program's error handling).
    static void Install();
    // Main thread: errors go to stderr again and message boxes are no longer routed.
    static void Uninstall();
};
