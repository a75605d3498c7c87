#include "analyzer/bands/TBandLevels.h"
#include "analysis/LevelReference.h"
#include "analysis/MMPeakDetect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Halves go to the even neighbour, as everywhere in the program.
long RoundEven(long double x)
{
    return std::lrint(static_cast<double>(x));
}

// The spectrum's logarithmic units of a band level: 0 at -60 dBFS and below.
int32_t LogUnitsOf(int Level)
{
    if (Level <= 0)
        return 0;
    const double units = LevelReference::DbfsToSpectrumUnits(TBandLevels::LevelDb(Level));
    return units > 0 ? static_cast<int32_t>(units) : 0;
}

} // namespace

void TBandLevels::BuildBandTable(double FromHz, double ToHz, double Extra)
{
    const int n = std::clamp(BandCount, 0, MaxBands);
    if (n < 2 || FromHz <= 0 || ToHz <= 0)
        return;
    const long double a = FromHz, b = ToHz;
    const long double span = std::log2(b) - std::log2(a);
    const long double k = span == 0 ? std::numeric_limits<long double>::infinity() : (n - 1) / span;
    const long double r = std::pow(2.0L, 1.0L / k);
    const long double q = k + Extra;
    // Edge ratio x = 2^m solves x - 1/x = 1/q: the edges lie 1/q of the centre apart. Written
    // with 1/q so that a range running downwards (q < 0) gives inverted edges instead of the
    // logarithm of a negative number, and an empty range (q infinite) gives one-bin bands.
    const long double iq = q == 0 ? 0 : 1 / q;
    const long double m = std::log2((iq + std::sqrt(iq * iq + 4)) / 2);
    long double f = a / r;
    m_ratio = static_cast<double>(r);
    for (int i = 0; i <= n; ++i) {
        f *= r;
        m_centre[i] = static_cast<double>(f);
        BandCenter[i] = static_cast<int>(std::trunc(f));
        BandLow[i] = static_cast<int>(RoundEven(std::pow(2.0L, -m) * BandCenter[i]));
        BandHigh[i] = static_cast<int>(RoundEven(std::pow(2.0L, m) * BandCenter[i]));
    }
}

void TBandLevels::BuildOctaveBandTable(double Extra)
{
    const int n = std::clamp(BandCount, 2, MaxBands);
    const double step = 3.2 / n; // decades per band: a tenth for 32 bands
    BuildBandTable(20, 20 * std::pow(10.0, step * (n - 1)), Extra);
}

double TBandLevels::LevelDb(int Level)
{
    return 20 * std::log10(Level / FullScale);
}

void TBandLevels::ClearHold()
{
    std::fill(std::begin(BandHold), std::end(BandHold), 0);
}

double TBandLevels::WeightingDb(int Weighting, double FreqHz)
{
    if (Weighting == bwOff)
        return 0;
    if (FreqHz <= 0)
        return -200;
    const double f = FreqHz, s = f * f;
    const double c1 = 148840000.0, c2 = 424.36;
    double w = 0;
    switch (Weighting) {
    case bwA:
        w = 20 * std::log10(c1 * s * s / ((s + c2) * std::sqrt(s + 11599.29) * std::sqrt(s + 544496.41) * (s + c1))) + 2.0;
        break;
    case bwB:
        w = 20 * std::log10(c1 * f * s / ((s + c2) * std::sqrt(s + 25074.7) * (s + c1))) + 0.17;
        break;
    case bwC:
        w = 20 * std::log10(c1 * s / ((s + c2) * (s + c1))) + 0.06;
        break;
    default:
        return 0;
    }
    return std::abs(w) < 0.0001 ? 0 : w;
}

double TBandLevels::WeightedGain(double x)
{
    const long k = RoundEven((x + 110) * 31 / 60);
    const double g = -60 + 60.0 * k / 31;
    return std::pow(10.0, g / 20);
}

int TBandLevels::WeightedLevel(double a, double x)
{
    return static_cast<int>(RoundEven(a * WeightedGain(x)));
}

double TBandLevels::BandGain(int Weighting, int J)
{
    TBandGain& g = m_gains[J];
    if (g.Weighting != Weighting || g.Centre != BandCenter[J])
        g = TBandGain{Weighting, BandCenter[J], WeightedGain(WeightingDb(Weighting, BandCenter[J]) - 50)};
    return g.Gain;
}

