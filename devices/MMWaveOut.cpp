/*
 * Plays PCM that it pulls from the source chain. Open opens the chain first, with this device's
 * buffer size, and then the device. Start pauses the device, fills up to NumBuffers buffers
 * through BufferLoad and writes them, then restarts it. The filled buffers form a ring. Notify
 * counts each buffer the device finishes and posts it, and ReturnBuffer passes the played buffer
 * on, pulls new data into it and writes it again. When the chain runs dry and every buffer is
 * back, or when a stop was deferred, the last handler to leave posts the stop to the main thread.
 * ResetDevice flushes the ring and refills it from the chain's new position.
 */
#include "devices/MMWaveOut.h"
#include "framework/MMDSPMeterHooks.h"
#include "framework/MMPCMSupport.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/MessageWindow.h"
#include "platform/WorkerQueue.h"
#include "platform/audio/AudioBuffer.h"
#include "platform/audio/AudioResult.h"
#include "platform/audio/AudioService.h"

#include <algorithm>

using platform::AudioDirection;

namespace {

// MsgWake is posted only to wake the worker during ResetDevice, and BufferMessage ignores it.
constexpr uint32_t MsgWake = 0;

} // namespace

std::string WaveOutDeviceName(TMMDeviceId DeviceID)
{
    return WaveDeviceName(AudioDirection::Output, DeviceID);
}

TMMWaveOut::TMMWaveOut(TComponent* AOwner)
    : TMMWaveDevice(AOwner, {AudioDirection::Output, "WaveOut", SNoPlayingDevice, MaxBuffers, MsgStop})
{
}

TMMWaveOut::~TMMWaveOut()
{
    ShutDown();
}

void TMMWaveOut::SetWaveFormat(const TWaveFormatEx* Format)
{
    if (IsDeviceOpen())
        Close();
    TMMCustomWaveOutComponent::SetWaveFormat(Format);
}

bool TMMWaveOut::TestFormat()
{
    // Output accepts whatever the device query accepts, with no capability table.
    return QueryFormat();
}

// ---- Open ----

void TMMWaveOut::Open()
{
    OpenChecked(MMPrefixed("WaveOutOpen:", MMString(SInvalidWaveFormat)));
}

void TMMWaveOut::OpenDevice()
{
    if (!TestFormat())
        Error(MMPrefixed("WaveOutOpen:", MMString(SCantPlayFormat)));
    m_handle = 0;
    m_deferredClose = false;

    // The source chain opens with this device's buffer size before the device itself.
    TMMCustomWaveOutComponent::Opened();

    if (m_callBackMode == cmThread)
        StartWorker(true);

    // The mapped flag is passed only when m_mapped is set and a concrete device is chosen, that
    // is, a DeviceID of 0 or more.
    OpenStream((m_mapped && m_deviceId >= 0) ? uint32_t(platform::AO_Mapped) : 0u);
    AwaitOpened(5000);
    m_state = wsOpen;
    if (OnOpen)
        OnOpen(this);
}

// ---- Start and the buffer fill ----

void TMMWaveOut::Start()
{
    if (!IsDeviceOpen())
        Open();
    if (!IsDeviceOpen() || IsDeviceStarted())
        return;
    try {
        StartDevice();
    } catch (...) {
        CloseAfterFailure(true);
        throw;
    }
}

void TMMWaveOut::StartDevice()
{
    {
        platform::CriticalSectionLock lock(m_lock);
        // These values are reset under m_lock because GetPosition and the handler read them under
        // it.
        m_bytesPlayed = 0;
        m_accumulated = 0;
        m_tracker.Clear();
        m_loopOffset = 0;
    }
    m_inHandler = 0;
    m_returned = 0;
    m_deferredStop = false;
    m_resetting = false;
    m_stopping = false;
    m_stopPosted = false;
    m_ringIndex = 0;
    m_queued = 0;
    // Each start plays the full LoopCount again.
    m_loopsLeft = m_loopCount;

    // Nothing plays while the buffers are filled, so playback starts without a gap.
    Check(m_device->Pause(), "WaveOutPause:");
    TMMCustomWaveOutComponent::Started();
    if (m_bufferCount != m_numBuffers) {
        m_buffers = std::make_unique<platform::AudioBuffer[]>(static_cast<size_t>(m_numBuffers));
        m_bufferCount = m_numBuffers;
    }
    // The number filled becomes m_inUse, the length of the ring that ReturnBuffer cycles through.
    m_inUse = Fill(m_numBuffers, true);
    SetWaveState(wsStarted, true);
    // If the chain delivered nothing even for the first buffer, the chain is told Stopped and
    // Start fails, and the catch in Start then closes the device.
    if (m_inUse == 0) {
        TMMCustomWaveOutComponent::Stopped();
        Error(MMPrefixed("WaveOutStart:", MMString(SUnableToStartDevice)));
    }
    // A device paused before Start keeps its filled buffers held until Restart.
    if (!IsDevicePaused())
        Check(m_device->Restart(), "WaveOutRestart:");
    if (OnStart)
        OnStart(this);
}

