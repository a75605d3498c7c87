// The default project shipped with the program: it holds the window's start values, a first start
// copies it into the user's folder and shows them, a user's own copy is kept, and a key missing
// from a project still takes the control's minimum.
#include "MainWindowSession.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/app/IniFile.h"
#include "analyzer/app/TSettingsRegistry.h"
#include "analyzer/controls/TMMLEDSpin.h"
#include "analyzer/main/TFrmMain.h"
#include "analysis/MMSpectrum.h"
#include "devices/MMGenerator.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <map>

using session::PumpUntil;

namespace {

QString ShippedProject()
{
    return QFileInfo(QStringLiteral(SONALYX_PROGRAM)).absolutePath() + "/defaults/Default.prj";
}

// The program folder of a runnable build: the shipped defaults beside it.
void ShipInto(const QString& folder)
{
    ASSERT_TRUE(QDir().mkpath(folder + "/defaults"));
    ASSERT_TRUE(QFile::copy(ShippedProject(), folder + "/defaults/Default.prj")) << ShippedProject().toStdString();
}

QString UserProject(const QString& folder)
{
    return folder + "/Analyzer Projects/Default.prj";
}

template <class T> T* MainControl(TFrmMain& main, const QString& name)
{
    for (T* c : main.findChildren<T*>(name))
        if (c->window() == &main)
            return c;
    return nullptr;
}

QString LedText(TFrmMain& main, const char* name)
{
    auto* l = MainControl<QLabel>(main, name);
    return l ? l->text().trimmed() : QString("<no %1>").arg(name);
}

// Where the shipped file deliberately leaves the controls' start values: the window selector
// starts at Gaussian while the display itself is built with Welch, which a first screen shows; and
// the level meters' three colours are all one green, which gives no warning before overload.
struct Chosen {
    const char* section;
    const char* key;
    int value;
};
const Chosen ChosenValues[] = {
    {"TMMSpinButton", "SpinBnt240", fwWelch},
    {"Bars1", "Bar1", 0x0000FF}, // top: red (Windows colour order, 0x00BBGGRR)
    {"Bars1", "Bar2", 0x00FFFF}, // middle: yellow
    {"Bars1", "Bar3", 0x00C000}, // bottom: green
};

} // namespace

class DefaultProject : public MainWindowFixture {};

// A drift guard: a start value changed in the window must be changed in the shipped file too.
TEST_F(DefaultProject, TheShippedFileHoldsTheWindowsStartValues)
{
    AppFolders::OverrideProgramFolder(folder.path());
    TFrmMain main; // never shown: nothing is loaded, every control keeps its start value
    const TIniFile shipped(ShippedProject());
    std::map<QString, int> chosen;
    for (const Chosen& c : ChosenValues)
        chosen[QString("[%1]%2").arg(c.section, c.key)] = c.value;
    TIniFile design(QDir(session::ScreenshotDir()).filePath("Default.prj.design"));
    int differences = 0;
    for (const TProjectValue* v : main.Context().Settings.ProjectValuesBySave()) {
        const QString place = "[" + v->Section + "]" + v->Key;
        const auto c = chosen.find(place);
        const int expected = c != chosen.end() ? c->second : v->Get();
        design.WriteInteger(v->Section, v->Key, expected);
        if (!v->Loaded)
            continue;
        const int actual = shipped.ReadInteger(v->Section, v->Key, INT32_MIN);
        differences += actual != expected;
        EXPECT_EQ(actual, expected) << place.toStdString();
    }
    if (differences) {
        ASSERT_TRUE(design.UpdateFile()) << design.ErrorText().toStdString();
    }
    EXPECT_EQ(differences, 0) << "the window's start values are in " << design.FileName().toStdString();
    AppFolders::OverrideProgramFolder(QString());
}

TEST_F(DefaultProject, AFirstStartCopiesItAndShowsTheStartValues)
{
    ShipInto(folder.path());
    ASSERT_FALSE(QFile::exists(UserProject(folder.path())));
    MainWindowSession s(folder.path());
    TFrmMain& m = *s.main;
    EXPECT_TRUE(QFile::exists(UserProject(folder.path())));

    const TMMSpectrum& spectrum = *m.Displays().MMSpectrum1;
    EXPECT_EQ(spectrum.Kind(), skBars);
    EXPECT_EQ(spectrum.Window(), fwWelch);
    EXPECT_EQ(spectrum.DecayMode(), dmStepUp);
    EXPECT_EQ(spectrum.Decay(), 7);
    EXPECT_EQ(LedText(m, "LedLab1"), "BARS");
    EXPECT_EQ(LedText(m, "LedLab2"), "WELCH");
    EXPECT_EQ(LedText(m, "LABDecay"), "STEP UP");
    EXPECT_EQ(m.Chain().MMGenerator1->Frequency(), 1000);

    struct Spin {
        const char* name;
        int value;
    };
    for (const Spin& sp : {Spin{"freq1", 1000}, {"MMLEDSpin17", 500}, {"MMLEDSpin16", 500}, {"SpinFreq1", 1000},
                           {"spin_DecayA", 7}}) {
        auto* spin = MainControl<TMMLEDSpin>(m, sp.name);
        ASSERT_TRUE(spin) << sp.name;
        EXPECT_EQ(spin->Value(), sp.value) << sp.name;
    }
    for (const char* box : {"CheckBox9", "CheckBox10", "CheckBox11"}) {
        auto* b = MainControl<QCheckBox>(m, box);
        ASSERT_TRUE(b) << box;
        EXPECT_FALSE(b->isChecked()) << box << ": playing a loop starts no frequency log by itself";
    }
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join("\n").toStdString();
    m.grab().save(QDir(session::ScreenshotDir()).filePath("first_start.png"));
}

TEST_F(DefaultProject, TheUsersOwnCopyIsKeptAndAMissingKeyStillTakesTheMinimum)
{
    ShipInto(folder.path());
    QDir().mkpath(folder.path() + "/Analyzer Projects");
    // The user's project: the shipped one without the spectrum decay, and another peak delay.
    {
        QFile in(ShippedProject());
        ASSERT_TRUE(in.open(QIODevice::ReadOnly | QIODevice::Text));
        QFile out(UserProject(folder.path()));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Text));
        for (const QByteArray& line : in.readAll().split('\n')) {
            if (line.startsWith("LedSpin200="))
                continue;
            out.write(line.startsWith("LedSpin192=") ? QByteArray("LedSpin192=33") : line);
            out.write("\n");
        }
    }
    MainWindowSession s(folder.path());
    TFrmMain& m = *s.main;
    auto* decay = MainControl<TMMLEDSpin>(m, "spin_DecayA");
    ASSERT_TRUE(decay);
    EXPECT_EQ(decay->Value(), decay->MinValue()) << "a key the project lacks takes the control's minimum";
    auto* delay = MainControl<TMMLEDSpin>(m, "MMLEDSpin3");
    ASSERT_TRUE(delay);
    EXPECT_EQ(delay->Value(), 33) << "the user's copy, not the shipped one, was loaded";
    EXPECT_EQ(m.Displays().MMSpectrum1->Kind(), skBars);
}
