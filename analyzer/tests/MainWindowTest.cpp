/*
 * Drives the whole main window through the scripted dialogs and the program's virtual audio host.
 * It covers the first start with its device windows, the live test signal reaching the spectrum,
 * the level meters and the sample tap, and the routing of keyboard shortcuts. It also covers panel
 * buttons and layout on resize, device failures at start and mid-run, broken project files and the
 * help guide. Most tests build a MainWindowSession on the fixture's temporary program folder, then
 * pump the event loop with PumpUntil until the expected state appears, because input starts and
 * device errors may land later. The fixture's dialogs object records modal windows, messages and
 * opened URLs, and answers from fields a test sets beforehand, such as onModal and openUrlAnswer.
 */
#include "MainWindowSession.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/app/ErrorBridge.h"
#include "analyzer/app/Registry.h"
#include "analyzer/main/TDeviceWindows.h"
#include "analyzer/main/TFrmMain.h"
#include "analyzer/main/TMenuTable.h"
#include "analyzer/main/TTriggerDispatch.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "devices/MMWaveIn.h"
#include "framework/MMSampleTap.h"
#include "analyzer/windows/TfDrvIn.h"
#include "analyzer/windows/TfDrvOut.h"
#include "analysis/MMLevel.h"
#include "analysis/MMSpectrum.h"
#include "platform/Clock.h"
#include "platform/ErrorReport.h"
#include "platform/MessageWindow.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioResult.h"
#include "platform/audio/VirtualHost.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Searches all descendants of the window by object name and returns null when none matches.
QPushButton* Button(TFrmMain& m, const char* name)
{
    return m.findChild<QPushButton*>(name);
}

using session::ClearRegistry;
using session::PumpUntil;
using Session = MainWindowSession;

// An empty subclass, so these tests report under the suite name MainWindow while sharing the
// fixture's SetUp and TearDown.
class MainWindow : public MainWindowFixture {};

} // namespace

TEST_F(MainWindow, FirstStartShowsTheDeviceWindowsOnceAndTheSettingsComeBack)
{
    // With no stored device IDs the session takes the first-start path, which opens both device
    // windows modally.
    ClearRegistry();
    // Answers every modal device window: it must list at least two entries, index 1 is picked and
    // OK closes the window, so both directions store device 0 rather than the mapper.
    dialogs.onModal = [](QWidget* w) {
        if (auto* d = dynamic_cast<TfDrvBase*>(w)) {
            ASSERT_GE(d->PlayCombo->count(), 2) << "mapper and at least one built-in device";
            d->PlayCombo->setCurrentIndex(1); // device 0
            d->btnOkClick();
        }
    };
    {
        Session s(folder.path());
        // Input window before output window, each exactly once.
        EXPECT_EQ(dialogs.modals, (QStringList{"fDrvIn", "fDrvOut"}));
        EXPECT_TRUE(s.main->InputSetupDone());
        // Unchecked so that the next session can show whether the project written on close carries
        // menu check states back.
        s.main->Action("DisplayNoteinformation1Click")->setChecked(false);
    }
    // The block above destroyed the session, so these checks rely on its close having written the
    // project file and both registry IDs.
    EXPECT_TRUE(QFile::exists(folder.path() + "/Analyzer Projects/Default.prj")) << "closing writes the project";
    // With -5 given as the fallback, reading 0 shows that the device picked in the dialog was
    // stored.
    EXPECT_EQ(RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "DeviceID in", -5), 0);
    EXPECT_EQ(RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "DeviceID out", -5), 0);

    // Reset so that the list reflects only the second start.
    dialogs.modals.clear();
    Session again(folder.path());
    EXPECT_TRUE(dialogs.modals.isEmpty()) << "no device window on the next start";
    EXPECT_FALSE(again.main->Action("DisplayNoteinformation1Click")->isChecked()) << "last session's settings are back";
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join("\n").toStdString();
}

// Uses PumpUntil's default 10 s bound while the test signal flows from the input through the chain
// to the displays.
TEST_F(MainWindow, SpectrumAndLevelMetersMoveWithTheTestSignal)
{
    Session s(folder.path());
    // Counts lit bins among the first FFTLength/2 values, for a 2048-point FFT bins 0 to 1023.
    // More than ten lit bins, with both meters above zero, means the signal reached every display.
    ASSERT_TRUE(PumpUntil([&] {
        const int32_t* v = s.main->Displays().MMSpectrum1->Values();
        int lit = 0;
        for (int i = 0; i < s.main->Displays().MMSpectrum1->FFTLength() / 2; ++i)
            lit += v[i] > 0;
        return lit > 10 && s.main->Displays().MMLevel1->Value() > 0 && s.main->Displays().MMLevel2->Value() > 0;
    }));
}

