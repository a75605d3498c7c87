/*
 * Runs the three built-in devices on the virtual host's clock. Each tick is split into chunks that
 * a test signal synthesizes, a loopback input reads from the host's cable, or a loopback output
 * takes from the program's buffers and writes to the cable. Samples pass through m_frames as
 * left-justified 32-bit integers and through m_scratch in the device's byte layout. Run and Halt
 * only register with the host, whose thread then calls Tick.
 */
#include "platform/audio/VirtualDevice.h"
#include "platform/audio/AudioResult.h"
#include "platform/audio/VirtualHost.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform {

namespace {
// The test signal: two tones per channel over a faint noise floor, different on each side so
// a channel swap shows.
constexpr double kToneHz[8][2] = {{1000, 5000}, {440, 7000}, {2000, 300}, {660, 9000},
                                  {1500, 250}, {880, 6000}, {3000, 200}, {550, 11000}};
constexpr double kToneLevel[2] = {0.25, 0.06};
constexpr double kNoiseLevel = 0.003;
} // namespace

// Two phasors per channel, one per tone, each starting at re 1, im 0 so every tone begins at zero.
VirtualDevice::VirtualDevice(VirtualKind kind, int deviceId, const TWaveFormatEx& format, Callback callback)
    : AudioDevice(kind == VirtualKind::LoopbackOut ? AudioDirection::Output : AudioDirection::Input,
                  deviceId, format, std::move(callback)),
      m_kind(kind), m_sample(SampleFormat::From(format)),
      m_scratch(static_cast<size_t>(kChunk) * m_sample.blockAlign),
      m_frames(static_cast<size_t>(kChunk) * m_sample.channels),
      m_phase(static_cast<size_t>(m_sample.channels) * 2, Phasor{1.0, 0.0}), m_step(m_phase.size())
{
    for (size_t i = 0; i < m_step.size(); ++i) {
        // Per-sample rotation angle: at 48000 Hz the 1000 Hz tone turns 2π·1000/48000 ≈ 0.131 rad
        // a sample. The max keeps a zero rate from dividing by zero, and i / 2 picks the channel's
        // row of the 8-row table.
        const double w = 2 * std::numbers::pi * kToneHz[i / 2][i % 2] / std::max<uint32_t>(m_sample.rate, 1);
        m_step[i] = {std::cos(w), std::sin(w)};
    }
    BeginNotifications();
}

VirtualDevice::~VirtualDevice()
{
    CloseForDestruction();
    // Gives back the cable output claim so another loopback output can take the cable.
    if (m_kind == VirtualKind::LoopbackOut)
        VirtualHost::Instance().ReleaseCableOutput();
}

bool VirtualDevice::Accepts(const SampleFormat& f)
{
    return f.Valid() && f.channels >= 1 && f.channels <= 8 && f.rate >= 1000 && f.rate <= 384000;
}

int VirtualDevice::Run()
{
    // A restarted loopback input rejoins the cable at its current end, not where it stopped.
    m_readPos = -1;
    m_readFrac = 0;
    VirtualHost::Instance().Add(this);
    return AR_NoError;
}

int VirtualDevice::Halt(bool)
{
    VirtualHost::Instance().Remove(this);
    return AR_NoError;
}

void VirtualDevice::Tick(uint32_t frames)
{
    if (Failure() != 0)
        return; // as a pulled card: nothing from here on
    // May shorten frames to where an armed failure falls, so only the frames before it are moved
    // before Fail.
    const int failure = VirtualHost::Instance().TakeFailure(DeviceId(), frames);
    while (frames > 0) {
        // Chunks keep each pass within m_frames and m_scratch, which hold kChunk frames.
        const uint32_t n = std::min(frames, kChunk);
        switch (m_kind) {
        case VirtualKind::TestSignal: Generate(n); break;
        case VirtualKind::LoopbackIn: Capture(n); break;
        case VirtualKind::LoopbackOut: Play(n); break;
        }
        frames -= n;
    }
    // Covers a tick of zero frames, such as the host's first tick for a device, when Capture did
    // not run to set the position.
    if (m_kind == VirtualKind::LoopbackIn && m_readPos < 0)
        m_readPos = VirtualHost::Instance().CableWritePos(); // a new plug hears from now on
    if (failure)
        Fail(failure);
}

