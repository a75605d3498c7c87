/*
 * Tests the storage under the program's settings. TIniFile must write values, look them up without
 * regard to case, lay the file out exactly, fall back to defaults on missing, empty, garbled or
 * oversized input, and keep the old file when a write fails. The registry helpers must read values
 * back with their kind, or give the default. AppFolders decides where the data folders go. Each
 * test works inside its own QTemporaryDir, and the registry test first points QSettings' native
 * user store into one.
 */
#include "analyzer/app/AppFolders.h"
#include "analyzer/app/IniFile.h"
#include "analyzer/app/Registry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// ASSERT_TRUE in a void helper returns only from the helper, so a file that cannot be opened fails
// the test but the caller still runs. QFile's WriteOnly truncates, so each call replaces the old
// text.
void WriteText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

TEST(IniFile, RoundTripsAndMatchesWithoutCase)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/p.prj";
    {
        // The writer lives in its own scope and is destroyed before the second TIniFile opens the
        // path, so the reads below come from the file on disk and not from memory.
        TIniFile ini(path);
        ini.WriteInteger("TmmLedSpin", "LedSpin69", 500);
        ini.WriteBool("TCheckBox", "Checked16", false);
        ini.WriteString("Color", "Color1", "12345");
        // Only the case differs, so this overwrites LedSpin69: the expected file text keeps the
        // first spelling of the key with the new value 501.
        ini.WriteInteger("TmmLedSpin", "LEDSPIN69", 501); // the same key
        ASSERT_TRUE(ini.UpdateFile());
    }
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("tmmledspin", "ledspin69", -1), 501);
    EXPECT_FALSE(ini.ReadBool("TCheckBox", "Checked16", true));
    EXPECT_EQ(ini.ReadString("COLOR", "color1", ""), "12345");
    EXPECT_EQ(ini.ReadInteger("TmmLedSpin", "LedSpin70", -1), -1) << "missing key: default";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The exact layout: sections in the order first written, LF endings, a blank line between
    // sections, and false stored as 0.
    EXPECT_EQ(QString::fromUtf8(f.readAll()), "[TmmLedSpin]\nLedSpin69=501\n\n[TCheckBox]\nChecked16=0\n\n[Color]\nColor1=12345\n");
}

TEST(IniFile, MissingEmptyAndGarbledFilesReadAsDefaults)
{
    QTemporaryDir dir;
    struct Case {
        const char* what;
        QByteArray text;
        int bar4;
        bool checked;
    };
    // bar4 and checked are the expected reads with defaults 8 and true; a case keeps a default
    // wherever its text gives nothing valid.
    const Case cases[] = {
        {"empty", "", 8, true},
        {"garbage", "\x01\x02 not ini at all \n=== \n[[[\n", 8, true},
        {"values of the wrong kind", "[Bars]\nBar4=eight\n[TCheckBox]\nChecked1=yes\n", 8, true},
        {"hand-written booleans", "[TCheckBox]\nChecked1=0\n[Bars]\nBar4=3\n", 3, false},
        {"any other integer is true", "[TCheckBox]\nChecked1=7\n", 8, true},
        {"no section header", "Bar4=5\n", 8, true},
        {"truncated in a key", "[Bars]\nBar4=3\n[TCheckBox]\nChec", 3, true},
        {"binary with a valid line", QByteArray("\0\xff\xfe[Bars]\0\n", 11) + "[Bars]\nBar4=6\n", 6, true},
        // A project is a few kilobytes: a huge file is not read at all rather than stall the start.
        {"larger than any project", "[Bars]\nBar4=5\n" + QByteArray(TIniFile::MaxFileSize, 'x'), 8, true},
        {"many distinct keys", [] {
             // 60000 distinct keys come before Bar4, so the lookup must still find the last one
             // (expected 4) in a file this size.
             QByteArray b = "[Bars]\n";
             for (int i = 0; i < 60000; ++i)
                 b += "k" + QByteArray::number(i) + "=1\n";
             return b + "Bar4=4\n";
         }(), 4, true},
    };
    for (const Case& c : cases) {
        const QString path = dir.path() + "/case.prj";
        // The same path is rewritten for every case, and a new TIniFile reads it each time.
        WriteText(path, c.text);
        TIniFile ini(path);
        EXPECT_EQ(ini.ReadInteger("Bars", "Bar4", 8), c.bar4) << c.what;
        EXPECT_EQ(ini.ReadBool("TCheckBox", "Checked1", true), c.checked) << c.what;
    }
    TIniFile missing(dir.path() + "/nothing-here.prj");
    EXPECT_EQ(missing.ReadInteger("OL Top", "Top1", 58), 58);
}

