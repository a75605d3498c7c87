#pragma once
// What the sound card input and output share: their state flags, the text of a device result,
// the extension of the device's 32-bit position, and the refusal of driver-callback processing.
#include "framework/MMTypes.h"

#include <cstdint>
#include <string>

namespace platform {
enum class AudioDirection;
}

enum TMMWaveStateBit : uint32_t { wsClosed = 0x1, wsOpen = 0x2, wsStarted = 0x4, wsPaused = 0x8 };
using TMMWaveStates = uint32_t;

// The device service's text for a result code (at most 255 characters), or the table's
// "out of range" text when it has none.
std::string DeviceErrorText(int Result);

// The product name of a device (-1: the mapper); empty for an unknown id.
std::string WaveDeviceName(platform::AudioDirection Direction, TMMDeviceId DeviceID);

// Extends a device position that wraps at 32 bits into a 64-bit one.
// Used by one thread at a time (the device's buffer context, or the main thread while stopped).
struct TMMPositionTracker {
    uint32_t lastPosition = 0;
    int64_t wrapCount = 0;
    int64_t wrapSize = 0;

    // A drop of 65535 or more is a wrap of the device counter.
    void Track(uint32_t Position);
    int64_t Extended(uint32_t Position) const { return int64_t(Position) + wrapCount * wrapSize; }
    void Clear() { *this = TMMPositionTracker{}; }
};

// Inside a catch block: the text of the exception being handled.
std::string CurrentExceptionText();

