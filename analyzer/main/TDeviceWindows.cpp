/*
 * Connects the chain's input, output and recorder devices to the device windows, the registry
 * settings, the status line and the user messages. SetWindows stores the windows that
 * FirstStartSetUp and the click handlers open, each skipping a window that was never set. Setters
 * called by the windows or by loading settings are wrapped, so an exception becomes a message
 * through ReportDeviceError. That message is shown once per text, until a successful StartInput
 * clears it. The chain's device-error callback points here for as long as this object lives.
 */
#include "analyzer/main/TDeviceWindows.h"

#include "analyzer/app/DialogService.h"
#include "analyzer/app/Registry.h"
#include "analyzer/app/TSettingsRegistry.h"
#include "analyzer/app/UserMessage.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/windows/TfDrvIn.h"
#include "analyzer/windows/TfDrvOut.h"
#include "devices/MMGenerator.h"
#include "devices/MMWaveIn.h"
#include "devices/MMWaveOut.h"
#include "devices/MMWaveRecorder.h"
#include "platform/AppServices.h"
#include "platform/audio/AudioResult.h"
#include "platform/audio/AudioService.h"

#include <QLabel>
#include <QProcess>
#include <QStandardPaths>

#include <functional>

TDeviceWindows::TDeviceWindows(QWidget* Owner, TAnalyzerChain& Chain, TSettingsRegistry& Settings)
    : m_owner(Owner), m_chain(Chain), m_settings(Settings)
{
    // Failures the chain meets on its own reach the same once-only message path as those from the
    // windows.
    m_chain.OnDeviceError = [this](const std::exception& e) { ReportDeviceError(e); };
}

TDeviceWindows::~TDeviceWindows()
{
    // The chain outlives this and still closes its devices.
    m_chain.OnDeviceError = nullptr;
}

void TDeviceWindows::SetWindows(TfDrvIn* DrvIn, TfDrvOut* DrvOut)
{
    m_drvIn = DrvIn;
    m_drvOut = DrvOut;
    // Device properties refuse changes while open; the windows are shown only with both closed.
    auto guarded = [this](auto fn) {
        return [this, fn](auto value) {
            try {
                fn(value);
            } catch (const std::exception& e) {
                ReportDeviceError(e);
            }
        };
    };
    TAnalyzerChain& c = m_chain;
    // Each device keeps its choice by name: a new list may number it differently.
    auto rescan = [this, &c] {
        const std::string in = WaveInDeviceName(c.MMWaveIn1->DeviceID());
        const std::string recorder = WaveInDeviceName(c.wavRecorder->DeviceID());
        const std::string out = WaveOutDeviceName(c.MMWaveOut1->DeviceID());
        if (platform::AudioService::Rescan() != platform::AR_NoError)
            return; // a device is still open: the list stays as it is
        try {
            c.MMWaveIn1->RefreshDeviceList(in);
            c.wavRecorder->RefreshDeviceList(recorder);
            c.MMWaveOut1->RefreshDeviceList(out);
        } catch (const std::exception& e) {
            ReportDeviceError(e);
        }
    };
    if (m_drvIn) {
        m_drvIn->SetDevice(TDeviceAccess{
            [&c] { return c.MMWaveIn1->DeviceCount(); },
            [](int id) { return QString::fromStdString(WaveInDeviceName(id)); },
            [&c] { return c.MMWaveIn1->DeviceID(); },
            guarded([&c](TMMDeviceId id) { c.MMWaveIn1->SetDeviceID(id); }),
            [&c] { return c.MMWaveIn1->CallBackMode(); },
            guarded([&c](TMMCBMode m) { c.MMWaveIn1->SetCallBackMode(m); }),
            rescan,
        });
        // Only the input takes the requested rate directly. The recorder and the generator copy
        // the rate the input then reports, so all three follow the rate the input actually holds.
        m_drvIn->ApplySampleRate = guarded([&c](int rate) {
            c.MMWaveIn1->SetSampleRate(rate);
            c.wavRecorder->SetSampleRate(c.MMWaveIn1->SampleRate());
            c.MMGenerator1->SetSampleRate(c.MMWaveIn1->SampleRate());
        });
        // WriteInputDevices later sets the recorder to the input's device, replacing the choice
        // made here.
        m_drvIn->SetRecorderDeviceID = guarded([&c](TMMDeviceId id) { c.wavRecorder->SetDeviceID(id); });
    }
    if (m_drvOut)
        m_drvOut->SetDevice(TDeviceAccess{
            [&c] { return c.MMWaveOut1->DeviceCount(); },
            [](int id) { return QString::fromStdString(WaveOutDeviceName(id)); },
            [&c] { return c.MMWaveOut1->DeviceID(); },
            guarded([&c](TMMDeviceId id) { c.MMWaveOut1->SetDeviceID(id); }),
            [&c] { return c.MMWaveOut1->CallBackMode(); },
            guarded([&c](TMMCBMode m) { c.MMWaveOut1->SetCallBackMode(m); }),
            rescan,
        });
}

