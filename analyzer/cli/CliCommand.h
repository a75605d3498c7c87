#pragma once
// One command of the command line: its name, its arguments and the function that runs it. The
// dispatcher (CommandLine.cpp) knows the commands only through the table of these entries.
#include <atomic>
#include <ostream>
#include <string>
#include <vector>

constexpr int ExitSuccess = 0;
constexpr int ExitBadInput = 1; // a source, target or run that failed, with the component's message
constexpr int ExitUsage = 2;    // arguments that make no command

struct TCliContext {
    std::ostream& Out;
    std::ostream& Err;
    bool ShowProgress;                 // stderr is a terminal
    const std::atomic<bool>* Cancel;   // set by an interrupt; the running tool stops
    std::string Command;

    // "sonalyx <command>: <what>: <message>" on stderr.
    void Report(const std::string& What, const std::string& Message) const;
    // A usage error: the message and the command's usage line; returns ExitUsage.
    int Usage(const std::string& Message) const;
    // Progress of one file on a terminal: "<command>: <name> 45%", rewritten in place.
    void Progress(const std::string& Name, int Percent) const;
    void EndProgress() const;
    bool Cancelled() const { return Cancel && Cancel->load(); }
};

struct TCliCommand {
    const char* Name;
    const char* Arguments; // the usage line after the name
    const char* Summary;
    int (*Run)(TCliContext& Context, const std::vector<std::string>& Args);
};

// The file tool commands: mp3-to-wav, wav-to-mp3, normalize, split, swap.
const std::vector<TCliCommand>& ToolCommands();
// The amplitude scan and the pair exports: scan, export. They draw, so they need a widget
// application (on the off-screen platform when run from the command line).
const std::vector<TCliCommand>& ScanCommands();
// The spectrogram of a file: spectrogram. It draws, so it needs a GUI application.
const std::vector<TCliCommand>& SpectrogramCommands();
// The transfer function of a system from two recordings: transfer.
const std::vector<TCliCommand>& TransferCommands();
// The loudness measurement: loudness.
const std::vector<TCliCommand>& LoudnessCommands();
// The sound level meter on files: level.
const std::vector<TCliCommand>& LevelCommands();
// Every command, in the order of the help text.
const std::vector<TCliCommand>& CliCommands();
