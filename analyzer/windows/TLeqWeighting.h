#pragma once
// The weighting and level scale of the LEQ report's octave lines: A, B and C weighting of a
// frequency, a level scaled by a weighting quantised to 60/31 dB steps, and the logged dB value.
// Pure functions; no allocation.
#include <optional>

class TLeqWeighting {
public:
    // Items of the weighting groups: off (linear), A, B, C.
    enum { wtOff = 0, wtA = 1, wtB = 2, wtC = 3 };
    // The ten octave frequencies of the report, in report order.
    static constexpr int OctaveCount = 10;
    static constexpr int Octaves[OctaveCount] = {32, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

    // Weighting of Freq in dB for Item: -1 for "off" (the level scale still applies), A/B/C by
    // their curves, 0 for any other item; results below 0.0001 in magnitude are 0.
    static double WeightingDb(int Item, double Freq);
    // a scaled by x quantised to steps of 60/31 dB, rounded (halves to even).
    static long long WeightedLevel(long long a, double x);
    // The dB value of an octave line for the detector magnitude Magnitude (> 0); nullopt for 0,
    // which the report shows as a fixed text.
    static std::optional<double> OctaveDb(int Magnitude, int Item, double Freq);
};
