// conect2's per-trigger work of the main window (RMS bars, note display, correlation meter)
// allocates nothing once running: every allocation on the main thread while counting is counted.
#include "ScriptedDialogs.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/app/Registry.h"
#include "analyzer/main/TFrmMain.h"
#include "analyzer/main/TTriggerDispatch.h"
#include "analyzer/panels/TCorrelationMeter.h"
#include "analyzer/panels/TLevelColumn.h"
#include "analyzer/panels/TNoteDisplay.h"
#include "analysis/MMLevel.h"
#include "analysis/MMOscope.h"
#include "platform/Clock.h"
#include "platform/MessageWindow.h"
#include "platform/testing/AllocationCount.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>

TEST(LevelColumnAllocation, TriggerWorkAllocatesNothing)
{
    TScriptedDialogs dialogs;
    QTemporaryDir settings, folder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "soundIn", true);
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "soundOut", true);
    AppFolders::OverrideProgramFolder(folder.path());
    AppFolders::EnsureDataFolders();
    {
        TFrmMain main;
        main.resize(1280, 900);
        main.show();
        // Running, with the meters and readouts showing the test signal.
        const int64_t end = platform::MilliClock() + 10000;
        while (!(main.InputRunning() && main.Displays().MMLevel5->CurrentSpots() > 0) && platform::MilliClock() < end)
            platform::ProcessPendingEvents(5);
        ASSERT_GT(main.Displays().MMLevel5->CurrentSpots(), 0);
        main.Chain().CloseDevices(); // from here only the triggers below run
        platform::ProcessPendingEvents(20);
        auto* correlation = dynamic_cast<TCorrelationMeter*>(main.findChild<QObject*>("CorrelationMeter"));
        ASSERT_NE(correlation, nullptr);
        for (int i = 0; i < TMMOscope::PointCount; ++i) {
            main.Displays().os_l->PointValues[i] = std::sin(i * 0.2);
            main.Displays().os_r->PointValues[i] = std::sin(i * 0.2 + 0.4);
        }
        // Past the fill phase and with the labels settled, as a running meter is.
        for (int k = 0; k < 200; ++k)
            main.Context().Triggers.Raise(tsConnector2);
        alloc_count::Start(std::this_thread::get_id());
        for (int k = 0; k < 3 * TNoteDisplay::UpdateEvery; ++k)
            main.Context().Triggers.Raise(tsConnector2);
        alloc_count::Stop();
        EXPECT_EQ(alloc_count::Count(), 0);

        // The counter sees an allocation where there is one.
        alloc_count::Start(std::this_thread::get_id());
        delete new int(1);
        alloc_count::Stop();
        EXPECT_EQ(alloc_count::Count(), 1);
        main.close();
    }
    AppFolders::OverrideProgramFolder(QString());
}