void TDeviceWindows::DeclareSettings()
{
    // device adds one integer value, read with get and restored with set. An exception from set
    // while loading is reported instead of thrown.
    auto device = [this](int seq, int loadSeq, const char* name, std::function<int()> get, std::function<void(int)> set) {
        m_settings.AddRegistryValue(TRegistryValue{{ssRegistry, seq}, {lsDevices, loadSeq}, QString::fromLatin1(name),
                                                   [get] { return QVariant(get()); },
                                                   [this, set](const QVariant& v) {
                                                       try {
                                                           set(v.toInt());
                                                       } catch (const std::exception& e) {
                                                           ReportDeviceError(e);
                                                       }
                                                   }});
    };
    TAnalyzerChain& c = m_chain;
    auto cbMode = [](auto* device, int mode) {
        // A stored mode outside cmWindow..cmThread is ignored, so the device keeps its current
        // callback mode.
        if (mode >= cmWindow && mode <= cmThread)
            device->SetCallBackMode(static_cast<TMMCBMode>(mode));
    };
    // Step 0 closes every device before steps 1 to 5 set ids and modes, which open devices would
    // refuse.
    m_settings.AddLoadAction({{lsDevices, 0}, [&c] { c.CloseDevices(); }});
    device(rsDeviceIdOut, 1, "DeviceID out", [&c] { return c.MMWaveOut1->DeviceID(); }, [&c](int v) { c.MMWaveOut1->SetDeviceID(v); });
    device(rsCBModeOut, 2, "CBMode out", [&c] { return int(c.MMWaveOut1->CallBackMode()); },
           [&c, cbMode](int v) { cbMode(c.MMWaveOut1.get(), v); });
    device(rsDeviceIdIn, 3, "DeviceID in", [&c] { return c.MMWaveIn1->DeviceID(); }, [&c](int v) { c.MMWaveIn1->SetDeviceID(v); });
    device(rsCBModeIn, 4, "CBMode in", [&c] { return int(c.MMWaveIn1->CallBackMode()); },
           [&c, cbMode](int v) { cbMode(c.MMWaveIn1.get(), v); });
    device(rsRecIdIn, 5, "RecID in", [&c] { return c.wavRecorder->DeviceID(); }, [&c](int v) { c.wavRecorder->SetDeviceID(v); });
}

void TDeviceWindows::FirstStartSetUp()
{
    try {
        // The two flags and the rate come straight from the registry, as false and 0 when the
        // values are absent.
        m_inputSetupDone = RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "soundIn", false);
        m_outputSetupDone = RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "soundOut", false);
        const int rate = RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "Samplerate", 0);
        if (m_drvIn)
            m_drvIn->SelectSampleRate(rate);
        // The input window runs modally. Its choice is written at once and the flag is stored, so
        // later starts skip the window.
        if (!m_inputSetupDone && m_drvIn) {
            TDialogService::Current().ExecModal(m_drvIn);
            WriteInputDevices();
            RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "soundIn", true);
            m_inputSetupDone = true;
        }
        if (!m_outputSetupDone && m_drvOut) {
            // The output window goes through OutputDevice1Click, which also closes the devices and
            // writes the output values.
            OutputDevice1Click();
            RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "soundOut", true);
            m_outputSetupDone = true;
        }
    } catch (...) {
        // A failing first-start set-up must not keep the analyzer from starting, but is said.
        platform::HandleApplicationException(std::current_exception(), "TDeviceWindows");
    }
}