int TMMWaveOut::Fill(int Count, bool Allocate)
{
    // Filling stops at the first empty buffer or after the buffer for which the chain reported no
    // more data. For example, with NumBuffers 10 and data for three buffers, the result is 3.
    m_moreBuffers = true;
    int filled = 0;
    const int size = GetBufferSize();
    for (int i = 0; i < Count && m_moreBuffers; ++i) {
        // Only the first fill of a start allocates and prepares buffers. Refills reuse those of
        // the ring.
        if (Allocate) {
            SetUpBuffer(m_headers[i], i, size);
            Check(m_device->Prepare(m_buffers[i]), "WaveOut:");
            m_headers[i]->dwFlags |= WHDR_PREPARED;
        }
        Pull(i);
        if (m_headers[i]->dwBytesRecorded < 1)
            break;
        Queue(i);
        ++filled;
    }
    return filled;
}

void TMMWaveOut::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers)
{
    lpWaveHdr->dwBufferLength = static_cast<uint32_t>(GetBufferSize());
    lpWaveHdr->dwBytesRecorded = 0;
    // The loop fields go both ways: the chain may lower wLoopsLeft, and that value is carried into
    // the next buffer.
    lpWaveHdr->wLooping = m_looping ? 0xFFFFFFFFu : 0;
    lpWaveHdr->wLooped = 0;
    if (m_looping) {
        lpWaveHdr->wLoopCount = m_loopCount;
        lpWaveHdr->wLoopsLeft = static_cast<uint32_t>(m_loopsLeft);
    }
    TMMCustomWaveOutComponent::BufferLoad(lpWaveHdr, MoreBuffers);
    // The device plays exactly what was delivered.
    lpWaveHdr->dwBufferLength = lpWaveHdr->dwBytesRecorded;
    if (m_looping)
        m_loopsLeft = static_cast<int32_t>(lpWaveHdr->wLoopsLeft);
}

void TMMWaveOut::Pull(int Index)
{
    bool more = false;
    PWaveHdr h = m_headers[Index];
    {
        DSPMeterHooks::TProcessingSection measured;
        BufferLoad(h, more);
    }
    // An empty delivery ends the data even if the chain reported that more would follow.
    if (h->dwBytesRecorded == 0)
        more = false;
    m_moreBuffers = more;
}

void TMMWaveOut::Queue(int Index)
{
    PWaveHdr h = m_headers[Index];
    // OnBufferFilled sees the buffer before it is written. If a stop began in the meantime, the
    // buffer is not written.
    if (OnBufferFilled)
        OnBufferFilled(this, h);
    if (m_stopping)
        return;
    h->dwFlags = (h->dwFlags & ~WHDR_DONE) | WHDR_PREPARED;
    // The delivered byte count is saved so that ReturnBuffer can restore it when the played buffer
    // goes on through BufferReady.
    h->wSavedBytes = h->dwBytesRecorded;
    platform::AudioBuffer& b = m_buffers[Index];
    b.length = h->dwBufferLength;
    int r;
    {
        platform::CriticalSectionLock lock(m_lock);
        // The count rises before Write, so a BufferDone that arrives at once on the notification
        // thread cannot take it below zero. It is undone if the write fails.
        ++m_queued;
        r = m_device->Write(b);
        if (r != platform::AR_NoError)
            --m_queued;
    }
    Check(r, "WaveOutWrite:");
    h->dwBytesRecorded = h->wSavedBytes;
}

// ---- Pause, Restart, Reset ----