// The measurement windows hear the live input whole: a second of the test signal arrives at the
// tap at the input's rate, with a level a sine of the signal can have.
TEST_F(MainWindow, TheSampleTapHearsEverySampleOfTheLiveInput)
{
    // Stores the format from SamplesStarted, then sums the frames and the largest absolute sample
    // over all interleaved channels. SamplesArrived reads channels, so it counts on SamplesStarted
    // having come first.
    struct Listener : ISampleListener {
        int rate = 0, channels = 0;
        int64_t frames = 0;
        double peak = 0;
        void SamplesStarted(int SampleRate, int Channels) override
        {
            rate = SampleRate;
            channels = Channels;
        }
        void SamplesArrived(const float* Frames, int FrameCount) override
        {
            frames += FrameCount;
            for (int i = 0; i < FrameCount * channels; ++i)
                peak = std::max(peak, double(std::abs(Frames[i])));
        }
    } listener;
    // Declared after the listener, so it is destroyed before the listener.
    Session s(folder.path());
    TMMSampleTap& tap = *s.main->Chain().SampleTap;
    tap.AddListener(&listener);
    // Waits for at least one second of audio: frames >= rate, for example 44100 frames at 44100
    // Hz.
    ASSERT_TRUE(PumpUntil([&] { return listener.rate > 0 && listener.frames >= listener.rate; }));
    // Removed before the checks so that the counts stop changing while they are compared.
    tap.RemoveListener(&listener);
    EXPECT_EQ(listener.rate, int(s.main->Chain().MMWaveIn1->SampleRate()));
    EXPECT_EQ(listener.channels, 2);
    // Above 0.01 rules out silence; at most 1.0 keeps the samples within float full scale.
    EXPECT_GT(listener.peak, 0.01);
    EXPECT_LE(listener.peak, 1.0);
}

TEST_F(MainWindow, EachShortcutReachesItsOneMenuItem)
{
    Session s(folder.path());
    // Every action with a shortcut gets a counter. The handler captures the map by reference and
    // the action by value, so it knows which item fired.
    QHash<QAction*, int> fired;
    QList<QAction*> withShortcut;
    for (QAction* a : s.main->Context().Menu.Actions()) {
        if (a->shortcut().isEmpty())
            continue;
        withShortcut << a;
        // Items of features not built yet are disabled; enable them here to see the routing.
        a->setEnabled(true);
        QObject::connect(a, &QAction::triggered, [&fired, a] { ++fired[a]; });
    }
    // The exact count pins the menu table: adding or removing a shortcut changes it.
    ASSERT_EQ(withShortcut.size(), 25);
    // Activated so that the synthetic key sequences reach this window's shortcuts.
    s.main->activateWindow();
    for (QAction* a : withShortcut) {
        if (a->objectName() == "Exit1Click")
            continue; // checked last, it ends the window
        // Cleared for each shortcut, so a single entry, for this action, afterwards shows that the
        // keys reached no other item.
        fired.clear();
        QTest::keySequence(s.main.get(), a->shortcut());
        // Its result is not asserted, so a missing trigger is reported by the expectations below
        // with the shortcut's text.
        PumpUntil([&] { return !fired.isEmpty(); }, 2000);
        EXPECT_EQ(fired.size(), 1) << a->shortcut().toString().toStdString();
        EXPECT_EQ(fired.value(a), 1) << a->shortcut().toString().toStdString() << " -> " << a->objectName().toStdString();
    }
    fired.clear();
    // Sent after all the others because it hides the window that the other shortcuts needed.
    QTest::keySequence(s.main.get(), QKeySequence("Ctrl+X"));
    PumpUntil([&] { return !s.main->isVisible(); }, 2000);
    EXPECT_FALSE(s.main->isVisible()) << "Ctrl+X closes the window";
}

TEST_F(MainWindow, SpaceStopsAndRestartsTheInput)
{
    Session s(folder.path());
    ASSERT_TRUE(s.main->InputRunning());
    QTest::keyClick(s.main.get(), Qt::Key_Space);
    // Stopping is checked at once, while the restart below may complete later, hence the 3 s pump.
    EXPECT_FALSE(s.main->InputRunning());
    QTest::keyClick(s.main.get(), Qt::Key_Space);
    EXPECT_TRUE(PumpUntil([&] { return s.main->InputRunning(); }, 3000));
    // Space reaches the window first even when a button has the focus.
    Button(*s.main, "btn_analyzer")->setFocus();
    QTest::keyClick(Button(*s.main, "btn_analyzer"), Qt::Key_Space);
    EXPECT_FALSE(s.main->InputRunning());
    // pan_main stays hidden, so the key did not also click btn_analyzer, which would show that
    // panel.
    EXPECT_FALSE(s.main->Region("pan_main")->isVisible()) << "the button itself was not pressed";
}

