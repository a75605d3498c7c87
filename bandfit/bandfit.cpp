// The equalizer result program: its few options, then the window.
#include "bandfit/Unit1.h"
#include "platform/ToolkitStart.h"

#include "SonalyxVersion.h"

#include <QApplication>

#include <iostream>
#include <string>
#include <vector>

namespace {

// Writes the usage line, then what the window shows and where its two input files come from, then
// the options; main sends it to standard output and exits with 0.
void PrintHelp(std::ostream& Out)
{
    Out << "usage: bandfit [--help] [--version]\n\n"
        << "Shows 31 equalizer faders from 20 Hz to 20 kHz set to half the level difference of the band\n"
        << "files bandfit_q.sav and bandfit_n.sav in \"Analyzer Peak Data\", which sonalyx writes (the\n"
        << "compare panel's bandfit button, or sonalyx export --pair K --bandfit-files).\n\n"
        << "Options:\n"
        << "  --help     show this help\n"
        << "  --version  show the version\n";
}

} // namespace

int main(int argc, char** argv)
{
    // Drops the program name. std::min(argc, 1) keeps the start pointer inside the array, so an
    // argc of 0 gives an empty vector instead of a range past its end.
    const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    // Past this test, only --help, -h or --version in the first place are honoured. Anything else
    // ends with exit code 2.
    if (!platform::OnlyToolkitOptions(args)) {
        const std::string& first = args.front();
        if (first == "--help" || first == "-h") {
            PrintHelp(std::cout);
            return 0;
        }
        if (first == "--version") {
            std::cout << "bandfit (Sonalyx) " SONALYX_VERSION "\n";
            return 0;
        }
        // Steps over each argument that ToolkitOptionLength recognises, by the length it reports
        // (at least 1), and stops at the first one it does not recognise. A leading '-' makes it
        // an unknown option, so "--bogus" gives "unknown option --bogus", while "bandfit_q.sav"
        // gives "unexpected argument bandfit_q.sav".
        for (size_t i = 0; i < args.size(); i += std::max<size_t>(platform::ToolkitOptionLength(args, i), 1)) {
            if (platform::ToolkitOptionLength(args, i) == 0) {
                std::cerr << "bandfit: " << (args[i].rfind('-', 0) == 0 ? "unknown option " : "unexpected argument ")
                          << args[i] << "\nusage: bandfit [--help] [--version]\n";
                break;
            }
        }
        return 2;
    }
    // The start object is made before QApplication and told once QApplication is built.
    // ProgramTest expects a run with no display to end with exit 1 and a message naming "the
    // equalizer window".
    platform::TWindowStart start("bandfit", "the equalizer window");
    QApplication app(argc, argv);
    start.Started();
    TForm1 Form1(QCoreApplication::applicationDirPath());
    Form1.show();
    return app.exec();
}
