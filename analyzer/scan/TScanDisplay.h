#pragma once
// The main spectrum display's settings that a scan and the pair exports depend on, in one place
// so that the main window, the set-up panel and the command line set them alike.
#include "analysis/MMSpectrum.h"

#include <QString>

class TScanDisplay {
public:
    // The display as the main window is designed: 2048 points, Welch window, step-up decay 7,
    // logarithmic axes, yellow bars, grid and scales.
    static void DesignSettings(TMMSpectrum& Display);
    // The start values of the set-up panel's window and decay-mode selectors.
    static constexpr TMMFFTWindow DefaultWindow = fwGaussian;
    static constexpr TMMDecayMode DefaultDecayMode = dmStepUp;
    // The analysis choices of the set-up panel (channel, window, decay mode) as LoadSettings
    // applies them from a project file: a missing key is the selector's lowest item.
    static void ProjectAnalysis(TMMSpectrum& Display, const QString& ProjectFile);
    // The plain FFT display mode ("FFT> 2048 Bars" at 2048, the 4096 mode otherwise) that the
    // average menu chooses; CdRate: the input runs at 44100 Hz.
    static void FftBarsMode(TMMSpectrum& Display, int FFTLength, bool CdRate);
    // The frequency offset of the scale labels in that mode.
    static float FftBarsOffset(int FFTLength, bool CdRate);
};
