/*
 * Implements the device core shared by the sound card input and output over AudioService. It
 * rejects property changes while open, opens and closes the stream, and runs a worker thread for
 * cmThread mode. Stops and failures are returned to the main thread through a message window. Each
 * stream gets a fresh handle, sent along with every notification and posted message, so that
 * traffic from an earlier stream is dropped. Close may be deferred while a buffer handler runs and
 * is then finished by StopFinished. Both concrete devices are instantiated at the end.
 */
#include "devices/MMWaveDevice.h"
#include "framework/MMDSPMeterHooks.h"
#include "framework/MMPCMSupport.h"
#include "framework/MMThreads.h"
#include "platform/AppServices.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/MessageWindow.h"
#include "platform/WorkerQueue.h"
#include "platform/audio/AudioBuffer.h"
#include "platform/audio/AudioResult.h"
#include "platform/audio/AudioService.h"

// For the two instantiations at the end.
#include "devices/MMWaveIn.h"
#include "devices/MMWaveOut.h"

using platform::AudioService;

template <class TBase, class TError>
class TMMWaveDevice<TBase, TError>::WorkerThread : public TMMDSPThread {
public:
    explicit WorkerThread(TMMWaveDevice* Owner) : TMMDSPThread(Owner), m_dev(Owner) {}

protected:
    // Execute signals m_threadSignal once when running, which StartWorker waits for, and once on
    // exit, which EndWorker waits for.
    void Execute() override
    {
        SetPriority(m_dev->m_priority);
        m_dev->m_threadSignal->Set();
        while (!this->Terminated()) {
            platform::Message m;
            if (!m_dev->m_queue->Get(m))
                continue;
            // Checked after each Get, so the dummy message EndWorker posts wakes the loop and ends
            // it.
            if (m_dev->m_stopEvent->IsSet())
                break;
            if (m_dev->m_resetEvent && m_dev->m_resetEvent->IsSet()) {
                // A reset drops every queued message, including the one just taken.
                m_dev->m_queue->Clear();
                m_dev->m_resetEvent->Reset();
                continue;
            }
            m_dev->ContextMessage(m);
        }
        m_dev->m_threadSignal->Set();
    }

private:
    TMMWaveDevice* m_dev;
};

template <class TBase, class TError>
TMMWaveDevice<TBase, TError>::TMMWaveDevice(TComponent* AOwner, const TMMWaveDeviceKind& Kind)
    : TBase(AOwner), m_kind(Kind)
{
    // Read once here; RefreshDeviceList reads the count again.
    m_deviceCount = AudioService::DeviceCount(m_kind.direction);
    // Device 0 by default; with no devices the id becomes InvalidId.
    SetDeviceID(0);
    m_window = std::make_unique<platform::MessageWindow>([this](const platform::Message& m) { WindowMessage(m); });
}

template <class TBase, class TError>
TMMWaveDevice<TBase, TError>::~TMMWaveDevice() = default;

template <class TBase, class TError>
void TMMWaveDevice<TBase, TError>::ShutDown()
{
    // Set first, so the Stop and Close below raise no OnStop or OnClose events.
    TComponent::SetStateBits(csDestroying);
    if (IsDeviceOpen() || m_device)
        Close();
    EndWorker();
    m_device.reset();
    m_window.reset();
}

// ---- properties ----

template <class TBase, class TError>
void TMMWaveDevice<TBase, TError>::CheckClosed(bool Differs)
{
    // Only a real change raises while open; setting the current value again is allowed.
    if (Differs && IsDeviceOpen())
        Error(MMString(SChangePropertyWhileOpen));
}

template <class TBase, class TError>
void TMMWaveDevice<TBase, TError>::SetBufferSize(int Value)
{
    const int v = Max(Value, 32);
    CheckClosed(v != this->StoredBufferSize());
    if (v == this->StoredBufferSize())
        return;
    // Buffers sized for the old size are freed before the new one is stored.
    m_allocator.FreeAll();
    TBase::SetBufferSize(v);
}

