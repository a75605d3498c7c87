// The spectrum outfit window in the running main window: it opens from its menu item, each control
// acts on the display at once, its colours and spinners travel with the project, and skins load
// from "skins" beside the program or leave the look alone.
#include "ScriptedDialogs.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/app/Registry.h"
#include "analyzer/controls/TMMColorButton.h"
#include "analyzer/controls/TMMLEDSpin.h"
#include "analyzer/controls/TRadioGroup.h"
#include "analyzer/main/TFrmMain.h"
#include "analyzer/windows/TfOutfitSpec.h"
#include "analysis/MMSpectrum.h"
#include "platform/testing/PumpUntil.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using test_support::PumpUntil;

// Starts a real main window for each test, in a temporary program folder with its own settings
// store, then finds the outfit window and the spectrum display it drives.
class OutfitSpec : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Points user-scope native settings at the temporary folder before anything reads them,
        // then empties the program's store so values from earlier runs do not leak in.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "Veltrano", "Sonalyx Lab").clear();
        // Both flags are written before the window is built, so its start reads them.
        RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "soundIn", true);
        RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "soundOut", true);
        // The override comes before EnsureDataFolders, so the data folders are created under the
        // temporary folder.
        AppFolders::OverrideProgramFolder(folder.path());
        AppFolders::EnsureDataFolders();
        main = std::make_unique<TFrmMain>();
        main->resize(1280, 900);
        main->show();
        // The input start may finish later, so up to 5 s are pumped.
        ASSERT_TRUE(PumpUntil([&] { return main->InputRunning(); }, 5000));
        outfit = main->findChild<TfOutfitSpec*>("fOutfitSpec");
        ASSERT_NE(outfit, nullptr);
        s = main->Displays().MMSpectrum1;
    }
    void TearDown() override
    {
        // The style sheet and the folder override are global and outlive the window, and the skin
        // tests change the style sheet, so both are reset after the window is gone.
        main->close();
        main.reset();
        qApp->setStyleSheet(QString());
        AppFolders::OverrideProgramFolder(QString());
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "Veltrano", "Sonalyx Lab").clear();
    }
    // Writes Text to the path SkinFile gives for Item, after creating skins under the overridden
    // program folder; the file closes when f leaves scope.
    void WriteSkin(int Item, const QByteArray& Text)
    {
        QDir().mkpath(folder.path() + "/skins");
        QFile f(TfOutfitSpec::SkinFile(Item));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Text);
    }

    QTemporaryDir settings;
    QTemporaryDir folder;
    TScriptedDialogs dialogs;
    std::unique_ptr<TFrmMain> main;
    TfOutfitSpec* outfit = nullptr;
    TMMSpectrum* s = nullptr;
};

