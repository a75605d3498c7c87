#pragma once
// Names the calling thread for the system's tools (top -H, perf, a debugger).
#if defined(__linux__)
#include <pthread.h>
#endif

namespace platform {

// At most 15 characters.
inline void NameCurrentThread(const char* Name)
{
#if defined(__linux__)
    pthread_setname_np(pthread_self(), Name);
#else
    (void)Name;
#endif
}

} // namespace platform
