#pragma once
// "Input Preferences": the capture device, its callback mode, and the program's sample rate.
#include "analyzer/windows/TfDrvBase.h"

class QRadioButton;

class TfDrvIn : public TfDrvBase {
public:
    explicit TfDrvIn(QWidget* Parent = nullptr);

    QGroupBox* rg_sample = nullptr;
    QRadioButton* rg_sample44100 = nullptr;
    QRadioButton* rg_sample48000 = nullptr;

    // Applied at once, before OK or Cancel: the rate of the input, the recorder and the generator.
    std::function<void(int Rate)> ApplySampleRate;
    // Also sets the recorder's device on OK.
    std::function<void(TMMDeviceId)> SetRecorderDeviceID;
    // Run when the window ends, after "Samplerate" is written.
    std::function<void()> OnClosed;

    // Item index 0 (44100 Hz) or 1 (48000 Hz); -1 when none is selected.
    int SampleRateIndex() const;
    // Selects an item (out of range: none) and applies it, as a click would.
    void SelectSampleRate(int Index);
    void rg_sampleClick();

    void btnOkClick() override;
    void done(int r) override;
};
