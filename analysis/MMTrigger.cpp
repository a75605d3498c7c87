/*
 * Drives a chain without a device. Open creates, on first use, a message window on the calling
 * thread, plus a self-freeing worker that shares a TMMTriggerLink with the trigger. Start pulls
 * the first buffer itself and posts a data message; each worker turn then runs Step (push the
 * current buffer, pull the next), sleeps for Interval and posts itself the next message. m_lock
 * guards m_busy and m_stopping between the threads. When a step ends with a stop requested or the
 * data used up, EndStep posts StopMessage, so Stop, and any Close deferred behind it, finish on
 * the window's thread.
 */
#include "analysis/MMTrigger.h"
#include "framework/MMThreads.h"
#include "platform/AppServices.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/MessageWindow.h"
#include "platform/WorkerQueue.h"

#include <algorithm>
#include <mutex>

namespace {

constexpr uint32_t WM_USER = 0x0400;
// Posted by the last step; Stop then runs on the thread that owns the window.
constexpr uint32_t StopMessage = 0x8001;
// The worker's queue: one step, or the end.
constexpr uint32_t DataMessage = WM_USER + 1;
constexpr uint32_t QuitMessage = WM_USER + 2;

// The same limit bounds Open's wait for the worker to start, EndWorker's wait for it to end, and
// the destructor's wait for a failed worker.
constexpr int ThreadTimeoutMs = 5000;

} // namespace

// Both the trigger and its worker hold this through shared_ptr, so the queue and the event stay
// valid for the worker after the trigger drops its reference.
struct TMMTriggerLink {
    platform::Event ready; // the worker has started or ended
    platform::WorkerQueue queue;
    std::atomic<bool> gone{false}; // the worker touches the trigger no more
};

class TMMTriggerThread : public TMMDSPThread {
public:
    TMMTriggerThread(TMMTrigger* Owner, std::shared_ptr<TMMTriggerLink> Link)
        : TMMDSPThread(Owner), m_trigger(Owner), m_link(std::move(Link))
    {
        // Because the thread object deletes itself, EndWorker only forgets the pointer.
        SetFreeOnTerminate(true);
    }

    using TMMDSPThread::Synchronize;
    using TMMDSPThread::WaitWhileSuspended;

protected:
    void Execute() override
    {
        // Holds the link for the thread's whole life; the trigger may already be gone at the end.
        const std::shared_ptr<TMMTriggerLink> link = m_link;
        SetPriority(tpNormal);
        // Open waits on this for the start; it is set again at a normal end, which is what
        // EndWorker waits for.
        link->ready.Set();
        try {
            Loop(*link);
        } catch (...) {
            // The application shows the error; the trigger is closed where it lives.
            m_trigger->m_workerFailed = true;
            platform::HandleApplicationException(std::current_exception(), "TMMTrigger");
            TMMTrigger* trigger = m_trigger;
            Synchronize([trigger] { trigger->Close(); });
            // Set only after Close has run; the destructor polls it.
            link->gone = true;
            return;
        }
        link->gone = true;
        link->ready.Set();
    }

private:
    void Loop(TMMTriggerLink& link)
    {
        for (;;) {
            platform::Message m;
            // A failed Get simply tries again.
            if (!link.queue.Get(m))
                continue;
            // Signals collapse like an event's, and the end wins over a step.
            bool quit = m.msg == QuitMessage;
            // Draining the queue makes many posted steps yield a single step, and any quit among
            // them ends the loop.
            while (link.queue.Peek(m))
                quit = quit || m.msg == QuitMessage;
            if (quit || Terminated())
                return;
            WaitWhileSuspended();
            // A requested stop skips the step but keeps the loop alive for the quit that Close
            // posts.
            if (m_trigger->m_stopping)
                continue;
            m_trigger->Step();
            if (m_trigger->m_stopping)
                continue;
            platform::SleepMs(std::max(m_trigger->Interval(), 1));
            // The worker posts its own next step, so the chain advances one buffer per turn
            // without any message from the main thread.
            if (!m_trigger->m_stopping)
                link.queue.Post(DataMessage);
        }
    }

    TMMTrigger* m_trigger;
    std::shared_ptr<TMMTriggerLink> m_link;
};

