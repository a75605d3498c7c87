#pragma once
// How the programs meet Qt at start: which arguments are Qt's own, a command line that keeps Qt's
// chatter off stderr, and a window program that says in one line that it has no display instead
// of aborting with Qt's plug-in text.
#include <string>
#include <vector>

namespace platform {

// The number of arguments (itself included) that Qt's option at Args[Index] takes ("-platform
// offscreen" 2, "-reverse" 1); 0 when it is no option of Qt's or its value is missing.
size_t ToolkitOptionLength(const std::vector<std::string>& Args, size_t Index);
// True when every argument belongs to an option of Qt's (also for none).
bool OnlyToolkitOptions(const std::vector<std::string>& Args);

// From now on Qt's messages (and those of its plug-ins) are dropped; a fatal one still ends the
// program, with its text in one line. For the commands, whose stderr carries only our own words.
void SilenceToolkitMessages(const std::string& Program);

// Wraps the creation of a window program's application object. While it lives, Qt's messages
// are held back; a fatal one (no display, no platform plug-in) prints NoDisplayMessage as one
// line and exits with 1. Started() passes the held messages on.
class TWindowStart {
public:
    TWindowStart(std::string Program, std::string Window, std::string Hint = {});
    ~TWindowStart();
    TWindowStart(const TWindowStart&) = delete;
    TWindowStart& operator=(const TWindowStart&) = delete;

    void Started();
};

// The one line a window program prints when no display can be opened.
// "<Program>: <Window> needs a display: <why>; <Hint>".
std::string NoDisplayMessage(const std::string& Program, const std::string& Window, const std::string& Hint = {});

} // namespace platform
