#pragma once
// Wakes the main thread from any thread without calling into Qt: a worker rings, the main
// thread's event loop answers every target that rang. Qt's own cross-thread posting synchronises
// inside the Qt libraries, where the thread checker cannot follow it, and takes Qt's locks on
// audio threads; the doorbell keeps both in our own code.
namespace platform {

class DoorbellTarget {
public:
    // Main thread: called once for each ring since the last answer.
    virtual void Answer() = 0;

protected:
    ~DoorbellTarget() = default;
};

namespace doorbell {

// Any thread: has the main thread call Target->Answer(). Rings while the target already waits
// are one answer. Does not allocate once the waiting list has grown to its working size.
void Ring(DoorbellTarget* Target);
// Any thread: the target is about to go; an answer not yet given is dropped.
void Forget(DoorbellTarget* Target);
// Main thread: answers every waiting target now.
void AnswerNow();
// False until the doorbell is installed, which happens on the main thread when the application
// object is made.
bool Installed();

} // namespace doorbell
} // namespace platform
