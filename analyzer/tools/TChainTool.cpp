/*
 * Runs one processing job through a TMMTrigger that pulls buffers and hands each to BufferPushing,
 * writing into a temporary name that TTargetFile provides for the target. StartChain prepares and
 * starts the chain, Wait then runs the Qt event loop until the run ends, and Cancel or a worker
 * error stops it. Errors from the trigger's callbacks are kept once under m_errorLock and turn
 * later buffers empty; stops are posted through a message window instead of being called inside
 * the handler. End runs once per run: it calls Finish only when nothing failed, discards the
 * target on any error and calls OnDone.
 */
#include "analyzer/tools/TChainTool.h"
#include "analyzer/tools/TTargetFile.h"
#include "analyzer/tools/ToolErrors.h"
#include "analysis/MMTrigger.h"
#include "platform/MessageWindow.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace {
// The message id the window's handler acts on; StartChain discards any left from an earlier run.
constexpr uint32_t StopRequest = 0x0401;
}

TChainTool::TChainTool(int BufferSize) : m_trigger(std::make_unique<TMMTrigger>())
{
    m_trigger->SetName("Trigger");
    m_trigger->SetBufferSize(BufferSize);
    m_trigger->SetInterval(0);
    m_window = std::make_unique<platform::MessageWindow>([this](const platform::Message& m) {
        // Outside a run a posted stop is ignored.
        if (m.msg == StopRequest && m_running)
            m_trigger->Stop();
    });
    m_trigger->OnStop = [this](TObject*) { TriggerStop(); };
    m_trigger->OnBufferReady = [this](TObject*, PWaveHdr h) {
        // After a failure nothing more goes down the chain; the stop is on its way.
        if (m_failed.load())
            h->dwBytesRecorded = 0;
        else
            BufferPushing(h);
    };
    m_trigger->OnErrorEx = [this](TObject*, bool& Handled) {
        // Called inside the trigger's handler, so the exception is the current one.
        RecordError(std::current_exception());
        Handled = true;
        RequestStop();
    };
    // An error while the chain stops reaches OnError inside the trigger's handler; the trigger
    // then closes without OnStop.
    m_trigger->OnError = [this](TObject*) {
        // During StartChain the error is left to its catch block, which rethrows it to the caller.
        if (m_running && !m_starting)
            RecordError(std::current_exception());
    };
    m_trigger->OnClose = [this](TObject*) { TriggerClose(); };
}

TChainTool::~TChainTool()
{
    // Abandon runs before the window is destroyed, so the trigger's close calls no handler of this
    // object.
    Abandon();
    m_window.reset();
}

void TChainTool::Abandon()
{
    // Cleared before Close, so closing reaches neither TriggerClose nor End, and OnDone is never
    // called.
    m_trigger->OnStop = nullptr;
    m_trigger->OnClose = nullptr;
    m_trigger->OnError = nullptr;
    OnDone = nullptr;
    m_trigger->Close();
    m_running = false;
    m_target.reset(); // removes the temporary file
}

void TChainTool::SetPercent(int Value)
{
    m_percent.store(std::clamp(Value, 0, 100), std::memory_order_relaxed);
}

void TChainTool::RecordError(std::exception_ptr Error)
{
    if (!Error)
        return;
    std::lock_guard lock(m_errorLock);
    // Only the first error is kept; later ones, and a null one, change nothing.
    if (!m_failed.load()) {
        m_workerError = ToolErrorText(Error);
        m_failed = true;
    }
}

void TChainTool::TriggerClose()
{
    // A close that comes during start, or from TriggerStop's own Close, is handled elsewhere.
    if (!m_running || m_starting || m_ending)
        return;
    if (!m_failed.load()) {
        std::lock_guard lock(m_errorLock);
        m_workerError = "The run ended before the end of the source";
        m_failed = true;
    }
    // Otherwise the trigger closed on its own; an error already recorded is kept as the reason.
    End();
}

void TChainTool::RequestStop()
{
    m_window->Post(StopRequest);
}

void TChainTool::StartChain(const std::string& Target, const std::function<void(const std::string&)>& Prepare)
{
    m_target = std::make_unique<TTargetFile>(Target);
    m_error.clear();
    {
        std::lock_guard lock(m_errorLock);
        m_workerError.clear();
        m_failed = false;
    }
    m_ending = false;
    m_cancelled = false;
    SetPercent(0);
    // Without this, a stop posted in the previous run could stop this one.
    m_window->Discard(StopRequest);
    // While set, TriggerStop, TriggerClose and OnError ignore the callbacks that a failing Start
    // raises.
    m_starting = true;
    try {
        Prepare(m_target->TempName());
        m_trigger->Start();
    } catch (...) {
        m_starting = false;
        // The message names the target, not the temporary file the chain was opening.
        std::string text = ToolErrorText(std::current_exception());
        const std::string temp = m_target->TempName();
        // Every occurrence of the temporary name in the message is replaced by Target.
        for (size_t p; (p = text.find(temp)) != std::string::npos;)
            text.replace(p, temp.size(), Target);
        m_target.reset(); // removes what the chain may have created
        throw EMMToolError(text);
    }
    m_starting = false;
    m_running = true;
    if (OnStart)
        OnStart();
}

void TChainTool::Cancel()
{
    if (!m_running || m_cancelled)
        return;
    m_cancelled = true;
    // The trigger's OnStop then leads through TriggerStop to End, which still calls Finish.
    m_trigger->Stop();
}

void TChainTool::TriggerStop()
{
    // A start that fails closes the trigger too; its caller reports that.
    if (m_starting || !m_running)
        return;
    // Set before Close so that the OnClose it causes returns early in TriggerClose and End runs
    // only once.
    m_ending = true;
    m_trigger->Close();
    End();
}

void TChainTool::End()
{
    m_ending = true;
    std::string error;
    {
        std::lock_guard lock(m_errorLock);
        if (m_failed.load())
            error = m_workerError;
    }
    if (error.empty()) {
        try {
            // Finish is called only when no error was recorded; an exception it throws becomes the
            // error.
            error = Finish();
        } catch (...) {
            error = ToolErrorText(std::current_exception());
        }
    }
    if (!error.empty())
        m_target->Discard();
    m_target.reset();
    m_error = error;
    // Clearing this ends Wait's loop.
    m_running = false;
    m_ending = false;
    SetPercent(0);
    if (OnDone)
        OnDone(m_error);
}

// Blocks until the run ends while processing events; every 100 ms Tick receives the percent, and a
// false answer cancels. Returns the run's error, empty on success.
std::string TChainTool::Wait(const std::function<bool(int)>& Tick)
{
    QTimer timer;
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (Tick && !Tick(Percent()))
            Cancel();
    });
    timer.start();
    QEventLoop loop;
    while (m_running)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    return m_error;
}
