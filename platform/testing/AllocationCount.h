#pragma once
// Counts allocations for the tests that promise a path allocates nothing. Linking
// sonalyx_allocation_count replaces the global allocation functions, so only a test executable
// of its own links it.
#include <thread>

namespace alloc_count {

// Counts from zero the allocations made on `thread`; an empty id counts those of every thread.
void Start(std::thread::id thread = {});
// Stops counting; Count() keeps what was counted.
void Stop();
long Count();

} // namespace alloc_count