TEST_F(MainWindow, PanelButtonsShowTheirPanelAndFullscreenHidesTheLowerArea)
{
    Session s(folder.path());
    TFrmMain& m = *s.main;
    EXPECT_FALSE(m.Region("pan_main")->isVisible()) << "hidden at start";
    // Taken while pan_main is hidden; every panel below must shrink the spectrum by 213 pixels
    // from this height.
    const int fullHeight = m.Displays().MMSpectrum1->height();
    struct Case {
        QPushButton* button;
        QWidget* panel;
    };
    // Pairs each button with the one panel it reveals. The panels array lists the same seven, so
    // all the others can be checked hidden.
    const Case cases[] = {{Button(m, "btn_analyzer"), m.Region("pan_analyzer")}, {Button(m, "btn_wavPlayer"), m.Region("PanPlayer")}, {Button(m, "btn_rec_Peaks"), m.Region("PanData")},
                          {Button(m, "btn_PeakD"), m.Region("PanFFreq")},       {Button(m, "btn_Generator"), m.Region("PanGenerat")}, {Button(m, "btn_Compare"), m.Region("PanCali")},
                          {Button(m, "btn_average"), m.Region("PanAverage")}};
    QWidget* panels[] = {m.Region("pan_analyzer"), m.Region("PanPlayer"), m.Region("PanData"), m.Region("PanFFreq"), m.Region("PanGenerat"), m.Region("PanCali"), m.Region("PanAverage")};
    for (const Case& c : cases) {
        // Clicks follow each other without closing the previous panel, so each click must also
        // hide the one shown before.
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_TRUE(m.Region("pan_main")->isVisible()) << c.button->text().toStdString();
        for (QWidget* p : panels)
            EXPECT_EQ(p->isVisible(), p == c.panel) << c.button->text().toStdString() << ": " << p->objectName().toStdString();
        EXPECT_EQ(m.Displays().MMSpectrum1->height(), fullHeight - 213) << "the display shrinks to the remaining height";
        // The spectrum's bottom edge must lie above pan_main's top, so the two never overlap.
        EXPECT_LE(m.Displays().MMSpectrum1->geometry().bottom(), m.Region("pan_main")->geometry().top());
        // Only the analyzer panel has sub-panels, and all five must show with it.
        if (c.panel == m.Region("pan_analyzer")) {
            for (QWidget* sub : {m.Region("PanAna1"), m.Region("PAnAna2"), m.Region("PanAna3"), m.Region("pan_zoom"), m.Region("pan_octave")})
                EXPECT_TRUE(sub->isVisible()) << sub->objectName().toStdString();
        }
    }
    // The loop ends on btn_average, so this checks the input state that button leaves.
    EXPECT_FALSE(m.InputRunning()) << "Average leaves the input closed";

    // btn_full hides pan_main and leaves pan_menu2; Button25 then restarts the input, which may
    // take up to the 3 s pumped.
    QTest::mouseClick(Button(m, "btn_full"), Qt::LeftButton);
    EXPECT_FALSE(m.Region("pan_main")->isVisible());
    EXPECT_TRUE(m.Region("pan_menu2")->isVisible()) << "only the button bar stays below the display";
    QTest::mouseClick(Button(m, "Button25"), Qt::LeftButton);
    EXPECT_TRUE(PumpUntil([&] { return m.InputRunning(); }, 3000)) << "Run starts real-time analysis";
}

