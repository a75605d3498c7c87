/*
 * Runs the program as a command-line tool when its arguments ask for one. RunCommandLine creates
 * the kind of Qt application the command needs and installs an interrupt flag. ExecuteCommandLine
 * then handles the leading options, finds the command in the joined table and runs it with a
 * context of streams, progress choice and flag. Usage errors return ExitUsage, and an unusable
 * data folder returns ExitBadInput.
 */
#include "analyzer/cli/CommandLine.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/cli/CliCommand.h"
#include "platform/Console.h"
#include "platform/ToolkitStart.h"

#include "SonalyxVersion.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <system_error>

namespace {

const char* const ProgramName = "sonalyx";
const char* const VersionText = "Sonalyx " SONALYX_VERSION;

// Linear search of the joined table: it returns the first entry with exactly this name, or null
// for an unknown word.
const TCliCommand* Find(const std::string& Name)
{
    for (const TCliCommand& c : CliCommands())
        if (Name == c.Name)
            return &c;
    return nullptr;
}

void PrintHelp(std::ostream& Out)
{
    Out << "usage: " << ProgramName << " [--data DIR] COMMAND [ARGUMENTS]\n"
        << "       " << ProgramName << "              start the analyzer\n\n"
        << "Commands (each runs without a window; COMMAND --help shows its usage):\n";
    // Summaries line up two columns past the longest name: with names of 10 and 4 letters, the
    // 4-letter name gets 10 + 2 - 4 = 8 spaces.
    size_t width = 0;
    for (const TCliCommand& c : CliCommands())
        width = std::max(width, std::string(c.Name).size());
    for (const TCliCommand& c : CliCommands())
        Out << "  " << c.Name << std::string(width + 2 - std::string(c.Name).size(), ' ') << c.Summary << "\n";
    Out << "\nOptions:\n"
        << "  --data DIR  use DIR in place of the program's data folders\n"
        << "  --help      show this help\n"
        << "  --version   show the version\n\n"
        << "Exit status: 0 done, 1 a source or target could not be used, 2 wrong arguments.\n";
}

// The command word after our options, or empty.
std::string CommandWord(const std::vector<std::string>& Args)
{
    // {--data, /x, scan} gives scan; {--data=/x, --help} gives --help; a trailing --data with no
    // folder gives empty.
    for (size_t i = 0; i < Args.size(); ++i) {
        if (Args[i] == "--data") {
            ++i;
            continue;
        }
        if (Args[i].rfind("--data=", 0) == 0)
            continue;
        return Args[i];
    }
    return {};
}

// Why the folder cannot take the data folders, or empty when it can: it is made when missing,
// and a file is written into it, which holds for root and read-only mounts alike.
std::string DataFolderProblem(const std::string& Folder)
{
    std::error_code ec;
    std::filesystem::create_directories(Folder, ec);
    if (ec)
        return "the data folder cannot be created: " + ec.message();
    if (!std::filesystem::is_directory(Folder, ec))
        return "the data folder is not a folder";
    // The probe actually creates a file. Its removal's error is ignored, so a probe that cannot be
    // deleted does not fail the check.
    const std::string probe = (std::filesystem::path(Folder) / ".sonalyx-write-test").string();
    std::FILE* f = std::fopen(probe.c_str(), "wb");
    if (!f)
        return std::string("the data folder is not writable: ") + std::strerror(errno);
    std::fclose(f);
    std::filesystem::remove(probe, ec);
    return {};
}

// Set only from the SIGINT handler and read by commands through TCliContext::Cancel; it is reset
// before each run.
std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int)
{
    interrupted.store(true);
}

} // namespace

const std::vector<TCliCommand>& CliCommands()
{
    // Built once, on first use, by joining the per-area tables in this order, which is also the
    // help text's order; the entries are copied into this static vector.
    static const std::vector<TCliCommand> table = [] {
        std::vector<TCliCommand> t;
        for (const auto* part : {&ToolCommands(), &ScanCommands(), &LevelCommands(), &LoudnessCommands(),
                                 &TransferCommands(), &SpectrogramCommands()})
            t.insert(t.end(), part->begin(), part->end());
        return t;
    }();
    return table;
}

bool IsCommandLine(const std::vector<std::string>& Args)
{
    // Options of the toolkit ("-platform offscreen", "-style ...") belong to the window program;
    // anything else is ours, also an option we do not know: that is a usage error, not a window.
    return !platform::OnlyToolkitOptions(Args);
}

