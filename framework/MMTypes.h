#pragma once
// Enumerations and value types shared by the stream components.
#include <cstdint>
#include <optional>
#include <string>

enum TMMMode { mMono, mStereo, mMultiChannel };
enum TMMBits { b8Bit, b16Bit };
enum TMMChannel { chBoth, chLeft, chRight };
enum TMMCBMode { cmWindow, cmCallback, cmThread };
enum TMMTimeFormats { tfMillisecond, tfByte, tfSample };

using TMMDeviceId = int32_t;
constexpr TMMDeviceId MapperId = -1;
constexpr TMMDeviceId InvalidId = -2;

// "MapperId" for -1, "InvalidId" for -2, the number otherwise.
std::string DeviceIdToString(TMMDeviceId Id);
// Accepts the two names in any case, or a decimal number; nothing for anything else.
std::optional<TMMDeviceId> StringToDeviceId(const std::string& Text);

using TMMVolumeRange = uint16_t;
constexpr TMMVolumeRange VolumeUnity = 16384;

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };
