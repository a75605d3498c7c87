#include "framework/MMConnector.h"
#include "framework/ConnectorLoopWaker.h"
#include "framework/MMDIBGraphicControl.h"
#include "framework/MMHiTimer.h"
#include "framework/MMPCMSupport.h"
#include "framework/PeakTimerService.h"
#include "platform/AppServices.h"
#include "platform/Clock.h"
#include "platform/MessageWindow.h"
#include "platform/codec/CodecService.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t ArmMessage = 45557;
constexpr uint32_t RefreshOneMessage = 45558;
constexpr uint32_t LoopMessage = 45559;

} // namespace

// Shared by all connectors; main thread only.
struct ConnectorShared {
    std::vector<TMMConnector*> connectors;
    std::unique_ptr<platform::MessageWindow> window;
    // Set with the window; read on other threads only while a connector lives.
    std::unique_ptr<ConnectorLoopWaker> waker;
    int armedCount = 0;
    int maxSpeed = 0;
    bool enterIdle = false;

    static ConnectorShared& Get()
    {
        static ConnectorShared shared;
        return shared;
    }

    void RecomputeMaxSpeed()
    {
        maxSpeed = 0;
        for (auto* c : connectors)
            maxSpeed = std::max(maxSpeed, c->m_speed);
    }

    void Post(uint32_t msg, TMMConnector* c)
    {
        if (window)
            window->Post(msg, 0, reinterpret_cast<intptr_t>(c));
    }

    void Handle(const platform::Message& m)
    {
        if (m.msg == LoopMessage) {
            RunLoopCycle();
            return;
        }
        auto* c = reinterpret_cast<TMMConnector*>(m.lParam);
        if (std::find(connectors.begin(), connectors.end(), c) == connectors.end())
            return;
        try {
            c->HandleMessage(m.msg);
        } catch (...) {
            platform::HandleApplicationException(std::current_exception(), "TMMConnector");
        }
    }

    // Any thread: a buffer or a paused block is waiting.
    static void WakeLoop()
    {
        ConnectorShared& s = Get();
        if (s.waker)
            s.waker->Wake();
    }

    // The loop paces its passes as it always did: a pass when a block falls due or a buffer
    // arrives, at least 1 ms after the pass before. But it keeps that pace on its own clock: it
    // wakes at most once a frame and then makes every pass that fell due meanwhile, each at its
    // own time. Every block and every OnTrigger comes as before, in the same order; the displays
    // show no difference, as they reach the screen once a frame anyway. While displays are shown
    // the loop runs at the start of their frames; its own wake is the fallback without them.
    static constexpr int64_t PassUs = 1000;
    static constexpr int64_t WakeUs = 20000;
    // While paced frames come, their starts make the passes; the loop's own wake is only the
    // fallback should they stop, so it need not wake the waker's thread every frame.
    static constexpr int64_t WakeBesideFramesUs = 100000;
    // How far back a late wake still makes the passes it owes (two buffers of the analyzer); a
    // longer stall loses the blocks of the buffers that came meanwhile, as a stalled loop would.
    static constexpr int64_t OwedUs = 200000;

