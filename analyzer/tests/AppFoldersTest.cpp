// Where an installed copy finds what it ships and where it writes: a prefix laid out as the
// package installs it (bin/ beside share/sonalyx), whole or with a shipped folder deleted.
#include "analyzer/app/AppFolders.h"
#include "analyzer/panels/TPanCali.h"
#include "analyzer/windows/TfOutfitSpec.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

class InstalledCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_prefix.isValid());
        for (const char* folder : {"bin", "share/sonalyx/Tones", "share/sonalyx/skins"})
            ASSERT_TRUE(QDir().mkpath(m_prefix.filePath(folder)));
        AppFolders::OverrideProgramFolder(Bin());
    }
    void TearDown() override { AppFolders::OverrideProgramFolder(QString()); }

    QString Bin() const { return m_prefix.filePath("bin"); }
    QString Shared(const char* name) const { return m_prefix.filePath(QString("share/sonalyx/") + name); }
    static QString UserData()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Sonalyx";
    }

    QTemporaryDir m_prefix;
};

} // namespace

// The bin folder is writable here, as it is for root or a prefix in the home folder.
TEST_F(InstalledCopy, WritesUnderTheUsersDataFolderNotBesideItself)
{
    EXPECT_EQ(AppFolders::DataRoot(), UserData());
    EXPECT_TRUE(AppFolders::EnsureDataFolders());
    EXPECT_FALSE(QDir(Bin() + "/" + AppFolders::PeakData).exists());
    EXPECT_TRUE(QDir(UserData() + "/" + AppFolders::PeakData).exists());
}

TEST_F(InstalledCopy, ReadsItsTonesAndSkinsFromTheSharedFolderAndRecordsIntoTheUsers)
{
    EXPECT_EQ(QFileInfo(TPanCali::ToneFile(1)).absolutePath(), Shared("Tones"));
    EXPECT_EQ(QFileInfo(TPanCali::RecordingFile(1)).absolutePath(), UserData() + "/Tones");
    EXPECT_EQ(QFileInfo(TfOutfitSpec::SkinFile(0)).absolutePath(), Shared("skins"));
}

TEST_F(InstalledCopy, AMissingSharedFolderLeavesTheRestWorking)
{
    ASSERT_TRUE(QDir(Shared("skins")).removeRecursively());
    EXPECT_TRUE(AppFolders::ShippedFolder(AppFolders::Skins).isEmpty());
    EXPECT_TRUE(TfOutfitSpec::SkinFile(0).isEmpty());
    EXPECT_FALSE(TfOutfitSpec::LoadSkin(0));
    EXPECT_EQ(QFileInfo(TPanCali::ToneFile(1)).absolutePath(), Shared("Tones"));

    ASSERT_TRUE(QDir(Shared("Tones")).removeRecursively());
    EXPECT_TRUE(AppFolders::ShippedFolder(AppFolders::Tones).isEmpty());
    // The tone is then looked for where the user's recordings go, and is simply not there.
    EXPECT_FALSE(QFile::exists(TPanCali::ToneFile(1)));
    EXPECT_TRUE(AppFolders::EnsureDataFolders());
}

// A copy run from its build folder (no share/sonalyx above it) keeps everything beside itself.
TEST_F(InstalledCopy, ARunnableFolderKeepsItsDataBesideItself)
{
    ASSERT_TRUE(QDir(m_prefix.filePath("share")).removeRecursively());
    EXPECT_EQ(AppFolders::DataRoot(), Bin());
}
