// The whole program's settings: what a project file and the registry hold, that loading brings
// every value back and the display with it, the defaults of a first start, bad project files,
// and a program ended from outside that still saves.
#include "MainWindowSession.h"
#include "analyzer/app/ShippedProject.h"
#include "analyzer/app/Registry.h"
#include "analyzer/app/TSettingsRegistry.h"
#include "analyzer/controls/TMMLEDSpin.h"
#include "analyzer/controls/TMMSpinButton.h"
#include "analyzer/controls/TRadioGroupBox.h"
#include "analyzer/main/TFrmMain.h"
#include "analyzer/main/TProjectFiles.h"
#include "analyzer/panels/TCorrelationMeter.h"
#include "analyzer/windows/TfCorre.h"
#include "analyzer/windows/TfDrvBase.h"
#include "analyzer/app/UserMessage.h"
#include "analysis/MMSpectrum.h"
#include "devices/MMWaveIn.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

#include <algorithm>
#include <csignal>
#include <unistd.h>
#include <map>

using session::PumpUntil;

namespace {

// Path of Default.prj in the given data folder's "Analyzer Projects" folder. The tests write this
// file before creating a MainWindowSession and read it after the program has run.
QString DefaultProject(const QTemporaryDir& folder)
{
    return folder.path() + "/Analyzer Projects/Default.prj";
}

// Truncate lets shorter text replace a longer old project. A failed open only returns from this
// helper.
void WriteText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// The sections of the original project layout: decimal integers only. The measurement windows'
// own sections follow them and may hold text (names, stored curves).
const QStringList OriginalSections = {"TCheckBox", "TMMSpinButton", "TmmLedSpin", "Color", "Bars", "Bars1", "OL Top",
                                      "OL Buton", "NRPeak", "Space", "Decay", "Ballistic", "integeration",
                                      "integerationrefer"};

// Sections in file order, each with its keys in file order.
std::vector<std::pair<QString, QStringList>> ReadSections(const QString& path)
{
    // Lines before the first "[" header are skipped. A section name is the header line with its
    // first and last characters removed.
    std::vector<std::pair<QString, QStringList>> sections;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return sections;
    for (const QString& raw : QString::fromUtf8(f.readAll()).split('\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith('['))
            sections.push_back({line.mid(1, line.size() - 2), {}});
        else if (!line.isEmpty() && !sections.empty()) {
            bool number = false;
            // The value is everything after the first "="; only the original sections must hold
            // integers there.
            line.section('=', 1).toInt(&number);
            EXPECT_TRUE(number || !OriginalSections.contains(sections.back().first))
                << "every value is a decimal integer: " << line.toStdString();
            // The key is the text before the first "=", so a line without "=" is recorded whole as
            // a key.
            sections.back().second << line.section('=', 0, 0);
        }
    }
    return sections;
}

QStringList Keys(const char* prefix, std::initializer_list<int> numbers)
{
    QStringList keys;
    for (int n : numbers)
        keys << QString::fromLatin1(prefix) + QString::number(n);
    return keys;
}

// Both ends are included: Range("Color", 1, 10) gives Color1 to Color10.
QStringList Range(const char* prefix, int first, int last)
{
    QStringList keys;
    for (int n = first; n <= last; ++n)
        keys << QString::fromLatin1(prefix) + QString::number(n);
    return keys;
}

const TSettingsRegistry& Declarations(TFrmMain& main)
{
    // The main window's table of persisted values, read for both the project and the registry
    // side.
    return main.Context().Settings;
}

const TProjectValue* Project(TFrmMain& main, const QString& section, const QString& key)
{
    // Returns the first declaration whose Section and Key match exactly. ADD_FAILURE marks the
    // test failed but lets it go on, so callers must check for null.
    for (const TProjectValue& v : Declarations(main).ProjectValues())
        if (v.Section == section && v.Key == key)
            return &v;
    ADD_FAILURE() << "no project value " << section.toStdString() << "/" << key.toStdString();
    return nullptr;
}

// A main-window control (not one of the same name in a secondary window).
template <class T> T* MainControl(TFrmMain& main, const QString& name)
{
    // findChildren finds every descendant of that name, including those inside secondary windows.
    // The first one whose top-level window is main is taken, or null when none is.
    for (T* c : main.findChildren<T*>(name))
        if (c->window() == &main)
            return c;
    return nullptr;
}

// Every persisted value, by its place: "Section/Key" of the project file or the registry name.
std::map<QString, QVariant> Snapshot(TFrmMain& main)
{
    // Project values are keyed "[Section]Key" and registry values by their name. Values not marked
    // Loaded are left out, so two snapshots compare only what loading handles.
    std::map<QString, QVariant> values;
    for (const TProjectValue& v : Declarations(main).ProjectValues())
        if (v.Loaded)
            values["[" + v.Section + "]" + v.Key] = v.Get();
    for (const TRegistryValue& v : Declarations(main).RegistryValues())
        if (v.Loaded)
            values[v.Name] = v.Get();
    return values;
}

// Moves a value away from where it is; false when no neighbouring value sticks.
bool Nudge(const std::function<QVariant()>& get, const std::function<void(const QVariant&)>& set)
{
    // A Boolean is flipped and text gets an "x". Numbers try before+1, before-1, before+2 and
    // before-2 in that order, and each is set only while the value is still unchanged, so the
    // first one accepted wins. For example, from 5: 6, and if refused 4, then 7, then 3.
    const QVariant before = get();
    if (before.typeId() == QMetaType::Bool) {
        set(!before.toBool());
    } else if (before.typeId() == QMetaType::QString) {
        set(before.toString() + "x");
    } else {
        // A device refuses some modes: the next value, the one before, or the first.
        for (int v : {before.toInt() + 1, before.toInt() - 1, before.toInt() + 2, before.toInt() - 2})
            if (get() == before)
                set(v);
    }
    return get() != before;
}

} // namespace

class Settings : public MainWindowFixture {};

TEST_F(Settings, AProjectHoldsEveryKeyInItsSectionAndTheRegistryEveryValue)
{
    MainWindowSession s(folder.path());
    const QString file = folder.path() + "/table.prj";
    // Saved to a file of its own, so the table is checked as the save writes it.
    s.main->SaveSettings(file);

    const std::vector<std::pair<QString, QStringList>> expected = {
        {"TCheckBox", Keys("Checked", {16, 70, 71, 72, 194, 195, 196, 197, 199, 206, 207})},
        {"TMMSpinButton", Keys("SpinBnt", {17, 125, 127, 128, 238, 239, 240, 241})},
        {"TmmLedSpin", Keys("LedSpin", {69, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 111, 126, 192, 193,
                                        198, 200, 208})},
        {"Color", Range("Color", 1, 10)},
        {"Bars", Range("Bar", 1, 15)},
        {"Bars1", Range("Bar", 1, 3)},
        {"OL Top", {"Top1"}},
        {"OL Buton", {"Top2"}},
        {"NRPeak", {"Peak"}},
        {"Space", {"Spa"}},
        {"Decay", {"deca"}},
        {"Ballistic", {"deca"}},
        {"integeration", {"decaint"}},
        {"integerationrefer", {"decaintref"}},
    };
    const auto written = ReadSections(file);
    // Only at least as many sections, because the measurement windows' sections follow the
    // expected ones.
    ASSERT_GE(written.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(written[i].first, expected[i].first) << "section " << i;
        EXPECT_EQ(written[i].second, expected[i].second) << expected[i].first.toStdString();
        EXPECT_TRUE(OriginalSections.contains(expected[i].first)) << expected[i].first.toStdString();
    }
    // After them, the measurement windows' sections, each under a name of its own.
    for (size_t i = expected.size(); i < written.size(); ++i)
        EXPECT_FALSE(OriginalSections.contains(written[i].first)) << written[i].first.toStdString();

    QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Veltrano", "Sonalyx Lab");
    QStringList integers = {"average_c", "c_bar_o", "c_bar_m", "c_bar_p", "c_line", "DeviceID in", "CBMode in",
                            "DeviceID out", "CBMode out", "RecID in", "rg_ovtave", "rg_filter", "rg_filter1",
                            "Ballistic", "Skin", "Show RMS", "Show Note", "dela", "Lines/Bars"};
    integers << Range("cb_f", 1, 6) << Range("ne_start", 1, 4) << Range("ne_stop", 1, 4);
    for (const QString& name : integers) {
        bool number = false;
        // Each value is read as text and must parse as a whole integer, not as a real or a word.
        store.value(name).toString().toLongLong(&number);
        EXPECT_TRUE(number) << name.toStdString() << " is written as an integer";
    }
    // BinData0 to BinData3 must only be present, of whatever kind.
    for (const QString& name : Range("BinData", 0, 3))
        EXPECT_TRUE(store.contains(name)) << name.toStdString();
    for (const char* name : {"Show RMS", "Show Note"}) {
        const int v = store.value(name).toInt();
        EXPECT_TRUE(v == 0 || v == 1) << name << " is a Boolean 0 or 1";
    }
}

TEST_F(Settings, LoadingBringsEveryValueBackAndTheDisplayFollows)
{
    MainWindowSession s(folder.path());
    TFrmMain& m = *s.main;
    const QString file = folder.path() + "/round.prj";
    s.main->SaveSettings(file);
    // The saved state, compared later with what loading brings back.
    const auto saved = Snapshot(m);

    // Devices take a new number only while closed, as loading closes them.
    m.Chain().CloseDevices();
    auto* corre = m.findChild<TfCorre*>("fCorre");
    auto* meter = m.findChild<TCorrelationMeter*>("CorrelationMeter");
    ASSERT_TRUE(corre && meter);
    const int speed = corre->rg_correlation->ItemIndex();
    // Flips the correlation selection: 0 becomes 1, and any other index becomes 0.
    corre->rg_correlation->SetItemIndex(speed == 0 ? 1 : 0);
    QStringList stuck;
    for (const TProjectValue& v : Declarations(m).ProjectValues())
        if (v.Loaded && !Nudge([&v] { return QVariant(v.Get()); }, [&v](const QVariant& x) { v.Set(x.toInt()); }))
            stuck << "[" + v.Section + "]" + v.Key;
    for (const TRegistryValue& v : Declarations(m).RegistryValues())
        if (v.Loaded && !Nudge(v.Get, v.Set))
            stuck << v.Name;
    // Loading reads the stored correlation speed, not the window's selection.
    EXPECT_EQ(stuck, QStringList{"average_c"}) << "values that could not be changed: " << stuck.join(", ").toStdString();
    const auto changed = Snapshot(m);
    int different = 0;
    for (const auto& [key, value] : saved)
        different += changed.at(key) != value;
    EXPECT_GT(different, int(saved.size()) / 2) << "changing one value must not put the others back";

    dialogs.messages.clear();
    // Loading the saved file must undo every nudge above.
    m.LoadSettings(file);
    const auto loaded = Snapshot(m);
    // What its window writes at once is the latest choice, which loading reads back.
    QStringList writtenAtOnce = {"Lines/Bars"};
    writtenAtOnce << Range("cb_f", 1, 6);
    // Keys in writtenAtOnce must match the nudged value; every other key must match the saved one.
    for (const auto& [key, value] : saved) {
        if (writtenAtOnce.contains(key))
            EXPECT_EQ(loaded.at(key), changed.at(key)) << key.toStdString() << " keeps the latest choice";
        else
            EXPECT_EQ(loaded.at(key), value) << key.toStdString();
    }
    // The correlation selection returns to the index it had before the flip.
    EXPECT_EQ(corre->rg_correlation->ItemIndex(), speed);

    // The display takes what the controls show.
    TMMSpectrum* spectrum = m.Displays().MMSpectrum1;
    auto* window = MainControl<TMMSpinButton>(m, "MMSpinButton3");
    ASSERT_TRUE(window);
    // The spectrum's window must equal the number the MMSpinButton3 control shows.
    EXPECT_EQ(int(spectrum->Window()), window->Value());
    auto* decay = MainControl<TMMLEDSpin>(m, "spin_DecayA");
    ASSERT_TRUE(decay);
    EXPECT_EQ(spectrum->Decay(), decay->Value());
    // Item 0 gives a length of 10 and item 1 gives 40; std::min maps item 2 and above to 49. The
    // ASSERT above rules out index -1.
    const int speeds[3] = {10, 40, 49};
    ASSERT_GE(corre->rg_correlation->ItemIndex(), 0);
    EXPECT_EQ(meter->State().CorrLength, speeds[std::min(corre->rg_correlation->ItemIndex(), 2)]);
    // The input device follows the registry's "DeviceID in"; -5 is only the default for a missing
    // value.
    EXPECT_EQ(m.Chain().MMWaveIn1->DeviceID(), RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "DeviceID in", -5));
}

TEST_F(Settings, ADefaultProjectWithoutKeysTakesTheTableDefaults)
{
    // The projects folder may not exist before the first session, so it is created before the
    // empty project is written.
    ASSERT_TRUE(QDir().mkpath(folder.path() + "/Analyzer Projects"));
    // An empty Default.prj: the file exists but holds no keys.
    WriteText(DefaultProject(folder), QByteArray());
    MainWindowSession s(folder.path());
    TFrmMain& m = *s.main;
    for (const TProjectValue& v : Declarations(m).ProjectValues()) {
        if (v.Section == "TCheckBox") {
            // With no key present, every check box declaration reads 1.
            EXPECT_EQ(v.Get(), 1) << v.Key.toStdString() << ": check boxes on";
        }
    }
    for (const char* name : {"MMLEDSpin17", "freq1", "MMLEDSpin5", "MMLEDSpin15", "MMLEDSpin16", "SpinFreq1",
                             "MMLEDSpin3", "sp_peaks", "MMLEDSpin19", "spin_DecayA", "MMLEDSpin2"}) {
        auto* spin = MainControl<TMMLEDSpin>(m, name);
        ASSERT_TRUE(spin) << name;
        // A missing key reads as -1, clamped into the range: the minimum, or the maximum of a
        // range below zero.
        EXPECT_EQ(spin->Value(), std::clamp(-1, spin->MinValue(), spin->MaxValue())) << name;
    }
    for (const char* name : {"MMSpinButton7", "MMSpinButton5", "MMSpinButton6", "spLevel", "MMSpinButton1",
                             "MMSpinButton2", "MMSpinButton3", "MMSpinButton4"}) {
        auto* b = MainControl<TMMSpinButton>(m, name);
        ASSERT_TRUE(b) << name;
        // Spin buttons without a key go to their minimum.
        EXPECT_EQ(b->Value(), b->MinValue()) << name << " goes to its minimum";
    }
    struct Fixed {
        const char* section;
        const char* key;
        int value;
    };
    // Expected values of declarations with no key in the file.
    for (const Fixed& f : {Fixed{"Bars", "Bar4", 8}, {"OL Top", "Top1", 58}, {"OL Buton", "Top2", 41},
                           {"NRPeak", "Peak", 0}, {"Space", "Spa", 0}, {"Decay", "deca", 10},
                           {"integeration", "decaint", 0}, {"integerationrefer", "decaintref", 0}})
        if (const TProjectValue* v = Project(m, f.section, f.key)) {
            EXPECT_EQ(v->Get(), f.value) << f.section << "/" << f.key;
        }
    // An empty project raises no message.
    EXPECT_TRUE(dialogs.messages.isEmpty()) << "a missing project says nothing";
}

TEST_F(Settings, TheCorrelationSpeedAndHandWrittenBooleansLoadAsTheyRead)
{
    struct Case {
        const char* what;
        // averageC is the registry value written before the start, or none when -1. item and
        // length are the expected correlation selection and meter length. checkBox8 is the state
        // expected from the project's Checked16.
        int averageC; // -1: no stored value
        QByteArray project;
        int item, length;
        bool checkBox8;
    };
    // A stored speed of 9 is past the last item, so it reads like no stored speed: item 2, length
    // 49.
    const Case cases[] = {
        {"no stored speed", -1, "", 2, 49, true},
        {"FAST stored, a check box written as 0", 0, "[TCheckBox]\nChecked16=0\n", 0, 10, false},
        {"MIDDEL stored, a check box written as 1", 1, "[TCheckBox]\nChecked16=1\n", 1, 40, true},
        {"a larger speed, a check box written as 7", 9, "[TCheckBox]\nChecked16=7\n", 2, 49, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty registry, because the previous session's close wrote its
        // own values.
        session::ClearRegistry();
        RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "soundIn", true);
        RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "soundOut", true);
        if (c.averageC >= 0)
            RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "average_c", c.averageC);
        QDir().mkpath(folder.path() + "/Analyzer Projects");
        // Written before the session starts, so the start reads this case's project.
        WriteText(DefaultProject(folder), c.project);
        MainWindowSession s(folder.path());
        auto* corre = s.main->findChild<TfCorre*>("fCorre");
        auto* meter = s.main->findChild<TCorrelationMeter*>("CorrelationMeter");
        ASSERT_TRUE(corre && meter);
        EXPECT_EQ(corre->rg_correlation->ItemIndex(), c.item);
        EXPECT_EQ(meter->State().CorrLength, c.length);
        auto* box = MainControl<QCheckBox>(*s.main, "CheckBox8");
        ASSERT_TRUE(box);
        EXPECT_EQ(box->isChecked(), c.checkBox8);
        s.main->close(); // writes the default project for the next case
        // Removes the default project that closing wrote, so the next case starts only from its
        // own text.
        QFile::remove(DefaultProject(folder));
    }
}

