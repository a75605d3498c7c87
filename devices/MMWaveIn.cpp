/*
 * Records PCM from a capture device and passes each filled buffer down the chain. The format
 * properties rebuild a PCM format and the byte limit derived from MaxRecordTime. Open prepares
 * every buffer, and Start queues them all before starting the device. Notify posts each returned
 * buffer to the window or the worker queue, and ReturnBuffer pushes it through BufferReady and
 * queues it again. Stop stops and resets the device and waits for the returns to drain; a stop
 * asked for inside the handler is posted to the main thread once the last handler leaves. m_lock
 * guards the tracker, the counters and the flags that the handler shares with the operations.
 */
#include "devices/MMWaveIn.h"
#include "framework/MMDSPMeterHooks.h"
#include "framework/MMPCMSupport.h"
#include "platform/AppServices.h"
#include "platform/Clock.h"
#include "platform/MessageWindow.h"
#include "platform/WorkerQueue.h"
#include "platform/audio/AudioBuffer.h"
#include "platform/audio/AudioResult.h"
#include "platform/audio/AudioService.h"

#include <algorithm>

using platform::AudioDirection;
using platform::AudioService;

namespace {


// The capability bit a PCM format needs, 0 when the table has none for it.
uint32_t CapabilityBit(const TWaveFormatEx& f)
{
    // Only mono or stereo at 8 or 16 bits has a bit, and only for rates from 8000 to 48000. For
    // any other format the result is 0, and TestFormat then relies on the device query alone.
    if ((f.nChannels != 1 && f.nChannels != 2) || (f.wBitsPerSample != 8 && f.wBitsPerSample != 16))
        return 0;
    uint32_t base;
    if (f.nSamplesPerSec >= 8000 && f.nSamplesPerSec <= 11025)
        base = 0x0001;
    else if (f.nSamplesPerSec >= 11026 && f.nSamplesPerSec <= 22050)
        base = 0x0010;
    else if (f.nSamplesPerSec >= 22051 && f.nSamplesPerSec <= 48000)
        base = 0x0100;
    else
        return 0;
    // Each rate band holds four bits in the order mono 8, stereo 8, mono 16, stereo 16. For
    // example, 44100 Hz 16-bit stereo has base 0x0100, shifted by 2+1, which gives 0x0800.
    return base << ((f.wBitsPerSample == 16 ? 2 : 0) + (f.nChannels == 2 ? 1 : 0));
}

} // namespace

std::string WaveInDeviceName(TMMDeviceId DeviceID)
{
    return WaveDeviceName(AudioDirection::Input, DeviceID);
}

TMMWaveIn::TMMWaveIn(TComponent* AOwner)
    : TMMWaveDevice(AOwner, {AudioDirection::Input, "WaveIn", SNoRecordingDevice, MaxBuffers, MsgStop})
{
    // This makes the component's wave format and byte limit match the default properties of 1
    // channel, 8 bits and 11025 Hz.
    RebuildFormat();
}

TMMWaveIn::~TMMWaveIn()
{
    // ShutDown runs here so that the shared stop and close can still reach this class's
    // CloseDevice and ReleaseClosed while this part of the object exists.
    ShutDown();
}

// ---- properties ----

TMMMode TMMWaveIn::Mode() const
{
    // Any count above 2 is reported as mMultiChannel, although SetMode cannot set that mode.
    return m_channels == 1 ? mMono : (m_channels == 2 ? mStereo : mMultiChannel);
}

void TMMWaveIn::SetMode(TMMMode Value)
{
    if (Value == mMono)
        SetChannels(1);
    else if (Value == mStereo)
        SetChannels(2);
}

void TMMWaveIn::SetChannels(int Value)
{
    // The clamped value is the one compared. For example, 12 becomes 8, which counts as no change
    // when 8 channels are already set.
    const int v = MinMax(Value, 1, 8);
    CheckClosed(v != m_channels);
    m_channels = v;
    RebuildFormat();
}

