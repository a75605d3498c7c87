#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioBuffer.h"
#include "platform/audio/AudioResult.h"
#include "platform/audio/BufferRing.h"
#include "platform/audio/SampleFormat.h"
#include "platform/ThreadName.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform {

namespace {
std::atomic<int> g_alive{0};
std::atomic<int64_t> g_lostInputFrames{0};
} // namespace

int AudioDevice::Alive() { return g_alive.load(); }

int64_t AudioDevice::LostInputFrames() { return g_lostInputFrames.load(std::memory_order_relaxed); }

class AudioDevice::Impl {
public:
    BufferRing pending;            // main/notifier threads push, audio thread takes
    BufferRing done;               // audio thread pushes, notification thread takes
    std::mutex control;            // serialises the controlling operations, never taken by Process
    std::mutex producer;           // AddBuffer may come from two threads
    std::atomic<uint32_t> wake{0};
    std::atomic<bool> closing{false};
    std::atomic<bool> failed{false}; // set with the owner's m_failure, taken by the notifier
    std::atomic<uint64_t> position{0}; // bytes moved
    uint32_t playOffset = 0;       // audio thread: bytes of the front output buffer already played
    bool started = false;          // input: capture requested
    bool paused = false;           // output: held by Pause
    std::thread notifier;
    Callback callback;
    uint8_t silence = 0;

    void Finish(AudioBuffer* b)
    {
        const uint32_t f = b->flags.load(std::memory_order_relaxed);
        b->flags.store((f | WHDR_DONE) & ~WHDR_INQUEUE, std::memory_order_release);
        done.Push(b);
        Wake();
    }
    void Wake()
    {
        wake.fetch_add(1, std::memory_order_release);
        wake.notify_one();
    }
    void Notify()
    {
        NameCurrentThread("audio notify");
        callback(AudioNotification::Opened, nullptr);
        for (;;) {
            const uint32_t seen = wake.load(std::memory_order_acquire);
            while (AudioBuffer* b = done.Pop())
                callback(AudioNotification::BufferDone, b);
            if (failed.exchange(false, std::memory_order_acq_rel)) {
                // Buffers finished before the failure was set may have come in meanwhile.
                while (AudioBuffer* b = done.Pop())
                    callback(AudioNotification::BufferDone, b);
                callback(AudioNotification::Failed, nullptr);
            }
            if (closing.load(std::memory_order_acquire) && done.Empty())
                break;
            wake.wait(seen, std::memory_order_acquire);
        }
        callback(AudioNotification::Closed, nullptr);
    }
};

AudioDevice::AudioDevice(AudioDirection direction, int deviceId, const TWaveFormatEx& format, Callback callback)
    : m_impl(std::make_unique<Impl>()), m_direction(direction), m_deviceId(deviceId), m_format(format)
{
    ++g_alive;
    m_impl->callback = std::move(callback);
    if (!m_impl->callback)
        m_impl->callback = [](AudioNotification, AudioBuffer*) {};
    m_impl->silence = SampleFormat::From(format).SilenceByte();
}

AudioDevice::~AudioDevice()
{
    // Back ends close in their own destructor (Halt is theirs); this only catches a thread left over.
    if (m_impl->notifier.joinable()) {
        m_impl->closing = true;
        m_impl->Wake();
        if (IsNotificationThread())
            m_impl->notifier.detach();
        else
            m_impl->notifier.join();
    }
    --g_alive;
}

void AudioDevice::BeginNotifications()
{
    m_impl->notifier = std::thread([this] { m_impl->Notify(); });
}

void AudioDevice::CloseForDestruction()
{
    if (!m_open)
        return;
    Reset();
    Close();
}

bool AudioDevice::IsNotificationThread() const
{
    return m_impl->notifier.joinable() && std::this_thread::get_id() == m_impl->notifier.get_id();
}

