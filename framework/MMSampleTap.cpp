/*
 * Taps the chain's blocks and hands them to registered listeners as interleaved floats. TakeFormat
 * decides whether a stream can be tapped: a non-zero m_rate is what lets Started, SetWaveFormat
 * and Deliver notify anyone. Deliver converts each block piece by piece into one shared scratch
 * vector, so all listeners get the same pointer, overwritten by the next piece.
 */
#include "framework/MMSampleTap.h"

#include "framework/MMPCMSupport.h"

#include <algorithm>

namespace {

// Frames converted per pass; a larger block is handed out in pieces of this size.
constexpr int PieceFrames = 8192;
constexpr int MaxChannels = 8;

} // namespace

// 8192 frames times the 8-channel maximum, so any accepted format fits one piece and Deliver never
// reallocates.
TMMSampleTap::TMMSampleTap(TComponent* AOwner)
    : TMMDSPComponent(AOwner), m_frames(size_t(PieceFrames) * MaxChannels)
{
}

TMMSampleTap::~TMMSampleTap() = default;

void TMMSampleTap::AddListener(ISampleListener* Listener)
{
    // Null and already registered listeners are ignored, so each listener hears every call once.
    if (!Listener || std::find(m_listeners.begin(), m_listeners.end(), Listener) != m_listeners.end())
        return;
    m_listeners.push_back(Listener);
    if (m_running && m_rate > 0)
        Listener->SamplesStarted(m_rate, m_channels);
}

void TMMSampleTap::RemoveListener(ISampleListener* Listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), Listener), m_listeners.end());
}

void TMMSampleTap::TakeFormat(const TWaveFormatEx* Format)
{
    // Only 8- or 16-bit PCM with 1 to 8 channels is tapped; anything else zeroes the rate, and
    // Deliver then hands out nothing.
    const bool usable = Format && Format->wFormatTag == WAVE_FORMAT_PCM &&
                        (Format->wBitsPerSample == 8 || Format->wBitsPerSample == 16) && Format->nChannels >= 1 &&
                        Format->nChannels <= MaxChannels;
    m_rate = usable ? int(Format->nSamplesPerSec) : 0;
    m_channels = usable ? Format->nChannels : 0;
    m_bytesPerSample = usable ? Format->wBitsPerSample / 8 : 0;
}

void TMMSampleTap::SetWaveFormat(const TWaveFormatEx* Format)
{
    TMMDSPComponent::SetWaveFormat(Format);
    const int rate = m_rate, channels = m_channels;
    TakeFormat(Format);
    // A change of bit depth alone is not announced, since listeners receive floats either way.
    if (m_running && m_rate > 0 && (m_rate != rate || m_channels != channels))
        for (size_t i = 0; i < m_listeners.size(); ++i)
            m_listeners[i]->SamplesStarted(m_rate, m_channels);
}

void TMMSampleTap::Started()
{
    TMMDSPComponent::Started();
    TakeFormat(WaveFormat());
    m_running = true;
    if (m_rate > 0)
        for (size_t i = 0; i < m_listeners.size(); ++i)
            m_listeners[i]->SamplesStarted(m_rate, m_channels);
}

void TMMSampleTap::Stopped()
{
    TMMDSPComponent::Stopped();
    // The guard keeps a second Stopped from repeating SamplesStopped.
    if (!m_running)
        return;
    m_running = false;
    for (size_t i = 0; i < m_listeners.size(); ++i)
        m_listeners[i]->SamplesStopped();
}

void TMMSampleTap::BufferReady(PWaveHdr lpWaveHdr)
{
    Deliver(lpWaveHdr);
    TMMDSPComponent::BufferReady(lpWaveHdr);
}

void TMMSampleTap::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers)
{
    TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
    // A pulled block holds its data only once the base call has filled it, hence the tap
    // afterwards; BufferReady taps a pushed block on entry, before passing it on.
    Deliver(lpWaveHdr);
}

void TMMSampleTap::Deliver(const PWaveHdr lpWaveHdr)
{
    if (!lpWaveHdr || m_listeners.empty() || m_rate <= 0)
        return;
    // Trailing bytes short of a whole frame are dropped: stereo 16-bit has 4 bytes per frame, so a
    // 4098-byte block gives 1024 frames.
    const int frameBytes = m_channels * m_bytesPerSample;
    const int bytes = int(std::min(lpWaveHdr->dwBytesRecorded, lpWaveHdr->dwBufferLength));
    const uint8_t* data = lpWaveHdr->lpData();
    for (int frame = 0, frames = bytes / frameBytes; frame < frames;) {
        // For example, 20000 frames go out as 8192, 8192 and 3616.
        const int n = std::min(PieceFrames, frames - frame);
        const int samples = n * m_channels;
        const uint8_t* in = data + size_t(frame) * size_t(frameBytes);
        float* out = m_frames.data();
        PcmToFloat(in, m_bytesPerSample, false, samples, out);
        for (size_t l = 0; l < m_listeners.size(); ++l)
            m_listeners[l]->SamplesArrived(out, n);
        frame += n;
    }
}