void TMMWaveIn::SetBitLength(TMMBits Value)
{
    CheckClosed(Value != m_bitLength);
    m_bitLength = Value;
    RebuildFormat();
}

void TMMWaveIn::SetSampleRate(int Value)
{
    const int v = MinMax(Value, 8000, 100000);
    CheckClosed(v != m_sampleRate);
    m_sampleRate = v;
    RebuildFormat();
}

void TMMWaveIn::SetMaxRecordTime(int Value)
{
    // The value is in TimeFormat units. A negative value leaves no limit, and 0 yields a limit
    // that BufferReady never applies, because it cuts only when the value is above 0.
    m_maxRecordTime = Value;
    UpdateLimit();
}

void TMMWaveIn::SetTimeFormat(TMMTimeFormats Value)
{
    const TWaveFormatEx* f = WaveFormat();
    // The existing limit is expressed in the new unit, so the recorded length stays the same. For
    // example, at 11025 bytes per second a 2000 ms limit is 22050 bytes, which becomes 22050
    // samples for tfSample. Nothing is converted without a limit or a format.
    if (m_maxRecordTime >= 0 && f && f->nAvgBytesPerSec > 0 && m_byteLimit != INT64_MAX) {
        int64_t v = m_byteLimit;
        if (Value == tfMillisecond)
            v = BytesToTime(f, m_byteLimit);
        else if (Value == tfSample)
            v = BytesToSamples(f, m_byteLimit);
        // The result is capped at INT32_MAX because the property is an int.
        m_maxRecordTime = static_cast<int>(std::min<int64_t>(v, INT32_MAX));
    }
    m_timeFormat = Value;
    UpdateLimit();
}

void TMMWaveIn::UpdateLimit()
{
    const TWaveFormatEx* f = WaveFormat();
    int64_t limit = INT64_MAX;
    if (m_maxRecordTime >= 0) {
        // A byte limit is taken as it stands. Milliseconds and samples need a format with non-zero
        // rates, and without one the limit stays unlimited.
        if (m_timeFormat == tfByte)
            limit = m_maxRecordTime;
        else if (f && f->nAvgBytesPerSec > 0 && f->nSamplesPerSec > 0)
            limit = m_timeFormat == tfMillisecond ? TimeToBytes(f, m_maxRecordTime) : SamplesToBytes(f, m_maxRecordTime);
    }
    // The limit is rounded down to whole frames so that a cut never splits a sample. For example,
    // 1001 bytes at a block of 4 becomes 1000.
    if (f && f->nBlockAlign > 1)
        limit -= limit % f->nBlockAlign;
    m_byteLimit = limit;
}

void TMMWaveIn::RebuildFormat()
{
    TWaveFormatEx f{};
    BuildPCMFormat(f, (m_bitLength == b16Bit ? 16 : 8), m_channels, static_cast<uint32_t>(m_sampleRate));
    // The base setter is called directly, so the override below neither closes the device nor
    // reads the properties back from this format.
    TMMCustomSoundComponent::SetWaveFormat(&f);
    UpdateLimit();
}

void TMMWaveIn::SetWaveFormat(const TWaveFormatEx* Format)
{
    // A format change needs a closed device, so an open one is closed first.
    if (IsDeviceOpen())
        Close();
    // Only a format that IsValidPCMFormat accepts updates the three properties, and any width
    // other than 16 counts as 8 bits. Other formats are still stored, but they leave the
    // properties unchanged.
    if (IsValidPCMFormat(Format)) {
        m_sampleRate = static_cast<int>(Format->nSamplesPerSec);
        m_bitLength = Format->wBitsPerSample == 16 ? b16Bit : b8Bit;
        m_channels = Format->nChannels;
    }
    TMMCustomSoundComponent::SetWaveFormat(Format);
    UpdateLimit();
}

