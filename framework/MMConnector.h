#pragma once
// The stream component that feeds the displays: it lets every buffer pass unchanged, copies it
// into a working buffer, and hands that copy out in display-sized blocks from the main thread,
// spread over the buffer's playing time.
#include "framework/MMDSPComponent.h"
#include "framework/MMDisplayInterface.h"
#include "framework/MMErrors.h"
#include "platform/CriticalSection.h"
#include "platform/Interlocked.h"

#include <atomic>
#include <memory>

MM_DECLARE_ERROR(EMMConnectorError);

class TMMHiTimer;
struct TPeakTimerClient;
namespace platform {
class CodecStream;
}

enum TMMTriggerMethod { tmMessage, tmTimer };
enum TMMTriggerMode { tmNone, tmUpFlank, tmDownFlank };

// Byte offset from Data of the first sample after a crossing of Level (percent of full scale),
// or -1. Mode 1 rising, 2 falling, 0 none; Channel 0 both, 1 left, 2 right.
int FindCrossing(const TWaveFormatEx* Format, const void* Data, int Count, int Level, int Mode, int Channel);

// Main thread for properties, chain commands and refreshes; BufferReady/BufferLoad (CopyData)
// run in the driving device's buffer context. The buffer context copies into a back buffer under
// a short lock; a refresh pass takes that copy over by swapping buffers and then runs the displays
// without that lock, so a device never waits on a display's transform and drawing. The flags
// the buffer context reads are atomic; they may be written on the main thread at any time.
class TMMConnector : public TMMDSPComponent, private IMMDisplayObserver {
public:
    explicit TMMConnector(TComponent* AOwner = nullptr);
    ~TMMConnector() override;

    TNotifyEvent OnTrigger;

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool Value);
    std::atomic<bool> AutoConvert{true};
    bool AutoTrigger() const { return m_autoTrigger; }
    void SetAutoTrigger(bool Value);
    std::atomic<bool> Synchronize{true};
    int Speed() const { return m_speed; }
    void SetSpeed(int Value);
    TMMTriggerMethod TriggerMethod() const { return m_triggerMethod; }
    void SetTriggerMethod(TMMTriggerMethod Value);
    std::atomic<TMMTriggerMode> TriggerMode{tmNone};
    std::atomic<int> TriggerLevel{0};
    std::atomic<bool> RefreshOnStop{true};
    bool RealTime() const { return m_realTime; }
    void SetRealTime(bool Value);
    // One value shared by every connector of the process.
    bool EnterIdle() const;
    void SetEnterIdle(bool Value);

    IMMDisplay* Level1() const { return m_levels[0]; }
    IMMDisplay* Level2() const { return m_levels[1]; }
    void SetLevel1(IMMDisplay* Value) { SetLevel(0, Value); }
    void SetLevel2(IMMDisplay* Value) { SetLevel(1, Value); }
    IMMOscopeDisplay* Oscope1() const { return m_oscopes[0]; }
    IMMOscopeDisplay* Oscope2() const { return m_oscopes[1]; }
    void SetOscope1(IMMOscopeDisplay* Value) { SetOscope(0, Value); }
    void SetOscope2(IMMOscopeDisplay* Value) { SetOscope(1, Value); }
    IMMDisplay* Spectrum(int Index) const { return m_spectrums[Index]; }
    void SetSpectrum(int Index, IMMDisplay* Value);
    void SetLevel(int Index, IMMDisplay* Value);
    void SetOscope(int Index, IMMOscopeDisplay* Value);

    void SetWaveFormat(const TWaveFormatEx* Format) override;
    void Started() override;
    void Paused() override;
    void Restarted() override;
    void Stopped() override;
    void Reset() override;
    void BufferReady(PWaveHdr lpWaveHdr) override;
    void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

    // Buffer context: copies one passing buffer into the back buffer; must not wait on displays.
    virtual void CopyData(const void* Data, int Bytes);
    // Any thread: asks for one refresh pass.
    virtual void RequestRefresh();
    // One refresh pass; main thread, or the buffer context when RealTime is off.
    void RefreshDisplays();
    // The pass of the loop that falls at PassUs (micro clock, not later than now): it takes a
    // buffer only if it had arrived by then, and a block only if it was due by then.
    void RefreshDisplaysAt(int64_t PassUs);
    // Hands the working format to every assigned display.
    void FormatChanged();

    bool IsArmed() const { return m_armed; }
    bool IsConnectorStarted() const { return m_started; }
    bool IsConverting() const { return m_converting; }
    const TWaveFormatEx* WorkingFormat() const { return m_workingFormat; }
    int InFlight() const { return m_inFlight.load(); }
    // Whether the own 20 ms timer ticks.
    bool OwnTimerTicking() const;
    static int ArmedCount();
    // Loop messages asleep until a buffer arrives or a block falls due.
    static int ParkedLoops();
    // Loop messages handled so far (each makes the passes owed since the last).
    static uint64_t LoopCycles();
    static int MaxSpeed();

