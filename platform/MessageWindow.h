#pragma once
#include "platform/Message.h"

#include <functional>
#include <initializer_list>
#include <memory>

namespace platform {

// A hidden window of the main thread: messages posted from any thread are delivered,
// in posting order, to the handler on the main thread through Qt's event loop.
// Create and destroy on the main thread; Post may be called from any thread and
// never blocks on the handler.
class MessageWindow {
public:
    using Handler = std::function<void(const Message&)>;

    explicit MessageWindow(Handler handler);
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    // Any thread. Does not allocate once the queue has grown to its working size.
    void Post(uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0);

    // Drops every pending message with one of these numbers; they are never delivered.
    void Discard(std::initializer_list<uint32_t> msgs);
    void Discard(uint32_t msg) { Discard({msg}); }
    // Drops the pending messages of that number that carry this long parameter.
    void Discard(uint32_t msg, intptr_t lParam);

    // Number of messages posted and not yet delivered or discarded.
    int Pending() const;
    int Pending(uint32_t msg) const;

    // Main thread: deliver pending messages now, without waiting for the event loop.
    void DeliverPending();

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

// Main thread: lets Qt process pending events for up to maxMs milliseconds.
void ProcessPendingEvents(int maxMs = 0);

// True on the thread that created the application object.
bool IsMainThread();

// True once the application has begun to shut down (or when there is none).
bool ApplicationTerminating();

// Runs fn on the main thread and waits for it; runs it directly when called on the main thread.
// The main thread must be running its event loop (or ProcessPendingEvents) meanwhile.
void RunInMainThread(const std::function<void()>& fn);

} // namespace platform
