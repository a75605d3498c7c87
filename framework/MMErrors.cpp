/*
 * Supplies the text behind the message numbers, joins a prefix and a message into the components'
 * two-line error text, and shows the notice that refuses interrupt-time callbacks.
 */
#include "framework/MMErrors.h"
#include "platform/AppServices.h"

const char* MMString(int Id)
{
    // Numbers outside the table fall to the default and give an empty string rather than null, so
    // callers can build a std::string from the result directly.
    switch (Id) {
    case SChangePropertyWhileOpen: return "Change to property while device was open";
    case SInvalidWaveFormatCaps: return "Invalid WaveFormat";
    case SCouldNotCreateThread: return "Could not create thread";
    case SInvalidDeviceID: return "Invalid DeviceID";
    case SNoPlayingDevice: return "No wave audio playing device found";
    case SNoRecordingDevice: return "No wave audio recording device found";
    case SCantPlayFormat: return "The actual device can't play this format";
    case SCantRecordFormat: return "The actual device can't record this format";
    case SUnableToOpenDevice: return "Unable to open device";
    case SNotEnoughTimers: return "Not enough timers available";
    case SErrorNumberOutOfRange: return "Specified error number is out of range (unknown error)";
    case SUnableToAllocHeader: return "Unable to allocate memory for wave header";
    case SUnableToStartDevice: return "Unable to start device";
    case SErrorFillingBuffer: return "Error filling wave buffer";
    case SInvalidWaveFormat: return "Invalid wave format";
    default: return "";
    }
}

std::string MMPrefixed(const std::string& Prefix, const std::string& Message)
{
    return Prefix + "\n\r" + Message;
}

bool RefuseCallbackMode(const char* Caption)
{
    // The box is shown first and false is returned every time, so a caller such as SetCallBackMode
    // returns without changing its mode.
    platform::ShowMessageBox(Caption, MMPrefixed("\"CallBacks\" are called at interrupt time !",
                                                 "This is currently only supported under Windows 95"));
    return false;
}
