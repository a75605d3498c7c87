#pragma once
// The shell's "open" for written documents and the start of the companion program. Tests replace
// the two functions so that nothing is opened on the test machine.
#include <QString>

#include <functional>

class TShellOpen {
public:
    // Opens a document with the desktop's program for it; false when that failed.
    static std::function<bool(const QString& File)> OpenDocument;
    // Starts Program detached, without arguments, in its own folder; false when it did not start.
    static std::function<bool(const QString& Program)> StartProgram;
};