void TMMWaveOut::Pause()
{
    if (!IsDeviceOpen())
        Open();
    if (!IsDeviceOpen() || IsDevicePaused())
        return;
    try {
        if (IsDeviceStarted()) {
            {
                platform::CriticalSectionLock lock(m_lock);
                Check(m_device->Pause(), "WaveOutPause:");
                SetWaveState(wsPaused, true);
            }
            // A device fed by another sound component cannot hold its audio: it is flushed.
            if (DrivenUpstream()) {
                platform::CriticalSectionLock lock(m_lock);
                m_accumulated += DevicePosition();
                m_tracker.Clear();
                m_resetting = true;
                Check(m_device->Reset(), "WaveOutReset:");
                m_ringIndex = 0;
                m_queued = 0;
            }
        }
        // This also marks a device that is not started, which holds a later Start.
        SetWaveState(wsPaused, true);
        TMMCustomWaveOutComponent::Paused();
        if (OnPause)
            OnPause(this);
    } catch (...) {
        CloseAfterFailure(false);
        throw;
    }
}

void TMMWaveOut::Restart()
{
    if (!IsDeviceStarted() || !IsDevicePaused())
        return;
    try {
        // m_resetting is cleared first so that returns reach the handler again.
        m_resetting = false;
        TMMCustomWaveOutComponent::Restarted();
        // An empty queue with a live ring means an upstream pause flushed it. The ring is refilled
        // at its old length without allocating.
        if (m_queued.load() == 0 && m_inUse > 0) {
            // Flushed by an upstream pause: play on from freshly pulled buffers.
            m_ringIndex = 0;
            m_inUse = Fill(m_inUse, false);
        }
        Check(m_device->Restart(), "WaveOutRestart:");
        SetWaveState(wsPaused, false);
        if (OnRestart)
            OnRestart(this);
    } catch (...) {
        CloseAfterFailure(false);
        throw;
    }
}

void TMMWaveOut::ResetDevice()
{
    // m_resetting keeps a reset from running inside another reset or during a stop.
    if ((!IsDeviceStarted() && !IsDevicePaused()) || m_resetting)
        return;
    try {
        m_resetting = true;
        Check(m_device->Pause(), "WaveOutPause:");
        {
            // The end of the data may have been posted already; data from the new position
            // voids it (a stop asked for by a caller still holds).
            platform::CriticalSectionLock lock(m_lock);
            // A MsgStop posted because the data ran out is withdrawn, because data from the new
            // position follows. A stop deferred by a caller is kept.
            if (m_stopPosted && !m_deferredStop) {
                m_window->Discard(MsgStop);
                m_stopPosted = false;
                m_stopping = false;
            }
        }
        // The worker is woken and clears the event once it has dropped its queued MsgDone. In
        // cmWindow the pending MsgDone messages are discarded directly.
        if (m_callBackMode == cmThread && m_thread) {
            m_resetEvent->Set();
            m_queue->Post(MsgWake);
            while (m_resetEvent->IsSet())
                std::this_thread::yield();
        } else {
            m_window->Discard(MsgDone);
        }
        Check(m_device->Reset(), "WaveOutReset:");
        // Notify counts the flushed buffers down, and the wait for them is limited to about 1 s.
        for (int i = 0; i < 1000 && m_queued.load() > 0; ++i)
            platform::SleepMs(1);
        Check(m_device->Restart(), "WaveOutRestart:");
        Check(m_device->Pause(), "WaveOutPause:");
        {
            platform::CriticalSectionLock lock(m_lock);
            m_ringIndex = 0;
            m_queued = 0;
            m_returned = 0;
            m_accumulated = 0;
            m_tracker.Clear();
            m_loopOffset = 0;
        }
        // Nothing is queued any more: later returns must reach the handler again.
        m_resetting = false;
        // The chain is reset before the refill, so the ring is filled from the chain's new
        // position.
        TMMCustomWaveOutComponent::Reset();
        m_inUse = Fill(m_inUse, false);
        if (!IsDevicePaused())
            Check(m_device->Restart(), "WaveOutRestart:");
        // If the new position has no data, playback stops.
        if (m_inUse == 0)
            Stop();
    } catch (...) {
        CloseAfterFailure(true);
        throw;
    }
}

// ---- Stop and Close ----

