#include "platform/audio/VirtualHost.h"
#include "platform/audio/VirtualDevice.h"
#include "platform/ThreadName.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {
// The longest period also bounds how stale a position read between ticks can be.
constexpr auto kShortestPeriod = std::chrono::milliseconds(5);
constexpr auto kLongestPeriod = std::chrono::milliseconds(20);
std::mutex g_lifecycle; // starting and ending the host thread
} // namespace

VirtualHost& VirtualHost::Instance()
{
    static VirtualHost host;
    return host;
}

VirtualHost::VirtualHost() : m_cable(static_cast<size_t>(kCableFrames) * kCableChannels, 0) {}

// A program that ends with a device still running must not end in std::terminate.
VirtualHost::~VirtualHost()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

double VirtualHost::SpeedFromEnvironment()
{
    const char* env = std::getenv("SONALYX_VIRTUAL_SPEED");
    if (!env || !*env)
        return 1.0;
    char* end = nullptr;
    const double v = std::strtod(env, &end);
    if (end == env || *end != '\0' || !(v > 0) || v > 100000)
        return 1.0;
    return v;
}

void VirtualHost::Add(VirtualDevice* device)
{
    std::lock_guard life(g_lifecycle);
    {
        std::lock_guard lock(m_mutex);
        device->lastFrame = -1;
        m_devices.push_back(device);
        // Playback first, so capture in the same tick hears it.
        std::stable_partition(m_devices.begin(), m_devices.end(),
                              [](VirtualDevice* d) { return d->Kind() == VirtualKind::LoopbackOut; });
    }
    if (!m_thread.joinable()) {
        m_speed = SpeedFromEnvironment();
        m_stop = false;
        m_thread = std::thread([this] { Loop(); });
    }
}

void VirtualHost::Remove(VirtualDevice* device)
{
    std::lock_guard life(g_lifecycle);
    bool idle = false;
    {
        std::lock_guard lock(m_mutex);
        m_devices.erase(std::remove(m_devices.begin(), m_devices.end(), device), m_devices.end());
        idle = m_devices.empty();
    }
    if (idle && m_thread.joinable()) {
        m_stop = true;
        m_thread.join();
    }
}

void VirtualHost::FailDevice(int deviceId, uint64_t afterFrames, int result)
{
    std::lock_guard lock(m_mutex);
    m_failure = {deviceId, afterFrames, result};
}

int VirtualHost::TakeFailure(int deviceId, uint32_t& frames)
{
    // The host thread holds m_mutex throughout a tick.
    if (m_failure.deviceId != deviceId || m_failure.result == 0)
        return 0;
    if (m_failure.afterFrames > frames) {
        m_failure.afterFrames -= frames;
        return 0;
    }
    frames = static_cast<uint32_t>(m_failure.afterFrames);
    const int result = m_failure.result;
    m_failure = {};
    return result;
}

bool VirtualHost::ClaimCableOutput()
{
    bool expected = false;
    return m_cableClaimed.compare_exchange_strong(expected, true);
}

void VirtualHost::ReleaseCableOutput() { m_cableClaimed = false; }

void VirtualHost::Loop()
{
    NameCurrentThread("virtual card");
    using clock = std::chrono::steady_clock;
    // The cards' clock advances by the real time between ticks, but by at most a few periods:
    // when this thread was not scheduled for a while (a loaded machine, a suspended process) the
    // clock slips instead of bursting, as a card's hardware would have played those frames
    // steadily while the program could still refill it.
    auto last = clock::now();
    std::chrono::nanoseconds period = kShortestPeriod;
    double virtualNs = 0;
    while (!m_stop.load()) {
        // From the last wake, not from when it was due: the period was worked out from the
        // frames as they stood then.
        std::this_thread::sleep_until(last + period);
        const auto woke = clock::now();
        const auto step = std::min<clock::duration>(woke - last, period + 3 * kShortestPeriod);
        last = woke;
        virtualNs += static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(step).count()) * m_speed;
        // Frames follow from the accumulated clock, so a tick skipped here is made up by the next.
        if (m_mutex.try_lock()) {
            Tick(static_cast<int64_t>(virtualNs));
            period = PeriodToNextBufferEnd();
            m_mutex.unlock();
        }
    }
}

std::chrono::nanoseconds VirtualHost::PeriodToNextBufferEnd() const
{
    std::chrono::nanoseconds period = kLongestPeriod;
    for (VirtualDevice* d : m_devices)
        period = std::min(period, PeriodFor(d->FramesToBufferEnd(), d->Format().nSamplesPerSec, m_speed));
    return period;
}

std::chrono::nanoseconds VirtualHost::PeriodFor(uint32_t FramesToBufferEnd, uint32_t Rate, double Speed)
{
    // A card hands over a period at a time; waking only as often as the earliest queued buffer
    // needs keeps the clock's own cost low. A device with no buffer queued is ticked as often as
    // ever: the program is about to give it buffers back, and a longer tick would then bring
    // more frames than its queue holds.
    if (FramesToBufferEnd == 0 || Rate == 0 || !(Speed > 0))
        return kShortestPeriod;
    // One frame more, so the clock's rounding never leaves a buffer a frame short.
    const double ns = (static_cast<double>(FramesToBufferEnd) + 1) * 1e9 / Rate / Speed;
    const double longest = std::chrono::nanoseconds(kLongestPeriod).count();
    const double shortest = std::chrono::nanoseconds(kShortestPeriod).count();
    return std::chrono::nanoseconds(static_cast<int64_t>(std::clamp(ns, shortest, longest)));
}

void VirtualHost::Tick(int64_t virtualNs)
{
    const int64_t seconds = virtualNs / 1000000000;
    const int64_t rest = virtualNs % 1000000000;
    for (VirtualDevice* d : m_devices) {
        const int64_t rate = d->Format().nSamplesPerSec;
        const int64_t frame = seconds * rate + rest * rate / 1000000000;
        if (d->lastFrame < 0)
            d->lastFrame = frame;
        const int64_t n = std::max<int64_t>(frame - d->lastFrame, 0);
        d->lastFrame = frame;
        d->Tick(static_cast<uint32_t>(std::min<int64_t>(n, UINT32_MAX)));
    }
}

void VirtualHost::CableWrite(const int32_t* frames, uint32_t count, uint16_t channels, uint32_t rate)
{
    m_cableRate = rate;
    m_cableChannels = std::min<uint16_t>(channels, kCableChannels);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t* slot = &m_cable[static_cast<size_t>(m_cableWrite % kCableFrames) * kCableChannels];
        std::memcpy(slot, frames + static_cast<size_t>(i) * channels, m_cableChannels * sizeof(int32_t));
        ++m_cableWrite;
    }
}

bool VirtualHost::CableRead(int64_t pos, int32_t* out, uint16_t channels) const
{
    if (pos < 0 || pos >= m_cableWrite || pos < m_cableWrite - static_cast<int64_t>(kCableFrames)) {
        std::fill(out, out + channels, 0);
        return false;
    }
    const int32_t* slot = &m_cable[static_cast<size_t>(pos % kCableFrames) * kCableChannels];
    for (uint16_t c = 0; c < channels; ++c) {
        if (c < m_cableChannels)
            out[c] = slot[c];
        else
            out[c] = m_cableChannels == 1 ? slot[0] : 0; // a mono plug feeds both sides
    }
    return true;
}

} // namespace platform