bool TMMWaveIn::TestFormat()
{
    if (!QueryFormat())
        return false;
    const TWaveFormatEx* f = WaveFormat();
    // Beyond the device query, a PCM format must also carry its capability bit in the device caps.
    // A failed caps query rejects the format.
    if (f->wFormatTag == WAVE_FORMAT_PCM) {
        platform::AudioCaps caps;
        if (AudioService::GetCaps(AudioDirection::Input, m_deviceId, caps) != platform::AR_NoError)
            return false;
        const uint32_t bit = CapabilityBit(*f);
        if (bit && !(caps.formats & bit))
            return false;
    }
    return true;
}

// ---- Open ----

void TMMWaveIn::Open()
{
    OpenChecked(MMString(SInvalidWaveFormat));
}

void TMMWaveIn::OpenDevice()
{
    if (!TestFormat())
        Error(MMPrefixed("WaveInOpen:", MMString(SCantRecordFormat)));
    // The handle is cleared before OpenStream gives a fresh one, so HandleReturn drops buffer
    // messages from an earlier opening.
    m_handle = 0;
    m_deferredClose = false;

    // In cmThread the worker must run before the stream opens, because notifications post their
    // buffers to its queue.
    if (m_callBackMode == cmThread)
        StartWorker(false);

    OpenStream(0);

    // The chain opens with this device still reported closed.
    const uint32_t saved = m_state.exchange(wsClosed);
    TMMCustomSoundComponent::Opened();
    m_state = saved;

    AwaitOpened(1000);
    // Setting the state replaces every bit with exactly wsOpen once the device has confirmed the
    // opening.
    m_state = wsOpen;

    // The buffer array is reallocated only when NumBuffers changed. The headers, however, are set
    // up on every opening.
    if (m_bufferCount != m_numBuffers) {
        m_buffers = std::make_unique<platform::AudioBuffer[]>(static_cast<size_t>(m_numBuffers));
        m_bufferCount = m_numBuffers;
    }
    const int size = GetBufferSize();
    for (int i = 0; i < m_numBuffers; ++i) {
        SetUpBuffer(m_headers[i], i, size);
        m_buffers[i].bytesRecorded = 0;
    }
    // All buffers are prepared before OnOpen. A failed Check throws back through OpenChecked's
    // failure path.
    for (int i = 0; i < m_numBuffers; ++i) {
        Check(m_device->Prepare(m_buffers[i]), "WaveInPrepareHeader:");
        m_headers[i]->dwFlags |= WHDR_PREPARED;
    }
    // This is this class's Opened, which only raises OnOpen; the chain was told at the earlier
    // call to the base Opened.
    Opened();
}

void TMMWaveIn::Opened()
{
    if (OnOpen)
        OnOpen(this);
}

// ---- Start, Pause, Restart ----

void TMMWaveIn::Start()
{
    if (!IsDeviceOpen())
        Open();
    // If opening did not leave the device open, or the device is already started, nothing happens.
    if (!IsDeviceOpen() || IsDeviceStarted())
        return;
    try {
        // The counters are reset before any buffer is queued, because a return may arrive as soon
        // as AddBuffer hands a buffer over.
        m_bytesRecorded = 0;
        m_inHandler = 0;
        m_queued = 0;
        m_deferredStop = false;
        m_stopping = false;
        m_resetting = false;
        m_stopPosted = false;
        {
            platform::CriticalSectionLock lock(m_lock);
            m_tracker.Clear();
        }
        UpdateLimit();
        // Every buffer is queued before the device starts, so recording begins with all of them
        // available.
        for (int i = 0; i < m_numBuffers; ++i)
            AddBuffer(i);
        StartedSlot();
    } catch (...) {
        // Passing true lets the close run even when Start was reached off the main thread.
        CloseAfterFailure(true);
        throw;
    }
}

void TMMWaveIn::AddBuffer(int Index)
{
    PWaveHdr h = m_headers[Index];
    h->dwFlags = (h->dwFlags & ~WHDR_DONE) | WHDR_PREPARED;
    // The count rises before the device gets the buffer, so a return that arrives at once cannot
    // take the count below zero. If the add fails, the increment is undone before Check throws.
    ++m_queued;
    const int r = m_device->AddBuffer(m_buffers[Index]);
    if (r != platform::AR_NoError)
        --m_queued;
    Check(r, "WaveInAddBuffer:");
}

