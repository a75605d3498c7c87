/*
 * Shared base of the input and output device dialogs. It builds the Audio tab with a device list,
 * a line naming the device that really runs, the callback-mode radios, and OK, Cancel and Rescan
 * buttons, whose positions the subclasses set. Every access to the device goes through the
 * TDeviceAccess functions installed by SetDevice. Row k of the list holds device k-1, with row 0
 * for the mapper (-1). On show the devices are read again, the list is refilled and the radios
 * follow the component's mode; OK writes the chosen device and mode back and accepts.
 */
#include "analyzer/windows/TfDrvBase.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

QString RunningDeviceText(const std::function<QString(int)>& Name, TMMDeviceId Id)
{
    static const QString BuiltIn = "(built-in)";
    // An empty Name function is treated like an empty device list.
    const QString first = Name ? Name(0) : QString();
    if (first.isEmpty())
        return "No sound device found";
    // The system default is the first listed device when that is a sound server's shared route
    // (the server decides which card), or a built-in one (there is no card).
    if (Id == -1 && first.endsWith("(shared)"))
        return first;
    // When the mapper's first device is a built-in one, its name is shown with a note that there
    // is no card; otherwise the mapper's own name, Name(-1), is shown.
    if (Id == -1)
        return first.endsWith(BuiltIn) ? first + QString::fromUtf8(" \u2014 no sound card found") : Name(-1);
    const QString name = Name(Id);
    // An id outside the list has an empty name, so for example id 3 with no such device gives
    // "Device 3 is not present".
    return name.isEmpty() ? QString("Device %1 is not present").arg(Id) : name;
}

