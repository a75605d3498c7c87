#pragma once
// Worker threads of the devices and the trigger, and the hop into the main thread.
#include "framework/MMTypes.h"
#include "platform/Thread.h"

class TMMCustomSoundComponent;

class TMMThreadEx : public platform::Thread {
public:
    // Maps tpIdle .. tpTimeCritical to the OS priorities -15, -2, -1, 0, 1, 2, 15.
    void SetPriority(TThreadPriority Priority);
    TThreadPriority Priority() const { return m_priority; }
    static int OSPriority(TThreadPriority Priority);

    using platform::Thread::Synchronize;

private:
    TThreadPriority m_priority = tpNormal;
};

// A device's worker thread; registered so that CallInMainThread can recognise it.
class TMMDSPThread : public TMMThreadEx {
public:
    explicit TMMDSPThread(TMMCustomSoundComponent* AOwner);
    ~TMMDSPThread() override;

    TMMCustomSoundComponent* Owner() const { return m_owner; }
    // The registered DSP thread running the caller, or none.
    static TMMDSPThread* Current();

private:
    TMMCustomSoundComponent* m_owner;
};

// From a registered DSP thread: runs Proc(Obj) synchronously on the main thread.
// Anywhere else: calls it directly.
void CallInMainThread(void (*Proc)(void* Obj), void* Obj);