int AudioDevice::Prepare(AudioBuffer& b)
{
    if (!m_open)
        return AR_InvalidHandle;
    if (!b.data && b.length > 0)
        return AR_InvalidParam;
    const uint32_t f = b.flags.load(std::memory_order_acquire);
    if (f & WHDR_INQUEUE)
        return AR_StillPlaying;
    b.flags.store(f | WHDR_PREPARED, std::memory_order_release);
    return AR_NoError;
}

int AudioDevice::Unprepare(AudioBuffer& b)
{
    if (!m_open)
        return AR_InvalidHandle;
    const uint32_t f = b.flags.load(std::memory_order_acquire);
    if (f & WHDR_INQUEUE)
        return AR_StillPlaying;
    b.flags.store(f & ~WHDR_PREPARED, std::memory_order_release);
    return AR_NoError;
}

int AudioDevice::AddBuffer(AudioBuffer& b)
{
    if (!m_open || m_impl->closing)
        return AR_InvalidHandle;
    const uint32_t f = b.flags.load(std::memory_order_acquire);
    if (!(f & WHDR_PREPARED))
        return AR_Unprepared;
    if (f & WHDR_INQUEUE)
        return AR_StillPlaying;
    if (!b.data && b.length > 0)
        return AR_InvalidParam;
    if (m_direction == AudioDirection::Input)
        b.bytesRecorded = 0;
    b.flags.store((f & ~WHDR_DONE) | WHDR_INQUEUE, std::memory_order_release);
    {
        std::lock_guard lock(m_impl->producer);
        if (!m_impl->pending.Push(&b)) {
            b.flags.store(f, std::memory_order_release);
            return AR_NoMem;
        }
    }
    // Output plays as soon as something is queued, unless paused; starting lazily keeps an
    // unused device (or an unpaced one) from spinning.
    if (m_direction == AudioDirection::Output) {
        std::lock_guard lock(m_impl->control);
        if (!m_impl->paused && !m_running && !m_impl->closing) {
            const int r = Run();
            if (r != AR_NoError)
                return r;
            m_running = true;
        }
    }
    return AR_NoError;
}

int AudioDevice::Start()
{
    if (m_direction == AudioDirection::Output)
        return Restart();
    if (!m_open)
        return AR_InvalidHandle;
    std::lock_guard lock(m_impl->control);
    m_impl->started = true;
    if (m_running)
        return AR_NoError;
    const int r = Run();
    if (r == AR_NoError)
        m_running = true;
    else
        m_impl->started = false;
    return r;
}

int AudioDevice::Stop()
{
    if (m_direction == AudioDirection::Output)
        return Pause();
    if (!m_open)
        return AR_InvalidHandle;
    std::lock_guard lock(m_impl->control);
    m_impl->started = false;
    if (m_running) {
        const int r = Halt(false);
        m_running = false;
        if (r != AR_NoError)
            return r;
        Discard();
    }
    // The buffer being filled comes back with what it holds; empty ones wait for the next Start.
    AudioBuffer* front = m_impl->pending.Front();
    if (front && front->bytesRecorded > 0)
        m_impl->Finish(m_impl->pending.Pop());
    return AR_NoError;
}

int AudioDevice::Pause()
{
    if (m_direction == AudioDirection::Input)
        return Stop();
    if (!m_open)
        return AR_InvalidHandle;
    std::lock_guard lock(m_impl->control);
    m_impl->paused = true;
    if (m_running) {
        const int r = Halt(true);
        m_running = false;
        return r;
    }
    return AR_NoError;
}

int AudioDevice::Restart()
{
    if (m_direction == AudioDirection::Input)
        return Start();
    if (!m_open)
        return AR_InvalidHandle;
    std::lock_guard lock(m_impl->control);
    m_impl->paused = false;
    if (m_running || m_impl->pending.Empty())
        return AR_NoError;
    const int r = Run();
    if (r == AR_NoError)
        m_running = true;
    return r;
}

