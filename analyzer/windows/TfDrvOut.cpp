#include "analyzer/windows/TfDrvOut.h"
#include "analyzer/app/Registry.h"

#include <QPushButton>
#include <QTabWidget>

TfDrvOut::TfDrvOut(QWidget* Parent)
    : TfDrvBase("Output Preferences", " Playback Device ", "Select audio device to use for playback ", " Playback Callback ",
                Parent)
{
    setObjectName("fDrvOut");
    setFixedSize(342, 259);
    Tabs->setGeometry(8, 8, 326, 210);
    btnOk->setGeometry(166, 226, 80, 25);
    btnCancel->setGeometry(254, 226, 80, 25);
}

void TfDrvOut::btnOkClick()
{
    TfDrvBase::btnOkClick();
    if (m_device.DeviceID)
        RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "DeviceID out", m_device.DeviceID());
    if (m_device.CallBackMode)
        RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "CBMode out", static_cast<int>(m_device.CallBackMode()));
}
