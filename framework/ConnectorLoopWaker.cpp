#include "framework/ConnectorLoopWaker.h"

#include "platform/Clock.h"
#include "platform/MessageWindow.h"
#include "platform/ThreadName.h"

#include <algorithm>
#include <chrono>

ConnectorLoopWaker::ConnectorLoopWaker(platform::MessageWindow& Window, uint32_t Msg)
    : m_window(Window), m_msg(Msg), m_thread([this] { Run(); })
{
}

ConnectorLoopWaker::~ConnectorLoopWaker()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_cond.notify_one();
    m_thread.join();
}

void ConnectorLoopWaker::Park(int64_t DueUs, int64_t NotBeforeUs)
{
    bool notify;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_parked;
        m_notBeforeUs = NotBeforeUs;
        if (DueUs < m_dueUs)
            m_dueUs = DueUs;
        m_anyParked.store(true);
        // A thread that wakes by itself before the message is due looks again then; parked
        // once a frame, the message would otherwise wake it every frame for nothing.
        notify = m_waitUntilUs > std::max(m_notBeforeUs, m_dueUs);
    }
    if (notify)
        m_cond.notify_one();
}

void ConnectorLoopWaker::WakeAll()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_woken = m_wakeAll = true;
    }
    m_cond.notify_one();
}

void ConnectorLoopWaker::Wake()
{
    // A buffer context that finds nothing parked takes no lock; Park publishes m_anyParked
    // before the loop looks for arrived buffers, so no arrival is missed.
    if (!m_anyParked.load())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_woken = true;
    }
    m_cond.notify_one();
}

bool ConnectorLoopWaker::TakeParked()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_parked == 0)
        return false;
    --m_parked;
    m_dueUs = Never;
    m_woken = false;
    m_anyParked.store(m_parked > 0);
    return true;
}

int ConnectorLoopWaker::Parked() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_parked;
}

int64_t ConnectorLoopWaker::WaitEndsUs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waitUntilUs;
}

void ConnectorLoopWaker::Run()
{
    platform::NameCurrentThread("connector wake");
    std::unique_lock<std::mutex> lock(m_mutex);
    // Waits until UntilUs (Never: until notified), telling Park when the wait ends by itself.
    auto waitUntil = [&](int64_t UntilUs, int64_t NowUs) {
        m_waitUntilUs = UntilUs;
        if (UntilUs == Never)
            m_cond.wait(lock);
        else
            m_cond.wait_for(lock, std::chrono::microseconds(UntilUs - NowUs));
        m_waitUntilUs = Never;
    };
    while (!m_stop) {
        if (m_parked == 0) {
            m_woken = m_wakeAll = false;
            waitUntil(Never, 0);
            continue;
        }
        const int64_t now = platform::MicroClock();
        if (!m_wakeAll && now < m_notBeforeUs) {
            waitUntil(m_notBeforeUs, now);
            continue;
        }
        if (!m_woken && now < m_dueUs) {
            waitUntil(m_dueUs, now);
            continue;
        }
        // One message does the work of all: the others stay parked (and keep the loop alive
        // should that one end in an exception) until the loop is to end.
        const int n = m_wakeAll ? m_parked : 1;
        m_parked -= n;
        m_dueUs = Never;
        m_woken = m_wakeAll = false;
        m_anyParked.store(m_parked > 0);
        for (int i = 0; i < n; ++i)
            m_window.Post(m_msg);
    }
}
