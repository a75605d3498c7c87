/*
 * Output preferences dialog: it only places the base's widgets and, on OK, records the device and
 * the callback mode in the registry.
 */
#include "analyzer/windows/TfDrvOut.h"
#include "analyzer/app/Registry.h"

#include <QPushButton>
#include <QTabWidget>

TfDrvOut::TfDrvOut(QWidget* Parent)
    : TfDrvBase("Output Preferences", " Playback Device ", "Select audio device to use for playback ", " Playback Callback ",
                Parent)
{
    setObjectName("fDrvOut");
    // The tab page must hold the callback group (to y 194 + RunningHeight) below Qt's taller tab bar.
    setFixedSize(342, 279 + RunningHeight);
    Tabs->setGeometry(8, 8, 326, 230 + RunningHeight);
    btnOk->setGeometry(166, 246 + RunningHeight, 80, 25);
    btnCancel->setGeometry(254, 246 + RunningHeight, 80, 25);
    btnRescan->setGeometry(8, 246 + RunningHeight, 80, 25);
}

void TfDrvOut::btnOkClick()
{
    // The base runs first, so the values read back are the ones the component holds after
    // SetDeviceID and SetCallBackMode.
    TfDrvBase::btnOkClick();
    if (m_device.DeviceID)
        RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "DeviceID out", m_device.DeviceID());
    if (m_device.CallBackMode)
        RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "CBMode out", static_cast<int>(m_device.CallBackMode()));
}