private:
    struct Group {
        std::atomic<bool> pending{false};
        std::atomic<int> position{0};
    };
    enum GroupIndex { gLevels, gOscopes, gSpectrums, GroupCount };

    friend struct ConnectorShared;
    void DisplayRemoved(IMMDisplay* Display) override;
    void HandleMessage(uint32_t Msg);
    void Arm();
    void Disarm();
    void ApplyTimer();
    void PostArm();
    void ClearPending();
    void FillSilence();
    void MarkPending();
    bool GroupHasDisplay(int g) const;
    bool GroupHoldsAnywhere(IMMDisplay* d) const;
    int GroupBlockBytes(int g) const;
    void ForEachDisplay(void (*fn)(IMMDisplay*));
    void StoreSlot(IMMDisplay*& slot, IMMDisplay* Value, int g);
    void UnregisterPauseClient();
    void RefreshGroups(int64_t PassUs);
    // Main thread: when the loop has work for this connector (micro clock; 0 = at once,
    // INT64_MAX = none until a buffer arrives).
    int64_t LoopWorkDueUs() const;

    std::atomic<bool> m_enabled{true};
    std::atomic<bool> m_autoTrigger{true};
    int m_speed = 5000;
    std::atomic<TMMTriggerMethod> m_triggerMethod{tmMessage};
    std::atomic<bool> m_realTime{true};

    IMMDisplay* m_levels[2] = {nullptr, nullptr};
    IMMOscopeDisplay* m_oscopes[2] = {nullptr, nullptr};
    IMMDisplay* m_spectrums[4] = {nullptr, nullptr, nullptr, nullptr};

    std::atomic<bool> m_started{false};
    std::atomic<bool> m_armed{false};
    bool m_raisedArmedCount = false;
    std::atomic<bool> m_paused{false};
    const TWaveFormatEx* m_workingFormat = nullptr;
    TWaveFormatEx* m_ownedFormat = nullptr; // the suggestion, when converting
    std::atomic<bool> m_pcm{false};
    std::atomic<bool> m_converting{false};
    uint8_t* m_workBuffer = nullptr;  // PCM: one of the two swapped areas; converting: the input
    int m_workCapacity = 0;
    uint8_t* m_frontBuffer = nullptr; // the other swapped area
    // The displays read m_readArea (under m_frontLock); the buffer context writes m_backArea
    // (under m_lock). A pass swaps them when a fresh copy waits.
    uint8_t* m_readArea = nullptr;
    uint8_t* m_backArea = nullptr;
    int m_readCapacity = 0;
    std::atomic<int> m_validBytes{0};
    int m_backBytes = 0;
    std::atomic<int64_t> m_backArrivalUs{0}; // read by the loop without the lock, after m_arrived
    bool m_backFresh = false;
    std::atomic<bool> m_arrived{false}; // m_backFresh, for the loop to read without the lock
    uint8_t m_silence = 0;
    std::unique_ptr<platform::CodecStream> m_conversion;
    uint8_t* m_conversionOut = nullptr;
    std::atomic<int64_t> m_arrivalUs{0};
    Group m_groups[GroupCount];
    platform::CriticalSection m_lock;      // the back buffer and the hand-over; held only briefly
    platform::CriticalSection m_frontLock; // the front buffer, for a whole refresh pass
    std::unique_ptr<TMMHiTimer> m_timer;
    bool m_timerOn = true; // whether the own timer runs; it ticks only when a tick can refresh
    TPeakTimerClient* m_pauseClient = nullptr;
    platform::Interlocked m_inFlight{0};
};
