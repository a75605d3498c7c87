/*
 * Drives one PortAudio stream for capture or playback. The constructor picks a stream rate: the
 * requested rate, or else the device's own. When the two differ it places a RateAdapter between
 * the device and Process, and it opens the stream with StreamCallback forwarding each block to
 * Transfer. Run and Halt start and stop the stream and keep m_halting in step, so StreamFinished
 * can tell a stop made by this side from a lost device. On JACK, ServerGone spots a stream whose
 * server vanished, and Abandon drops it instead of stopping or closing it, counting it in a
 * process-wide tally.
 */
#include "platform/audio/PortAudioDevice.h"
#include "platform/audio/AudioResult.h"
#include "platform/audio/RateAdapter.h"

#include <portaudio.h>

#include <atomic>
#include <cmath>

namespace platform {

namespace {
// Shared by every device and only ever increased.
std::atomic<int> s_abandoned{0};

// Uses the device's high default latency, or 0.1 s when PortAudio has no info for the index.
PaStreamParameters Parameters(AudioDirection direction, int paIndex, const SampleFormat& f)
{
    PaStreamParameters p{};
    p.device = paIndex;
    p.channelCount = f.channels;
    p.sampleFormat = PortAudioDevice::ToPaFormat(f);
    const PaDeviceInfo* info = Pa_GetDeviceInfo(paIndex);
    // The queued buffers already give the latency; a generous device latency avoids dropouts.
    p.suggestedLatency = info ? (direction == AudioDirection::Input ? info->defaultHighInputLatency
                                                                    : info->defaultHighOutputLatency)
                              : 0.1;
    return p;
}

// Always returns paContinue, so the stream never ends by its own doing, which ServerGone relies
// on.
int StreamCallback(const void* in, void* out, unsigned long frames, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void* self)
{
    static_cast<PortAudioDevice*>(self)->Transfer(in, out, frames);
    return paContinue;
}

void StreamFinishedCallback(void* self)
{
    static_cast<PortAudioDevice*>(self)->StreamFinished();
}
} // namespace

// m_halting starts raised, is raised by Halt and by a failed Run, and is lowered only while the
// stream runs by this side's choice.
void PortAudioDevice::StreamFinished()
{
    if (!m_halting.load(std::memory_order_acquire))
        Fail(AR_DeviceLost);
}

unsigned long PortAudioDevice::ToPaFormat(const SampleFormat& f)
{
    switch (f.kind) {
    case SampleKind::U8: return paUInt8;
    case SampleKind::S16: return paInt16;
    case SampleKind::S24: return paInt24;
    case SampleKind::S32: return paInt32;
    case SampleKind::F32: return paFloat32;
    case SampleKind::None: break;
    }
    return 0;
}

// Error codes are mapped by their distance from paNotInitialized: paNotInitialized becomes
// AR_HostBase, the next code AR_HostBase + 1, and so on. A code beyond AR_HostLast becomes
// AR_Error.
int PortAudioDevice::FromPaError(int e)
{
    if (e == paNoError)
        return AR_NoError;
    const int code = AR_HostBase + (e - paNotInitialized);
    return (code >= AR_HostBase && code <= AR_HostLast) ? code : AR_Error;
}

namespace {

// A busy device reports AR_Allocated instead of a format refusal, so Query passes that result
// through unchanged.
int QueryAtRate(AudioDirection direction, int paIndex, const SampleFormat& f)
{
    const PaStreamParameters p = Parameters(direction, paIndex, f);
    const PaError e = direction == AudioDirection::Input ? Pa_IsFormatSupported(&p, nullptr, f.rate)
                                                         : Pa_IsFormatSupported(nullptr, &p, f.rate);
    if (e == paFormatIsSupported)
        return AR_NoError;
    if (e == paDeviceUnavailable)
        return AR_Allocated;
    return AR_BadFormat;
}

// For a format the device refuses at its rate: the device's own rate, when it takes the samples
// there and both are audio rates (the conversion's buffers grow with the ratio), else 0.
uint32_t OwnRateFor(AudioDirection direction, int paIndex, const SampleFormat& f)
{
    // For example, a request for 44100 on a device whose default is 48000 yields 48000 when the
    // device takes the samples there. A default equal to the requested rate yields 0, because that
    // rate was already refused.
    if (f.rate < PortAudioDevice::MinConvertedRate || f.rate > PortAudioDevice::MaxConvertedRate)
        return 0;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(paIndex);
    const double own = info ? info->defaultSampleRate : 0;
    // The negated test also rejects NaN.
    if (!(own >= PortAudioDevice::MinConvertedRate && own <= PortAudioDevice::MaxConvertedRate))
        return 0;
    SampleFormat at = f;
    at.rate = static_cast<uint32_t>(std::lround(own));
    return at.rate != f.rate && QueryAtRate(direction, paIndex, at) == AR_NoError ? at.rate : 0;
}

} // namespace

uint32_t PortAudioDevice::StreamRate(AudioDirection direction, int paIndex, const SampleFormat& f)
{
    return QueryAtRate(direction, paIndex, f) == AR_NoError ? f.rate : OwnRateFor(direction, paIndex, f);
}

// The checks run in order: device, format, channel count, then rate. Only a format refusal at the
// requested rate falls back to the device's own rate.
int PortAudioDevice::Query(AudioDirection direction, int paIndex, const SampleFormat& f)
{
    const PaDeviceInfo* info = Pa_GetDeviceInfo(paIndex);
    if (!info)
        return AR_BadDeviceId;
    if (!f.Valid())
        return AR_BadFormat;
    const int most = direction == AudioDirection::Input ? info->maxInputChannels : info->maxOutputChannels;
    if (f.channels > most)
        return AR_BadFormat;
    const int r = QueryAtRate(direction, paIndex, f);
    if (r != AR_BadFormat)
        return r;
    return OwnRateFor(direction, paIndex, f) != 0 ? AR_NoError : AR_BadFormat;
}

// Without an adapter, blocks pass straight through. With one, captured device frames reach Process
// as program-rate pieces, and playback pulls program frames. The capture-free lambdas convert to
// the plain function pointers the adapter takes.
void PortAudioDevice::Transfer(const void* in, void* out, unsigned long frames)
{
    if (!m_adapter) {
        Process(static_cast<const uint8_t*>(in), static_cast<uint8_t*>(out), static_cast<uint32_t>(frames));
        return;
    }
    if (Direction() == AudioDirection::Input) {
        m_adapter->Capture(static_cast<const uint8_t*>(in), static_cast<uint32_t>(frames),
                           [](void* self, const uint8_t* data, uint32_t count) {
                               static_cast<PortAudioDevice*>(self)->Process(data, nullptr, count);
                           },
                           this);
    } else {
        m_adapter->Play(static_cast<uint8_t*>(out), static_cast<uint32_t>(frames),
                        [](void* self, uint8_t* data, uint32_t count) {
                            static_cast<PortAudioDevice*>(self)->Process(nullptr, data, count);
                        },
                        this);
    }
}

PortAudioDevice::PortAudioDevice(AudioDirection direction, int deviceId, int paIndex, const TWaveFormatEx& format,
                                 Callback callback)
    : AudioDevice(direction, deviceId, format, std::move(callback))
{
    const SampleFormat f = SampleFormat::From(format);
    const PaStreamParameters p = Parameters(direction, paIndex, f);
    const PaDeviceInfo* info = Pa_GetDeviceInfo(paIndex);
    // When PortAudio has no JACK host API, the index lookup returns a negative error, which no
    // device's hostApi matches.
    m_jack = info && info->hostApi == Pa_HostApiTypeIdToHostApiIndex(paJACK);
    uint32_t rate = StreamRate(direction, paIndex, f);
    if (rate == 0)
        rate = f.rate; // the open fails and says why
    // The stream opens at rate, so the adapter sits between the device's rate and the requested
    // one.
    if (rate != f.rate)
        m_adapter = std::make_unique<RateAdapter>(direction == AudioDirection::Input, f, rate);
    PaStream* stream = nullptr;
    const PaError e = Pa_OpenStream(&stream, direction == AudioDirection::Input ? &p : nullptr,
                                    direction == AudioDirection::Output ? &p : nullptr, rate,
                                    paFramesPerBufferUnspecified, paClipOff,
                                    &StreamCallback, this);
    // On failure m_stream stays null, and every other method then returns AR_InvalidHandle or does
    // nothing.
    m_openResult = FromPaError(e);
    if (e == paNoError) {
        m_stream = stream;
        Pa_SetStreamFinishedCallback(stream, &StreamFinishedCallback);
        BeginNotifications();
    }
}

PortAudioDevice::~PortAudioDevice()
{
    // The base closes first while the stream exists. A stream whose server is gone is then dropped
    // rather than closed.
    if (m_stream)
        CloseForDestruction();
    if (m_stream && ServerGone())
        Abandon();
    if (m_stream) {
        Pa_CloseStream(m_stream);
        m_stream = nullptr;
    }
}

int PortAudioDevice::Run()
{
    if (!m_stream)
        return AR_InvalidHandle;
    // Lowered before the start, so a finish right after it counts as a loss. It is raised again if
    // the start fails.
    m_halting = false;
    const int r = FromPaError(Pa_StartStream(m_stream));
    if (r != AR_NoError)
        m_halting = true;
    return r;
}

int PortAudioDevice::Halt(bool drain)
{
    if (!m_stream)
        return AR_InvalidHandle;
    // Raised before stopping, so the finished callback that follows is not taken for a lost
    // device.
    m_halting = true;
    if (Pa_IsStreamStopped(m_stream) == 1)
        return AR_NoError;
    if (ServerGone()) {
        Abandon();
        return AR_NoError;
    }
    // Pa_StopStream lets queued output play out, while Pa_AbortStream drops it.
    return FromPaError(drain ? Pa_StopStream(m_stream) : Pa_AbortStream(m_stream));
}

// Pa_IsStreamStopped returns 1 only for a stopped stream; a running stream or an error leaves the
// adapter untouched.
void PortAudioDevice::Discard()
{
    // Only once the callback cannot run: not for a stream left to a server that went away.
    if (m_adapter && m_stream && Pa_IsStreamStopped(m_stream) == 1)
        m_adapter->Reset();
}

void PortAudioDevice::Shutdown()
{
    if (m_stream && ServerGone())
        Abandon();
    // m_stream ends up null, so the destructor does nothing more.
    if (m_stream) {
        Pa_CloseStream(m_stream);
        m_stream = nullptr;
    }
}

// A started JACK stream that is no longer active has lost its server (our callback never ends
// a stream). PortAudio's JACK back end would then wait ten minutes in stop and close for an
// answer that cannot come, so such a stream is left open instead.
bool PortAudioDevice::ServerGone() const
{
    // Both queries return a negative error on failure, which matches neither 0 test.
    return m_jack && Pa_IsStreamStopped(m_stream) == 0 && Pa_IsStreamActive(m_stream) == 0;
}

void PortAudioDevice::Abandon()
{
    // The stream pointer is dropped without closing and counted in AbandonedStreams.
    m_stream = nullptr;
    s_abandoned.fetch_add(1);
}

int PortAudioDevice::AbandonedStreams()
{
    return s_abandoned.load();
}

} // namespace platform
