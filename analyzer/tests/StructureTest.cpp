// The tables the features join: trigger dispatch order, settings declarations run in their save
// and load orders, and the component-index keys of project files.
#include "analyzer/app/ComponentIndex.h"
#include "analyzer/app/IniFile.h"
#include "analyzer/app/ProjectSettings.h"
#include "analyzer/app/Registry.h"
#include "analyzer/app/TSettingsRegistry.h"
#include "analyzer/controls/TMMLEDSpin.h"
#include "analyzer/main/TTriggerDispatch.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <set>

namespace {

// Listen takes a source, an order number and a callback; Raise runs only the callbacks of the
// raised source, sorted by their order number rather than by when they were added.
TEST(TriggerDispatch, ListenersRunInTheirOrderPerSource)
{
    TTriggerDispatch d;
    std::vector<int> ran;
    d.Listen(tsConnector2, 4, [&] { ran.push_back(4); });
    d.Listen(tsConnector2, 1, [&] { ran.push_back(1); });
    d.Listen(tsConnector1, 9, [&] { ran.push_back(9); });
    d.Listen(tsConnector2, 3, [&] { ran.push_back(3); });
    // Added as 4, 1, 3 on tsConnector2, they must come back as 1, 3, 4, and the order-9 listener
    // on tsConnector1 must not run at all.
    d.Raise(tsConnector2);
    EXPECT_EQ(ran, (std::vector<int>{1, 3, 4}));
    ran.clear();
    // Raising a source that has no listeners runs nothing.
    d.Raise(tsConnector3);
    EXPECT_TRUE(ran.empty());
}

// ComponentKey maps a control's object name to the key it is stored under in project files; a name
// missing from the table gives an empty key.
TEST(ComponentIndex, KeysComeFromTheFixedTable)
{
    EXPECT_EQ(ComponentKey("MMLEDSpin17"), "LedSpin69");
    EXPECT_EQ(ComponentKey("MMSpinButton1"), "SpinBnt238");
    EXPECT_EQ(ComponentKey("CheckBox8"), "Checked16");
    EXPECT_EQ(ComponentKey("MMLEDSpin16"), "LedSpin111");
    EXPECT_TRUE(ComponentKey("NoSuchControl").isEmpty());
    // ComponentKeys hands back the whole table and sets count to its length.
    int count = 0;
    const TComponentKey* keys = ComponentKeys(count);
    std::set<int> indices;
    for (int i = 0; i < count; ++i) {
        // Each index may appear once, and each must be larger than the one before it, so the table
        // stays sorted by component index.
        EXPECT_TRUE(indices.insert(keys[i].Index).second) << "index " << keys[i].Index << " used twice";
        if (i > 0) {
            EXPECT_LT(keys[i - 1].Index, keys[i].Index) << "the table is in component order";
        }
    }
}

class ProjectSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clearing the user-scope store before each test means registry reads see only what that
        // test wrote, as the -1 default for Skin in the unwritable-file test relies on.
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Veltrano", "Sonalyx Lab");
        s.clear();
    }
    QTemporaryDir dir;
};