TEST_F(Settings, BadDefaultProjectsStartWithDefaultsAndSayNothing)
{
    // A valid first line followed by 3 MiB of 0x7f bytes; the expected delay of 0 means even that
    // first line is not taken.
    QByteArray huge = "[TmmLedSpin]\nLedSpin192=50\n";
    huge += QByteArray(3 << 20, '\x7f');
    struct Case {
        const char* what;
        QByteArray text;
        int delay; // MMLEDSpin3, peak delay: 0 … 99
    };
    // The truncated line without a newline still reads 3. 100000 clamps to the maximum, 99. Text
    // that is not a number gives the minimum, 0.
    const Case cases[] = {
        {"empty", "", 0},
        {"binary", QByteArray("\x00\x01\xff[TmmLedSpin]\x00LedSpin192=\xff\xfe", 24), 0},
        {"truncated", "[TmmLedSpin]\nLedSpin192=3", 3},
        {"out of range", "[TmmLedSpin]\nLedSpin192=100000\n", 99},
        {"not a number", "[TmmLedSpin]\nLedSpin192=twenty\n", 0},
        {"huge", huge, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session::ClearRegistry(); // the peak delay is also a registry value, written at close
        RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "soundIn", true);
        RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "soundOut", true);
        QDir().mkpath(folder.path() + "/Analyzer Projects");
        WriteText(DefaultProject(folder), c.text);
        dialogs.messages.clear();
        MainWindowSession s(folder.path());
        auto* delay = MainControl<TMMLEDSpin>(*s.main, "MMLEDSpin3");
        ASSERT_TRUE(delay);
        EXPECT_EQ(delay->Value(), c.delay);
        // No bad project may raise a message at start.
        EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join("; ").toStdString();
    }
}