int AudioDevice::Reset()
{
    if (!m_open)
        return AR_InvalidHandle;
    std::lock_guard lock(m_impl->control);
    int r = AR_NoError;
    if (m_running) {
        r = Halt(false);
        m_running = false;
    }
    m_impl->started = false;
    // Also after a pause, which halted the back end without a flush.
    if (r == AR_NoError)
        Discard();
    // The audio thread is halted, so this thread may take the consumer side of the queue.
    while (AudioBuffer* b = m_impl->pending.Pop())
        m_impl->Finish(b);
    m_impl->playOffset = 0;
    m_impl->position.store(0, std::memory_order_relaxed);
    return r;
}

int AudioDevice::GetPosition(AudioTimeUnit unit, uint32_t& value) const
{
    if (!m_open)
        return AR_InvalidHandle;
    const uint64_t bytes = m_impl->position.load(std::memory_order_relaxed);
    value = static_cast<uint32_t>(unit == AudioTimeUnit::Bytes ? bytes : bytes / std::max<uint16_t>(m_format.nBlockAlign, 1));
    return AR_NoError;
}

int AudioDevice::Close()
{
    if (!m_open)
        return AR_InvalidHandle;
    if (IsNotificationThread())
        return AR_WrongThread;
    {
        std::lock_guard lock(m_impl->control);
        if (!m_impl->pending.Empty())
            return AR_StillPlaying;
        if (m_running) {
            Halt(false);
            m_running = false;
        }
        Shutdown();
        m_impl->closing = true;
        m_impl->Wake();
    }
    // Outside the lock: the notification thread may be inside AddBuffer, which takes it.
    if (m_impl->notifier.joinable())
        m_impl->notifier.join();
    m_open = false;
    return AR_NoError;
}

void AudioDevice::Fail(int result)
{
    int none = AR_NoError;
    if (result == AR_NoError || !m_failure.compare_exchange_strong(none, result, std::memory_order_acq_rel))
        return;
    m_impl->failed.store(true, std::memory_order_release);
    m_impl->Wake();
}

void AudioDevice::Process(const uint8_t* in, uint8_t* out, uint32_t frames)
{
    Impl& d = *m_impl;
    if (m_failure.load(std::memory_order_relaxed) != AR_NoError)
        return; // a dead device hands nothing back any more
    uint32_t bytes = frames * m_format.nBlockAlign;
    // The position moves before a buffer is handed back, so whoever is told a buffer is done
    // reads a position that includes it.
    auto Advance = [&d](uint32_t n) {
        d.position.store(d.position.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
    };
    if (m_direction == AudioDirection::Input) {
        while (bytes > 0) {
            AudioBuffer* b = d.pending.Front();
            if (!b) {
                // Nothing queued: the frames are lost, as on a real card.
                g_lostInputFrames.fetch_add(bytes / std::max<uint16_t>(m_format.nBlockAlign, 1), std::memory_order_relaxed);
                break;
            }
            const uint32_t n = std::min(b->length - b->bytesRecorded, bytes);
            std::memcpy(b->data + b->bytesRecorded, in, n);
            b->bytesRecorded += n;
            in += n;
            bytes -= n;
            Advance(n);
            if (b->bytesRecorded >= b->length)
                d.Finish(d.pending.Pop());
        }
    } else {
        while (bytes > 0) {
            AudioBuffer* b = d.pending.Front();
            if (!b) {
                std::memset(out, d.silence, bytes);
                break;
            }
            const uint32_t n = std::min(b->length - d.playOffset, bytes);
            std::memcpy(out, b->data + d.playOffset, n);
            d.playOffset += n;
            out += n;
            bytes -= n;
            Advance(n);
            if (d.playOffset >= b->length) {
                d.playOffset = 0;
                d.Finish(d.pending.Pop());
            }
        }
    }
}

uint32_t AudioDevice::FramesToBufferEnd() const
{
    const Impl& d = *m_impl;
    const AudioBuffer* b = d.pending.Front();
    if (!b)
        return 0;
    const uint32_t moved = m_direction == AudioDirection::Input ? b->bytesRecorded : d.playOffset;
    const uint32_t align = std::max<uint16_t>(m_format.nBlockAlign, 1);
    return (b->length - std::min(moved, b->length) + align - 1) / align;
}

} // namespace platform