void TMMWaveIn::StartedSlot()
{
    SetWaveState(wsStarted, true);
    // A device paused before Start only gets its buffers queued and stays stopped until Restart.
    if (!IsDevicePaused())
        Check(m_device->Start(), "WaveInStart:");
    TMMCustomSoundComponent::Started();
    if (OnStart)
        OnStart(this);
}

void TMMWaveIn::Started()
{
    Start();
}

void TMMWaveIn::Pause()
{
    if (!IsDeviceOpen())
        Open();
    if (!IsDeviceOpen() || IsDevicePaused())
        return;
    try {
        // Input has no pause of its own, so a started device is stopped. A device that is not
        // started just gets the paused bit, which holds a later Start.
        if (IsDeviceStarted())
            Check(m_device->Stop(), "WaveInPause:");
        PausedSlot();
    } catch (...) {
        CloseAfterFailure(false);
        throw;
    }
}

void TMMWaveIn::PausedSlot()
{
    SetWaveState(wsPaused, true);
    TMMCustomSoundComponent::Paused();
    if (OnPause)
        OnPause(this);
}

void TMMWaveIn::Paused()
{
    Pause();
}

void TMMWaveIn::Restart()
{
    if (!IsDeviceStarted() || !IsDevicePaused())
        return;
    try {
        Check(m_device->Start(), "WaveInRestart:");
        RestartedSlot();
    } catch (...) {
        CloseAfterFailure(false);
        throw;
    }
}

void TMMWaveIn::RestartedSlot()
{
    SetWaveState(wsPaused, false);
    TMMCustomSoundComponent::Restarted();
    if (OnRestart)
        OnRestart(this);
}

void TMMWaveIn::Restarted()
{
    Restart();
}

// ---- Stop ----

void TMMWaveIn::Stop()
{
    if (!IsDeviceStarted() && !IsDevicePaused())
        return;
    try {
        StopDevice();
    } catch (...) {
        // Inside a worker's buffer handling the failure path closes on the main thread.
        CloseAfterFailure(false);
        throw;
    }
}

void TMMWaveIn::StopDevice()
{
    {
        platform::CriticalSectionLock lock(m_lock);
        // m_stopping is set before the device stops, and m_resetting before the reset, so every
        // buffer handed back is taken down the winding path and not queued again.
        m_stopping = true;
        Check(m_device->Stop(), "WaveInStop:");
        m_tracker.wrapCount = 0;
        m_tracker.wrapSize = 0;
        m_resetting = true;
        Check(m_device->Reset(), "WaveInReset:");
    }
    // Inside a handler there is no waiting, because that handler's own return is outstanding.
    // StoppedSlot then defers the stop instead.
    if (!InsideHandler()) {
        // The returned buffers come back through the chosen context; let the main thread's run.
        for (int i = 0; i < 1000 && m_queued.load() > 0; ++i) {
            // In cmWindow the returns arrive as window messages on the main thread. Without
            // pumping them here, m_queued would not drop before the loop's limit of about 1000 ms.
            if (m_callBackMode == cmWindow && platform::IsMainThread())
                m_window->DeliverPending();
            if (m_queued.load() > 0)
                platform::SleepMs(1);
        }
        if (!IsDeviceStarted() && !IsDevicePaused())
            return; // completed meanwhile by the posted stop
    }
    StoppedSlot();
}

void TMMWaveIn::StoppedSlot()
{
    if (DeferStop())
        return;
    SetWaveState(wsStarted | wsPaused, false);
    // The count is forced to 0 so that a wait that timed out leaves no stale count for the next
    // Start.
    m_queued = 0;
    m_deferredStop = false;
    TMMCustomSoundComponent::Stopped();
    StopFinished();
}

void TMMWaveIn::Stopped()
{
    Stop();
}

