#pragma once
// One open capture or playback device of the audio device service.
#include "platform/WaveFormat.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

struct AudioBuffer;

enum class AudioDirection { Input, Output };

// Failed: the device stopped working while open (removed, its driver or server gone); Failure()
// says why. It comes once, after the buffers the device handed back before it failed.
enum class AudioNotification { Opened, Closed, BufferDone, Failed };

enum class AudioTimeUnit { Samples, Bytes };

// All operations except the notification callback are meant for one controlling thread at a
// time (the device component's); AddBuffer may also come from the thread that handles the
// notifications. Every operation returns an AudioResult code.
//
// Notifications run on the device's own notification thread, never on the audio thread:
// first Opened, then one BufferDone per returned buffer, in the order the buffers were queued,
// and Closed last. The callback should hand them on (post a message) and return; it may queue
// buffers again but must not Close or destroy the device.
class AudioDevice {
public:
    using Callback = std::function<void(AudioNotification, AudioBuffer*)>;

    virtual ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    AudioDirection Direction() const { return m_direction; }
    int DeviceId() const { return m_deviceId; }
    const TWaveFormatEx& Format() const { return m_format; }

    // Marks a buffer as usable with this device; refused while it is queued.
    int Prepare(AudioBuffer& buffer);
    int Unprepare(AudioBuffer& buffer);

    // Input: queues an empty buffer to be filled; bytesRecorded restarts at 0.
    // Output: queues length bytes to be played (whole frames are played; a partial last frame too).
    int AddBuffer(AudioBuffer& buffer);
    int Write(AudioBuffer& buffer) { return AddBuffer(buffer); }

    // Input: Start begins capture into the queued buffers; Stop ends it and returns the buffer
    // being filled if it holds data, the others stay queued.
    // Output: the device plays whatever is queued unless paused; Pause holds it in place and
    // Restart resumes. (Start and Restart, Stop and Pause mean the same for a direction.)
    int Start();
    int Stop();
    int Pause();
    int Restart();
    // Stops, returns every queued buffer and sets the position to 0.
    int Reset();

    // Frames (or bytes) moved since open or the last Reset. Wraps at 2^32, as 32-bit device
    // counters do; callers extend it.
    int GetPosition(AudioTimeUnit unit, uint32_t& value) const;

    // Refused with AR_StillPlaying while buffers are queued (Reset first). After Closed has been
    // delivered the object can only be destroyed.
    int Close();
    bool IsOpen() const { return m_open; }

    bool IsNotificationThread() const;

    // AR_NoError while the device works, else the code it failed with; any thread. A failed
    // device moves no more frames; it is stopped, reset and closed as any other.
    int Failure() const { return m_failure.load(std::memory_order_acquire); }

    // Device objects in existence, any thread.
    static int Alive();
    // Captured frames lost by every input of the process because no buffer was queued (the
    // program took its buffers back too late); any thread.
    static int64_t LostInputFrames();

protected:
    AudioDevice(AudioDirection direction, int deviceId, const TWaveFormatEx& format, Callback callback);

    // Back end hooks, called by the controlling thread with the control lock held.
    // Run: the back end begins calling Process. Halt: it stops and, once Halt returns, will not
    // call Process until the next Run. drain: output may play what it already took.
    virtual int Run() = 0;
    virtual int Halt(bool drain) = 0;
    virtual void Shutdown() {}
    // A flush (Reset) or the end of a capture (Stop), the back end stopped: it drops what it
    // holds of the frames before. A pause keeps them, so that playback goes on where it stopped.
    virtual void Discard() {}

    // Starts the notification thread and posts Opened; the back end calls it once it is ready.
    void BeginNotifications();
    // Back end destructors call this first, while their hooks still exist.
    void CloseForDestruction();

    // Audio thread: moves frames between the queued buffers and the device.
    // Input copies from in; output fills out (silence where nothing is queued).
    // Never allocates, never blocks.
    void Process(const uint8_t* in, uint8_t* out, uint32_t frames);
    // Audio thread: the frames Process moves before the buffer at the front of the queue is done
    // (filled, or played), or 0 with none queued.
    uint32_t FramesToBufferEnd() const;
    // Any thread, the audio thread too (never blocks): the device has stopped working. The first
    // failure counts; the notification thread reports it.
    void Fail(int result);

    bool m_running = false; // the back end is calling Process

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
    const AudioDirection m_direction;
    const int m_deviceId;
    const TWaveFormatEx m_format;
    std::atomic<bool> m_open{true};
    std::atomic<int> m_failure{0};
};

} // namespace platform