template <class TBase, class TError>
void TMMWaveDevice<TBase, TError>::SetNumBuffers(int Value)
{
    // Values of 1 or less are ignored; others are capped at the kind's maxBuffers.
    if (Value <= 1)
        return;
    const int v = Min(Value, m_kind.maxBuffers);
    CheckClosed(v != m_numBuffers);
    m_numBuffers = v;
}

template <class TBase, class TError>
void TMMWaveDevice<TBase, TError>::SetDeviceID(TMMDeviceId Value)
{
    CheckClosed(Value != m_deviceId);
    m_productName = MMString(m_kind.noDevice);
    m_driverVersion = 0;
    // The product name stays the kind's no-device text unless caps are read. Example: with 2
    // devices, Value 2 is stored as InvalidId.
    if (m_deviceCount > 0 && Value >= MapperId && Value < m_deviceCount) {
        platform::AudioCaps caps;
        if (AudioService::GetCaps(m_kind.direction, Value, caps) == platform::AR_NoError) {
            m_productName = caps.name;
            m_driverVersion = caps.driverVersion;
        }
    }
    m_deviceId = (Value < MapperId || Value >= m_deviceCount) ? InvalidId : Value;
}

template <class TBase, class TError>
void TMMWaveDevice<TBase, TError>::RefreshDeviceList(const std::string& PreviousName)
{
    // Raises whenever the device is open, even if nothing would change.
    CheckClosed(true);
    const TMMDeviceId previous = m_deviceId;
    m_deviceCount = AudioService::DeviceCount(m_kind.direction);
    TMMDeviceId id = MapperId;
    // The mapper stays the mapper; a device is looked up by its old name and falls back to the
    // mapper when gone.
    if (previous != MapperId)
        for (int i = 0; i < m_deviceCount; ++i)
            if (AudioService::DeviceName(m_kind.direction, i) == PreviousName) {
                id = i;
                break;
            }
    m_deviceId = InvalidId; // the same number may now stand for another device
    SetDeviceID(id);
}

template <class TBase, class TError>
void TMMWaveDevice<TBase, TError>::SetCallBackMode(TMMCBMode Value)
{
    CheckClosed(Value != m_callBackMode);
    // cmCallback is taken only when RefuseCallbackMode returns true for the kind's name; otherwise
    // the current mode stays.
    if (Value == cmCallback && !RefuseCallbackMode((std::string("TMM") + m_kind.prefix).c_str()))
        return;
    m_callBackMode = Value;
}

template <class TBase, class TError>
void TMMWaveDevice<TBase, TError>::SetPriority(TThreadPriority Value)
{
    m_priority = Value;
    // A running worker takes the priority at once; a new one takes it in Execute.
    if (m_thread)
        m_thread->SetPriority(Value);
}

// ---- errors and state ----

template <class TBase, class TError>
void TMMWaveDevice<TBase, TError>::ReportError(const std::string& Message)
{
    {
        // Errors are reported from the worker context as well as the main thread, hence the lock;
        // OnError runs outside it.
        std::lock_guard lock(m_lastErrorMutex);
        m_lastError = Message;
    }
    if (OnError)
        OnError(this);
}

template <class TBase, class TError>
void TMMWaveDevice<TBase, TError>::Error(const std::string& Message)
{
    ReportError(Message);
    // Always throws after reporting, so nothing after a failing Error or Check call runs.
    throw TError(Message);
}

template <class TBase, class TError>
void TMMWaveDevice<TBase, TError>::Check(int Result, const char* Prefix)
{
    m_lastResult = Result;
    if (Result != platform::AR_NoError)
        Error(MMPrefixed(Prefix, DeviceErrorText(Result)));
}