    // One cycle: let the application work, make the passes owed to the connectors that have a
    // block due or a buffer waiting, optionally idle, and sleep until the next block falls due or
    // a buffer arrives (at least one wake interval).
    // LetTheApplicationWork is false when the cycle runs inside the event loop's own dispatch.
    void RunLoopCycle(bool LetTheApplicationWork = true)
    {
        ++cycles;
        try {
            if (LetTheApplicationWork)
                for (int i = 0; i < 5001 - maxSpeed; ++i)
                    platform::ProcessPendingEvents(0);
            if (armedCount > 0 && !platform::ApplicationTerminating() && !connectors.empty())
                MakeOwedPasses();
            if (armedCount <= 0 || platform::ApplicationTerminating() || connectors.empty())
                return;
            if (enterIdle && LetTheApplicationWork)
                platform::ProcessPendingEvents(0);
        } catch (...) {
            // A failing loop message is not renewed; the next arming starts a new one.
            platform::HandleApplicationException(std::current_exception(), "TMMConnector");
            return;
        }
        if (!waker)
            return;
        int64_t due = ConnectorLoopWaker::Never;
        for (auto* c : connectors)
            due = std::min(due, c->LoopWorkDueUs());
        const int64_t notBefore = platform::MicroClock() + (PacedFramesRunning() ? WakeBesideFramesUs : WakeUs);
        if (due != ConnectorLoopWaker::Never)
            due = std::max(due, notBefore);
        waker->Park(due, notBefore);
        // A buffer that came while the due time was worked out finds the message parked only now.
        for (auto* c : connectors)
            if (c->m_arrived.load()) {
                waker->Wake();
                break;
            }
    }

    // The paced frame is starting: a parked loop makes its passes now, so their blocks reach
    // the screen in this frame rather than the next.
    static void RunLoopAtFrameStart()
    {
        ConnectorShared& s = Get();
        if (s.waker && s.waker->TakeParked())
            s.RunLoopCycle(false);
    }

    // Each pass falls where the loop would have made it: when the first block is due or buffer
    // arrives, and at least a pass interval after the pass before had ended.
    void MakeOwedPasses()
    {
        const std::vector<TMMConnector*> visit = connectors;
        const int64_t now = platform::MicroClock();
        lastPassUs = std::max(lastPassUs, now - OwedUs);
        for (;;) {
            int64_t due = ConnectorLoopWaker::Never;
            for (auto* c : connectors)
                due = std::min(due, c->LoopWorkDueUs());
            const int64_t at = std::max(lastPassUs + PassUs, due);
            if (due == ConnectorLoopWaker::Never || at > now)
                return;
            const int64_t start = platform::MicroClock();
            for (auto* c : visit) {
                if (std::find(connectors.begin(), connectors.end(), c) == connectors.end())
                    continue; // removed by an earlier refresh's handler
                if (c->LoopWorkDueUs() <= at)
                    c->RefreshDisplaysAt(at);
            }
            // The loop slept after a pass had ended: a long pass pushes the next one back.
            lastPassUs = at + (platform::MicroClock() - start);
        }
    }

    int64_t lastPassUs = 0; // on the micro clock
    uint64_t cycles = 0;
};

int TMMConnector::ArmedCount()
{
    return ConnectorShared::Get().armedCount;
}

int TMMConnector::ParkedLoops()
{
    const ConnectorShared& s = ConnectorShared::Get();
    return s.waker ? s.waker->Parked() : 0;
}

uint64_t TMMConnector::LoopCycles()
{
    return ConnectorShared::Get().cycles;
}

int TMMConnector::MaxSpeed()
{
    return ConnectorShared::Get().maxSpeed;
}

TMMConnector::TMMConnector(TComponent* AOwner) : TMMDSPComponent(AOwner)
{
    m_timer = std::make_unique<TMMHiTimer>();
    m_timer->SetInterval(20);
    m_timer->SetOnTimer([this](TObject*) { RequestRefresh(); });
    ApplyTimer();

    ConnectorShared& s = ConnectorShared::Get();
    if (s.connectors.empty()) {
        s.window = std::make_unique<platform::MessageWindow>([](const platform::Message& m) { ConnectorShared::Get().Handle(m); });
        s.waker = std::make_unique<ConnectorLoopWaker>(*s.window, LoopMessage);
        SetFrameStartHook(&ConnectorShared::RunLoopAtFrameStart);
    }
    s.connectors.push_back(this);
    s.RecomputeMaxSpeed();
}