void TMMWaveOut::Stop()
{
    if (!IsDeviceStarted() && !IsDevicePaused())
        return;
    try {
        {
            platform::CriticalSectionLock lock(m_lock);
            // With both flags set, Notify drops every buffer that the reset hands back.
            m_stopping = true;
            m_resetting = true;
            // The position is taken before the reset because the device counter goes back to 0
            // afterwards.
            m_positionAtStop = GetPosition();
            m_tracker.wrapCount = 0;
            m_tracker.wrapSize = 0;
            Check(m_device->Reset(), "WaveOutReset:");
        }
        StoppedSlot();
    } catch (...) {
        CloseAfterFailure(false);
        throw;
    }
}

void TMMWaveOut::StoppedSlot()
{
    if (DeferStop())
        return;
    SetWaveState(wsStarted | wsPaused, false);
    // The wait for Notify to count off the flushed buffers is limited to about 5 s, and then the
    // buffers are released anyway.
    for (int i = 0; i < 5000 && m_queued.load() > 0; ++i)
        platform::SleepMs(1);
    TMMCustomWaveOutComponent::Stopped();
    ReleaseBuffers();
    m_deferredStop = false;
    StopFinished();
}

// Returns every block to the pool, flushing the device first if anything is still queued.
void TMMWaveOut::ReleaseBuffers()
{
    platform::CriticalSectionLock lock(m_lock);
    // m_inUse at 0 makes the next Start allocate again through Fill, while the buffer array itself
    // is kept.
    if (m_device && m_queued.load() > 0)
        m_device->Reset();
    for (int i = 0; i < m_bufferCount; ++i) {
        if (!m_headers[i])
            continue;
        platform::AudioBuffer& b = m_buffers[i];
        // Each buffer gets up to 65000 yields to leave the device queue before it is unprepared
        // and its header freed.
        for (int n = 0; n < 65000 && (b.flags.load() & WHDR_INQUEUE); ++n)
            std::this_thread::yield();
        if (m_device && (b.flags.load() & WHDR_PREPARED))
            m_device->Unprepare(b);
        b.flags = 0;
        void* p = m_headers[i];
        m_allocator.Free(p);
        m_headers[i] = nullptr;
    }
    m_inUse = 0;
    m_queued = 0;
    m_ringIndex = 0;
}

void TMMWaveOut::CloseDevice(bool HadDevice)
{
    if (HadDevice) {
        ReleaseBuffers();
        Check(m_device->Close(), "WaveOutClose:");
        WaitClosed(5000);
        m_device.reset();
    }
    // The handle is cleared even when there was no device, so later messages are dropped.
    m_handle = 0;
    platform::CriticalSectionLock lock(m_lock);
    m_positionAtStop = 0;
    m_tracker.Clear();
}

// ---- returned buffers ----

void TMMWaveOut::Notify(intptr_t Handle, platform::AudioNotification What, platform::AudioBuffer*)
{
    switch (What) {
    case platform::AudioNotification::Opened: m_openedSeen = true; break;
    case platform::AudioNotification::Closed: SeeClosed(); break;
    case platform::AudioNotification::Failed: PostDeviceFailure(Handle); break;
    case platform::AudioNotification::BufferDone: {
        // Output counts a buffer off here on the notification thread, not in the handler.
        const int left = --m_queued;
        if (m_resetting) {
            if (left <= 0)
                m_resetting = false;
            return;
        }
        if (m_stopping)
            return;
        // m_returned counts returns that have been posted but not yet handled. The handler's Leave
        // uses it to tell whether more returns are still coming.
        ++m_returned;
        if (m_callBackMode == cmThread)
            m_queue->Post(MsgDone, Handle);
        else
            m_window->Post(MsgDone, Handle);
        break;
    }
    }
}

void TMMWaveOut::BufferMessage(const platform::Message& Msg)
{
    if (Msg.msg == MsgDone)
        HandleReturn(Msg.wParam);
}

void TMMWaveOut::HandleReturn(intptr_t Handle)
{
    if (Handle != m_handle.load())
        return;
    // Only returns of the current handle count off m_returned, and they do so even when they are
    // ignored below.
    --m_returned;
    if (!IsDeviceStarted() || m_resetting || m_stopping || m_inUse == 0 || m_failed.load())
        return;
    try {
        ReturnBuffer();
    } catch (...) {
        FailInBufferContext(std::current_exception());
    }
}