TfDrvBase::TfDrvBase(const QString& Caption, const QString& DeviceGroup, const QString& DeviceLabel,
                     const QString& CallbackGroup, QWidget* Parent)
    : QDialog(Parent)
{
    setWindowTitle(Caption);
    setModal(true);
    Tabs = new QTabWidget(this);
    Page = new QWidget;
    Tabs->addTab(Page, "Audio");

    GroupBox1 = new QGroupBox(DeviceGroup, Page);
    GroupBox1->setObjectName("GroupBox1");
    // The group grows by RunningHeight to make room for labRunning under the list, and GroupBox2
    // moves down by the same amount.
    GroupBox1->setGeometry(8, 8, 308, 70 + RunningHeight);
    auto* label6 = new QLabel(DeviceLabel, GroupBox1);
    label6->setObjectName("Label6");
    label6->setGeometry(10, 18, 290, 16);
    PlayCombo = new QComboBox(GroupBox1);
    PlayCombo->setObjectName("PlayCombo");
    PlayCombo->setEditable(false);
    PlayCombo->setGeometry(10, 38, 288, 22);
    labRunning = new QLabel(GroupBox1);
    labRunning->setObjectName("labRunning");
    labRunning->setGeometry(10, 62, 290, RunningHeight);
    // Qt emits this change from clear and from the first addItem as well, so FillDeviceList's
    // changes also rewrite the line.
    connect(PlayCombo, &QComboBox::currentIndexChanged, this, [this] { ShowRunningDevice(); });

    GroupBox2 = new QGroupBox(CallbackGroup, Page);
    GroupBox2->setObjectName("GroupBox2");
    GroupBox2->setGeometry(8, 84 + RunningHeight, 308, 110);
    auto* label1 = new QLabel("Select the callback method to be used", GroupBox2);
    label1->setObjectName("Label1");
    label1->setGeometry(10, 18, 290, 16);
    auto* label2 = new QLabel("Changing this may improve stability of playback", GroupBox2);
    label2->setObjectName("Label2");
    label2->setGeometry(10, 36, 290, 16);
    radioWindow = new QRadioButton("Window", GroupBox2);
    radioWindow->setObjectName("radioWindow");
    radioWindow->setGeometry(10, 58, 90, 20);
    radioThread = new QRadioButton("Thread", GroupBox2);
    radioThread->setObjectName("radioThread");
    radioThread->setGeometry(110, 58, 90, 20);
    radioInterrupt = new QRadioButton("Interrupt", GroupBox2);
    radioInterrupt->setObjectName("radioInterrupt");
    radioInterrupt->setGeometry(210, 58, 90, 20);

    btnOk = new QPushButton("OK", this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    btnRescan = new QPushButton("Rescan", this);
    btnRescan->setObjectName("btnRescan");
    btnRescan->setToolTip("Look for devices again: a sound server started, a card plugged in");
    connect(btnRescan, &QPushButton::clicked, this, [this] { btnRescanClick(); });
}

void TfDrvBase::showEvent(QShowEvent* e)
{
    // FormShow runs before the base event, so the list is already filled when the window appears.
    FormShow();
    QDialog::showEvent(e);
}

void TfDrvBase::FormShow()
{
    // What is there now, not what was there at the program's start.
    if (m_device.Rescan)
        m_device.Rescan();
    FillDeviceList();
    // Handlers at interrupt time are not offered on this platform.
    radioInterrupt->setEnabled(false);
    // Without a CallBackMode accessor, Window is checked. A cmCallback mode still checks the
    // disabled Interrupt radio.
    const TMMCBMode mode = m_device.CallBackMode ? m_device.CallBackMode() : cmWindow;
    (mode == cmThread ? radioThread : mode == cmCallback ? radioInterrupt : radioWindow)->setChecked(true);
}

void TfDrvBase::FillDeviceList()
{
    PlayCombo->clear();
    // When the count accessor is missing or reports no devices, the list stays empty.
    if (m_device.DeviceCount && m_device.DeviceCount() > 0) {
        const int count = m_device.DeviceCount();
        // Starting at -1 puts the mapper in row 0, so two devices give three rows: -1, 0 and 1.
        for (int k = -1; k < count; ++k)
            PlayCombo->addItem(m_device.DeviceName(k));
        // A device id maps to row id+1: device 1 goes to row 2, and the mapper (-1) goes to row 0.
        PlayCombo->setCurrentIndex(m_device.DeviceID() + 1);
    }
    ShowRunningDevice();
}

// The choice made in the list stays chosen when its device is still there.
void TfDrvBase::btnRescanClick()
{
    // The text and index are taken before FillDeviceList clears the list.
    const QString chosen = PlayCombo->currentText();
    const int chosenIndex = PlayCombo->currentIndex();
    if (m_device.Rescan)
        m_device.Rescan();
    FillDeviceList();
    // The mapper row is always row 0; any other choice is looked up by its name, so a device that
    // moved to another row stays chosen. When the name is gone (-1), the component's device chosen
    // by FillDeviceList stands.
    const int again = chosenIndex == 0 ? 0 : PlayCombo->findText(chosen);
    if (again >= 0)
        PlayCombo->setCurrentIndex(again);
}

void TfDrvBase::ShowRunningDevice()
{
    if (PlayCombo->count() == 0) {
        labRunning->setText("No sound device found");
        return;
    }
    labRunning->setText("Runs: " + RunningDeviceText(m_device.DeviceName, SelectedDevice()));
}

TMMDeviceId TfDrvBase::SelectedDevice() const
{
    // Converts the row back to a device id, or gives InvalidId when the list is empty.
    return PlayCombo->count() == 0 ? InvalidId : PlayCombo->currentIndex() - 1;
}

TMMCBMode TfDrvBase::SelectedMode() const
{
    // When neither Window nor Thread is checked, the result is cmCallback.
    return radioWindow->isChecked() ? cmWindow : radioThread->isChecked() ? cmThread : cmCallback;
}

void TfDrvBase::btnOkClick()
{
    // The device is written before the mode, and accept runs only after both.
    if (m_device.SetDeviceID)
        m_device.SetDeviceID(SelectedDevice());
    if (m_device.SetCallBackMode)
        m_device.SetCallBackMode(SelectedMode());
    accept();
}

void TfDrvBase::btnCancelClick()
{
    reject();
}