TMMConnector::~TMMConnector()
{
    Stopped();
    ConnectorShared& s = ConnectorShared::Get();
    // Only this connector's messages: the loop messages serve the others too.
    if (s.window) {
        s.window->Discard(ArmMessage, reinterpret_cast<intptr_t>(this));
        s.window->Discard(RefreshOneMessage, reinterpret_cast<intptr_t>(this));
    }
    s.connectors.erase(std::remove(s.connectors.begin(), s.connectors.end(), this), s.connectors.end());
    if (s.connectors.empty()) {
        SetFrameStartHook(nullptr);
        s.waker.reset();
        s.window.reset();
    }
    s.RecomputeMaxSpeed();
    m_timer.reset();
    for (int g = 0; g < 2; ++g) {
        if (m_levels[g])
            m_levels[g]->RemoveDisplayObserver(this);
        if (m_oscopes[g])
            m_oscopes[g]->RemoveDisplayObserver(this);
    }
    for (auto* d : m_spectrums)
        if (d)
            d->RemoveDisplayObserver(this);
}

bool TMMConnector::EnterIdle() const
{
    return ConnectorShared::Get().enterIdle;
}

void TMMConnector::SetEnterIdle(bool Value)
{
    ConnectorShared::Get().enterIdle = Value;
}

void TMMConnector::SetSpeed(int Value)
{
    m_speed = std::clamp(Value, 1, 5000);
    ConnectorShared::Get().RecomputeMaxSpeed();
}

void TMMConnector::SetRealTime(bool Value)
{
    if (Value == m_realTime)
        return;
    if (IsOpen())
        throw EMMConnectorError(MMString(SChangePropertyWhileOpen));
    m_realTime = Value;
}

void TMMConnector::SetEnabled(bool Value)
{
    if (Value == m_enabled)
        return;
    m_enabled = Value;
    if (!Value) {
        if (m_armed)
            Disarm();
        ForEachDisplay([](IMMDisplay* d) { d->ResetView(); });
    } else if (m_started && m_realTime) {
        PostArm();
    }
}

void TMMConnector::SetAutoTrigger(bool Value)
{
    if (Value == m_autoTrigger)
        return;
    if (!Value) {
        if (m_armed)
            Disarm();
        m_autoTrigger = false;
        ApplyTimer();
        return;
    }
    m_autoTrigger = true;
    ApplyTimer();
    if (m_started && m_enabled && m_realTime)
        PostArm();
}

void TMMConnector::SetTriggerMethod(TMMTriggerMethod Value)
{
    if (Value == m_triggerMethod)
        return;
    if (m_triggerMethod == tmMessage)
        m_timerOn = false;
    m_triggerMethod = Value;
    ApplyTimer();
}

bool TMMConnector::OwnTimerTicking() const
{
    return m_timer->Enabled();
}

// The timer's ticks only ask for a refresh, which an auto-triggered connector of the message loop
// ignores: its thread then does not tick at all.
void TMMConnector::ApplyTimer()
{
    m_timer->SetEnabled(m_timerOn && !(m_autoTrigger && m_triggerMethod == tmMessage));
}

void TMMConnector::PostArm()
{
    ConnectorShared::Get().Post(ArmMessage, this);
}

void TMMConnector::HandleMessage(uint32_t Msg)
{
    if (Msg == ArmMessage) {
        Arm();
    } else if (Msg == RefreshOneMessage) {
        if (m_enabled && m_armed)
            RefreshDisplays();
        platform::InterlockedDecrement(m_inFlight);
    }
}

void TMMConnector::Arm()
{
    if (!m_started)
        return;
    platform::InterlockedExchange(m_inFlight, 0);
    m_armed = true;
    if (!m_autoTrigger)
        return;
    if (m_triggerMethod == tmTimer) {
        m_timerOn = true;
        ApplyTimer();
    } else {
        ConnectorShared& s = ConnectorShared::Get();
        ++s.armedCount;
        m_raisedArmedCount = true;
        s.Post(LoopMessage, nullptr);
    }
}

