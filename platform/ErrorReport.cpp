#include "platform/ErrorReport.h"
#include "platform/MessageWindow.h"

#include <cstdio>
#include <deque>
#include <mutex>
#include <utility>

namespace platform {

namespace {

struct PendingError {
    std::string source, message;
};

struct ErrorChannel {
    std::mutex mutex;
    ErrorHandler handler;
    std::deque<PendingError> queue;
    // Created on the main thread with the first handler and kept for the process's life, so a
    // worker that reports while the handler is being removed never posts to a dead window.
    MessageWindow* window = nullptr;
};

ErrorChannel& Channel()
{
    static ErrorChannel channel;
    return channel;
}

void WriteToStderr(const std::string& Source, const std::string& Message)
{
    if (Source.empty())
        std::fprintf(stderr, "error: %s\n", Message.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", Source.c_str(), Message.c_str());
}

} // namespace

void SetErrorHandler(ErrorHandler Handler)
{
    ErrorChannel& c = Channel();
    std::lock_guard lock(c.mutex);
    if (Handler && !c.window)
        c.window = new MessageWindow([](const Message&) { DeliverPendingErrors(); });
    c.handler = std::move(Handler);
}

void ReportError(const std::string& Source, const std::string& Message)
{
    ErrorChannel& c = Channel();
    {
        std::lock_guard lock(c.mutex);
        if (c.handler) {
            for (const PendingError& e : c.queue)
                if (e.source == Source && e.message == Message)
                    return;
            c.queue.push_back({Source, Message});
            c.window->Post(1);
            return;
        }
    }
    WriteToStderr(Source, Message);
}

void DeliverPendingErrors()
{
    ErrorChannel& c = Channel();
    for (;;) {
        PendingError e;
        ErrorHandler h;
        {
            std::lock_guard lock(c.mutex);
            if (c.queue.empty())
                return;
            e = std::move(c.queue.front());
            c.queue.pop_front();
            h = c.handler;
        }
        // Outside the lock: the handler may open a modal box, whose event loop delivers again.
        if (h)
            h(e.source, e.message);
        else
            WriteToStderr(e.source, e.message);
    }
}

int PendingErrors()
{
    ErrorChannel& c = Channel();
    std::lock_guard lock(c.mutex);
    return static_cast<int>(c.queue.size());
}

} // namespace platform