TEST_F(OutfitSpec, OpensFromItsMenuItemAsAToolWindowOnTop)
{
    EXPECT_FALSE(outfit->isVisible());
    // Triggering the enabled Spectrum1Click action shows the window as a non-modal tool window
    // that stays on top.
    QAction* a = main->Action("Spectrum1Click");
    ASSERT_TRUE(a->isEnabled());
    a->trigger();
    EXPECT_TRUE(outfit->isVisible());
    EXPECT_TRUE(outfit->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(outfit->windowTitle(), "Outfit preference");
    EXPECT_FALSE(outfit->isModal());
    // Saved for a person to look at; the result of save is not checked.
    outfit->grab().save(QCoreApplication::applicationDirPath() + "/../screens/outfit.png");
    QTest::mouseClick(outfit->Button2, Qt::LeftButton);
    EXPECT_FALSE(outfit->isVisible()) << "Okay closes it";
}

TEST_F(OutfitSpec, ControlsActOnTheDisplayAtOnce)
{
    struct Spin {
        TMMLEDSpin* spin;
        int value;
        std::function<int()> shown;
    };
    // Pairs each spinner with a reader of the display property it sets. A new value must reach the
    // display with no event pumping.
    const Spin spins[] = {{outfit->MMLEDSpin55, 60, [&] { return s->Point1(); }}, {outfit->MMLEDSpin1, 90, [&] { return s->Point2(); }},
                          {outfit->MMLEDSpin2, 2, [&] { return s->SpotSpace(); }}, {outfit->MMLEDSpin3, 3, [&] { return s->SpotHeight(); }},
                          {outfit->MMLEDSpin4, 4, [&] { return s->Space(); }}};
    for (const Spin& x : spins) {
        x.spin->SetValue(x.value);
        EXPECT_EQ(x.shown(), x.value) << x.spin->objectName().toStdString();
    }
    // The scripted colour dialog returns colorAnswer, so a click on a colour button applies it;
    // button 5 sets both scale text and scale lines.
    dialogs.colorAnswer = QColor(0x12, 0x34, 0x56);
    QTest::mouseClick(outfit->MMColorButton2, Qt::LeftButton);
    EXPECT_EQ(s->Colors(scBar2), dialogs.colorAnswer);
    dialogs.colorAnswer = QColor(0x20, 0x40, 0x60);
    outfit->MMColorButton5->click();
    EXPECT_EQ(s->Colors(scScaleText), dialogs.colorAnswer);
    EXPECT_EQ(s->Colors(scScaleLine), dialogs.colorAnswer);
    // SetColor acts like a pick: it changes the display's main colour.
    outfit->MMColorButton11->SetColor(Qt::darkBlue);
    EXPECT_EQ(s->Color(), QColor(Qt::darkBlue));
    // A source switch restores the look from the outfit's bar colours.
    s->SetColors(scBar1, Qt::yellow);
    // Bar 1 is overwritten on the display both before and after the button sets it, so only
    // RestoreSpectrumLook can bring back QColor(1, 2, 3), taken from the outfit's button. Bar 2
    // keeps the colour picked above.
    outfit->MMColorButton1->SetColor(QColor(1, 2, 3));
    s->SetColors(scBar1, Qt::yellow);
    main->RestoreSpectrumLook();
    EXPECT_EQ(s->Colors(scBar1), QColor(1, 2, 3));
    EXPECT_EQ(s->Colors(scBar2), QColor(0x12, 0x34, 0x56));

    // The choice is written to the registry at once; -1 as the fallback keeps a missing value
    // apart from 0.
    outfit->RadioGroup1->SetItemIndex(0);
    EXPECT_EQ(RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "Lines/Bars", -1), 0);
}

TEST_F(OutfitSpec, ColoursAndSpinnersTravelWithTheProject)
{
    const QString file = folder.path() + "/outfit.prj";
    outfit->MMColorButton7->SetColor(QColor(9, 8, 7));
    outfit->MMLEDSpin9->SetValue(6);
    outfit->MMLEDSpin55->SetValue(70);
    // Saved as an INI file and read back with QSettings to check the stored keys.
    main->SaveSettings(file);
    QSettings ini(file, QSettings::IniFormat);
    // Red sits in the low byte: 9, 8, 7 give 9 + 8*256 + 7*65536 = 460809.
    EXPECT_EQ(ini.value("Color/Color7").toInt(), 9 | 8 << 8 | 7 << 16) << "0x00BBGGRR";
    EXPECT_EQ(ini.value("Bars/Bar8").toInt(), 6) << "Bar8 is MMLEDSpin9";
    EXPECT_EQ(ini.value("Bars/Bar5").toInt(), 70) << "Bar5 is MMLEDSpin55";

    // Changed after the save, so the load must restore the saved values, and the Point1 check
    // shows they also reach the display.
    outfit->MMColorButton7->SetColor(Qt::white);
    outfit->MMLEDSpin9->SetValue(1);
    main->LoadSettings(file);
    EXPECT_EQ(outfit->MMColorButton7->Color(), QColor(9, 8, 7));
    EXPECT_EQ(outfit->MMLEDSpin9->Value(), 6);
    EXPECT_EQ(s->Point1(), 70);

    // A project without them: spinners to their minimum, "Bar4" (Space) to 8, colours kept.
    main->LoadSettings(folder.path() + "/missing.prj");
    // A file that does not exist loads like one without the keys.
    EXPECT_EQ(outfit->MMLEDSpin55->Value(), 1);
    EXPECT_EQ(outfit->MMLEDSpin4->Value(), 8);
    EXPECT_EQ(outfit->MMColorButton7->Color(), QColor(9, 8, 7));
}

