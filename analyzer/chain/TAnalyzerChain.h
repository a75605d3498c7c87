#pragma once
// Every stream component of the analyzer's main window, with its design-time settings, and the
// wiring of the chain for each analysis source. The main window, the benchmarks and the tests
// build the same chain through this class. Main thread only.
#include "analyzer/chain/TAnalyzerDisplays.h"

#include <exception>
#include <functional>
#include <memory>

class TMMConnector;
class TMMWaveIn;
class TMMWaveOut;
class TMMGenerator;
class TMMPeakDetect;
class TMMAudioFile;
class TMMTrigger;
class TMMWaveRecorder;
class TMMSampleTap;

class TAnalyzerChain {
public:
    TAnalyzerChain();
    ~TAnalyzerChain();
    TAnalyzerChain(const TAnalyzerChain&) = delete;
    TAnalyzerChain& operator=(const TAnalyzerChain&) = delete;

    // Links the displays as at design time; call once they exist.
    void AttachDisplays(const TAnalyzerDisplays& Displays);
    const TAnalyzerDisplays& Displays() const { return m_displays; }

    // input -> MMConnector1 -> conect2 -> peak detectors -> sample tap. Closes both devices first.
    void ConnectRealTime();
    // waveplayer -> output -> MMConnector1 -> conect2 -> peak detectors. Closes both devices first.
    void ConnectPlayer();
    // The output device feeds the analysis (the generator panel sets the output's input).
    void ConnectOutput();
    // Output first, then input; a device error goes to OnDeviceError and the other still closes.
    void CloseDevices();

    // Runs after both devices are closed and before a re-wiring (the main window restores the
    // display's look there).
    std::function<void()> OnRewire;
    // A device error to show the user.
    std::function<void(const std::exception&)> OnDeviceError;

    std::unique_ptr<TMMWaveIn> MMWaveIn1;
    std::unique_ptr<TMMConnector> MMConnector1;
    std::unique_ptr<TMMConnector> conect2;
    std::unique_ptr<TMMConnector> MMConnector3;
    std::unique_ptr<TMMPeakDetect> MMPeakDetect1;
    std::unique_ptr<TMMPeakDetect> MMPeakDetect2;
    std::unique_ptr<TMMAudioFile> waveplayer;
    std::unique_ptr<TMMWaveOut> MMWaveOut1;
    std::unique_ptr<TMMGenerator> MMGenerator1;
    std::unique_ptr<TMMTrigger> Trigger;
    std::unique_ptr<TMMWaveRecorder> wavRecorder;
    // Where the measurement windows listen: every sample of whatever the analysis runs on.
    std::unique_ptr<TMMSampleTap> SampleTap;

private:
    void Rewire();

    TAnalyzerDisplays m_displays;
};