TEST_F(MainWindow, ResizeKeepsPanelsCentredAndTheLevelColumnFull)
{
    Session s(folder.path());
    TFrmMain& m = *s.main;
    // Opens the Generator panel so that pan_main is shown and takes part in the layout on every
    // size.
    QTest::mouseClick(Button(m, "btn_Generator"), Qt::LeftButton);
    for (QSize size : {QSize(1500, 1000), QSize(1100, 760), QSize(1920, 1080)}) {
        m.resize(size);
        // Waits until the resize has landed and the level column ends right above pan_main. The
        // result is not asserted because the same condition is checked below with a message.
        PumpUntil([&] { return m.size() == size && m.Region("pan_Level")->geometry().bottom() + 1 == m.Region("pan_main")->geometry().top(); }, 2000);
        for (QWidget* p : {m.Region("pan_buttons"), m.Region("pan_analyzer"), m.Region("PanGenerat"), m.Region("PanFFreq"), m.Region("PanData"), m.Region("PanPlayer"), m.Region("PanAverage"), m.Region("PanCali")})
            EXPECT_EQ(p->x(), (m.width() - p->width()) / 2) << p->objectName().toStdString() << " at " << size.width();
        // Image4 is centred as if it were 100 pixels wider, so it sits 50 pixels left of the true
        // centre.
        EXPECT_EQ(m.Region("Image4")->x(), (m.width() - m.Region("Image4")->width() - 100) / 2);
        for (TMMLevel* l : {m.Displays().MMLevel1, m.Displays().MMLevel2}) {
            // Each meter starts 11 pixels down and is 22 shorter than pan_Level, which leaves an
            // 11-pixel margin at top and bottom.
            EXPECT_EQ(l->y(), 11);
            EXPECT_EQ(l->height(), m.Region("pan_Level")->height() - 22) << "full column at " << size.height();
        }
        EXPECT_EQ(m.Region("pan_Level")->geometry().bottom() + 1, m.Region("pan_main")->geometry().top());
    }
}

TEST_F(MainWindow, AFailingDeviceIsReportedOnceAndAnotherCanBePicked)
{
    // Written before the window exists, so its start tries this ID and fails.
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "DeviceID in", 57); // no such device
    // The window is built by hand here instead of through a session, so the test sets the program
    // folder itself and must clear it at the end.
    AppFolders::OverrideProgramFolder(folder.path());
    auto main = std::make_unique<TFrmMain>();
    // Both device windows are parented to the main window and handed over with SetDeviceWindows
    // before show starts the input.
    auto* drvOut = new TfDrvOut(main.get());
    auto* drvIn = new TfDrvIn(main.get());
    main->SetDeviceWindows(drvIn, drvOut);
    main->show();
    // The result is not asserted, so the count check below reports whatever messages arrived.
    PumpUntil([&] { return !dialogs.messages.isEmpty(); });
    EXPECT_FALSE(main->InputRunning());
    ASSERT_EQ(dialogs.messages.size(), 1) << dialogs.messages.join("\n").toStdString();
    EXPECT_TRUE(dialogs.messages[0].contains("Invalid DeviceID")) << dialogs.messages[0].toStdString();
    QTest::keyClick(main.get(), Qt::Key_Space); // the same error again: not shown twice
    EXPECT_EQ(dialogs.messages.size(), 1);

    // The stored ID stays bad, so the input device window is opened explicitly; the handler
    // asserts it is a TfDrvIn.
    dialogs.onModal = [](QWidget* w) {
        auto* d = dynamic_cast<TfDrvIn*>(w);
        ASSERT_NE(d, nullptr);
        d->PlayCombo->setCurrentIndex(0); // the mapper
        d->btnOkClick();
    };
    main->Devices().InputDevice1Click();
    EXPECT_TRUE(PumpUntil([&] { return main->InputRunning(); }, 3000));
    // Closed and destroyed while the override still points at the temporary folder, because
    // closing writes the project there.
    main->close();
    main.reset();
    AppFolders::OverrideProgramFolder(QString());
}

