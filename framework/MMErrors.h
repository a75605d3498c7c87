#pragma once
// The components' exception base and their message table (string numbers from 28000).
#include <stdexcept>
#include <string>

class EMMError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Declares a component family's exception class, e.g. MM_DECLARE_ERROR(EMMWaveInError).
#define MM_DECLARE_ERROR(Name)                       \
    class Name : public EMMError {                   \
    public:                                          \
        using EMMError::EMMError;                    \
    }

MM_DECLARE_ERROR(EMMHiTimerError);
MM_DECLARE_ERROR(EMMOutOfMemoryError);
MM_DECLARE_ERROR(EMMOutOfResourcesError);

// Numbers of the message table; the text is MMString(number).
enum TMMStringId : int {
    SChangePropertyWhileOpen = 28060,
    SInvalidWaveFormatCaps = 28062, // "Invalid WaveFormat"
    SCouldNotCreateThread = 28064,
    SInvalidDeviceID = 28066,
    SNoPlayingDevice = 28068,
    SNoRecordingDevice = 28069,
    SCantPlayFormat = 28070,
    SCantRecordFormat = 28071,
    SUnableToOpenDevice = 28072,
    SNotEnoughTimers = 28074,
    SErrorNumberOutOfRange = 28076,
    SUnableToAllocHeader = 28080,
    SUnableToStartDevice = 28081,
    SErrorFillingBuffer = 28088,
    SInvalidWaveFormat = 28089, // "Invalid wave format"
};

// The table text of a number; an empty string for a number that is not in the table.
const char* MMString(int Id);

// The text used by the components: "Prefix:" LF CR "message", as the device errors read.
std::string MMPrefixed(const std::string& Prefix, const std::string& Message);

// Handlers at interrupt time are not offered on this platform: tells the user in a box captioned
// Caption and returns false, so the caller keeps its callback mode.
bool RefuseCallbackMode(const char* Caption);
