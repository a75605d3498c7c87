#pragma once
// The sound devices as the user picks and sees them: the device windows bound to the chain's
// devices, the devices' registry values, the first start's set-up, the status line and device
// errors, each shown once. Main thread.
#include <QString>

#include <exception>

class QLabel;
class QWidget;
class TAnalyzerChain;
class TSettingsRegistry;
class TfDrvIn;
class TfDrvOut;

class TDeviceWindows {
public:
    TDeviceWindows(QWidget* Owner, TAnalyzerChain& Chain, TSettingsRegistry& Settings);
    ~TDeviceWindows();
    TDeviceWindows(const TDeviceWindows&) = delete;
    TDeviceWindows& operator=(const TDeviceWindows&) = delete;

    // The windows created after the main window; the first start shows them.
    void SetWindows(TfDrvIn* DrvIn, TfDrvOut* DrvOut);
    // The line that says which devices run.
    void SetStatusLabel(QLabel* Status) { m_status = Status; }
    // The device values of the registry.
    void DeclareSettings();

    // The saved sample rate, and on the very first start the device windows, each once.
    void FirstStartSetUp();
    void StartInput();
    // A device that fails says so once, in its own words; the next good start forgets it.
    void ReportDeviceError(const std::exception& e);

    // Handlers.
    void InputDevice1Click();
    void OutputDevice1Click();
    void SetupforInput1Click();

    bool InputSetupDone() const { return m_inputSetupDone; }
    bool OutputSetupDone() const { return m_outputSetupDone; }

private:
    void WriteInputDevices();
    void WriteOutputDevices();
    void ShowDeviceStatus(bool InputStarted);

    QWidget* m_owner;
    TAnalyzerChain& m_chain;
    TSettingsRegistry& m_settings;
    TfDrvIn* m_drvIn = nullptr;
    TfDrvOut* m_drvOut = nullptr;
    QLabel* m_status = nullptr;
    bool m_inputSetupDone = false;
    bool m_outputSetupDone = false;
    QString m_lastError;
};
