/*
 * Helpers for the audio device tests: wave formats and sample layouts built from a few numbers, a
 * recorder of a device's notifications that test threads can wait on, and sets of buffers that own
 * their memory.
 */
#pragma once
#include "platform/audio/AudioBuffer.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioResult.h"
#include "platform/audio/AudioService.h"
#include "platform/audio/SampleFormat.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::test {

inline TWaveFormatEx Pcm(uint32_t rate, uint16_t bits, uint16_t channels, uint16_t tag = WAVE_FORMAT_PCM)
{
    TWaveFormatEx f{};
    f.wFormatTag = tag;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    // Whole bytes only: 8000 Hz, 16-bit mono gives block align 2 and 16000 bytes a second.
    f.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

// A layout of Kind samples, Bytes each.
inline SampleFormat Layout(SampleKind kind, uint16_t bytes, uint16_t channels, uint32_t rate)
{
    // Filled field by field, without SampleFormat::From's checks, so a test can name a layout
    // directly.
    SampleFormat f;
    f.kind = kind;
    f.channels = channels;
    f.rate = rate;
    f.blockAlign = static_cast<uint16_t>(bytes * channels);
    return f;
}

// Records what a device notifies, in order, from its notification thread.
class Notifications {
public:
    AudioDevice::Callback Callback()
    {
        return [this](AudioNotification n, AudioBuffer* b) {
            std::lock_guard lock(m_mutex);
            // Runs on the device's notification thread, so everything is kept under m_mutex; the
            // thread id lets a test check which thread notified.
            m_events.push_back({n, b, std::this_thread::get_id()});
            if (n == AudioNotification::BufferDone)
                m_done.push_back(b);
            m_cond.notify_all();
        };
    }
    // Waits for the next returned buffer; nullptr after the timeout.
    AudioBuffer* NextDone(int timeoutMs = 5000)
    {
        std::unique_lock lock(m_mutex);
        // Buffers come out in the order the device returned them, and each is taken once.
        if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !m_done.empty(); }))
            return nullptr;
        AudioBuffer* b = m_done.front();
        m_done.pop_front();
        return b;
    }
    size_t DoneWaiting()
    {
        std::lock_guard lock(m_mutex);
        return m_done.size();
    }
    struct Event {
        AudioNotification what;
        AudioBuffer* buffer;
        std::thread::id thread;
    };
    std::vector<Event> Events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    bool WaitFor(AudioNotification what, int timeoutMs = 5000)
    {
        std::unique_lock lock(m_mutex);
        // Searches every event so far, so a notification that arrived before the call also counts.
        return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const Event& e : m_events)
                if (e.what == what)
                    return true;
            return false;
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<Event> m_events;
    std::deque<AudioBuffer*> m_done;
};

// A set of prepared buffers with their memory.
struct Buffers {
    Buffers(size_t count, uint32_t bytes) : memory(count, std::vector<uint8_t>(bytes)), headers(count)
    {
        for (size_t i = 0; i < count; ++i) {
            // The headers point into memory's inner vectors, which this code never resizes, so the
            // pointers hold while the Buffers lives; user holds the index.
            headers[i].data = memory[i].data();
            headers[i].length = bytes;
            headers[i].user = i;
        }
    }
    int PrepareAll(AudioDevice& d)
    {
        // Stops at the first failing Prepare and returns its result, leaving the later buffers
        // unprepared.
        for (auto& h : headers)
            if (int r = d.Prepare(h))
                return r;
        return AR_NoError;
    }
    std::vector<std::vector<uint8_t>> memory;
    std::vector<AudioBuffer> headers;
};

} // namespace platform::test