TMMTrigger::TMMTrigger(TComponent* AOwner) : TMMCustomSoundComponent(AOwner) {}

TMMTrigger::~TMMTrigger()
{
    Close();
    // A failed worker may still be waiting to close us on the main thread.
    if (m_link) {
        // Pumping events lets the failed worker's Synchronize(Close) run here; after
        // ThreadTimeoutMs the wait gives up.
        const int64_t until = platform::MilliClock() + ThreadTimeoutMs;
        while (!m_link->gone && platform::MilliClock() < until)
            platform::ProcessPendingEvents(10);
    }
    m_window.reset();
}

void TMMTrigger::Error(const std::string& Msg)
{
    // Listeners hear of the error before the exception leaves.
    Notify(OnError);
    throw EMMTriggerError(Msg);
}

void TMMTrigger::Notify(const TNotifyEvent& Event)
{
    if (Event)
        Event(this);
}

void TMMTrigger::SetWaveFormat(const TWaveFormatEx* Format)
{
    Close();
    TMMCustomSoundComponent::SetWaveFormat(Format);
}

void TMMTrigger::SetBufferSize(int Value)
{
    // 10 becomes 32. An unchanged size returns before the open check, so setting the current size
    // while open passes.
    Value = std::max(Value, 32);
    if (Value == GetBufferSize())
        return;
    if (m_open)
        Error(MMString(SChangePropertyWhileOpen));
    // Reached only while closed, when Close has already released the header block.
    m_allocator.FreeAll();
    TMMCustomSoundComponent::SetBufferSize(Value);
}

void TMMTrigger::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers)
{
    const auto wanted = static_cast<uint32_t>(GetBufferSize());
    // Each request asks for a full GetBufferSize block; upstream reports what it filled in
    // dwBytesRecorded.
    lpWaveHdr->dwBufferLength = wanted;
    lpWaveHdr->dwBytesRecorded = 0;
    lpWaveHdr->wLooping = 0;
    TMMCustomSoundComponent::BufferLoad(lpWaveHdr, MoreBuffers);
    // A source that claims more than was asked for must not send readers past the block.
    lpWaveHdr->dwBytesRecorded = std::min(lpWaveHdr->dwBytesRecorded, wanted);
    // The length shrinks to what arrived: a 4096-byte request answered with 1000 bytes goes on as
    // a 1000-byte buffer.
    lpWaveHdr->dwBufferLength = lpWaveHdr->dwBytesRecorded;
}

int TMMTrigger::Pull()
{
    bool more = false;
    BufferLoad(m_header, more);
    const int bytes = static_cast<int>(m_header->dwBytesRecorded);
    // An empty pull ends the data even when upstream says more remains; EndStep then stops the
    // run.
    m_moreBuffers = more && bytes > 0;
    return bytes;
}

void TMMTrigger::Push()
{
    // Without Synchronize, or with no worker, the push runs on the calling thread, which for steps
    // is the worker.
    if (!Synchronize() || !m_thread) {
        TMMDSPComponent::BufferReady(m_header);
        return;
    }
    // An exception must not cross into the main thread's event loop; it is carried back.
    std::exception_ptr error;
    // The main thread runs the push while the worker waits; an exception is captured there and
    // rethrown here on the worker.
    m_thread->Synchronize([&] {
        try {
            TMMDSPComponent::BufferReady(m_header);
        } catch (...) {
            error = std::current_exception();
        }
    });
    if (error)
        std::rethrow_exception(error);
}

void TMMTrigger::PostData()
{
    // With no link there is no worker to wake, and nothing is posted.
    if (m_link)
        m_link->queue.Post(DataMessage);
}

