#pragma once
// Probe components and helpers for the sound card tests: a sink that records what reaches it
// and on which thread, a pull source that fills buffers with a known pattern, and event waits.
#include "framework/MMSoundComponent.h"
#include "framework/MMThreads.h"
#include "platform/AppServices.h"
#include "platform/MessageWindow.h"
#include "platform/audio/AudioService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

namespace devtest {

// Pumps the main thread's events until Pred holds; false when TimeoutMs passes first.
inline bool WaitUntil(const std::function<bool()>& Pred, int TimeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (!Pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        platform::ProcessPendingEvents(5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Keeps the pumped events flowing for a while (lets late buffers arrive, or not).
// Routes the program's unhandled exceptions of type Error into Texts, as the error channel would
// show them.
template <class Error> void CollectErrors(std::vector<std::string>& Texts)
{
    platform::SetExceptionHandler([&Texts](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const Error& err) {
            Texts.push_back(err.what());
        }
    });
}

inline void Pump(int Ms)
{
    WaitUntil([] { return false; }, Ms);
}

// The built-in devices at a faster clock; the device list is read again.
inline void UseVirtualDevices(const char* Speed = "8")
{
    setenv("SONALYX_AUDIO", "virtual", 1);
    setenv("SONALYX_VIRTUAL_SPEED", Speed, 1);
    ASSERT_EQ(platform::AudioService::Rescan(), 0);
}

// The listed number of a device by name, -1 when absent.
inline int DeviceNamed(platform::AudioDirection Dir, const std::string& Name)
{
    for (int i = 0; i < platform::AudioService::DeviceCount(Dir); ++i)
        if (platform::AudioService::DeviceName(Dir, i) == Name)
            return i;
    return -1;
}

// Records every buffer pushed to it: the bytes, the sizes and the threads.
class ProbeSink : public TMMDSPComponent {
public:
    void BufferReady(PWaveHdr h) override
    {
        {
            std::lock_guard lock(mutex);
            bytes.insert(bytes.end(), h->lpData(), h->lpData() + h->dwBytesRecorded);
            sizes.push_back(h->dwBytesRecorded);
            threads.push_back(std::this_thread::get_id());
            dspOwners.push_back(TMMDSPThread::Current() ? TMMDSPThread::Current()->Owner() : nullptr);
            onMain.push_back(platform::IsMainThread());
        }
        count.fetch_add(1);
        if (onBuffer)
            onBuffer(h);
    }
    int Count() const { return count.load(); }
    std::vector<uint8_t> Bytes()
    {
        std::lock_guard lock(mutex);
        return bytes;
    }

    std::mutex mutex;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> sizes;
    std::vector<std::thread::id> threads;
    std::vector<TMMCustomSoundComponent*> dspOwners; // the device whose worker thread ran it
    std::vector<bool> onMain;
    std::atomic<int> count{0};
    std::function<void(PWaveHdr)> onBuffer;
};

// A pull source of TotalBytes bytes of a 16-bit ramp that never reads as silence, honouring
// the header's loop fields as a file source does: one pass per loop, wLooped set on a wrap.
class ProbeSource : public TMMDSPComponent {
public:
    explicit ProbeSource(int64_t TotalBytes) : total(TotalBytes) {}

    void BufferLoad(PWaveHdr h, bool& MoreBuffers) override
    {
        pulls.fetch_add(1);
        if (claimsMoreAtEnd && AtEnd(h)) {
            h->dwBytesRecorded = 0;
            MoreBuffers = true;
            return;
        }
        pullOnMain.push_back(platform::IsMainThread());
        pullDspOwners.push_back(TMMDSPThread::Current() ? TMMDSPThread::Current()->Owner() : nullptr);
        uint8_t* p = h->lpData();
        uint32_t n = 0;
        while (n < h->dwBufferLength && !AtEnd(h)) {
            if (pos >= total) { // another pass
                if (h->wLoopCount > 0)
                    --h->wLoopsLeft;
                pos = 0;
                ++passes;
                h->wLooped = 0xFFFFFFFFu;
            }
            p[n++] = PatternByte(pos++);
        }
        h->dwBytesRecorded = n;
        MoreBuffers = n > 0 && (!AtEnd(h) || claimsMoreAtEnd);
    }
    bool AtEnd(PWaveHdr h) const
    {
        if (pos < total)
            return false;
        return h->wLooping == 0 || (h->wLoopCount != 0 && static_cast<int32_t>(h->wLoopsLeft) <= 0);
    }
    // Little-endian 16-bit values 1, 2, 3, ... (wrapping before 0x8000).
    static uint8_t PatternByte(int64_t i)
    {
        const uint16_t v = static_cast<uint16_t>(1 + (i / 2) % 30000);
        return (i % 2) ? static_cast<uint8_t>(v >> 8) : static_cast<uint8_t>(v & 0xFF);
    }

    int64_t total;
    bool claimsMoreAtEnd = false; // a faulty source: answers more, then delivers nothing
    int64_t pos = 0;
    int passes = 1;
    std::atomic<int> pulls{0};
    std::vector<bool> pullOnMain;
    std::vector<TMMCustomSoundComponent*> pullDspOwners;
};

} // namespace devtest
