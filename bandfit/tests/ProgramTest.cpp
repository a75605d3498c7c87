// The bandfit program itself: its options print and exit without a window or a display.
#include "SonalyxVersion.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

namespace {

struct Result {
    int exit;
    std::string out, err;
};

// Runs the built program with every display variable removed, so any path that tries to open a
// window fails instead of showing one. A crash gives an exit of -1. A run longer than 60 seconds
// fails the expectation.
Result RunBandfit(const QStringList& Args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
        env.remove(name);
    p.setProcessEnvironment(env);
    p.start(BANDFIT_PROGRAM, Args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().toStdString(),
            p.readAllStandardError().toStdString()};
}

TEST(BandfitProgram, OptionsAndNoDisplay)
{
    const std::string usage = "usage: bandfit [--help] [--version]\n";
    struct Case {
        QStringList args;
        int exit;
        std::string out, err;
    };
    // The empty argument list is the only case that gets as far as starting the window. With no
    // display it must end with exit 1, print nothing on standard output and print exactly the
    // display message on standard error.
    const Case cases[] = {
        {{"--version"}, 0, "bandfit (Sonalyx) " SONALYX_VERSION "\n", ""},
        {{"--bogus"}, 2, "", "bandfit: unknown option --bogus\n" + usage},
        {{"bandfit_q.sav"}, 2, "", "bandfit: unexpected argument bandfit_q.sav\n" + usage},
        {{}, 1, "",
         "bandfit: the equalizer window needs a display: no display is set (DISPLAY and WAYLAND_DISPLAY are empty)\n"},
    };
    for (const Case& c : cases) {
        const Result r = RunBandfit(c.args);
        EXPECT_EQ(r.exit, c.exit) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    const Result help = RunBandfit({"--help"});
    EXPECT_EQ(help.exit, 0);
    // rfind(usage, 0) == 0 checks that the help text begins with the usage line, not just that it
    // contains it somewhere.
    EXPECT_EQ(help.out.rfind(usage, 0), 0u) << help.out;
    EXPECT_NE(help.out.find("bandfit_q.sav and bandfit_n.sav"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
}

} // namespace