template <class TBase, class TError>
void TMMWaveDevice<TBase, TError>::SetWaveState(uint32_t Bits, bool On)
{
    // fetch_or and fetch_and return the previous bits, so setting wsStarted twice reports one
    // start.
    const uint32_t before = On ? m_state.fetch_or(Bits) : m_state.fetch_and(~Bits);
    // The load meter counts running devices: report each start and stop once.
    if ((Bits & wsStarted) && ((before & wsStarted) != 0) != On) {
        if (On)
            DSPMeterHooks::DeviceStarted();
        else
            DSPMeterHooks::DeviceStopped();
    }
}

template <class TBase, class TError>
bool TMMWaveDevice<TBase, TError>::InsideHandler() const
{
    // The handler depth and the thread id must both match, so another thread never counts as
    // inside.
    return m_inHandler.load() > 0 && m_handlerThread.load() == std::this_thread::get_id();
}

template <class TBase, class TError>
bool TMMWaveDevice<TBase, TError>::QueryFormat()
{
    const TWaveFormatEx* f = this->WaveFormat();
    if (!f || m_deviceId < MapperId || m_deviceId >= m_deviceCount)
        return false;
    std::unique_ptr<platform::AudioDevice> none;
    // Opens with AO_QueryFormat, no callback and a throwaway device pointer, only to learn whether
    // the format is accepted.
    return AudioService::Open(m_kind.direction, m_deviceId, *f, {}, none, platform::AO_QueryFormat) == platform::AR_NoError;
}

// ---- Open, the worker, failures ----

template <class TBase, class TError>
void TMMWaveDevice<TBase, TError>::OpenChecked(const std::string& NoFormatText)
{
    if (m_deviceCount == 0)
        Error(MMString(m_kind.noDevice));
    if (m_deviceId == InvalidId)
        Error(MMString(SInvalidDeviceID));
    if (!this->WaveFormat())
        Error(NoFormatText);
    // Reopening closes first; if that Close was deferred or a close is still running, no new
    // device is opened.
    if (IsDeviceOpen())
        Close();
    if (IsDeviceOpen() || m_closing)
        return;
    m_closing = false;
    m_resetting = false;
    m_stopping = false;
    m_stopPosted = false;
    try {
        OpenDevice();
    } catch (...) {
        ReportError(CurrentExceptionText());
        // Close runs with the state marked open, and the state is set closed before the exception
        // goes on to the caller.
        m_state = wsOpen;
        Close();
        m_state = wsClosed;
        throw;
    }
}

template <class TBase, class TError>
void TMMWaveDevice<TBase, TError>::CloseAfterFailure(bool AnyThread)
{
    ReportError(CurrentExceptionText());
    // Close runs only on the main thread unless AnyThread allows any thread.
    if (AnyThread || platform::IsMainThread())
        Close();
}

template <class TBase, class TError>
std::unique_ptr<platform::Event> TMMWaveDevice<TBase, TError>::MakeClosedSignal()
{
    return std::make_unique<platform::Event>(true, false);
}

template <class TBase, class TError>
void TMMWaveDevice<TBase, TError>::SeeClosed()
{
    m_closedSeen = true;
    m_closedSignal->Set();
}

template <class TBase, class TError>
bool TMMWaveDevice<TBase, TError>::WaitClosed(int TimeoutMs)
{
    // True when the signal came within the timeout or the closed flag was already set.
    return m_closedSignal->Wait(TimeoutMs) || m_closedSeen.load();
}

template <class TBase, class TError>
void TMMWaveDevice<TBase, TError>::OpenStream(uint32_t Flags)
{
    // Cleared before the Open call, so a notification arriving during it is not erased.
    m_openedSeen = false;
    m_closedSeen = false;
    m_closedSignal->Reset();
    m_failed = false;
    // A new handle per stream; WindowMessage and DeviceFailed ignore messages carrying any other
    // handle.
    const intptr_t handle = ++m_handleSeed;
    Check(AudioService::Open(m_kind.direction, m_deviceId, *this->WaveFormat(),
                             [this, handle](platform::AudioNotification n, platform::AudioBuffer* b) {
                                 Notify(handle, n, b);
                             },
                             m_device, Flags),
          (std::string(m_kind.prefix) + "Open:").c_str());
    m_handle = handle;
}

