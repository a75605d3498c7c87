#pragma once
// The run of a file tool whose work is a stream chain driven by a trigger (file source -> trigger
// -> sink): start, progress, cancel, errors of the worker, and the end on the main thread, where
// the target is put in place or removed. The windows and the command line share it.
#include "framework/MMSystem.h"

#include <atomic>
#include <functional>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

class TMMTrigger;
class TTargetFile;
namespace platform {
class MessageWindow;
}

class TChainTool {
public:
    explicit TChainTool(int BufferSize);
    virtual ~TChainTool();
    TChainTool(const TChainTool&) = delete;
    TChainTool& operator=(const TChainTool&) = delete;

    TMMTrigger& Trigger() { return *m_trigger; }

    // Main thread, once the chain runs.
    std::function<void()> OnStart;
    // Main thread, once the chain has closed and the target is in place (Error empty) or gone.
    std::function<void(const std::string& Error)> OnDone;

    bool Running() const { return m_running; }
    bool Cancelled() const { return m_cancelled; }
    // Percent of the source done, as of the last buffer; any thread.
    int Percent() const { return m_percent.load(std::memory_order_relaxed); }
    // Main thread: stops the chain; the end follows as at the end of the source.
    void Cancel();
    // Main thread: runs the event loop until the run has ended; Tick gets the percent about ten
    // times a second and cancels by returning false. Returns the run's error, empty on success.
    std::string Wait(const std::function<bool(int Percent)>& Tick = {});
    const std::string& Error() const { return m_error; }

protected:
    // Starts the trigger into a target: Prepare gets the temporary name to write to. The chain's
    // errors at opening are thrown, and the temporary target is then removed.
    void StartChain(const std::string& Target, const std::function<void(const std::string& TempName)>& Prepare);
    TTargetFile& Target() { return *m_target; }
    void SetPercent(int Value);
    // Worker: a buffer about to go down the chain; a tool may empty it.
    virtual void BufferPushing(PWaveHdr lpWaveHdr) = 0;
    // Main thread, the chain closed: decide about the target. Returns the error, empty when the
    // target is to be kept.
    virtual std::string Finish() = 0;
    // Worker: asks the main thread to stop the run, e.g. after an error in the chain.
    void RequestStop();
    // For the destructors: closes the chain without ending the run; the target is not kept.
    void Abandon();

private:
    void TriggerStop();
    void TriggerClose();
    void RecordError(std::exception_ptr Error);
    void End();

    std::unique_ptr<TMMTrigger> m_trigger;
    std::unique_ptr<platform::MessageWindow> m_window;
    std::unique_ptr<TTargetFile> m_target;
    std::atomic<int> m_percent{0};
    std::atomic<bool> m_failed{false};
    std::mutex m_errorLock;
    std::string m_workerError; // the first error of the run, from either thread
    std::string m_error;
    bool m_running = false;
    bool m_starting = false;
    bool m_ending = false;
    bool m_cancelled = false;
};