TEST_F(OutfitSpec, SkinsLoadFromTheSkinsFolderAndBadOnesChangeNothing)
{
    // With no skin written, LoadSkin returns false and the application style sheet stays empty.
    EXPECT_FALSE(TfOutfitSpec::LoadSkin(0)) << "no skins folder";
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    // Skin 2 is valid; 3 lacks its closing brace, 4 is empty and 5 is never written.
    WriteSkin(2, "QPushButton { color: #123456; }");
    WriteSkin(3, "QPushButton { color: red; ");
    WriteSkin(4, "");
    outfit->rg_skin->SetItemIndex(2);
    EXPECT_TRUE(qApp->styleSheet().contains("#123456"));
    // After skin 2 has loaded, every broken or missing item must keep skin 2's style sheet rather
    // than clear it.
    for (int broken : {3, 4, 5}) {
        outfit->rg_skin->SetItemIndex(broken);
        EXPECT_TRUE(qApp->styleSheet().contains("#123456")) << "item " << broken << " leaves the look";
    }
    // The stored skin is loaded with the settings, also when it is the selected one.
    qApp->setStyleSheet(QString());
    // Marks item 2 without loading it, with the style sheet already cleared, so the final check
    // shows that loading the settings applies the stored skin even when it is already selected.
    outfit->rg_skin->SelectQuietly(2);
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "Skin", 2);
    const QString file = folder.path() + "/skin.prj";
    main->SaveSettings(file);
    // Cleared again between save and load, so only LoadSettings can restore it.
    qApp->setStyleSheet(QString());
    main->LoadSettings(file);
    EXPECT_TRUE(qApp->styleSheet().contains("#123456"));
}

} // namespace

namespace {

// The skins the build writes beside the program all load, and look as a user sees them.
TEST_F(OutfitSpec, BuiltSkinsAllLoad)
{
    // Skins are looked for in bin beside the test binary; the test is skipped when that folder is
    // missing.
    const QString built = QCoreApplication::applicationDirPath() + "/../bin/skins";
    if (!QDir(built).exists())
        GTEST_SKIP() << "no program folder with skins beside the tests";
    QDir().mkpath(folder.path() + "/skins");
    for (const QString& name : QDir(built).entryList({"*.qss"}))
        QFile::copy(built + "/" + name, folder.path() + "/skins/" + name);
    // Items 0 to 13, fourteen skins; the message counts from 1.
    for (int item = 0; item < 14; ++item)
        EXPECT_TRUE(TfOutfitSpec::LoadSkin(item)) << "skin " << item + 1;
    QTest::mouseClick(main->findChild<QPushButton*>("btn_analyzer"), Qt::LeftButton);
    // Applies three skins through the radio group with the analyzer panel open and captures each.
    for (int item : {9, 5, 2}) {
        outfit->rg_skin->SetItemIndex(item);
        main->grab().save(QCoreApplication::applicationDirPath() + QString("/../screens/skin-%1.png").arg(item + 1));
    }
    outfit->show();
    outfit->grab().save(QCoreApplication::applicationDirPath() + "/../screens/outfit-skinned.png");
}

} // namespace

namespace {

// Every caption of the window is shown whole ("Spectrum Background" lost its last letter), in
// the window's own font and under a skin.
TEST_F(OutfitSpec, EveryCaptionIsShownWhole)
{
    const QString built = QCoreApplication::applicationDirPath() + "/../bin/skins";
    QDir().mkpath(folder.path() + "/skins");
    // Only skin 9 is copied into the temporary skins folder. The loop checks the labels first
    // unskinned, then with that skin loaded.
    QFile::copy(built + "/" + QFileInfo(TfOutfitSpec::SkinFile(9)).fileName(), TfOutfitSpec::SkinFile(9));
    outfit->show();
    for (bool skinned : {false, true}) {
        if (skinned) {
            ASSERT_TRUE(TfOutfitSpec::LoadSkin(9));
        }
        // Handles pending events so that font and layout changes are applied before any geometry
        // is read.
        QCoreApplication::processEvents();
        for (QLabel* l : outfit->findChildren<QLabel*>()) {
            if (!l->isVisible() || l->text().isEmpty())
                continue;
            // The width the text needs in the label's current font; a contents rect even one pixel
            // narrower cuts off the last letter.
            const int needed = l->fontMetrics().horizontalAdvance(l->text());
            EXPECT_GE(l->contentsRect().width(), needed) << l->text().toStdString() << (skinned ? " (skin)" : "");
            // The whole label must also lie inside its parent's rect, so no group clips it.
            EXPECT_TRUE(l->parentWidget()->rect().contains(l->geometry())) << l->text().toStdString() << " lies in its group";
        }
    }
}

} // namespace