void TMMConnector::Disarm()
{
    m_armed = false;
    if (m_raisedArmedCount) {
        ConnectorShared& s = ConnectorShared::Get();
        --s.armedCount;
        m_raisedArmedCount = false;
        // Parked loop messages end when they next run with nothing armed.
        if (s.armedCount <= 0 && s.waker)
            s.waker->WakeAll();
    }
}

// --- slots ---

void TMMConnector::StoreSlot(IMMDisplay*& slot, IMMDisplay* Value, int g)
{
    IMMDisplay* old = slot;
    slot = Value;
    if (old && !GroupHoldsAnywhere(old))
        old->RemoveDisplayObserver(this);
    if (Value)
        Value->AddDisplayObserver(this);
    m_groups[g].pending = false;
    if (Value)
        FormatChanged();
}

void TMMConnector::SetLevel(int Index, IMMDisplay* Value)
{
    IMMDisplay*& slot = m_levels[Index];
    if (Value == slot || (Value && Value == m_levels[1 - Index]))
        return;
    StoreSlot(slot, Value, gLevels);
}

void TMMConnector::SetOscope(int Index, IMMOscopeDisplay* Value)
{
    if (Value == m_oscopes[Index] || (Value && Value == m_oscopes[1 - Index]))
        return;
    IMMDisplay* old = m_oscopes[Index];
    m_oscopes[Index] = Value;
    if (old && !GroupHoldsAnywhere(old))
        old->RemoveDisplayObserver(this);
    if (Value)
        Value->AddDisplayObserver(this);
    m_groups[gOscopes].pending = false;
    if (Value)
        FormatChanged();
}

void TMMConnector::SetSpectrum(int Index, IMMDisplay* Value)
{
    // One spectrum display may sit in several slots; it then gets each block once per slot.
    if (Value == m_spectrums[Index])
        return;
    StoreSlot(m_spectrums[Index], Value, gSpectrums);
}

bool TMMConnector::GroupHoldsAnywhere(IMMDisplay* d) const
{
    for (auto* x : m_levels)
        if (x == d)
            return true;
    for (auto* x : m_oscopes)
        if (x == d)
            return true;
    for (auto* x : m_spectrums)
        if (x == d)
            return true;
    return false;
}

void TMMConnector::DisplayRemoved(IMMDisplay* Display)
{
    platform::CriticalSectionLock lock(m_lock);
    for (auto*& x : m_levels)
        if (x == Display)
            x = nullptr;
    for (auto*& x : m_oscopes)
        if (x == Display)
            x = nullptr;
    for (auto*& x : m_spectrums)
        if (x == Display)
            x = nullptr;
}

bool TMMConnector::GroupHasDisplay(int g) const
{
    switch (g) {
    case gLevels: return m_levels[0] || m_levels[1];
    case gOscopes: return m_oscopes[0] || m_oscopes[1];
    default: return m_spectrums[0] || m_spectrums[1] || m_spectrums[2] || m_spectrums[3];
    }
}

int TMMConnector::GroupBlockBytes(int g) const
{
    int u = 0;
    switch (g) {
    case gLevels:
        for (auto* d : m_levels)
            if (d)
                u = std::max(u, d->BlockBytes());
        break;
    case gOscopes:
        for (auto* d : m_oscopes)
            if (d)
                u = std::max(u, d->BlockBytes());
        break;
    default:
        for (auto* d : m_spectrums)
            if (d)
                u = std::max(u, d->BlockBytes());
    }
    return u;
}

void TMMConnector::ForEachDisplay(void (*fn)(IMMDisplay*))
{
    for (auto* d : m_levels)
        if (d)
            fn(d);
    for (auto* d : m_oscopes)
        if (d)
            fn(d);
    for (auto* d : m_spectrums)
        if (d)
            fn(d);
}

void TMMConnector::ClearPending()
{
    for (auto& g : m_groups) {
        g.pending = false;
        g.position = 0;
    }
}

