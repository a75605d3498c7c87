#pragma once
// The clock of the built-in devices and the cable between loopback playback and capture.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class VirtualDevice;

// One thread ticks every running built-in device, every 5 to 20 ms, from one clock at its nominal
// rate (times SONALYX_VIRTUAL_SPEED). Devices at the same rate get the same frame count on every
// tick, and playback is ticked before capture, so the cable delivers in the same tick what was
// played.
class VirtualHost {
public:
    static VirtualHost& Instance();
    ~VirtualHost();

    // Controlling thread. Once Remove returns, the device is not ticked any more.
    void Add(VirtualDevice* device);
    void Remove(VirtualDevice* device);

    // Exclusive use of the loopback output, as of one cable end.
    bool ClaimCableOutput();
    void ReleaseCableOutput();

    // Host thread, inside a tick.
    void CableWrite(const int32_t* frames, uint32_t count, uint16_t channels, uint32_t rate);
    int64_t CableWritePos() const { return m_cableWrite; }
    uint32_t CableRate() const { return m_cableRate; }
    // Copies cable frame pos into out (channels wide); silence when pos is not written yet.
    bool CableRead(int64_t pos, int32_t* out, uint16_t channels) const;

    static double SpeedFromEnvironment();

    // How long the clock sleeps for a device whose queued buffer at the front is done after
    // FramesToBufferEnd more frames (0: none queued), at Rate and the clock's Speed: 5 to 20 ms.
    static std::chrono::nanoseconds PeriodFor(uint32_t FramesToBufferEnd, uint32_t Rate, double Speed);

    // For tests of a device lost mid-run: the built-in device deviceId (its number in the device
    // list, not the mapper) fails with result once it has moved afterFrames more frames, on the
    // host thread as a real device fails on its own. One failure is armed at a time; any thread.
    void FailDevice(int deviceId, uint64_t afterFrames, int result);

    // Host thread, inside a tick of frames for device: the result it fails with once it has
    // moved the frames left in frames (cut short to where the failure falls), or 0.
    int TakeFailure(int deviceId, uint32_t& frames);

private:
    VirtualHost();
    void Loop();
    void Tick(int64_t virtualNs);
    std::chrono::nanoseconds PeriodToNextBufferEnd() const; // under m_mutex

    static constexpr uint32_t kCableFrames = 1u << 16;
    static constexpr uint16_t kCableChannels = 8;

    std::mutex m_mutex; // devices list; the host thread only try-locks it
    std::vector<VirtualDevice*> m_devices;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_cableClaimed{false};
    double m_speed = 1.0;

    struct ArmedFailure {
        int deviceId = -1;
        uint64_t afterFrames = 0;
        int result = 0;
    } m_failure; // under m_mutex

    std::vector<int32_t> m_cable;
    int64_t m_cableWrite = 0;
    uint32_t m_cableRate = 0;
    uint16_t m_cableChannels = 0;
};

} // namespace platform