// ---- Close ----

void TMMWaveIn::CloseDevice(bool HadDevice)
{
    // Without a device there is nothing to stop or release.
    if (!HadDevice)
        return;
    {
        platform::CriticalSectionLock lock(m_lock);
        Check(m_device->Stop(), "WaveInStop:");
        Check(m_device->Reset(), "WaveInReset:");
        for (int i = 0; i < m_bufferCount && i < m_numBuffers; ++i) {
            platform::AudioBuffer& b = m_buffers[i];
            // Each buffer gets up to 65000 yields to leave the device queue before it is
            // unprepared.
            for (int n = 0; n < 65000 && (b.flags.load() & WHDR_INQUEUE); ++n)
                std::this_thread::yield();
            Check(m_device->Unprepare(b), "WaveInUnprepareHeader:");
            if (m_headers[i])
                m_headers[i]->dwFlags = WHDR_DONE;
        }
    }
    Check(m_device->Close(), "WaveInClose:");
    // The wait for the Closed notification is limited to 1 s, and its result is not checked.
    WaitClosed(1000);
    m_device.reset();
    // The handle is cleared so that buffer messages still queued for this opening are dropped.
    m_handle = 0;
    platform::CriticalSectionLock lock(m_lock);
    m_tracker.Clear();
}

void TMMWaveIn::ReleaseClosed()
{
    m_handle = 0;
    // The headers are freed only after the worker has ended, so no handler can still reach them.
    for (auto& h : m_headers)
        if (h) {
            void* p = h;
            m_allocator.Free(p);
            h = nullptr;
        }
}

void TMMWaveIn::Closed()
{
    Close();
}

// ---- buffers ----

void TMMWaveIn::Notify(intptr_t Handle, platform::AudioNotification What, platform::AudioBuffer* Buffer)
{
    switch (What) {
    case platform::AudioNotification::Opened: m_openedSeen = true; break;
    case platform::AudioNotification::Closed: SeeClosed(); break;
    case platform::AudioNotification::Failed: PostDeviceFailure(Handle); break;
    case platform::AudioNotification::BufferDone:
        // Buffer->user is carried as the buffer index. The handle travels with it so HandleReturn
        // can drop returns from older openings.
        if (m_callBackMode == cmThread)
            m_queue->Post(MsgData, Handle, static_cast<intptr_t>(Buffer->user));
        else
            m_window->Post(MsgData, Handle, static_cast<intptr_t>(Buffer->user));
        break;
    }
}

void TMMWaveIn::BufferMessage(const platform::Message& Msg)
{
    if (Msg.msg == MsgData)
        HandleReturn(Msg.wParam, static_cast<int>(Msg.lParam));
}

void TMMWaveIn::HandleReturn(intptr_t Handle, int Index)
{
    // An index is used only when it fits both the array size and the current NumBuffers.
    if (Handle != m_handle.load() || Index < 0 || Index >= m_bufferCount || Index >= m_numBuffers)
        return;
    try {
        ReturnBuffer(Index);
    } catch (...) {
        // An exception from the handler does not leave through the message loop.
        // FailInBufferContext closes the device on the main thread instead.
        FailInBufferContext(std::current_exception());
    }
}

