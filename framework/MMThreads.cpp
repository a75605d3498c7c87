#include "framework/MMThreads.h"
#include "platform/MessageWindow.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// Changed on the main thread at construction and destruction, read from the threads themselves.
std::mutex registryMutex;
std::vector<TMMDSPThread*>& Registry()
{
    static std::vector<TMMDSPThread*> registry;
    return registry;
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
    std::lock_guard lock(registryMutex);
    Registry().push_back(this);
}

TMMDSPThread::~TMMDSPThread()
{
    std::lock_guard lock(registryMutex);
    auto& reg = Registry();
    reg.erase(std::remove(reg.begin(), reg.end(), this), reg.end());
}

TMMDSPThread* TMMDSPThread::Current()
{
    std::lock_guard lock(registryMutex);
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
