#include "platform/FileSync.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace platform {

bool SyncFile(std::FILE* File)
{
    if (!File || std::fflush(File) != 0)
        return false;
#ifdef _WIN32
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(File)));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0;
#elif defined(__APPLE__)
    // fsync on this system stops at the drive's cache; F_FULLFSYNC is not always taken.
    return fsync(fileno(File)) == 0;
#else
    // The data and the file's size, without the times nobody reads after a power loss.
    return fdatasync(fileno(File)) == 0;
#endif
}

} // namespace platform
