/*
 * Workers add targets to a waiting list under a mutex. Once the doorbell is installed, they write
 * one byte to a pipe (an event handle on Windows) that a Qt notifier watches on the main thread.
 * The notifier's handler empties the pipe, moves the waiting targets into an answering list and
 * calls each one outside the lock.
 */
#include "platform/MainThreadDoorbell.h"

#include <QCoreApplication>
#include <QPointer>

#ifdef _WIN32
#include <QWinEventNotifier>
#include <windows.h>
#else
#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <mutex>
#include <vector>

namespace platform {
namespace {

class Doorbell {
public:
    // Never destroyed: threads that outlive main may still ring while static objects go.
    static Doorbell& Instance()
    {
        static Doorbell& bell = *new Doorbell;
        return bell;
    }

    // Main thread, with an application object.
    void Install()
    {
        auto* app = QCoreApplication::instance();
        // m_notifier is a QPointer, so it becomes null when the application that owns it is
        // destroyed; a later application then installs a new notifier on the same pipe.
        if (!app || m_notifier)
            return;
#ifdef _WIN32
        if (!m_event)
            m_event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        auto* notifier = new QWinEventNotifier(m_event, app);
        QObject::connect(notifier, &QWinEventNotifier::activated, [this] { AnswerAll(); });
        m_notifier = notifier;
#else
        if (m_fds[0] < 0) {
            if (::pipe(m_fds) != 0)
                return;
            // Non-blocking ends let Drain's read loop stop at an empty pipe and keep a ring from
            // blocking on a full one.
            for (int fd : m_fds) {
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            }
        }
        auto* notifier = new QSocketNotifier(m_fds[0], QSocketNotifier::Read, app);
        QObject::connect(notifier, &QSocketNotifier::activated, [this] { AnswerAll(); });
        m_notifier = notifier;
#endif
        std::lock_guard lock(m_mutex);
        m_installed = true;
        if (!m_waiting.empty())
            Signal(); // rung before the application existed
    }

    bool Installed()
    {
        std::lock_guard lock(m_mutex);
        return m_installed && m_notifier;
    }

    void Ring(DoorbellTarget* target)
    {
        std::lock_guard lock(m_mutex);
        if (std::find(m_waiting.begin(), m_waiting.end(), target) != m_waiting.end())
            return;
        // Capacity grows to at least 64 and then doubles, so pushing stops allocating once the
        // list reaches its working size.
        if (m_waiting.capacity() == m_waiting.size())
            m_waiting.reserve(std::max<size_t>(64, 2 * m_waiting.size()));
        m_waiting.push_back(target);
        // m_signalled limits the wakeup to one write per answer; before installation nothing is
        // written, and Install signals for what has queued.
        if (!m_signalled && m_installed)
            Signal();
    }

    void Forget(DoorbellTarget* target)
    {
        std::lock_guard lock(m_mutex);
        m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), target), m_waiting.end());
        // An answer in progress on the main thread skips it too.
        std::replace(m_answering.begin(), m_answering.end(), target, static_cast<DoorbellTarget*>(nullptr));
    }

    void AnswerAll()
    {
        // Clearing the signal before taking the list means a ring during the answers writes again
        // and brings another answer.
        Drain();
        {
            std::lock_guard lock(m_mutex);
            if (m_answeringDepth++ == 0) {
                m_answering.swap(m_waiting); // keeps both capacities, so answering does not allocate
                m_waiting.clear();
            } else {
                // Answered from inside an answer: append what rang meanwhile.
                m_answering.insert(m_answering.end(), m_waiting.begin(), m_waiting.end());
                m_waiting.clear();
            }
        }
        // The lock is retaken for each index because Forget may null an entry and a nested answer
        // may append, so the size is read anew each time.
        for (size_t i = 0;; ++i) {
            DoorbellTarget* target;
            {
                std::lock_guard lock(m_mutex);
                if (i >= m_answering.size())
                    break;
                target = m_answering[i];
                // Clearing the slot before the call keeps a nested answer, which walks the same
                // list, from calling this target a second time.
                m_answering[i] = nullptr;
            }
            if (target)
                target->Answer();
        }
        std::lock_guard lock(m_mutex);
        // Only the outermost answer empties the list, after every nested answer has finished
        // walking it.
        if (--m_answeringDepth == 0)
            m_answering.clear();
    }

private:
    // With m_mutex held.
    void Signal()
    {
        m_signalled = true;
#ifdef _WIN32
        ::SetEvent(m_event);
#else
        const char one = 1;
        // The result is ignored: if the pipe is full, unread bytes are already there to wake the
        // notifier.
        [[maybe_unused]] ssize_t n = ::write(m_fds[1], &one, 1);
#endif
    }

    void Drain()
    {
        std::lock_guard lock(m_mutex);
        m_signalled = false;
#ifndef _WIN32
        char bytes[64];
        while (::read(m_fds[0], bytes, sizeof bytes) > 0) {
        }
#endif
    }

    std::mutex m_mutex;
    std::vector<DoorbellTarget*> m_waiting, m_answering;
    int m_answeringDepth = 0;
    bool m_signalled = false;
    bool m_installed = false;
    QPointer<QObject> m_notifier; // owned by the application object
#ifdef _WIN32
    HANDLE m_event = nullptr;
#else
    int m_fds[2] = {-1, -1};
#endif
};

void InstallDoorbell() { Doorbell::Instance().Install(); }

} // namespace

// Every application object made gets the doorbell, on the main thread.
Q_COREAPP_STARTUP_FUNCTION(InstallDoorbell)

namespace doorbell {

void Ring(DoorbellTarget* Target) { Doorbell::Instance().Ring(Target); }
void Forget(DoorbellTarget* Target) { Doorbell::Instance().Forget(Target); }
void AnswerNow() { Doorbell::Instance().AnswerAll(); }
bool Installed() { return Doorbell::Instance().Installed(); }

} // namespace doorbell
} // namespace platform