void TMMTrigger::Open()
{
    if (!GetWaveFormat())
        Error(MMPrefixed("TriggerOpen:", MMString(SInvalidWaveFormat)));
    if (m_open)
        Close();
    // While a deferred Close waits on a pending stop, the trigger is still open or closing, and
    // Open returns without doing anything.
    if (m_open || m_closing)
        return;
    m_closing = false;
    m_stopping = false;
    m_closePending = false;
    try {
        if (!m_window)
            m_window = std::make_unique<platform::MessageWindow>([this](const platform::Message& m) { HandleMessage(m); });
        TMMCustomSoundComponent::Opened();
        {
            platform::CriticalSectionLock lock(m_lock);
            // Each open gets a fresh link, so a worker from an earlier open keeps its own queue
            // and event.
            m_link = std::make_shared<TMMTriggerLink>();
            m_workerFailed = false;
            try {
                m_thread = new TMMTriggerThread(this, m_link);
                m_thread->Resume();
            } catch (const std::exception&) {
                delete m_thread;
                m_thread = nullptr;
            }
            // A worker that has not signalled within ThreadTimeoutMs counts as not created; Error
            // throws into the outer handler.
            if (!m_thread || !m_link->ready.Wait(ThreadTimeoutMs))
                Error(MMPrefixed("Trigger:", MMString(SCouldNotCreateThread)));
        }
        if (!m_header) {
            const auto size = static_cast<uint32_t>(GetBufferSize());
            // The header and its data share one zeroed block of sizeof(TMMWaveHdr) plus the buffer
            // size.
            void* block = m_allocator.Alloc(GMEM_ZEROINIT, sizeof(TMMWaveHdr) + size);
            if (!block)
                Error(MMString(SUnableToAllocHeader));
            m_header = InitWaveHdr(block, size);
        }
        m_open = true;
        Notify(OnOpen);
    } catch (...) {
        Notify(OnError);
        // m_open is set for a moment so Close does not return early and can undo the partial open
        // (worker, header block).
        m_open = true;
        Close();
        m_open = false;
        throw;
    }
}

void TMMTrigger::Close()
{
    // This returns when already closed, or when a close is running, unless that close was
    // deferred; the deferred case lets Stop's later call finish it.
    if (!m_open || (m_closing && !m_closePending))
        return;
    try {
        m_closing = true;
        if (m_running || m_paused)
            Stop();
        // A step was still busy, so Stop only marked itself pending; when EndStep's StopMessage
        // completes the stop, Stop calls Close again.
        if (m_stopPending) {
            m_closePending = true;
            return;
        }
        m_closePending = false;
        m_open = false;
        {
            platform::CriticalSectionLock lock(m_lock);
            // Under the lock, so a step starting now sees m_stopping and returns.
            m_stopping = true;
        }
        TMMCustomSoundComponent::Closed();
        // The worker ends before the block goes, because its steps read m_header.
        EndWorker();
        ReleaseBlock();
        m_closing = false;
        Notify(OnClose);
    } catch (...) {
        // Close runs from stops and destructors that cannot take an exception: show it instead.
        m_closing = false;
        platform::HandleApplicationException(std::current_exception(), "TMMTrigger");
    }
}

void TMMTrigger::EndWorker()
{
    // A failed worker has ended or is ending on its own, so nothing is posted or awaited; Resume
    // comes first so a suspended worker can read the quit.
    if (m_thread && !m_workerFailed && m_link) {
        m_thread->Resume();
        m_link->queue.Post(QuitMessage);
        m_link->ready.Wait(ThreadTimeoutMs);
    }
    m_thread = nullptr;
}

void TMMTrigger::ReleaseBlock()
{
    if (!m_header)
        return;
    void* block = m_header;
    m_allocator.Free(block);
    m_header = nullptr;
}

void TMMTrigger::Start()
{
    if (!m_open)
        Open();
    if (!m_open || m_running)
        return;
    try {
        // The counters of the previous run are cleared before the new run starts.
        m_busy = 0;
        m_stopPending = false;
        m_stopping = false;
        // A stop posted by an earlier run must not end this one.
        m_window->Discard(StopMessage);
        TMMCustomSoundComponent::Started();
        m_moreBuffers = true;
        m_running = true;
        // The first pull happens on the calling thread; the worker's first step pushes that
        // buffer.
        const int bytes = Pull();
        if (bytes > 0 && OnBufferFilled)
            OnBufferFilled(this, m_header);
        if (bytes > 0) {
            // When started while paused, no step is posted yet; Restart posts it.
            if (!m_paused)
                PostData();
            Notify(OnStart);
        } else {
            // With no first data the base hears of the stop before the error; the handler then
            // closes.
            TMMCustomSoundComponent::Stopped();
            Error(MMPrefixed("TriggerStart:", MMString(SUnableToStartDevice)));
        }
    } catch (...) {
        Notify(OnError);
        Close();
        m_open = false;
        throw;
    }
}