TEST_F(Settings, TheMenuCommandsSaveLoadAndSaveTheDefault)
{
    MainWindowSession s(folder.path());
    TFrmMain& m = *s.main;
    auto* delay = MainControl<TMMLEDSpin>(m, "MMLEDSpin3");
    ASSERT_TRUE(delay);
    const QString file = folder.path() + "/Analyzer Projects/mine.prj";

    // Save through the menu with the dialog answering the file name, change the value, then load
    // it back: 33 returns.
    delay->SetValue(33);
    dialogs.saveAnswer = file;
    m.Projects().SaveProject1Click();
    ASSERT_TRUE(QFile::exists(file));
    delay->SetValue(12);
    dialogs.openAnswer = file;
    m.Projects().LoadPrject1Click();
    EXPECT_EQ(delay->Value(), 33);

    delay->SetValue(44);
    // Saving as default writes Default.prj and shows the one message checked below. Loading that
    // file brings back 44.
    m.Projects().SaveasDefault1Click();
    EXPECT_EQ(dialogs.messages, QStringList{ProgramCaption() + "|All settings are saved as default!"});
    delay->SetValue(12);
    m.LoadSettings(DefaultProject(folder));
    EXPECT_EQ(delay->Value(), 44);

    // Cancelled dialogs change nothing.
    dialogs.saveAnswer.clear();
    dialogs.openAnswer.clear();
    delay->SetValue(21);
    m.Projects().SaveProject1Click();
    m.Projects().LoadPrject1Click();
    EXPECT_EQ(delay->Value(), 21);

    // A folder that does not exist: the error names the file.
    dialogs.messages.clear();
    // The folder does not exist, so saving fails with one message.
    dialogs.saveAnswer = folder.path() + "/no such folder/mine.prj";
    m.Projects().SaveProject1Click();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].contains("mine.prj")) << dialogs.messages[0].toStdString();

    // A folder that cannot be written: the error is shown and the old project stays as it was.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const QByteArray before = old.readAll();
    old.close();
    const QString projects = QFileInfo(file).absolutePath();
    // Leaves the owner only read and search rights on the projects folder, so the save cannot
    // write there.
    QFile::setPermissions(projects, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    dialogs.messages.clear();
    delay->SetValue(9);
    dialogs.saveAnswer = file;
    m.Projects().SaveProject1Click();
    // Write rights are restored before the ASSERTs, so a failure cannot leave a folder that the
    // temporary directory cannot remove.
    QFile::setPermissions(projects, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_EQ(dialogs.messages.size(), 1);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // The failed save left the old project byte for byte.
    EXPECT_EQ(old.readAll(), before);
}

TEST_F(Settings, TheDevicesOfTheFirstStartWindowsAreWrittenAtOnce)
{
    // No soundIn or soundOut values here, unlike the cases above.
    session::ClearRegistry();
    // Answers every TfDrvBase modal by choosing play item 1 and pressing OK; other modals are only
    // shown and hidden. The ASSERT inside returns only from the lambda.
    dialogs.onModal = [](QWidget* w) {
        if (auto* d = dynamic_cast<TfDrvBase*>(w)) {
            ASSERT_GE(d->PlayCombo->count(), 2);
            d->PlayCombo->setCurrentIndex(1); // device 0, not the mapper
            d->btnOkClick();
        }
    };
    MainWindowSession s(folder.path());
    // Still running: nothing has been saved by closing, the project is the shipped one.
    QFile project(DefaultProject(folder));
    ASSERT_TRUE(project.open(QIODevice::ReadOnly));
    // Byte for byte the shipped default project, since nothing has saved it yet.
    EXPECT_EQ(project.readAll(), QByteArray(ShippedDefaultProject()));
    // -5 is only the default, so a device not yet written fails the check.
    EXPECT_EQ(RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "DeviceID in", -5), 0);
    EXPECT_EQ(RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "RecID in", -5), 0);
    EXPECT_EQ(RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "DeviceID out", -5), 0);
}

