// The compare panel's test tones when the tone file is missing or broken: a message that names
// the file, no partial recording left behind, and the tone buttons usable again.
#include "MainWindowSession.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/main/TFrmMain.h"
#include "analyzer/panels/TPanCali.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

class TestTones : public MainWindowFixture {};

TEST_F(TestTones, AMissingOrBrokenToneSaysSoAndLeavesNothingBehind)
{
    // Each case either removes the tone file or writes bytes in its place; only the missing case
    // checks the path and wording of the message.
    struct Case {
        const char* what;
        QByteArray content; // empty: no file at all
        const char* expected; // in the message
    };
    const Case cases[] = {
        {"missing", {}, "was not found"},
        {"broken", QByteArray("RIFF\x04\x00\x00\x00WAVEjunk", 16), ""},
    };
    MainWindowSession s(folder.path());
    auto* cali = s.main->findChild<TPanCali*>("PanCali");
    ASSERT_TRUE(cali);
    // The Compare button brings up the panel whose tone buttons the loop clicks.
    QTest::mouseClick(s.main->findChild<QPushButton*>("btn_Compare"), Qt::LeftButton);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.messages.clear();
        const QString tone = TPanCali::ToneFile(1);
        // Tone file 1 is removed in every round, so one case's file never carries over into the
        // next.
        QFile::remove(tone);
        if (!c.content.isEmpty()) {
            QFile f(tone);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        // One click must give exactly one message, and never the generic format error.
        QTest::mouseClick(cali->btn_pn, Qt::LeftButton);
        ASSERT_EQ(dialogs.messages.size(), 1) << dialogs.messages.join("\n").toStdString();
        const QString message = dialogs.messages[0];
        EXPECT_FALSE(message.contains("Invalid wave format")) << message.toStdString();
        if (c.content.isEmpty()) {
            EXPECT_TRUE(message.contains(QDir::toNativeSeparators(tone))) << message.toStdString();
            EXPECT_TRUE(message.contains(c.expected)) << message.toStdString();
        }
        // After the failure no recording file of kinds 1 to 3 may remain.
        for (int kind = 1; kind <= 3; ++kind)
            EXPECT_FALSE(QFile::exists(TPanCali::RecordingFile(kind))) << "no partial recording " << kind;
        // Every tone button and Button21 must be enabled again, so the user can try once more.
        for (QPushButton* b : {cali->btn_pn, cali->btn_wn, cali->btn_swwep, cali->btn_scomp, cali->Button21})
            EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    }
}
