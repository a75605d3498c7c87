/*
 * Computes a weighting curve's dB at a frequency, scales a magnitude by that dB after snapping it
 * to a 60/31 dB grid, and turns the scaled magnitude into the octave line's logged value.
 */
#include "analyzer/windows/TLeqWeighting.h"

#include <cmath>

namespace {
constexpr double C1 = 148840000.0; // 12200^2
constexpr double C2 = 424.36;      // 20.6^2
} // namespace

double TLeqWeighting::WeightingDb(int Item, double Freq)
{
    const double s = Freq * Freq;
    double db;
    switch (Item) {
    case wtOff:
        return -1.0;
    case wtA:
        db = 20.0 * std::log10(s * s * C1 / ((s + C2) * (s + C1) * std::sqrt(s + 11599.29) * std::sqrt(s + 544496.41))) + 2.0;
        break;
    case wtB:
        db = 20.0 * std::log10(Freq * s * C1 / ((s + C2) * (s + C1) * std::sqrt(s + 25074.7))) + 0.17;
        break;
    case wtC:
        db = 20.0 * std::log10(s * C1 / ((s + C2) * (s + C1))) + 0.06;
        break;
    default:
        return 0.0;
    }
    return std::fabs(db) < 0.0001 ? 0.0 : db;
}

long long TLeqWeighting::WeightedLevel(long long a, double x)
{
    // For x = −1 (off), 109·31/60 = 56.32 rounds to k = 56, so g = −60 + 56·60/31 ≈ 48.39 dB, a
    // factor of about 263.
    const double k = std::nearbyint((x + 110.0) * 31.0 / 60.0);
    const double g = -60.0 + k * 60.0 / 31.0;
    return std::llrint(static_cast<double>(a) * std::pow(10.0, g / 20.0));
}

std::optional<double> TLeqWeighting::OctaveDb(int Magnitude, int Item, double Freq)
{
    // A zero magnitude and one that scales down to zero or less both give nullopt, so the log
    // below never sees zero.
    if (Magnitude <= 0)
        return std::nullopt;
    const double m1 = static_cast<double>(WeightedLevel(Magnitude, WeightingDb(Item, Freq)));
    if (m1 <= 0)
        return std::nullopt;
    const double log23 = std::log2(3.0);
    return std::fabs(log23 * std::log10(m1 * log23)) * 10.0 - 6.0;
}
