#pragma once
// Makes what was written to a file durable: on the disk itself, not only in the system's cache,
// so a power loss keeps it.
#include <cstdio>

namespace platform {

// Flushes the stream and asks the system to write the file's data to the disk. Blocks until it
// is there, so callers do it seldom (at a commit), never per buffer. False when it failed.
bool SyncFile(std::FILE* File);

} // namespace platform
