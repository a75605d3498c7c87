/*
 * Input preferences dialog: it adds a sample-rate group under the base's device and callback
 * groups and places the base's tab widget and buttons. A chosen rate is applied at once through
 * ApplySampleRate, not held back until OK. OK also sets the recorder's device before the base
 * writes the capture device and mode. done() is the one way out: OK, Cancel and the close box all
 * reach it.
 */
#include "analyzer/windows/TfDrvIn.h"
#include "analyzer/app/Registry.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QPushButton>
#include <QTabWidget>
#include <QRadioButton>

TfDrvIn::TfDrvIn(QWidget* Parent)
    : TfDrvBase("Input Preferences", " Input Device ", "Select audio device to use for input ", " Input Callback ", Parent)
{
    setObjectName("fDrvIn");
    setFixedSize(346, 347 + RunningHeight);
    rg_sample = new QGroupBox("  Samplerate  ", Page);
    rg_sample->setObjectName("rg_sample");
    rg_sample->setGeometry(8, 198 + RunningHeight, 308, 44);
    rg_sample44100 = new QRadioButton("44100 Hz", rg_sample);
    rg_sample44100->setGeometry(10, 18, 140, 20);
    rg_sample48000 = new QRadioButton("48000 Hz", rg_sample);
    rg_sample48000->setGeometry(160, 18, 140, 20);
    // 48000 Hz is the rate selected when the window is built.
    rg_sample48000->setChecked(true);
    for (QRadioButton* r : {rg_sample44100, rg_sample48000})
        connect(r, &QRadioButton::clicked, this, [this] { rg_sampleClick(); });
    Tabs->setGeometry(8, 8, 330, 296 + RunningHeight);
    btnOk->setGeometry(170, 312 + RunningHeight, 80, 25);
    btnCancel->setGeometry(258, 312 + RunningHeight, 80, 25);
    btnRescan->setGeometry(8, 312 + RunningHeight, 80, 25);
}

int TfDrvIn::SampleRateIndex() const
{
    if (rg_sample44100->isChecked())
        return 0;
    if (rg_sample48000->isChecked())
        return 1;
    return -1;
}

void TfDrvIn::SelectSampleRate(int Index)
{
    // Any other index, such as -1 or 2, clears both buttons, so SampleRateIndex then gives -1.
    if (Index == 0 || Index == 1) {
        (Index == 0 ? rg_sample44100 : rg_sample48000)->setChecked(true);
    } else {
        // No selection: the exclusive group would keep one checked otherwise.
        rg_sample44100->setAutoExclusive(false);
        rg_sample48000->setAutoExclusive(false);
        rg_sample44100->setChecked(false);
        rg_sample48000->setChecked(false);
        rg_sample44100->setAutoExclusive(true);
        rg_sample48000->setAutoExclusive(true);
    }
    // Applies the choice as a click would; with nothing selected it returns without calling
    // ApplySampleRate.
    rg_sampleClick();
}

void TfDrvIn::rg_sampleClick()
{
    const int index = SampleRateIndex();
    if (index < 0 || !ApplySampleRate)
        return;
    ApplySampleRate(index == 0 ? 44100 : 48000);
}

void TfDrvIn::btnOkClick()
{
    // The recorder gets the device first; the base then sets the device and mode and accepts,
    // which ends in done.
    if (SetRecorderDeviceID)
        SetRecorderDeviceID(SelectedDevice());
    TfDrvBase::btnOkClick();
}

void TfDrvIn::done(int r)
{
    // Every end of the window: OK, Cancel or the close box.
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "Samplerate", SampleRateIndex());
    if (OnClosed)
        OnClosed();
    TfDrvBase::done(r);
}