int ExecuteCommandLine(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err, bool ShowProgress)
{
    // i walks the leading options. The first word that does not start with '-', or an empty word,
    // ends them and is taken as the command.
    size_t i = 0;
    auto usage = [&](const std::string& Message) {
        Err << ProgramName << ": " << Message << "\n"
            << "usage: " << ProgramName << " [--data DIR] COMMAND [ARGUMENTS]; see " << ProgramName << " --help\n";
        return ExitUsage;
    };
    while (i < Args.size() && !Args[i].empty() && Args[i][0] == '-') {
        const std::string& a = Args[i];
        // Help and version answer at once, even after a --data that has already been applied.
        if (a == "--help" || a == "-h") {
            PrintHelp(Out);
            return ExitSuccess;
        }
        if (a == "--version") {
            Out << VersionText << "\n";
            return ExitSuccess;
        }
        if (a == "--data" || a.rfind("--data=", 0) == 0) {
            std::string dir;
            if (a == "--data") {
                if (i + 1 >= Args.size())
                    return usage("--data needs a folder");
                dir = Args[++i];
            } else {
                dir = a.substr(7);
            }
            if (dir.empty())
                return usage("--data needs a folder");
            // The folder is made absolute against the current folder before the checks, so a
            // relative folder names the same place for both the check and the override.
            const QString path = QDir(QString::fromStdString(dir)).absolutePath();
            if (const std::string problem = DataFolderProblem(path.toStdString()); !problem.empty()) {
                Err << ProgramName << ": " << dir << ": " << problem << "\n";
                return ExitBadInput;
            }
            // The override is applied and then read back. When DataRoot does not resolve to the
            // requested folder, the override is undone and the run stops. A repeated --data is
            // checked again, and the last one stays.
            AppFolders::OverrideProgramFolder(path);
            // The folder asked for, or none: the user's own data folder in its place would
            // put the results where the caller does not look.
            if (QDir(AppFolders::DataRoot()) != QDir(path)) {
                Err << ProgramName << ": " << dir << ": the data folder cannot be used (it lies in an installed copy)\n";
                AppFolders::OverrideProgramFolder({});
                return ExitBadInput;
            }
            ++i;
            continue;
        }
        return usage("unknown option " + a);
    }
    if (i >= Args.size())
        return usage("no command given");
    const TCliCommand* command = Find(Args[i]);
    if (!command)
        return usage("unknown command " + Args[i]);
    const std::vector<std::string> rest(Args.begin() + long(i) + 1, Args.end());
    TCliContext context{Out, Err, ShowProgress, &interrupted, command->Name};
    // --help anywhere in the command's arguments prints its usage instead of running it, even
    // where it would be the value of another option.
    if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
        Out << "usage: " << ProgramName << " " << command->Name << " " << command->Arguments << "\n"
            << command->Summary << "\n";
        return ExitSuccess;
    }
    return command->Run(context, rest);
}

bool RunCommandLine(int argc, char** argv, int& ExitCode)
{
    // argv[0] is dropped; the min keeps an argc of 0 from starting past the end.
    std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    if (!IsCommandLine(args))
        return false;
    // The tools need an event loop, not a display; the scan and the exports draw off screen.
    std::unique_ptr<QCoreApplication> app;
    // Only our own words on stderr: no warnings of Qt or its plug-ins ("XDG_RUNTIME_DIR not set").
    platform::SilenceToolkitMessages(ProgramName);
    // An existing application is used as it is. Otherwise the drawing commands get a widget
    // application on the off-screen platform, chosen through the environment before construction;
    // the rest get a core application.
    if (!QCoreApplication::instance()) {
        const std::string word = CommandWord(args);
        if (word == "scan" || word == "export" || word == "spectrogram") {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            app = std::make_unique<QApplication>(argc, argv);
        } else {
            app = std::make_unique<QCoreApplication>(argc, argv);
        }
    }
    QCoreApplication::setApplicationName(VersionText);
    // Reset before the handler goes in, so an interrupt from an earlier run in the same process
    // does not cancel this one; the previous handler is restored after the command.
    interrupted = false;
    auto previous = std::signal(SIGINT, OnInterrupt);
    ExitCode = ExecuteCommandLine(args, std::cout, std::cerr, platform::StderrIsTerminal());
    std::signal(SIGINT, previous);
    std::cout.flush();
    return true;
}
