/*
 * Backs the helpers shared by the sound card input and output. Result codes become text, device
 * ids become product names, wrapping 32-bit positions become 64-bit ones, and the exception in
 * flight becomes text.
 */
#include "devices/MMDeviceSupport.h"
#include "framework/MMErrors.h"
#include "platform/AppServices.h"
#include "platform/audio/AudioResult.h"
#include "platform/audio/AudioService.h"

#include <exception>

std::string DeviceErrorText(int Result)
{
    std::string text;
    if (!platform::AudioErrorText(Result, text))
        return MMString(SErrorNumberOutOfRange);
    if (text.size() > 255)
        text.resize(255);
    return text;
}

std::string WaveDeviceName(platform::AudioDirection Direction, TMMDeviceId DeviceID)
{
    using platform::AudioService;
    if (DeviceID < MapperId || DeviceID >= AudioService::DeviceCount(Direction))
        return {};
    platform::AudioCaps caps;
    if (AudioService::GetCaps(Direction, DeviceID, caps) != platform::AR_NoError)
        return {};
    return caps.name;
}

void TMMPositionTracker::Track(uint32_t Position)
{
    // Example: last 0x12345678 and new 0x100 is a drop far beyond 65535, so one wrap of 0x12345678
    // | 0xFFFFF + 1 = 0x12400000 is counted. A new position of 0 is never taken as a wrap.
    if (Position != 0 && int64_t(Position) + 65535 <= int64_t(lastPosition)) {
        ++wrapCount;
        // The counter runs through last | 0xFFFFF before it starts at 0 again, so one wrap is
        // that many plus one.
        wrapSize = int64_t(lastPosition | 0xFFFFFu) + 1;
    }
    lastPosition = Position;
}

std::string CurrentExceptionText()
{
    try {
        // Rethrowing the exception being handled lets the catch clauses sort it; with no exception
        // active, a bare throw calls std::terminate.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}