void TMMTrigger::Step()
{
    {
        // m_busy is counted under the lock that Stop uses, so either Stop sees the step and
        // defers, or the step sees m_stopping and does nothing.
        platform::CriticalSectionLock lock(m_lock);
        if (!m_running || m_stopping)
            return;
        ++m_busy;
    }
    try {
        Push();
        // No pull is made once the data has ended or a stop is pending.
        if (m_moreBuffers && !m_stopPending) {
            if (Pull() <= 0)
                Error(MMString(SErrorFillingBuffer));
            if (!m_stopPending) {
                if (OnBufferFilled)
                    OnBufferFilled(this, m_header);
                // The last buffer goes down at once: the next step would find no more to pull.
                if (!m_moreBuffers)
                    Push();
            }
        }
    } catch (...) {
        bool handled = false;
        Notify(OnError);
        // OnErrorEx can set handled to keep the worker running; the step then ends as if it had
        // succeeded.
        if (OnErrorEx)
            OnErrorEx(this, handled);
        if (!handled) {
            // Set before the step ends, so a Close that follows does not wait for this worker.
            m_workerFailed = true;
            EndStep();
            throw;
        }
    }
    EndStep();
}

void TMMTrigger::EndStep()
{
    platform::CriticalSectionLock lock(m_lock);
    // The last step to finish decides: with a stop pending or no more data it marks stopping, so
    // the worker loop idles, and hands Stop to the window's thread.
    if (--m_busy == 0 && (m_stopPending || !m_moreBuffers)) {
        m_stopping = true;
        m_window->Post(StopMessage);
    }
}

void TMMTrigger::HandleMessage(const platform::Message& Msg)
{
    if (Msg.msg != StopMessage)
        return;
    try {
        Stop();
    } catch (...) {
        // A failing Stop cannot throw out of the message handler; the application shows the error
        // instead.
        Close();
        platform::HandleApplicationException(std::current_exception(), "TMMTrigger");
    }
}

void TMMTrigger::Stop()
{
    if (!m_running && !m_paused)
        return;
    try {
        {
            platform::CriticalSectionLock lock(m_lock);
            m_stopping = true;
            // A step is still in flight: m_stopping stays set so no new step starts, and that
            // step's EndStep posts StopMessage to complete this stop.
            if (m_busy > 0) {
                m_stopPending = true;
                return;
            }
        }
        const bool wasPaused = m_paused;
        m_running = false;
        m_paused = false;
        m_stopPending = false;
        // A worker left suspended would ignore the next Start.
        if (wasPaused && m_thread && !m_workerFailed)
            m_thread->Resume();
        TMMCustomSoundComponent::Stopped();
        Notify(OnStop);
        // This finishes a Close that was deferred behind this stop.
        if (m_closePending)
            Close();
    } catch (...) {
        Notify(OnError);
        Close();
        throw;
    }
}

void TMMTrigger::Pause()
{
    if (!m_open)
        Open();
    if (!m_open || m_paused)
        return;
    try {
        if (m_running) {
            // The suspension happens while this thread holds m_lock, so the worker cannot be
            // caught holding it.
            platform::CriticalSectionLock lock(m_lock);
            if (m_thread && !m_workerFailed)
                m_thread->Suspend();
            m_paused = true;
        }
        // A Pause before Start only sets the flag; Start then posts no step.
        m_paused = true;
        TMMCustomSoundComponent::Paused();
        Notify(OnPause);
    } catch (...) {
        Notify(OnError);
        Close();
        throw;
    }
}

void TMMTrigger::Restart()
{
    if (!m_running || !m_paused)
        return;
    try {
        if (m_thread && !m_workerFailed)
            m_thread->Resume();
        m_paused = false;
        // After a Pause before Start no step is queued yet; a surplus signal merges with the worker's own.
        PostData();
        TMMCustomSoundComponent::Restarted();
        Notify(OnRestart);
    } catch (...) {
        Notify(OnError);
        Close();
        throw;
    }
}