void TMMConnector::MarkPending()
{
    for (int g = 0; g < GroupCount; ++g)
        if (GroupHasDisplay(g)) {
            m_groups[g].position = 0;
            m_groups[g].pending = true;
        }
}

// --- format ---

void TMMConnector::SetWaveFormat(const TWaveFormatEx* Format)
{
    TMMDSPComponent::SetWaveFormat(Format);
    FormatChanged();
}

void TMMConnector::FormatChanged()
{
    const TWaveFormatEx* input = WaveFormat();
    if (!input)
        return;
    const TWaveFormatEx* format = nullptr;
    TWaveFormatEx suggestion{};
    if (m_started) {
        format = m_workingFormat;
    } else if (input->wFormatTag == WAVE_FORMAT_PCM) {
        format = input;
    } else if (AutoConvert) {
        const auto view = platform::WaveFormatView::Trusted(input);
        if (platform::CodecService::SuggestFormat(view, suggestion).empty() && suggestion.wFormatTag != 0 &&
            platform::CodecService::Query(view, suggestion).empty())
            format = &suggestion;
    }
    if (!format)
        return;
    m_silence = format->wBitsPerSample == 8 ? 128 : 0;
    auto assign = [format](IMMDisplay* d) {
        if (d)
            d->AssignPCMFormat(format);
    };
    for (auto* d : m_levels)
        assign(d);
    for (auto* d : m_oscopes)
        assign(d);
    for (auto* d : m_spectrums)
        assign(d);
}

// --- chain commands ---

void TMMConnector::Started()
{
    TMMDSPComponent::Started();
    const TWaveFormatEx* input = WaveFormat();
    if (InState(csDesigning) || !input || m_started)
        return;
    const int size = BufferSize();
    if (input->wFormatTag == WAVE_FORMAT_PCM) {
        m_workingFormat = input;
        m_workBuffer = static_cast<uint8_t*>(GlobalAllocMem(size));
        m_workCapacity = size;
        m_frontBuffer = static_cast<uint8_t*>(GlobalAllocMem(size));
        m_readArea = m_frontBuffer;
        m_backArea = m_workBuffer;
        m_readCapacity = size;
        m_pcm = true;
    } else if (AutoConvert) {
        TWaveFormatEx suggestion{};
        const auto view = platform::WaveFormatView::Trusted(input);
        if (platform::CodecService::SuggestFormat(view, suggestion).empty() && suggestion.wFormatTag != 0) {
            try {
                m_conversion = platform::CodecService::Open(view, suggestion);
                m_ownedFormat = CopyFormat(&suggestion);
                m_workingFormat = m_ownedFormat;
                m_workBuffer = static_cast<uint8_t*>(GlobalAllocMem(size));
                m_workCapacity = size;
                m_readCapacity = static_cast<int>(m_conversion->OutputBytesFor(static_cast<size_t>(size)));
                m_conversionOut = static_cast<uint8_t*>(GlobalAllocMem(m_readCapacity));
                m_frontBuffer = static_cast<uint8_t*>(GlobalAllocMem(m_readCapacity));
                m_readArea = m_frontBuffer;
                m_backArea = m_conversionOut;
                m_converting = true;
            } catch (const std::exception&) {
                // No conversion path: buffers pass on, the displays get nothing.
                m_conversion.reset();
                m_readCapacity = 0;
            }
        }
    }
    ClearPending();
    if (!(m_pcm || m_converting) || !m_readArea)
        return;
    ConnectorShared::Get().RecomputeMaxSpeed();
    m_validBytes = 0;
    m_backBytes = 0;
    m_backFresh = false;
    m_started = true;
    FormatChanged();
    if (m_enabled && m_realTime)
        PostArm();
}

