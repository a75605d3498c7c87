#pragma once
// The audio device service: lists capture and playback devices and opens them.
#include "platform/audio/AudioDevice.h"
#include "platform/WaveFormat.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Capability bits: which standard formats a device accepts (rate class x channels x bits).
enum AudioFormatBits : uint32_t {
    AF_1M08 = 0x0001, AF_1S08 = 0x0002, AF_1M16 = 0x0004, AF_1S16 = 0x0008,  // 11025 Hz
    AF_2M08 = 0x0010, AF_2S08 = 0x0020, AF_2M16 = 0x0040, AF_2S16 = 0x0080,  // 22050 Hz
    AF_4M08 = 0x0100, AF_4S08 = 0x0200, AF_4M16 = 0x0400, AF_4S16 = 0x0800,  // 44100 Hz
};

struct AudioCaps {
    std::string name;
    uint32_t formats = 0;       // AudioFormatBits
    uint16_t channels = 0;      // most channels the device takes
    uint32_t driverVersion = 0; // major in the high byte, minor in the low byte
};

enum AudioOpenFlags : uint32_t {
    AO_QueryFormat = 0x1, // only test whether the device takes the format; opens nothing
    AO_Mapped = 0x2,      // open a specific device through the mapper (same device here)
};

constexpr int AudioMapper = -1;

// Device numbers run 0 .. count-1: the real devices first, then the built-in ones;
// AudioMapper is the system's default device (a built-in one when no real device exists).
// SONALYX_AUDIO=virtual lists only the built-in devices, =portaudio only the real ones;
// SONALYX_VIRTUAL_SPEED=N runs the built-in devices' clock N times faster than real time.
// Any thread; the list is read once and again on Rescan.
class AudioService {
public:
    static int DeviceCount(AudioDirection direction);
    static int GetCaps(AudioDirection direction, int deviceId, AudioCaps& caps);
    // Empty for an id outside -1 .. count-1.
    static std::string DeviceName(AudioDirection direction, int deviceId);
    // The listed device an id stands for: the mapper's own name is "System default", this is
    // the device it resolves to now (what a calibration belongs to). Empty as DeviceName.
    static std::string ResolvedDeviceName(AudioDirection direction, int deviceId);

    // With AO_QueryFormat, device stays empty and the result says whether the format is taken.
    static int Open(AudioDirection direction, int deviceId, const TWaveFormatEx& format,
                    AudioDevice::Callback callback, std::unique_ptr<AudioDevice>& device,
                    uint32_t flags = 0);

    // Reads the environment and the devices again (new hardware). Refused while devices are open.
    static int Rescan();
};

} // namespace platform