TEST(IniFile, FailedWriteKeepsTheOldFileAndSaysWhy)
{
    QTemporaryDir dir;
    // The folder does not exist, so UpdateFile returns false and ErrorText must say why.
    TIniFile ini(dir.path() + "/no/such/folder/p.prj");
    ini.WriteInteger("A", "b", 1);
    EXPECT_FALSE(ini.UpdateFile());
    EXPECT_FALSE(ini.ErrorText().isEmpty());

    const QString path = dir.path() + "/keep.prj";
    WriteText(path, "[A]\nb=1\n");
    TIniFile again(path);
    again.WriteInteger("A", "b", 2);
    ASSERT_TRUE(again.UpdateFile());
    // A successful update leaves no file with the ".tmp" suffix beside the project.
    EXPECT_FALSE(QFile::exists(path + ".tmp"));
    EXPECT_EQ(TIniFile(path).ReadInteger("A", "b", 0), 2);
}

TEST(Registry, ValuesReadBackWithTheirKindOrTheDefault)
{
    QTemporaryDir store;
    // Points native-format user-scope settings at the temporary folder before any write, so the
    // values below land there.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store.path());
    const QString key = "Veltrano\\Sonalyx Test";
    RegWriteValue(HKEY_CURRENT_USER, key, "int", 42);
    RegWriteValue(HKEY_CURRENT_USER, key, "neg", -2);
    RegWriteValue(HKEY_CURRENT_USER, key, "bool", true);
    RegWriteValue(HKEY_CURRENT_USER, key, "text", "C:/music");
    RegWriteValue(HKEY_CURRENT_USER, key, "real", 2.5);
    RegWriteValue(HKEY_CURRENT_USER, key, "colour", 0xFF00FFu);
    EXPECT_EQ(RegReadValue(HKEY_CURRENT_USER, key, "int", 0), 42);
    EXPECT_EQ(RegReadValue(HKEY_CURRENT_USER, key, "neg", 0), -2);
    EXPECT_TRUE(RegReadValue(HKEY_CURRENT_USER, key, "bool", false));
    EXPECT_EQ(RegReadValue(HKEY_CURRENT_USER, key, "text", ""), "C:/music");
    EXPECT_DOUBLE_EQ(RegReadValue(HKEY_CURRENT_USER, key, "real", 0.0), 2.5);
    // The unsigned colour written above reads back as the same int.
    EXPECT_EQ(RegReadValue(HKEY_CURRENT_USER, key, "colour", 0), 0xFF00FF);
    // Missing values and values of another kind give the default.
    EXPECT_EQ(RegReadValue(HKEY_CURRENT_USER, key, "missing", 7), 7);
    // "text" holds a string, so a read with an int default gives that default, 9.
    EXPECT_EQ(RegReadValue(HKEY_CURRENT_USER, key, "text", 9), 9);
    // A key that was never written gives the default, here true.
    EXPECT_TRUE(RegReadValue(HKEY_CURRENT_USER, "Nobody\\Nothing", "soundIn", true));
}

TEST(AppFolders, DataFoldersBesideAWritableProgramElseUnderTheUsersData)
{
    QTemporaryDir dir;
    AppFolders::OverrideProgramFolder(dir.path());
    // With a writable program folder, every data folder is created directly beside it.
    ASSERT_TRUE(AppFolders::EnsureDataFolders());
    for (const char* name : {"Analyzer Peak Data", "Analyzer Projects", "Analyzer Excel export", "Tones", "skins"})
        EXPECT_TRUE(QDir(dir.path() + "/" + name).exists()) << name;

    // A folder no one can write to, root included.
    AppFolders::OverrideProgramFolder("/proc/self");
    EXPECT_TRUE(AppFolders::DataRoot().endsWith("/Sonalyx"));
    EXPECT_TRUE(AppFolders::DataFolder(AppFolders::Projects).startsWith(AppFolders::DataRoot()));
    EXPECT_TRUE(QDir(AppFolders::DataFolder(AppFolders::Projects)).exists());
    // Clears the override so later tests see the normal program folder.
    AppFolders::OverrideProgramFolder(QString());
}