void TMMConnector::Paused()
{
    if (m_started && !m_paused) {
        m_paused = true;
        FillSilence();
        if (m_realTime) {
            ClearPending();
            UnregisterPauseClient();
            const int size = BufferSize();
            const int interval = size <= 8191 ? static_cast<int>(BytesToTime(m_workingFormat, size)) : 25;
            m_pauseClient = PeakTimerService::Register(
                interval,
                [](TPeakTimerClient*, void* owner) {
                    auto* c = static_cast<TMMConnector*>(owner);
                    if (!c->m_paused)
                        return;
                    c->m_arrivalUs = platform::MicroClock();
                    c->MarkPending();
                    ConnectorShared::WakeLoop();
                },
                this);
            if (!m_pauseClient)
                throw EMMOutOfResourcesError(MMString(SNotEnoughTimers));
        }
    }
    TMMDSPComponent::Paused();
}

void TMMConnector::Restarted()
{
    if (m_paused) {
        m_paused = false;
        if (m_realTime) {
            ClearPending();
            UnregisterPauseClient();
        }
    }
    TMMDSPComponent::Restarted();
}

void TMMConnector::UnregisterPauseClient()
{
    if (m_pauseClient) {
        PeakTimerService::Unregister(m_pauseClient);
        m_pauseClient = nullptr;
    }
}

void TMMConnector::Stopped()
{
    if (m_started) {
        m_started = false;
        if (m_armed) {
            Disarm();
            if (m_autoTrigger && m_triggerMethod == tmTimer) {
                m_timerOn = false;
                ApplyTimer();
            }
        }
        m_paused = false;
        ClearPending();
        UnregisterPauseClient();
        {
            platform::CriticalSectionLock front(m_frontLock);
            platform::CriticalSectionLock lock(m_lock);
            if (m_converting) {
                m_conversion.reset();
                GlobalFreeMem(m_ownedFormat);
                GlobalFreeMem(m_conversionOut);
                m_ownedFormat = nullptr;
                m_conversionOut = nullptr;
            }
            GlobalFreeMem(m_workBuffer);
            GlobalFreeMem(m_frontBuffer);
            m_workBuffer = nullptr;
            m_frontBuffer = nullptr;
            m_workingFormat = nullptr;
            m_readArea = nullptr;
            m_backArea = nullptr;
            m_backFresh = false;
            m_arrived = false;
            m_readCapacity = 0;
            m_workCapacity = 0;
            m_validBytes = 0;
            m_pcm = false;
            m_converting = false;
        }
        if (RefreshOnStop)
            ForEachDisplay([](IMMDisplay* d) { d->ResetView(); });
    }
    TMMDSPComponent::Stopped();
}

void TMMConnector::Reset()
{
    if (m_started)
        FillSilence();
    TMMDSPComponent::Reset();
}

// The displays see silence from now on: the front area is cleared and a copy still waiting in
// the back is dropped.
void TMMConnector::FillSilence()
{
    platform::CriticalSectionLock front(m_frontLock);
    platform::CriticalSectionLock lock(m_lock);
    m_backFresh = false;
    m_arrived = false;
    if (m_readArea)
        std::memset(m_readArea, m_silence, static_cast<size_t>(m_readCapacity));
}

// --- data ---

void TMMConnector::BufferReady(PWaveHdr lpWaveHdr)
{
    PWaveHdr source = lpWaveHdr;
    // From an output device, show the buffer that is about to be heard.
    if (Synchronize && lpWaveHdr->NextHeader() && lpWaveHdr->dwBytesRecorded > 0)
        source = lpWaveHdr->NextHeader();
    CopyData(source->lpData(), static_cast<int>(source->dwBytesRecorded));
    TMMDSPComponent::BufferReady(lpWaveHdr);
}

void TMMConnector::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers)
{
    TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
    CopyData(lpWaveHdr->lpData(), static_cast<int>(lpWaveHdr->dwBytesRecorded));
}