void TMMWaveIn::ReturnBuffer(int Index)
{
    if (!IsDeviceStarted())
        return;
    PWaveHdr h = m_headers[Index];
    platform::AudioBuffer& b = m_buffers[Index];
    bool winding;
    bool push = false;
    {
        platform::CriticalSectionLock lock(m_lock);
        if (!h)
            return;
        // Winding covers a stop, a reset and an earlier failure. In each of these cases the buffer
        // is counted off and never queued again.
        winding = m_stopping || m_resetting || m_failed;
        h->dwBytesRecorded = b.bytesRecorded;
        h->dwFlags = b.flags.load();
        if (winding) {
            // A buffer is still pushed only in the window after a deferred stop was posted, when
            // m_stopping is set but m_resetting is not. That way data recorded before the stop
            // runs is kept.
            push = !m_resetting && !m_failed && b.bytesRecorded > 0;
        } else {
            ++m_inHandler;
            m_handlerThread = std::this_thread::get_id();
            // On the normal path m_queued drops here, and AddBuffer raises it again when the
            // buffer is queued anew.
            --m_queued;
        }
    }
    if (winding) {
        if (push)
            BufferReady(h);
        platform::CriticalSectionLock lock(m_lock);
        if (--m_queued <= 0) {
            m_queued = 0;
            m_resetting = false;
        }
        return;
    }

    // The destructor runs on every exit, including exceptions. When the last handler leaves with a
    // stop deferred, MsgStop is posted once. Setting m_stopping turns the buffers that return
    // meanwhile into winding buffers.
    struct Leave {
        TMMWaveIn* in;
        ~Leave()
        {
            platform::CriticalSectionLock lock(in->m_lock);
            if (--in->m_inHandler == 0 && in->m_deferredStop && !in->m_stopPosted) {
                in->m_stopPosted = true;
                in->m_stopping = true;
                // Outside any buffer handling, on the main thread.
                in->m_window->Post(MsgStop, in->m_handle.load());
            }
        }
    } leave{this};
    try {
        {
            DSPMeterHooks::TProcessingSection measured;
            BufferReady(h);
        }
        // When BufferReady asked for a stop and that stop was deferred, m_deferredStop is set. The
        // buffer then stays out of the queue and the position is not tracked.
        if (!m_deferredStop) {
            uint32_t pos = 0;
            if (m_device->GetPosition(platform::AudioTimeUnit::Samples, pos) == platform::AR_NoError) {
                platform::CriticalSectionLock lock(m_lock);
                m_tracker.Track(pos);
            }
            AddBuffer(Index);
        }
    } catch (...) {
        ReportError(CurrentExceptionText());
        throw;
    }
}

void TMMWaveIn::BufferReady(PWaveHdr lpWaveHdr)
{
    m_bytesRecorded += lpWaveHdr->dwBytesRecorded;
    bool reached = false;
    // For example, with a limit of 22050 and 20000 bytes counted before, a 4096-byte buffer
    // reaches 24096. The excess is 2046, so the buffer passes on 2050 bytes, and the count is set
    // to exactly 22050.
    if (m_maxRecordTime > 0 && m_bytesRecorded >= m_byteLimit) {
        const int64_t excess = std::min<int64_t>(m_bytesRecorded - m_byteLimit, lpWaveHdr->dwBytesRecorded);
        lpWaveHdr->dwBytesRecorded -= static_cast<uint32_t>(excess);
        m_bytesRecorded = m_byteLimit;
        reached = true;
    }
    TMMCustomSoundComponent::BufferReady(lpWaveHdr);
    // A cut during winding, which also runs through here, does not start a second stop.
    if (reached && !m_stopping)
        Stop();
}

int64_t TMMWaveIn::Position()
{
    const TWaveFormatEx* f = WaveFormat();
    if (!IsDeviceOpen() || !f || m_deferredClose || !m_device || f->nSamplesPerSec == 0)
        return 0;
    uint32_t raw = 0;
    // While closing, the device is not queried, and raw stays 0.
    if (!m_closing)
        Check(m_device->GetPosition(platform::AudioTimeUnit::Samples, raw), "WaveInGetPosition:");
    int64_t samples;
    {
        platform::CriticalSectionLock lock(m_lock);
        samples = m_tracker.Extended(raw);
    }
    int64_t result = samples;
    if (m_timeFormat == tfMillisecond)
        result = SamplesToTime64(f, samples);
    else if (m_timeFormat == tfByte)
        result = SamplesToBytes64(f, samples);
    // The result is capped at MaxRecordTime, since the device keeps counting past the cut until
    // the stop completes.
    if (m_maxRecordTime > 0)
        result = std::min<int64_t>(result, m_maxRecordTime);
    return result;
}
