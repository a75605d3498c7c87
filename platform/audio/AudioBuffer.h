#pragma once
// The descriptor of one buffer queued at an audio device.
#include "platform/WaveFormat.h"

#include <atomic>
#include <cstdint>

namespace platform {

// The caller owns the memory and keeps it alive while the buffer is prepared.
// The device writes bytesRecorded (input) and the flags; everything else belongs to the caller.
// Flags use the WHDR_* bits: PREPARED (Prepare/Unprepare), INQUEUE (queued at the device),
// DONE (returned by the device; set with release order, so a reader that sees DONE sees the data).
struct AudioBuffer {
    uint8_t* data = nullptr;
    uint32_t length = 0;        // capacity (input) or bytes to play (output)
    uint32_t bytesRecorded = 0; // bytes captured into data (input)
    std::atomic<uint32_t> flags{0};
    uintptr_t user = 0;

    bool Done() const { return (flags.load(std::memory_order_acquire) & WHDR_DONE) != 0; }
};

} // namespace platform
