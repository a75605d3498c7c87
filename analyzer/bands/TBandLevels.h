#pragma once
// The band displays' arithmetic: a table of log-spaced bands, their levels taken from a peak
// detector's max-hold spectrum with an optional A, B or C weighting, and the held levels that fall
// slowly once the input drops. The stores are fixed members; nothing here allocates, so the
// per-trigger work may run for every display block. Main thread.
#include <cstdint>

class TMMPeakDetect;

// Items of the weighting selection.
enum TBandWeighting { bwOff, bwA, bwB, bwC };

class TBandLevels {
public:
    static constexpr int MaxBands = 256; // largest BandCount; the stores hold one band more
    // The display's frequency labels outside the zoom mode: third-octave centres and the top.
    static constexpr int32_t StandardLabels[33] = {20,   25,   31,   40,   50,   63,   80,    100,   125,   160,   200,
                                                   250,  315,  400,  500,  630,  800,  1000,  1250,  1600,  2000,  2500,
                                                   3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000, 22050, 24000};

    // 0 in the plain FFT modes; 32, 64, 128 or 256 in the band modes.
    int BandCount = 0;
    bool Zoom = false; // the zoom mode's bands over a chosen range (its levels are scaled higher)
    int BandCenter[MaxBands + 1] = {};
    int BandLow[MaxBands + 1] = {};
    int BandHigh[MaxBands + 1] = {};
    int BandLevel[MaxBands + 1] = {};
    int BandHold[MaxBands + 1] = {};

    // Fills centres and edges of BandCount + 1 bands from FromHz upward, BandCount - 1 steps
    // reaching ToHz; Extra narrows the bands below their spacing so that neighbours leave gaps.
    void BuildBandTable(double FromHz, double ToHz, double Extra);
    // The octave modes' table: BandCount bands from 20 Hz in steps of a third of a decade's
    // tenth times 32/BandCount (the standard third-octave series for 32 bands, half, quarter and
    // eighth steps for more), so that every scale label stands at the band of its frequency.
    void BuildOctaveBandTable(double Extra);
    void ClearHold();

    // Weighting in dB at FreqHz for a weighting item (0 for bwOff). Frequencies of 0 Hz and
    // below, where the curves have no value, give -200 dB.
    static double WeightingDb(int Weighting, double FreqHz);
    // Level a scaled by the weighting x + 50 dB, quantised to steps of 60/31 dB.
    static int WeightedLevel(double a, double x);
    // The factor WeightedLevel scales by.
    static double WeightedGain(double x);

    // A band level of a full-scale sine: BandLevel and BandHold hold 16 × the amplitude that
    // a sine of the band's power has (the spectrum's linear values).
    static constexpr double FullScale = 16.0 * 32768.0;
    // One update from the detector's max-hold spectrum: levels of all BandCount + 1 bands, then
    // weighted, the held values of the first BandCount bands into Display, and the hold falling
    // by 1/(10·DecayA) per call. A band's level is the power of the detector's bins between the
    // geometric means of its centre and its neighbours' (the bands meet, so no tone falls
    // between two), so pink noise gives equal third-octave bands; a band narrower than the
    // detector resolves reads at least the strongest bin in it as a sine. Display takes
    // the spectrum's logarithmic units (LogUnits: 0 at -60 dBFS) or its linear values. Returns the
    // first band with the largest displayed value, whose frequency the peak label shows.
    int ComputeBandLevels(const TMMPeakDetect& Detector, int Weighting, bool Zoom, int DecayA, int32_t* Display,
                          bool LogUnits = false);
    // dBFS of a band level (BandLevel, BandHold).
    static double LevelDb(int Level);

    // The peak label's frequency for band T: the standard label of its third-octave for the octave
    // modes, the band centre for 256 bands. Labels: the display's 33 scale labels.
    float PeakFrequency(int T, const int32_t* Labels) const;

private:
    // The exact centres BuildBandTable stepped through and their ratio.
    double m_centre[MaxBands + 1] = {};
    double m_ratio = 1;
    // The weighting's factor of band J, worked out again only when the weighting or the band's
    // centre changed.
    double BandGain(int Weighting, int J);
    struct TBandGain {
        int Weighting = -1;
        int Centre = 0;
        double Gain = 1;
    };
    TBandGain m_gains[MaxBands + 1];

    // The band levels taken from the detector's maxima, with what they were taken from: the
    // maxima change once a buffer, the updates come with every display block.
    struct TLevelSource {
        const TMMPeakDetect* Detector = nullptr; // none: nothing kept
        uint32_t Version = 0;
        double Ratio = 1;
        int Weighting = 0, Bands = 0, Bins = 0;
        bool Zoom = false;
        float BinWidth = 0;
        bool operator==(const TLevelSource&) const = default;
    };
    bool KeptLevelsHold(const TLevelSource& Source) const;
    void TakeLevels(const TMMPeakDetect& Detector, const TLevelSource& Source);
    TLevelSource m_kept;
    int m_keptLevel[MaxBands + 1] = {};
    int m_keptLow[MaxBands + 1] = {};
    int m_keptHigh[MaxBands + 1] = {};
    int m_keptCentre[MaxBands + 1] = {};
};