void TMMWaveOut::ReturnBuffer()
{
    // Buffers come back in write order, so the ring index names the buffer that has just played.
    const int index = m_ringIndex;
    PWaveHdr h = m_headers[index];
    {
        platform::CriticalSectionLock lock(m_lock);
        ++m_inHandler;
        m_handlerThread = std::this_thread::get_id();
        m_bytesPlayed += h->dwBufferLength;
    }
    struct Leave {
        TMMWaveOut* out;
        ~Leave()
        {
            platform::CriticalSectionLock lock(out->m_lock);
            // Once the chain has run dry, buffers are no longer written again. For example, in a
            // ring of 3 the stop is posted when the third comes back, because then nothing is
            // queued and no return is pending. The device is paused first so that nothing more
            // plays.
            if (--out->m_inHandler == 0 && !out->m_stopPosted &&
                (out->m_deferredStop || (out->m_queued.load() <= 0 && out->m_returned.load() <= 0))) {
                out->m_stopPosted = true;
                out->m_stopping = true;
                out->m_device->Pause();
                // Outside any buffer handling, on the main thread.
                out->m_window->Post(MsgStop, out->m_handle.load());
            }
        }
    } leave{this};
    try {
        m_ringIndex = (m_ringIndex + 1) % m_inUse;
        h->dwBytesRecorded = h->wSavedBytes;
        PWaveHdr next = m_headers[m_ringIndex];
        // The played buffer is linked to the next ring buffer, whose saved byte count is restored
        // as well, before the chain sees the played one.
        h->SetNextHeader(next);
        next->dwBytesRecorded = next->wSavedBytes;
        {
            DSPMeterHooks::TProcessingSection measured;
            TMMDSPComponent::BufferReady(h);
        }

        uint32_t raw = 0;
        if (m_device->GetPosition(platform::AudioTimeUnit::Samples, raw) == platform::AR_NoError) {
            platform::CriticalSectionLock lock(m_lock);
            m_tracker.Track(raw);
        }
        if (m_moreBuffers && !m_deferredStop) {
            if (m_looping && h->wLooped) {
                {
                    platform::CriticalSectionLock lock(m_lock);
                    // At each pass of the loop the offset takes the samples played so far, so
                    // GetPosition starts again from 0. For example, a loop seen at 44100 samples
                    // sets the offset to 44100.
                    m_loopOffset = m_accumulated + m_tracker.Extended(raw);
                    h->wLooped = 0;
                }
                TMMCustomWaveOutComponent::Looped();
                if (OnLooping)
                    OnLooping(this);
            }
            platform::AudioBuffer& b = m_buffers[index];
            // The buffer gets up to 65000 waits of 2 ms for the device to mark it done before new
            // data is pulled into it.
            for (int n = 0; n < 65000 && !b.Done(); ++n)
                platform::SleepMs(2);
            Pull(index);
            // An empty pull while more data was expected fails the buffer context, unless a stop
            // is already deferred.
            if (h->dwBytesRecorded == 0 && !m_deferredStop)
                Error(MMString(SErrorFillingBuffer));
            Queue(index);
        }
    } catch (...) {
        ReportError(CurrentExceptionText());
        throw;
    }
}

// Callers hold m_lock, because the tracker is read here.
int64_t TMMWaveOut::DevicePosition()
{
    uint32_t raw = 0;
    Check(m_device->GetPosition(platform::AudioTimeUnit::Samples, raw), "WaveOutGetPosition:");
    return m_tracker.Extended(raw);
}

int64_t TMMWaveOut::GetPosition()
{
    const TWaveFormatEx* f = WaveFormat();
    if (!IsDeviceOpen() || !f || m_deferredClose || !m_device || f->nSamplesPerSec == 0)
        return 0;
    // Stopped, the device counter is back at 0: the position is where playback stopped.
    if (!IsDeviceStarted() && !IsDevicePaused())
        return m_positionAtStop;
    int64_t samples;
    {
        platform::CriticalSectionLock lock(m_lock);
        // The sum adds the samples from flushed pauses to the device count and subtracts the
        // current loop's start, and the result is never below 0.
        samples = std::max<int64_t>(m_accumulated + DevicePosition() - m_loopOffset, 0);
    }
    if (m_timeFormat == tfMillisecond)
        return SamplesToTime64(f, samples);
    if (m_timeFormat == tfByte)
        return SamplesToBytes64(f, samples);
    return samples;
}
