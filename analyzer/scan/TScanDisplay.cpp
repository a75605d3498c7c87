/*
 * Sets a TMMSpectrum's analysis and drawing settings in three ways: from fixed design values, from
 * a project file's selector entries, or for the plain FFT bar mode, whose label offset depends
 * only on the FFT length and whether the rate is 44100 Hz.
 */
#include "analyzer/scan/TScanDisplay.h"

#include "analyzer/app/ComponentIndex.h"
#include "analyzer/app/IniFile.h"
#include "analysis/MMSpectrum.h"

#include <QColor>

#include <algorithm>

void TScanDisplay::DesignSettings(TMMSpectrum& s)
{
    s.SetSampleRate(44100);
    s.SetBitLength(b16Bit);
    s.SetMode(mStereo);
    s.SetFFTLength(2048);
    s.SetLogFreq(true);
    s.SetLogAmp(true);
    s.SetWindow(fwWelch);
    s.SetDecayMode(dmStepUp);
    s.SetDecay(7);
    s.SetVerticalScale(7);
    s.SetPeakSpeed(1);
    s.SetDisplayPeak(true);
    s.SetDrawFreqScale(true);
    s.SetDrawAmpScale(true);
    s.SetDrawGrid(true);
    s.SetColors(scBar1, Qt::yellow);
    s.SetColors(scBar2, Qt::yellow);
    s.SetPoint1(85);
    s.SetPoint2(86);
    s.SetSpotSpace(0);
}

void TScanDisplay::ProjectAnalysis(TMMSpectrum& s, const QString& ProjectFile)
{
    const TIniFile ini(ProjectFile);
    auto item = [&](const char* Control, int Last) {
        // A missing key reads -1 and clamps to 0, the first item; a stored value above Last, say 9
        // for the window, becomes Last.
        return std::clamp(ini.ReadInteger(ComponentSection("SpinBnt"), ComponentKey(Control), -1), 0, Last);
    };
    s.SetChannel(static_cast<TMMChannel>(item("MMSpinButton2", 2)));
    s.SetWindow(static_cast<TMMFFTWindow>(item("MMSpinButton3", 6)));
    s.SetDecayMode(static_cast<TMMDecayMode>(item("MMSpinButton4", 3)));
}

float TScanDisplay::FftBarsOffset(int FFTLength, bool CdRate)
{
    return FFTLength == 2048 ? (CdRate ? 9.5f : -7.8f) : (CdRate ? -1.3f : 3.9f);
}

void TScanDisplay::FftBarsMode(TMMSpectrum& s, int FFTLength, bool CdRate)
{
    s.SetFFTLength(FFTLength);
    s.SetDecay(7);
    // ApplyRecord recognises this mode by comparing FreqOffset with FftBarsOffset, so the offset
    // must come from that function.
    s.FreqOffset = FftBarsOffset(FFTLength, CdRate);
    s.SetLogFreq(true);
    s.SetLogAmp(true);
    s.UsePeakFreq = false;
    s.UseScaleLabels = false;
    s.SetEnabled(true);
}
