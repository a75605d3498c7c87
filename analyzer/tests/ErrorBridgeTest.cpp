// The program's error channel: a component that fails on a worker thread (a device in cmThread,
// the trigger) shows its own message in one box, on the main thread; platform message boxes
// reach the same dialog service.
#include "ScriptedDialogs.h"
#include "analyzer/app/ErrorBridge.h"
#include "analysis/MMTrigger.h"
#include "devices/MMWaveIn.h"
#include "framework/MMDSPComponent.h"
#include "framework/MMPCMSupport.h"
#include "platform/AppServices.h"
#include "platform/ErrorReport.h"
#include "platform/MessageWindow.h"
#include "platform/audio/AudioService.h"
#include "platform/testing/PumpUntil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

template <class Pred> bool PumpUntil(Pred Done, int TimeoutMs = 20000)
{
    return test_support::PumpUntil(Done, TimeoutMs);
}

// Records, besides the text, on which thread each box was shown.
class ThreadRecordingDialogs : public TScriptedDialogs {
public:
    void ShowMessage(QWidget* Parent, const QString& Caption, const QString& Text) override
    {
        TScriptedDialogs::ShowMessage(Parent, Caption, Text);
        onMainThread.push_back(QThread::currentThread() == qApp->thread());
        if (whileShown)
            whileShown();
    }
    std::vector<bool> onMainThread;
    std::function<void()> whileShown; // a modal box runs an event loop meanwhile
};

class ErrorBridge : public ::testing::Test {
protected:
    void SetUp() override { TErrorBridge::Install(); }
    void TearDown() override
    {
        platform::DeliverPendingErrors();
        TErrorBridge::Uninstall();
    }
    ThreadRecordingDialogs dialogs;
};

// A chain component that fails on every buffer, with its own message.
class FailingSink : public TMMDSPComponent {
public:
    void BufferReady(PWaveHdr) override
    {
        calls.fetch_add(1);
        throw std::runtime_error("FailingSink: the disk is full");
    }
    std::atomic<int> calls{0};
};

// A pull source that claims more data after its first buffer and then delivers none.
class DryingSource : public TMMDSPComponent {
public:
    void BufferLoad(PWaveHdr h, bool& MoreBuffers) override
    {
        const uint32_t n = pulls++ == 0 ? std::min<uint32_t>(h->dwBufferLength, 1024) : 0;
        std::memset(h->lpData(), 0, n);
        h->dwBytesRecorded = n;
        MoreBuffers = true;
    }
    int pulls = 0; // worker thread after the first pull
};

TEST_F(ErrorBridge, AWaveInFailingOnItsWorkerThreadShowsOneBoxOnTheMainThread)
{
    setenv("SONALYX_VIRTUAL_SPEED", "8", 1);
    ASSERT_EQ(platform::AudioService::Rescan(), 0);
    TMMWaveIn in;
    FailingSink sink;
    in.SetOutput(&sink);
    in.SetDeviceID(-1); // the built-in test signal
    in.SetBufferSize(1024);
    in.SetNumBuffers(8); // several buffers come back before the close reaches the main thread
    in.SetCallBackMode(cmThread);
    in.Start();
    ASSERT_TRUE(PumpUntil([&] { return in.State() == wsClosed && platform::PendingErrors() == 0 && !dialogs.messages.isEmpty(); }))
        << "the failure closes the device and is shown";
    EXPECT_GE(sink.calls.load(), 1);
    ASSERT_EQ(dialogs.messages.size(), 1) << dialogs.messages.join("\n").toStdString();
    EXPECT_TRUE(dialogs.messages[0].endsWith("|FailingSink: the disk is full"));
    EXPECT_FALSE(dialogs.messages[0].startsWith("|")) << "a caption";
    EXPECT_TRUE(dialogs.onMainThread[0]);

    // The device is usable again: a second run fails and is shown again.
    in.Start();
    ASSERT_TRUE(PumpUntil([&] { return in.State() == wsClosed && dialogs.messages.size() == 2; }));
    EXPECT_TRUE(dialogs.onMainThread[1]);
}

TEST_F(ErrorBridge, ATriggerFailingOnItsWorkerShowsOneBoxOnTheMainThread)
{
    TWaveFormatEx f{};
    BuildPCMFormat(f, 16, 2, 44100);
    DryingSource source;
    source.SetWaveFormat(&f);
    TMMDSPComponent sink;
    TMMTrigger trigger;
    trigger.SetBufferSize(4096);
    trigger.SetInput(&source);
    trigger.SetOutput(&sink);
    int stops = 0;
    trigger.OnStop = [&](TObject*) {
        ++stops;
        trigger.Close();
    };
    trigger.Start();
    ASSERT_TRUE(PumpUntil([&] { return !trigger.IsTriggerOpen() && !dialogs.messages.isEmpty() && platform::PendingErrors() == 0; }));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].endsWith("|Error filling wave buffer"));
    EXPECT_TRUE(dialogs.onMainThread[0]);
}

TEST_F(ErrorBridge, AnErrorRepeatedWhileItsBoxIsPendingIsShownOnce)
{
    // Four threads report the same failure, and another one, while the first box is open.
    std::atomic<bool> go{false};
    dialogs.whileShown = [&] {
        dialogs.whileShown = nullptr;
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] {
                while (!go.load())
                    std::this_thread::yield();
                platform::ReportError("TMMHiTimer", "Timer failed");
                platform::ReportError("TMMHiTimer", "Timer failed");
            });
        go = true;
        for (auto& t : threads)
            t.join();
        platform::ReportError("TMMConnector", "Other failure");
        // The box's own event loop delivers what arrived meanwhile.
        PumpUntil([] { return platform::PendingErrors() == 0; });
    };
    platform::ReportError("TMMHiTimer", "Timer failed");
    ASSERT_TRUE(PumpUntil([&] { return dialogs.messages.size() >= 2 && platform::PendingErrors() == 0; }));
    EXPECT_EQ(dialogs.messages.size(), 2) << dialogs.messages.join("\n").toStdString();
    EXPECT_TRUE(dialogs.messages[0].endsWith("|Timer failed"));
    EXPECT_TRUE(dialogs.messages[1].endsWith("|Other failure"));

    // Once the box is closed, the same failure is news again.
    platform::ReportError("TMMHiTimer", "Timer failed");
    ASSERT_TRUE(PumpUntil([&] { return dialogs.messages.size() == 3; }));
}

TEST_F(ErrorBridge, PlatformMessageBoxesAndUnhandledExceptionsReachTheDialogService)
{
    platform::ShowMessageBox("Information", "This is a read-only property, please use SelectFormat.");
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0], "Information|This is a read-only property, please use SelectFormat.");

    std::thread worker([] {
        platform::HandleApplicationException(std::make_exception_ptr(std::runtime_error("Not enough timers available")),
                                             "TMMConnector");
    });
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return dialogs.messages.size() == 2; }));
    EXPECT_TRUE(dialogs.messages[1].endsWith("|Not enough timers available"));
}

TEST(ErrorChannel, WithoutAHandlerErrorsGoToStderr)
{
    TErrorBridge::Uninstall();
    testing::internal::CaptureStderr();
    std::thread([] { platform::ReportError("TMMTrigger", "Error filling wave buffer"); }).join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "TMMTrigger: Error filling wave buffer\n");
    EXPECT_EQ(platform::PendingErrors(), 0);
}

} // namespace
