#include "platform/MessageWindow.h"
#include "platform/MessageRing.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {

namespace {

const QEvent::Type WakeEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// The wake event comes from a fixed pool, so that posting never reaches the heap: Qt deletes a
// delivered event, and the class's own operator delete puts it back.
class WakeEvent : public QEvent {
public:
    WakeEvent() : QEvent(WakeEventType) {}

    static void* operator new(size_t size)
    {
        {
            std::lock_guard lock(PoolMutex());
            if (FreeCount() > 0)
                return Slots()[--FreeCount()];
        }
        return ::operator new(size);
    }
    static void operator delete(void* p)
    {
        auto* bytes = static_cast<unsigned char*>(p);
        if (bytes >= Storage() && bytes < Storage() + sizeof(StorageBlock)) {
            std::lock_guard lock(PoolMutex());
            Slots()[FreeCount()++] = p;
            return;
        }
        ::operator delete(p);
    }

private:
    static constexpr int PoolSize = 256;
    struct alignas(std::max_align_t) Slot {
        unsigned char bytes[64];
    };
    using StorageBlock = Slot[PoolSize];
    static unsigned char* Storage()
    {
        static StorageBlock storage;
        return reinterpret_cast<unsigned char*>(storage);
    }
    static void** Slots()
    {
        static void* freeList[PoolSize];
        static const bool filled = [] {
            for (int i = 0; i < PoolSize; ++i)
                freeList[i] = Storage() + i * sizeof(Slot);
            return true;
        }();
        (void)filled;
        return freeList;
    }
    static int& FreeCount()
    {
        static int count = (Slots(), PoolSize);
        return count;
    }
    static std::mutex& PoolMutex()
    {
        static std::mutex m;
        return m;
    }
};
static_assert(sizeof(WakeEvent) <= 64);

} // namespace

class MessageWindow::Impl : public QObject {
public:
    explicit Impl(Handler handler) : m_handler(std::move(handler)) {}

    void Post(const Message& m)
    {
        WakeEvent* wake = nullptr;
        {
            std::lock_guard lock(m_mutex);
            m_ring.Push(m);
            // One wake event stands for the whole backlog, so posting does not allocate per message.
            // Made under the lock that Deliver takes, so the event's reuse from the pool is
            // ordered after this construction without relying on Qt's queue.
            if (!m_wakePosted)
                wake = new WakeEvent;
            m_wakePosted = true;
        }
        if (wake)
            QCoreApplication::postEvent(this, wake);
    }

    void Deliver()
    {
        size_t budget;
        {
            std::lock_guard lock(m_mutex);
            m_wakePosted = false;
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
        std::lock_guard lock(m_mutex);
        if (m_ring.Size() > 0 && !m_wakePosted) {
            m_wakePosted = true;
            QCoreApplication::postEvent(this, new WakeEvent);
        }
    }

    bool event(QEvent* e) override
    {
        if (e->type() != WakeEventType)
            return QObject::event(e);
        Deliver();
        return true;
    }

    Handler m_handler;
    mutable std::mutex m_mutex;
    MessageRing m_ring;
    bool m_wakePosted = false;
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
    // Our own wait rather than a blocking Qt connection, so the hand-back is visible to the
    // thread checker (Qt's semaphore lives in an uninstrumented library).
    struct Call {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto call = std::make_shared<Call>();
    QMetaObject::invokeMethod(
        app,
        [&fn, call] {
            struct Done {
                Call& c;
                ~Done()
                {
                    std::lock_guard lock(c.m);
                    c.done = true;
                    c.cv.notify_all();
                }
            } done{*call};
            fn();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(call->m);
    call->cv.wait(lock, [&] { return call->done; });
}

} // namespace platform
