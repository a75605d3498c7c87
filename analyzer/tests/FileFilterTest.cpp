// File dialog filters: the bar form the windows write ("Name|*.wav;*.mp3") reaches Qt's dialog in
// Qt's own form, so the dialog lists the files it names.
#include "MainWindowSession.h"
#include "analyzer/app/DialogService.h"
#include "analyzer/main/TFrmMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using session::PumpUntil;

TEST(FileFilter, BarFormsBecomeQtFormsAndQtFormsStay)
{
    struct Case {
        const char* given;
        const char* expected;
    };
    const Case cases[] = {
        {"All Audio Files (*.wav;*.mp?;*.atx)|*.wav;*.mp2;*.mp3;*.atx|Wave Files (*.wav)|*.wav|MPEG Audio Files "
         "(*.mp?)|*.mp2;*.mp3;|Antex MPEG Files (*.atx)|*.atx",
         "All Audio Files (*.wav *.mp2 *.mp3 *.atx);;Wave Files (*.wav);;MPEG Audio Files (*.mp2 *.mp3);;"
         "Antex MPEG Files (*.atx)"},
        {"Sonalyx screen shot |*.jpg", "Sonalyx screen shot (*.jpg)"},
        {"Wave-Files(*.wav)|*.wav", "Wave-Files (*.wav)"},
        {"Sonalyx Projects (*.prj)", "Sonalyx Projects (*.prj)"},
        {"Wave Files (*.wav);;All (*)", "Wave Files (*.wav);;All (*)"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TDialogService::ToolkitFilter(c.given), c.expected) << c.given;
}

class FileDialogs : public MainWindowFixture {};

// The Average panel's "Load File" through Qt's own dialog: it lists the panel's audio files.
TEST_F(FileDialogs, TheAverageLoadDialogListsTheAudioFiles)
{
    const QString takes = folder.path() + "/takes";
    ASSERT_TRUE(QDir().mkpath(takes));
    for (const char* name : {"take.wav", "take.mp3", "notes.txt"}) {
        QFile f(takes + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    MainWindowSession s(folder.path());
    TFrmMain& m = *s.main;
    QTest::mouseClick(m.findChild<QPushButton*>("btn_average"), Qt::LeftButton);
    auto* load = m.findChild<QPushButton*>("Button14");
    ASSERT_TRUE(load);

    QStringList filters, listed;
    bool seen = false;
    // Runs inside the dialog's own event loop: read what it offers, then close it.
    std::function<void()> inspect = [&] {
        QFileDialog* d = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<QFileDialog*>(w); f && f->isVisible())
                d = f;
        if (!d) {
            QTimer::singleShot(20, inspect);
            return;
        }
        seen = true;
        d->setDirectory(takes);
        filters = d->nameFilters();
        auto* view = d->findChild<QListView*>("listView");
        PumpUntil([&] { return view && view->model()->rowCount(view->rootIndex()) >= 2; }, 10000);
        if (view)
            for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
                listed << view->model()->index(r, 0, view->rootIndex()).data().toString();
        // What the panel says after a cancelled choice goes to the script again.
        TDialogService::Install(&dialogs);
        d->reject();
    };
    TDialogService::Install(nullptr); // the program's own dialogs
    QTimer::singleShot(0, inspect);
    load->click();
    ASSERT_TRUE(seen) << "Qt's file dialog was shown";
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_EQ(filters.first(), "All Audio Files (*.wav *.mp2 *.mp3 *.atx)");
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"take.mp3", "take.wav"}));
}
