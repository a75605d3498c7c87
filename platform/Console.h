#pragma once
// The console the program was started from.
namespace platform {

// True when standard error goes to a terminal (not a file or a pipe).
bool StderrIsTerminal();

} // namespace platform