bool TBandLevels::KeptLevelsHold(const TLevelSource& Source) const
{
    const size_t bytes = sizeof(int) * static_cast<size_t>(Source.Bands + 1);
    return Source == m_kept && std::memcmp(m_keptLow, BandLow, bytes) == 0
        && std::memcmp(m_keptHigh, BandHigh, bytes) == 0 && std::memcmp(m_keptCentre, BandCenter, bytes) == 0;
}

void TBandLevels::TakeLevels(const TMMPeakDetect& Detector, const TLevelSource& Source)
{
    const int bands = Source.Bands, weighting = Source.Weighting;
    const int bins = Source.Bins;
    const double width = Source.BinWidth;
    const double powerScale = Detector.PowerScale(), amplitudeScale2 = Detector.AmplitudeScale2();
    // Below this width (half the analysis's noise bandwidth) a band holds too little of a tone's
    // main lobe for its power to say the tone's level; noise in such a band cannot be told from a
    // tone beside it anyway. Wider bands take the power alone, which reads noise without bias.
    const double resolved = powerScale > 0 ? width * amplitudeScale2 / powerScale / 2 : 0;
    const double halfStep = std::sqrt(m_ratio);
    for (int j = 0; j <= bands; ++j) {
        BandLevel[j] = 0;
        if (width <= 0 || !(m_ratio > 1))
            continue; // no format, or a range running downwards
        const double low = m_centre[j] / halfStep, high = m_centre[j] * halfStep;
        // The bins whose centre lies in [low, high).
        const int first = std::max(static_cast<int>(std::ceil(low / width)), 1);
        const int last = std::min(static_cast<int>(std::ceil(high / width)) - 1, bins - 1);
        double power = 0;
        float strongest = 0;
        for (int i = first; i <= last; ++i) {
            const float p = Detector.MaxPower(i);
            power += p;
            strongest = std::max(strongest, p);
        }
        power *= powerScale;
        if (high - low < resolved) {
            const int nearest = static_cast<int>(std::lround(m_centre[j] / width));
            if (nearest < bins)
                strongest = std::max(strongest, Detector.MaxPower(nearest));
            power = std::max(power, strongest * amplitudeScale2);
        }
        double v = std::sqrt(power) * FullScale;
        if (weighting != bwOff)
            v = static_cast<int>(RoundEven(v * BandGain(weighting, j)));
        BandLevel[j] = static_cast<int>(std::min(std::round(v), 2147483647.0));
    }
    // An analysis that ran meanwhile raises the version once more, so these are read again then.
    m_kept = Source;
    const size_t bytes = sizeof(int) * static_cast<size_t>(bands + 1);
    std::memcpy(m_keptLevel, BandLevel, bytes);
    std::memcpy(m_keptLow, BandLow, bytes);
    std::memcpy(m_keptHigh, BandHigh, bytes);
    std::memcpy(m_keptCentre, BandCenter, bytes);
}

int TBandLevels::ComputeBandLevels(const TMMPeakDetect& Detector, int Weighting, bool Zoom, int DecayA, int32_t* Display,
                                   bool LogUnits)
{
    const int n = std::clamp(BandCount, 0, MaxBands);
    // The version is read before the maxima are.
    const TLevelSource source{&Detector, Detector.MaximaVersion(), m_ratio, Weighting, n, Detector.BinCount(), Zoom,
                              Detector.BinWidth()};
    if (KeptLevelsHold(source))
        std::memcpy(BandLevel, m_keptLevel, sizeof(int) * static_cast<size_t>(n + 1));
    else
        TakeLevels(Detector, source);
    const int fall = 10 * std::max(DecayA, 1);
    int t = 0;
    for (int j = 0; j <= n; ++j) {
        int shown;
        if (BandLevel[j] > BandHold[j]) {
            shown = BandLevel[j];
            BandHold[j] = BandLevel[j];
        } else {
            shown = BandHold[j];
            BandHold[j] -= BandHold[j] / fall;
        }
        // The band above the top frequency is kept but has no place in the display.
        if (j < n) {
            Display[j] = LogUnits ? LogUnitsOf(shown) : shown;
            if (Display[j] > Display[t])
                t = j;
        }
    }
    return t;
}

float TBandLevels::PeakFrequency(int T, const int32_t* Labels) const
{
    switch (BandCount) {
    case 32:
        return static_cast<float>(Labels[std::clamp(T, 0, 32)]);
    case 64:
        return static_cast<float>(Labels[std::clamp(T / 2, 0, 32)]);
    case 128:
        return static_cast<float>(Labels[std::clamp(T / 4, 0, 32)]);
    default:
        return static_cast<float>(BandCenter[std::clamp(T, 0, MaxBands)]);
    }
}