template <class TBase, class TError>
void TMMWaveDevice<TBase, TError>::AwaitOpened(int TimeoutMs)
{
    // Polls in 1 ms steps; a timeout of 0 or less fails at once unless the open was already seen.
    for (int i = 0; i < TimeoutMs && !m_openedSeen; ++i)
        platform::SleepMs(1);
    if (!m_openedSeen)
        Error(MMPrefixed(std::string(m_kind.prefix) + "Open:", MMString(SUnableToOpenDevice)));
}

template <class TBase, class TError>
void TMMWaveDevice<TBase, TError>::SetUpBuffer(PWaveHdr& Header, int Index, int Size)
{
    constexpr int HeaderSize = sizeof(TMMWaveHdr);
    if (!Header) {
        // Header and data share one zeroed block, with the data starting right after the header.
        void* block = m_allocator.Alloc(GMEM_ZEROINIT, static_cast<size_t>(Size) + HeaderSize);
        if (!block)
            Error(MMString(SUnableToAllocHeader));
        Header = InitWaveHdr(block, static_cast<uint32_t>(Size));
    }
    PWaveHdr h = Header;
    h->lpDataOffset = HeaderSize;
    h->dwBufferLength = static_cast<uint32_t>(Size);
    h->dwBytesRecorded = h->dwUser = h->dwFlags = h->dwLoops = h->lpNext = 0;
    // reserved and user both carry the index that ties the header to its m_buffers entry.
    h->reserved = static_cast<uint32_t>(Index);
    platform::AudioBuffer& b = m_buffers[Index];
    b.data = h->lpData();
    b.length = h->dwBufferLength;
    b.flags = 0;
    b.user = static_cast<uintptr_t>(Index);
}

template <class TBase, class TError>
void TMMWaveDevice<TBase, TError>::StartWorker(bool WithReset)
{
    m_queue = std::make_unique<platform::WorkerQueue>();
    m_threadSignal = std::make_unique<platform::Event>();
    m_stopEvent = std::make_unique<platform::Event>();
    if (WithReset)
        m_resetEvent = std::make_unique<platform::Event>(true);
    m_thread = std::make_unique<WorkerThread>(this);
    m_thread->Resume();
    // Waits up to 5 s for Execute's first signal.
    if (!m_threadSignal->Wait(5000))
        Error(MMPrefixed(std::string(m_kind.prefix) + ":", MMString(SCouldNotCreateThread)));
}

template <class TBase, class TError>
void TMMWaveDevice<TBase, TError>::EndWorker()
{
    if (!m_thread)
        return;
    // The stop event is set and a message posted so a blocked Get returns; the exit signal and
    // WaitFor then join the thread.
    m_stopEvent->Set();
    m_queue->Post(0);
    m_threadSignal->Wait(5000);
    m_thread->WaitFor();
    m_thread.reset();
    m_queue.reset();
    m_stopEvent.reset();
    m_resetEvent.reset();
    m_threadSignal.reset();
}

template <class TBase, class TError>
void TMMWaveDevice<TBase, TError>::FailInBufferContext(std::exception_ptr Err)
{
    // exchange lets only the first failure of a stream act.
    if (m_failed.exchange(true))
        return;
    if (platform::IsMainThread())
        Close();
    else
        m_window->Post(MsgCloseAfterError, m_handle.load());
    platform::HandleApplicationException(Err, std::string("TMM") + m_kind.prefix);
}

