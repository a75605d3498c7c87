#include "platform/MessageWindow.h"
#include "platform/MainThreadDoorbell.h"
#include "platform/MessageRing.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {

// A QObject only so that a window destroyed by its own handler can be freed later.
class MessageWindow::Impl : public QObject, public DoorbellTarget {
public:
    explicit Impl(Handler handler) : m_handler(std::move(handler)) {}
    ~Impl() override { doorbell::Forget(this); }

    void Post(const Message& m)
    {
        {
            std::lock_guard lock(m_mutex);
            m_ring.Push(m);
        }
        // One answer stands for the whole backlog.
        doorbell::Ring(this);
    }

    void Answer() override { Deliver(); }

    void Deliver()
    {
        size_t budget;
        {
            std::lock_guard lock(m_mutex);
            budget = m_ring.Size();
        }
        // Only what was pending at the wake: messages posted meanwhile wait for the next turn,
        // so a fast producer cannot starve the rest of the event loop.
        while (budget-- > 0) {
            Message m;
            {
                std::lock_guard lock(m_mutex);
                if (!m_ring.Pop(m))
                    break;
            }
            {
                struct Depth {
                    int& d;
                    explicit Depth(int& v) : d(v) { ++d; }
                    ~Depth() { --d; }
                } depth(m_deliveringDepth);
                m_handler(m);
            }
            if (m_dead)
                return; // the window was destroyed by its own handler; deleteLater frees us
        }
        bool more;
        {
            std::lock_guard lock(m_mutex);
            more = m_ring.Size() > 0;
        }
        if (more)
            doorbell::Ring(this);
    }

    Handler m_handler;
    mutable std::mutex m_mutex;
    MessageRing m_ring;
    int m_deliveringDepth = 0; // main thread only
    bool m_dead = false;
};

MessageWindow::MessageWindow(Handler handler) : m_impl(std::make_unique<Impl>(std::move(handler))) {}

MessageWindow::~MessageWindow()
{
    if (m_impl->m_deliveringDepth > 0) {
        // Destroyed from inside its own handler: the delivery loop is still on the stack.
        m_impl->m_dead = true;
        {
            std::lock_guard lock(m_impl->m_mutex);
            m_impl->m_ring.RemoveIf([](const Message&) { return true; });
        }
        m_impl.release()->deleteLater();
    }
}

void MessageWindow::Post(uint32_t msg, intptr_t wParam, intptr_t lParam)
{
    m_impl->Post(Message{msg, wParam, lParam});
}

void MessageWindow::Discard(std::initializer_list<uint32_t> msgs)
{
    std::lock_guard lock(m_impl->m_mutex);
    m_impl->m_ring.RemoveIf([&](const Message& m) { return std::find(msgs.begin(), msgs.end(), m.msg) != msgs.end(); });
}

void MessageWindow::Discard(uint32_t msg, intptr_t lParam)
{
    std::lock_guard lock(m_impl->m_mutex);
    m_impl->m_ring.RemoveIf([&](const Message& m) { return m.msg == msg && m.lParam == lParam; });
}

int MessageWindow::Pending() const
{
    std::lock_guard lock(m_impl->m_mutex);
    return static_cast<int>(m_impl->m_ring.Size());
}

int MessageWindow::Pending(uint32_t msg) const
{
    std::lock_guard lock(m_impl->m_mutex);
    return m_impl->m_ring.CountIf([msg](const Message& m) { return m.msg == msg; });
}

void MessageWindow::DeliverPending()
{
    m_impl->Deliver();
}

void ProcessPendingEvents(int maxMs)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, maxMs);
}

bool IsMainThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool ApplicationTerminating()
{
    return !QCoreApplication::instance() || QCoreApplication::closingDown();
}

void RunInMainThread(const std::function<void()>& fn)
{
    auto* app = QCoreApplication::instance();
    if (!app || IsMainThread()) {
        fn();
        return;
    }
    // Our own wait and the doorbell rather than a blocking Qt connection, so the hand-over is
    // visible to the thread checker.
    struct Call final : DoorbellTarget {
        explicit Call(const std::function<void()>& f) : fn(f) {}
        void Answer() override
        {
            struct Done {
                Call& c;
                ~Done()
                {
                    std::lock_guard lock(c.m);
                    c.done = true;
                    c.cv.notify_all();
                }
            } done{*this};
            fn();
        }
        const std::function<void()>& fn;
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    } call(fn);
    doorbell::Ring(&call);
    std::unique_lock lock(call.m);
    call.cv.wait(lock, [&] { return call.done; });
}

} // namespace platform
