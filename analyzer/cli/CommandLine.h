#pragma once
// The command line: "sonalyx COMMAND ..." runs a tool without a window; "sonalyx" alone (or with
// only the toolkit's own options) starts the analyzer.
#include <ostream>
#include <string>
#include <vector>

// Runs the command that argv holds and sets ExitCode; false when argv holds no command, so the
// window program starts. Creates a QCoreApplication when there is no application object yet.
bool RunCommandLine(int argc, char** argv, int& ExitCode);

// Whether these arguments (without the program name) name a command, an option of ours or a
// word that is not the toolkit's: then the command line handles them.
bool IsCommandLine(const std::vector<std::string>& Args);

// Runs the arguments (without the program name) as a command and returns the exit code. Needs
// an application object on this thread.
int ExecuteCommandLine(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err,
                       bool ShowProgress);
