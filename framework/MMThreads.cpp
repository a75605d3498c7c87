#include "framework/MMThreads.h"
#include "platform/MessageWindow.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// Changed on the main thread at construction and destruction, read from the threads themselves.
// Never destroyed: a worker that frees itself may still leave the registry while the program's
// statics are being torn down.
std::mutex& RegistryMutex()
{
    static auto* m = new std::mutex;
    return *m;
}
std::vector<TMMDSPThread*>& Registry()
{
    static auto* registry = new std::vector<TMMDSPThread*>;
    return *registry;
}

} // namespace

int TMMThreadEx::OSPriority(TThreadPriority Priority)
{
    static const int map[] = {-15, -2, -1, 0, 1, 2, 15};
    return map[std::clamp(static_cast<int>(Priority), 0, 6)];
}

void TMMThreadEx::SetPriority(TThreadPriority Priority)
{
    m_priority = Priority;
    SetOSPriority(OSPriority(Priority));
}

TMMDSPThread::TMMDSPThread(TMMCustomSoundComponent* AOwner) : m_owner(AOwner)
{
    std::lock_guard lock(RegistryMutex());
    Registry().push_back(this);
}

TMMDSPThread::~TMMDSPThread()
{
    std::lock_guard lock(RegistryMutex());
    auto& reg = Registry();
    reg.erase(std::remove(reg.begin(), reg.end(), this), reg.end());
}

TMMDSPThread* TMMDSPThread::Current()
{
    std::lock_guard lock(RegistryMutex());
    for (auto* t : Registry())
        if (t->IsCurrent())
            return t;
    return nullptr;
}

void CallInMainThread(void (*Proc)(void* Obj), void* Obj)
{
    if (!platform::IsMainThread() && TMMDSPThread::Current()) {
        platform::RunInMainThread([&] { Proc(Obj); });
        return;
    }
    Proc(Obj);
}