void TMMConnector::CopyData(const void* Data, int Bytes)
{
    if (!m_enabled || m_paused || !(m_pcm || m_converting) || !Data || Bytes <= 0)
        return;
    const int64_t arrival = platform::MicroClock();
    {
        platform::CriticalSectionLock lock(m_lock);
        if (!m_backArea)
            return;
        const int n = std::min(Bytes, m_workCapacity);
        int valid = n;
        if (m_converting) {
            std::memcpy(m_workBuffer, Data, static_cast<size_t>(n));
            const auto r = m_conversion->Convert(m_workBuffer, static_cast<size_t>(n), m_backArea,
                                                 static_cast<size_t>(m_readCapacity));
            valid = static_cast<int>(r.produced);
        } else {
            std::memcpy(m_backArea, Data, static_cast<size_t>(n));
        }
        if (valid <= 0)
            return; // not shown; the displays go on with the copy they have
        m_backBytes = valid;
        m_backArrivalUs = arrival;
        m_backFresh = true;
        m_arrived = true;
    }
    if (!m_realTime && m_autoTrigger)
        RefreshDisplays();
    else
        ConnectorShared::WakeLoop();
}

void TMMConnector::RequestRefresh()
{
    if (!m_enabled)
        return;
    if (!(m_armed || (!m_realTime && m_started)))
        return;
    if (m_autoTrigger && m_triggerMethod == tmMessage)
        return;
    if (m_inFlight.load() != 0)
        return;
    if (platform::IsMainThread()) {
        RefreshDisplays();
        return;
    }
    platform::InterlockedIncrement(m_inFlight);
    ConnectorShared::Get().Post(RefreshOneMessage, this);
}

void TMMConnector::RefreshDisplays()
{
    RefreshDisplaysAt(platform::MicroClock());
}

void TMMConnector::RefreshDisplaysAt(int64_t PassUs)
{
    if (!m_enabled || !(m_armed || (!m_realTime && m_started)) || !m_started)
        return;
    RefreshGroups(PassUs);
    if (OnTrigger)
        OnTrigger(this);
}

void TMMConnector::RefreshGroups(int64_t PassUs)
{
    platform::CriticalSectionLock front(m_frontLock);
    {
        // The hand-over: the only moment the pass and the buffer context share a lock.
        platform::CriticalSectionLock lock(m_lock);
        if (m_backFresh && m_backArrivalUs.load() <= PassUs) {
            std::swap(m_readArea, m_backArea);
            m_validBytes = m_backBytes;
            m_arrivalUs = m_backArrivalUs.load();
            m_backFresh = false;
            m_arrived = false;
            MarkPending();
        }
    }
    if (!m_readArea)
        return;
    const int valid = m_validBytes.load();
    const int64_t elapsedUs = PassUs - m_arrivalUs.load();
    const double usPerByte = 1'000'000.0 / m_workingFormat->nAvgBytesPerSec;
    auto due = [&](int position) { return !Synchronize || elapsedUs >= static_cast<int64_t>(position * usPerByte); };

    auto deliver = [&](int g, IMMDisplay* const* targets, int count) {
        Group& group = m_groups[g];
        if (!group.pending)
            return;
        const int u = GroupBlockBytes(g);
        const int p0 = group.position;
        if (!due(p0))
            return;
        group.position = p0 + u;
        if (p0 + u > valid) {
            group.pending = false;
            return;
        }
        for (int i = 0; i < count; ++i)
            if (targets[i])
                targets[i]->ProcessPCMBlock(m_readArea + p0);
    };

    deliver(gLevels, m_levels, 2);

    Group& scopes = m_groups[gOscopes];
    if (scopes.pending) {
        const int u = GroupBlockBytes(gOscopes);
        int p = scopes.position;
        int d = -1;
        if (TriggerMode != tmNone && !m_paused)
            d = FindCrossing(m_workingFormat, m_readArea + p, valid - p, TriggerLevel, TriggerMode == tmUpFlank ? 1 : 2, 0);
        if (due(p)) {
            // A crossing found on the right channel lies inside its frame; the scope block must
            // start on a frame boundary or left and right trade places.
            const int frame = m_workingFormat->nBlockAlign > 0 ? m_workingFormat->nBlockAlign : 1;
            if (d > 0)
                p += d - d % frame;
            IMMOscopeDisplay* lead = m_oscopes[0] ? m_oscopes[0] : m_oscopes[1];
            int step = u;
            if (lead && lead->Scroll() && lead->Accelerate())
                step = (lead->FFTLength() / 4) * (static_cast<int>(lead->BitLength()) + 1) * (static_cast<int>(lead->Mode()) + 1);
            scopes.position = p + step;
            if (p + u > valid) {
                scopes.pending = false;
            } else {
                for (auto* o : m_oscopes)
                    if (o)
                        o->ProcessPCMBlock(m_readArea + p);
            }
        }
    }

    deliver(gSpectrums, m_spectrums, 4);
}