template <class TBase, class TError>
void TMMWaveDevice<TBase, TError>::WindowMessage(const platform::Message& Msg)
{
    // Handle 0 or a handle from an earlier stream is ignored.
    if (Msg.wParam == 0 || Msg.wParam != m_handle.load())
        return;
    if (Msg.msg == m_kind.msgStop) {
        try {
            // A failing Stop still closes the device and reports the exception.
            Stop();
        } catch (...) {
            Close();
            platform::HandleApplicationException(std::current_exception(), std::string("TMM") + m_kind.prefix);
        }
    } else if (Msg.msg == MsgCloseAfterError) {
        Close();
    } else {
        ContextMessage(Msg);
    }
}

template <class TBase, class TError>
void TMMWaveDevice<TBase, TError>::ContextMessage(const platform::Message& Msg)
{
    if (Msg.msg == MsgDeviceFailed)
        DeviceFailed(Msg.wParam);
    else
        BufferMessage(Msg);
}

template <class TBase, class TError>
void TMMWaveDevice<TBase, TError>::PostDeviceFailure(intptr_t Handle)
{
    // Failures travel the same route as buffer messages: the worker queue in cmThread mode, the
    // window otherwise.
    if (m_callBackMode == cmThread)
        m_queue->Post(MsgDeviceFailed, Handle);
    else
        m_window->Post(MsgDeviceFailed, Handle);
}

template <class TBase, class TError>
void TMMWaveDevice<TBase, TError>::DeviceFailed(intptr_t Handle)
{
    // A stale handle, an earlier failure or a missing device ends the call quietly.
    if (Handle != m_handle.load() || m_failed.load() || !m_device)
        return;
    try {
        // Error throws; the catch turns it into a close through FailInBufferContext.
        Error(MMPrefixed(std::string(m_kind.prefix) + ":", DeviceErrorText(m_device->Failure())));
    } catch (...) {
        FailInBufferContext(std::current_exception());
    }
}

// ---- Stop and Close ----

template <class TBase, class TError>
bool TMMWaveDevice<TBase, TError>::DeferStop()
{
    platform::CriticalSectionLock lock(m_lock);
    // Under m_lock, a stop requested while a handler runs is recorded for later.
    if (m_inHandler.load() > 0) {
        m_deferredStop = true;
        return true;
    }
    return false;
}

template <class TBase, class TError>
void TMMWaveDevice<TBase, TError>::StopFinished()
{
    if (OnStop && !this->InState(csDestroying))
        OnStop(this);
    // A close deferred behind a stop is finished here.
    if (m_deferredClose)
        Close();
}

template <class TBase, class TError>
void TMMWaveDevice<TBase, TError>::Close()
{
    if (!IsDeviceOpen())
        return;
    // Reentry during a close is ignored, except when StopFinished completes a deferred close.
    if (m_closing && !m_deferredClose)
        return;
    try {
        m_closing = true;
        if (IsDeviceStarted() || IsDevicePaused())
            Stop();
        // The stop was deferred, so the close waits for StopFinished too.
        if (m_deferredStop) {
            m_deferredClose = true;
            return;
        }
        m_deferredClose = false;
        const bool hadDevice = m_device != nullptr;
        // The device is closed first, then the state, the base component and the worker, then
        // resources are released and OnClose runs.
        CloseDevice(hadDevice);
        m_state = wsClosed;
        TBase::Closed();
        EndWorker();
        ReleaseClosed();
        m_closing = false;
        if (OnClose && !this->InState(csDestroying))
            OnClose(this);
        // A device that existed but never sent its closed notification is reported as an error,
        // without a throw.
        if (hadDevice && !m_closedSeen)
            ReportError(MMPrefixed(std::string(m_kind.prefix) + "Close:", DeviceErrorText(platform::AR_Error)));
    } catch (const TError&) {
        // An error raised through Error has already been reported.
        m_closing = false; // Error has reported it
    } catch (...) {
        ReportError(CurrentExceptionText());
        m_closing = false;
    }
}

template class TMMWaveDevice<TMMCustomSoundComponent, EMMWaveInError>;
template class TMMWaveDevice<TMMCustomWaveOutComponent, EMMWaveOutError>;