void VirtualDevice::Generate(uint32_t frames)
{
    const uint16_t ch = m_sample.channels;
    int32_t* out = m_frames.data();
    for (uint32_t i = 0; i < frames; ++i) {
        for (uint16_t c = 0; c < ch; ++c) {
            // A rotating phasor instead of sin(): the generator keeps up at high clock speeds.
            double v = 0;
            for (size_t t = 0; t < 2; ++t) {
                Phasor& z = m_phase[static_cast<size_t>(c) * 2 + t];
                const Phasor& s = m_step[static_cast<size_t>(c) * 2 + t];
                v += kToneLevel[t] * z.im;
                // Multiplies z by the step to turn it one sample's angle; the z.im added above is
                // the value before the turn.
                z = {z.re * s.re - z.im * s.im, z.re * s.im + z.im * s.re};
            }
            m_noise ^= m_noise << 13;
            m_noise ^= m_noise >> 17;
            m_noise ^= m_noise << 5;
            // Maps the 32-bit state onto [-1, 1): 0 gives -1 and 2^31 gives 0.
            v += kNoiseLevel * (static_cast<double>(m_noise) / 2147483648.0 - 1.0);
            // Half away from zero, as lround, without its call: |v| stays far below full scale.
            const double x = v * 2147483647.0;
            *out++ = static_cast<int32_t>(x < 0 ? x - 0.5 : x + 0.5);
        }
    }
    for (Phasor& z : m_phase) { // rounding would slowly change the level
        const double r = std::hypot(z.re, z.im);
        z = {z.re / r, z.im / r};
    }
    Deliver(frames);
}

void VirtualDevice::Deliver(uint32_t frames)
{
    m_sample.FromInt32(m_frames.data(), static_cast<size_t>(frames) * m_sample.channels, m_scratch.data());
    Process(m_scratch.data(), nullptr, frames);
}

void VirtualDevice::Capture(uint32_t frames)
{
    VirtualHost& host = VirtualHost::Instance();
    const uint16_t ch = m_sample.channels;
    if (m_readPos < 0)
        m_readPos = host.CableWritePos();
    const uint32_t cableRate = host.CableRate();
    // Cable frames per device frame: a 48000 Hz cable read at 44100 Hz steps about 1.088, so
    // roughly one frame in eleven skips a cable frame, with no interpolation.
    const double step = (cableRate == 0 || cableRate == m_sample.rate) ? 1.0 : static_cast<double>(cableRate) / m_sample.rate;
    const int64_t end = host.CableWritePos();
    for (uint32_t i = 0; i < frames; ++i) {
        int32_t* f = &m_frames[static_cast<size_t>(i) * ch];
        const int64_t pos = m_readPos + static_cast<int64_t>(m_readFrac);
        host.CableRead(pos, f, ch);
        m_readFrac += step;
        const auto adv = static_cast<int64_t>(m_readFrac);
        m_readFrac -= static_cast<double>(adv);
        // Nothing played yet: stay at the cable's end, so the next sound arrives without a gap.
        m_readPos = std::min(m_readPos + adv, end);
    }
    Deliver(frames);
}

void VirtualDevice::Play(uint32_t frames)
{
    // Process fills m_scratch, its output side, with the program's frames in the device's format.
    Process(nullptr, m_scratch.data(), frames);
    const uint16_t ch = m_sample.channels;
    const uint16_t bps = m_sample.BytesPerSample();
    const uint8_t* p = m_scratch.data();
    for (size_t i = 0; i < static_cast<size_t>(frames) * ch; ++i, p += bps)
        m_frames[i] = m_sample.ToInt32(p);
    // The rate goes with the frames so a loopback input at another rate can step through the cable
    // at the ratio.
    VirtualHost::Instance().CableWrite(m_frames.data(), frames, ch, m_sample.rate);
}

} // namespace platform