int64_t TMMConnector::LoopWorkDueUs() const
{
    if (!(m_autoTrigger && m_triggerMethod == tmMessage && m_enabled && m_armed && m_started))
        return ConnectorLoopWaker::Never;
    // A buffer waiting in the back is due when it arrived; the blocks of the one in front that
    // fell due before then are still shown first, as a loop that never slept longer would have.
    int64_t due = m_arrived.load() ? m_backArrivalUs.load() : ConnectorLoopWaker::Never;
    const TWaveFormatEx* f = m_workingFormat;
    if (!f || f->nAvgBytesPerSec == 0)
        return due;
    const int valid = m_validBytes.load();
    for (int g = 0; g < GroupCount; ++g) {
        const Group& group = m_groups[g];
        if (!group.pending)
            continue;
        const int position = group.position;
        // A remainder shorter than a block only waits for the next buffer.
        if (position + GroupBlockBytes(g) > valid)
            continue;
        if (!Synchronize)
            return 0;
        due = std::min(due, m_arrivalUs.load() + static_cast<int64_t>(position * 1'000'000.0 / f->nAvgBytesPerSec));
    }
    return due;
}

int FindCrossing(const TWaveFormatEx* Format, const void* Data, int Count, int Level, int Mode, int Channel)
{
    if (Mode == 0 || Count <= 0 || !Format || !Data)
        return -1;
    if (Mode == 2)
        Level = -Level;
    const bool rising = Mode == 1;
    const bool stereo = Format->nChannels == 2;
    const bool eight = Format->wBitsPerSample == 8;
    const int threshold = eight ? Level * 127 / 100 + 128 : Level * 327;
    const int frame = (eight ? 1 : 2) * (stereo ? 2 : 1);
    int stop;
    if (eight)
        stop = stereo ? 4 : 2;
    else
        stop = stereo ? 8 : 4;
    int count = Count;
    if (stereo && !eight)
        count &= ~3;
    else if (stereo || !eight)
        count &= ~1;
    const auto* bytes = static_cast<const uint8_t*>(Data);
    auto sample = [&](int offset) -> int {
        if (eight)
            return bytes[offset];
        return static_cast<int16_t>(bytes[offset] | (bytes[offset + 1] << 8));
    };
    auto crosses = [&](int prev, int next) { return rising ? (prev < threshold && next >= threshold) : (prev > threshold && next <= threshold); };
    const int sampleBytes = eight ? 1 : 2;
    for (int pos = 0; count - pos > stop; pos += frame) {
        for (int ch = 0; ch < (stereo ? 2 : 1); ++ch) {
            if (stereo && Channel != 0 && Channel != ch + 1)
                continue;
            const int at = pos + ch * sampleBytes;
            if (crosses(sample(at), sample(at + frame)))
                return at + frame;
        }
    }
    return -1;
}