TEST_F(ProjectSettingsTest, IndexedControlsRoundTripClampAndRunTheirHandlers)
{
    // The name MMLEDSpin17 gives the key LedSpin69 from the fixed table; 8 is the lowest value,
    // which the missing-file check at the end expects.
    TMMLEDSpin spin(nullptr, "MMLEDSpin17", 8, 5000, 500);
    QCheckBox box;
    box.setObjectName("CheckBox8");
    int changes = 0;
    spin.OnChange = [&](TMMLEDSpin*) { ++changes; };
    TSettingsRegistry reg;
    reg.AddIndexed(&spin);
    reg.AddIndexed(&box);
    // A control whose name has no entry in the component table makes AddIndexed throw
    // std::logic_error.
    EXPECT_THROW(
        {
            TMMLEDSpin stray(nullptr, "Unlisted", 0, 1, 0);
            reg.AddIndexed(&stray);
        },
        std::logic_error);

    const QString file = dir.filePath("a.prj");
    spin.SetValue(1234);
    box.setChecked(false);
    QString error;
    ASSERT_TRUE(SaveProject(reg, file, error)) << error.toStdString();
    const TIniFile ini(file);
    // Values land in a section per control type, under the table's key; the check box is read with
    // a default of 7, so a 0 proves it was really written.
    EXPECT_EQ(ini.ReadInteger("TmmLedSpin", "LedSpin69", 0), 1234);
    EXPECT_EQ(ini.ReadInteger("TCheckBox", "Checked16", 7), 0);

    spin.SetValue(9);
    box.setChecked(true);
    changes = 0;
    // Loading moves the spinner from 9 back to 1234 and the check box from on to off; the
    // spinner's OnChange runs once for it.
    LoadProject(reg, file);
    EXPECT_EQ(spin.Value(), 1234);
    EXPECT_FALSE(box.isChecked());
    EXPECT_EQ(changes, 1) << "loading runs the handler of a changed control";

    // A missing file: spinners to their minimum (-1 clamped), check boxes on.
    LoadProject(reg, dir.filePath("missing.prj"));
    EXPECT_EQ(spin.Value(), 8);
    EXPECT_TRUE(box.isChecked());
}

TEST_F(ProjectSettingsTest, StepsRunInLoadOrderAndRegistryValuesFollowTheFile)
{
    TSettingsRegistry reg;
    std::vector<QString> ran;
    int value = 5;
    QString text = "slot.sav";
    // A registry value is written to the registry on save, not to the project file, and is read
    // back at its lsFreezeSlots step on load.
    reg.AddRegistryValue({{ssRegistry, rsBinData0}, {lsFreezeSlots, 0}, "BinData0", [&] { return QVariant(text); },
                          [&](const QVariant& v) {
                              ran.push_back("BinData0");
                              text = v.toString();
                          }});
    reg.AddLoadAction({{lsDevices, 0}, [&] { ran.push_back("close devices"); }});
    // A project value under section Bars, key Bar4, with 8 as the default used when the key is
    // missing.
    reg.AddProjectValue({{ssOutfit, 4}, {lsOutfit, 4}, "Bars", "Bar4", 8, [&] { return value; }, [&](int v) {
                             ran.push_back("Bar4");
                             value = v;
                         }});
    reg.AddLoadAction({{lsMenuMarks, 0}, [&] { ran.push_back("marks"); }});

    const QString file = dir.filePath("b.prj");
    QString error;
    ASSERT_TRUE(SaveProject(reg, file, error));
    EXPECT_EQ(RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "BinData0", QString()), "slot.sav");
    text.clear();
    value = 0;
    LoadProject(reg, file);
    // Steps run by their load-order keys, not by declaration order: declared as BinData0, devices,
    // Bar4, marks, they run as Bar4, devices, BinData0, marks.
    EXPECT_EQ(ran, (std::vector<QString>{"Bar4", "close devices", "BinData0", "marks"}));
    EXPECT_EQ(value, 5);
    EXPECT_EQ(text, "slot.sav");

    ran.clear();
    LoadProject(reg, dir.filePath("none.prj"));
    // With no file, the project value takes its declared default of 8 rather than keeping 5.
    EXPECT_EQ(value, 8) << "the declared default of a missing key";
}

TEST_F(ProjectSettingsTest, AnUnwritableFileIsReportedAndTheRegistryLeftAlone)
{
    TSettingsRegistry reg;
    reg.AddRegistryValue({{ssRegistry, rsSkin}, {lsSkin, 0}, "Skin", [] { return QVariant(3); }, [](const QVariant&) {}});
    QString error;
    // A folder that does not exist makes the save return false with a message in error.
    EXPECT_FALSE(SaveProject(reg, dir.filePath("no/such/folder/c.prj"), error));
    EXPECT_FALSE(error.isEmpty());
    // The registry value is not written when the file cannot be, so the read falls back to its -1
    // default.
    EXPECT_EQ(RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "Skin", -1), -1);
}

} // namespace