// The card goes away while the analysis runs (pulled out, its driver gone): its message is shown
// once, the analysis stops with the device closed, and another device picked in the device
// window runs again.
TEST_F(MainWindow, ADeviceLostMidRunStopsTheAnalysisOnceAndAnotherDeviceRuns)
{
    // Failures on the device's threads reach the user through the program's error channel.
    TErrorBridge::Install();
    // Delivers any errors still queued and then removes the bridge, even when an ASSERT ends the
    // test early. It is declared before the session, so it runs after the session is destroyed.
    struct Uninstall {
        ~Uninstall()
        {
            platform::DeliverPendingErrors();
            TErrorBridge::Uninstall();
        }
    } uninstall;
    int triggers = 0, triggersWhileStopped = 0; // outlive the window, which may still trigger as it closes
    Session s(folder.path());
    TFrmMain& m = *s.main;
    ASSERT_EQ(m.Chain().MMWaveIn1->DeviceID(), -1) << "the system's default: the built-in test signal here";
    // Counts connector-1 triggers, and separately those that fire while the input is stopped; the
    // second count must stay zero throughout.
    m.Context().Triggers.Listen(tsConnector1, 1000, [&] {
        ++triggers;
        triggersWhileStopped += !m.InputRunning();
    });
    // Counts lit bins in the same way as the spectrum test above.
    auto lit = [&] {
        const int32_t* v = m.Displays().MMSpectrum1->Values();
        int n = 0;
        for (int i = 0; i < m.Displays().MMSpectrum1->FFTLength() / 2; ++i)
            n += v[i] > 0;
        return n;
    };
    // More than three triggers shows that the trigger path runs before the device is failed.
    ASSERT_TRUE(PumpUntil([&] { return triggers > 3 && lit() > 10; })) << "the spectrum moves";

    platform::VirtualHost::Instance().FailDevice(0, 4410, platform::AR_DeviceLost); // the test signal, 0.1 s on
    // Waits for all three: input stopped, a message shown and no error left queued, so the loss
    // has travelled through the bridge to the dialogs.
    ASSERT_TRUE(PumpUntil([&] { return !m.InputRunning() && !dialogs.messages.isEmpty() && platform::PendingErrors() == 0; }))
        << "the loss stops the analysis and is shown";
    // Alive counts open audio devices, so zero means the lost device was closed and no other was
    // left open.
    EXPECT_EQ(platform::AudioDevice::Alive(), 0) << "every device closed";
    EXPECT_EQ(m.Chain().MMWaveIn1->State(), wsClosed);
    ASSERT_EQ(dialogs.messages.size(), 1) << dialogs.messages.join("\n").toStdString();
    EXPECT_TRUE(dialogs.messages[0].contains("The audio device stopped working")) << dialogs.messages[0].toStdString();

    // Picked in the device window as a user does: the test signal by its own entry this time.
    dialogs.onModal = [](QWidget* w) {
        auto* d = dynamic_cast<TfDrvIn*>(w);
        ASSERT_NE(d, nullptr);
        d->PlayCombo->setCurrentIndex(1);
        d->btnOkClick();
    };
    // The handler picks entry 1, which stores device 0, where the start used -1, the default.
    m.Devices().InputDevice1Click();
    // Checked without pumping: the test expects the input to run as soon as InputDevice1Click
    // returns.
    ASSERT_TRUE(m.InputRunning());
    EXPECT_EQ(m.Chain().MMWaveIn1->DeviceID(), 0);
    // Only triggers counted from here show the new device driving the chain.
    const int before = triggers;
    EXPECT_TRUE(PumpUntil([&] { return triggers > before + 3 && lit() > 10; })) << "the spectrum moves again";
    EXPECT_EQ(triggersWhileStopped, 0) << "no trigger without a device";
    // Still one message, so the recovery added none.
    EXPECT_EQ(dialogs.messages.size(), 1) << dialogs.messages.join("\n").toStdString();
}

TEST_F(MainWindow, BadProjectFilesLoadWithDefaults)
{
    // Three project files: empty, bytes that are not valid settings text, and a Bars entry with a
    // non-numeric value. Each must load with defaults, start the input and show no message.
    for (const QByteArray& text : {QByteArray(), QByteArray("\xff\xfe garbage [[[ ==\n"), QByteArray("[Bars]\nBar4=x\n")}) {
        // A fresh folder for each case, so no project written by an earlier case is seen.
        QTemporaryDir dir;
        QDir().mkpath(dir.path() + "/Analyzer Projects");
        QFile f(dir.path() + "/Analyzer Projects/Default.prj");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        Session s(dir.path());
        EXPECT_TRUE(s.main->InputRunning());
        EXPECT_TRUE(dialogs.messages.isEmpty());
    }
}

TEST_F(MainWindow, HelpOpensTheShippedGuideOrSaysWhyNot)
{
    Session s(folder.path());
    // The action must be enabled even before any guide exists.
    QAction* help = s.main->Action("HelpFile1Click");
    ASSERT_TRUE(help->isEnabled());

    // Run first with no manual folder: a not-found message appears and no URL is opened.
    help->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1) << "no guide beside the program";
    EXPECT_TRUE(dialogs.messages[0].contains("user guide was not found"));
    EXPECT_TRUE(dialogs.urls.isEmpty());

    // Once manual/index.html exists under the program folder, the same action opens it as a URL
    // and adds no message.
    QDir(folder.path()).mkpath("manual");
    QFile page(folder.path() + "/manual/index.html");
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html></html>");
    page.close();
    help->trigger();
    ASSERT_EQ(dialogs.urls.size(), 1);
    EXPECT_TRUE(dialogs.urls[0].endsWith("/manual/index.html"));
    EXPECT_EQ(dialogs.messages.size(), 1) << "opened without a message";

    dialogs.openUrlAnswer = false; // no browser on this desktop
    // The failure to open is reported as a second message.
    help->trigger();
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_TRUE(dialogs.messages[1].contains("No web browser"));
}