// The program itself, ended from outside as a desktop or a terminal ends it.
TEST_F(Settings, ASignalClosesTheProgramAsItsWindowWouldAndSaves)
{
    // Each signal runs its own copy of the program in a fresh folder.
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        QTemporaryDir run;
        // A copy of the program keeps its data folders beside it, in the throw-away folder.
        const QString program = run.path() + "/sonalyx";
        ASSERT_TRUE(QFile::copy(SONALYX_PROGRAM, program));
        // Copies the permissions too, so the copy stays executable.
        QFile::setPermissions(program, QFile::permissions(SONALYX_PROGRAM));
        const QString config = run.path() + "/config";
        QDir().mkpath(config + "/Veltrano");
        // The store is written before the start under the XDG_CONFIG_HOME that the process is
        // given below.
        WriteText(config + "/Veltrano/Sonalyx Lab.conf", "[General]\nsoundIn=1\nsoundOut=1\n");

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM=offscreen lets the program start without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SONALYX_AUDIO", "virtual");
        env.insert("XDG_CONFIG_HOME", config);
        p.setProcessEnvironment(env);
        p.start(program, {});
        ASSERT_TRUE(p.waitForStarted(30000));
        // The program catches the signal once its window is built.
        auto catches = [&] {
            // SigCgt in /proc/<pid>/status is a hex mask of caught signals, with bit sig-1 for
            // signal sig: SIGINT (2) is bit 1 and SIGTERM (15) is bit 14. A status file that
            // cannot be read counts as not yet caught.
            QFile status(QString("/proc/%1/status").arg(p.processId()));
            if (!status.open(QIODevice::ReadOnly))
                return false;
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("SigCgt:"))
                    return ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (sig - 1)) & 1) != 0;
            return false;
        };
        // Sends the signal only once the handler is installed, since without one the signal would
        // end the process at once.
        ASSERT_TRUE(PumpUntil(catches, 120000)) << p.readAllStandardError().toStdString();
        ::kill(pid_t(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(120000));
        // A normal exit with code 0 shows the program handled the signal and closed itself.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << p.readAllStandardError().toStdString();
        EXPECT_EQ(p.exitCode(), 0);
        // The default project is written beside the copied program, in its own folder.
        const auto sections = ReadSections(run.path() + "/Analyzer Projects/Default.prj");
        EXPECT_FALSE(sections.empty()) << "the default project is written";
        QSettings store(config + "/Veltrano/Sonalyx Lab.conf", QSettings::IniFormat);
        EXPECT_TRUE(store.contains("dela")) << "the registry values are written";
    }
}