void TDeviceWindows::StartInput()
{
    try {
        // A good start clears the last error, so the same failure can be shown again if it recurs.
        m_chain.MMWaveIn1->Start();
        m_lastError.clear();
        ShowDeviceStatus(true);
    } catch (const std::exception& e) {
        ShowDeviceStatus(false);
        ReportDeviceError(e);
    }
}

// The built-in test signal standing in for a missing sound card must not be taken for a microphone.
void TDeviceWindows::ShowDeviceStatus(bool InputStarted)
{
    if (!m_status)
        return;
    const auto inName = [](int id) { return QString::fromStdString(WaveInDeviceName(id)); };
    const auto outName = [](int id) { return QString::fromStdString(WaveOutDeviceName(id)); };
    const TMMDeviceId in = m_chain.MMWaveIn1->DeviceID();
    // The input is always named. The output is added only when its text contains "(built-in)", so
    // a working output device adds nothing to the line.
    QString text = InputStarted ? "Input: " + RunningDeviceText(inName, in)
                                : QString("Input: \"%1\" could not be opened").arg(inName(in));
    const QString out = RunningDeviceText(outName, m_chain.MMWaveOut1->DeviceID());
    if (out.contains("(built-in)"))
        text += "    Output: " + out;
    m_status->setText(text);
    m_status->setToolTip(text);
}

// Busy, unplugged or refusing the format: the window stays usable and the user can pick another.
void TDeviceWindows::ReportDeviceError(const std::exception& e)
{
    const QString text = QString::fromStdString(e.what());
    // The same text twice in a row is shown once; e.g. a device that fails on each retry raises
    // one message until a different error or a good start changes m_lastError.
    if (text == m_lastError)
        return;
    m_lastError = text;
    ShowUserMessage(m_owner, text);
}

void TDeviceWindows::InputDevice1Click()
{
    // Devices are closed before the window opens, since their properties cannot change while open.
    // The input is restarted afterwards whether or not the choice changed.
    m_chain.CloseDevices();
    if (m_drvIn)
        TDialogService::Current().ExecModal(m_drvIn);
    WriteInputDevices();
    StartInput();
}

// Written at once, so the choice survives a program that never closes its window.
void TDeviceWindows::WriteInputDevices()
{
    // The recorder always follows the input device here, replacing any separate recorder choice.
    m_chain.wavRecorder->SetDeviceID(m_chain.MMWaveIn1->DeviceID());
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "DeviceID in", m_chain.MMWaveIn1->DeviceID());
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "RecID in", m_chain.wavRecorder->DeviceID());
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "CBMode in", static_cast<int>(m_chain.MMWaveIn1->CallBackMode()));
}

void TDeviceWindows::OutputDevice1Click()
{
    // Closes every device, the input too, and starts none of them again.
    m_chain.CloseDevices();
    if (m_drvOut)
        TDialogService::Current().ExecModal(m_drvOut);
    WriteOutputDevices();
}

void TDeviceWindows::WriteOutputDevices()
{
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "DeviceID out", m_chain.MMWaveOut1->DeviceID());
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "CBMode out", static_cast<int>(m_chain.MMWaveOut1->CallBackMode()));
}

void TDeviceWindows::SetupforInput1Click()
{
    // The desktop's own mixer stands in for the system volume control.
    for (const char* mixer : {"pavucontrol", "gnome-control-center", "alsamixer"}) {
        const QString program = QStandardPaths::findExecutable(QString::fromUtf8(mixer));
        if (program.isEmpty())
            continue;
        // The first program found is tried and the search ends there even if it fails to start.
        // The final message appears only when none is found.
        bool started = false;
        // gnome-control-center is opened on its sound page. alsamixer is a terminal program, so it
        // runs inside x-terminal-emulator.
        if (QString::fromUtf8(mixer) == "gnome-control-center")
            started = QProcess::startDetached(program, {"sound"});
        else if (QString::fromUtf8(mixer) == "alsamixer")
            started = QProcess::startDetached("x-terminal-emulator", {"-e", program});
        else
            started = QProcess::startDetached(program, {});
        if (!started)
            ShowUserMessage(m_owner, "The volume control " + program + " could not be started.");
        return;
    }
    ShowUserMessage(m_owner, "No volume control program was found on this system.");
}
