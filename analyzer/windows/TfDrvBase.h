#pragma once
// What the two device windows share: the device list, the callback-mode choice, OK and Cancel.
// They act on a device component through the accessors the main window gives them.
#include "framework/MMTypes.h"

#include <QDialog>

#include <functional>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;

struct TDeviceAccess {
    std::function<int()> DeviceCount;
    std::function<QString(int)> DeviceName; // -1 is the mapper; empty outside -1 .. count-1
    std::function<TMMDeviceId()> DeviceID;
    std::function<void(TMMDeviceId)> SetDeviceID;
    std::function<TMMCBMode()> CallBackMode;
    std::function<void(TMMCBMode)> SetCallBackMode;
    // Reads the system's devices again (a sound server started, a card plugged in).
    std::function<void()> Rescan;
};

// The device that really runs for a choice: the system default names what it stands for when
// that is one of the built-in devices, so the test signal is never taken for a microphone.
// Name is the device list's (-1 the mapper); the mapper takes the first listed device when no
// sound card exists, and the built-in devices are listed after every real one.
QString RunningDeviceText(const std::function<QString(int)>& Name, TMMDeviceId Id);

class TfDrvBase : public QDialog {
public:
    TfDrvBase(const QString& Caption, const QString& DeviceGroup, const QString& DeviceLabel, const QString& CallbackGroup,
              QWidget* Parent);

    void SetDevice(TDeviceAccess Access) { m_device = std::move(Access); }

    QComboBox* PlayCombo = nullptr;
    QLabel* labRunning = nullptr; // the device that runs for the chosen item
    QRadioButton* radioWindow = nullptr;
    QRadioButton* radioThread = nullptr;
    QRadioButton* radioInterrupt = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnRescan = nullptr; // reads the devices again
    QGroupBox* GroupBox1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QWidget* Page = nullptr;
    QTabWidget* Tabs = nullptr;

    virtual void FormShow();
    virtual void btnOkClick();
    void btnCancelClick();
    void btnRescanClick();

protected:
    // The line under the device list that names the running device.
    static constexpr int RunningHeight = 18;

    void showEvent(QShowEvent* e) override;
    // The device and mode chosen, for OK.
    TMMDeviceId SelectedDevice() const;
    TMMCBMode SelectedMode() const;
    void ShowRunningDevice();
    void FillDeviceList();
    TDeviceAccess m_device;
};
