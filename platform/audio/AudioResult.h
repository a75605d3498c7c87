#pragma once
// Result codes of the audio device service.
#include <string>

namespace platform {

enum AudioResult : int {
    AR_NoError = 0,
    AR_Error = 1,          // unspecified failure
    AR_BadDeviceId = 2,
    AR_Allocated = 4,      // the device is in use
    AR_InvalidHandle = 5,
    AR_NoDriver = 6,
    AR_NoMem = 7,
    AR_NotSupported = 8,
    AR_InvalidParam = 11,
    AR_WrongThread = 12,   // called from the device's own notification thread
    AR_DeviceLost = 13,    // the device stopped working while open (removed, driver gone)
    AR_BadFormat = 32,
    AR_StillPlaying = 33,  // buffers are still queued
    AR_Unprepared = 34,
    // PortAudio's own codes are carried as AR_HostBase + (code - paNotInitialized).
    AR_HostBase = 1000,
    AR_HostLast = 1100,
};

// The text for a result code. False, with text untouched, when the code has none.
bool AudioErrorText(int result, std::string& text);

} // namespace platform
