#include "analysis/Weighting.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace {

// The weighting's pole frequencies in Hz.
constexpr double F1 = 20.598997;
constexpr double F2 = 107.65265;
constexpr double F3 = 737.86223;
constexpr double F4 = 12194.217;

// Bilinear transform of s / (s + w): exact enough, the section is flat where warping bends it.
void HighPass(double Corner, double Rate, double& b, double& a)
{
    const double k = 2.0 * Rate;
    const double w = 2.0 * std::numbers::pi * Corner;
    b = k / (k + w);
    a = (w - k) / (k + w);
}

} // namespace

const char* WeightingName(TWeighting Weighting)
{
    switch (Weighting) {
    case wtA: return "A";
    case wtC: return "C";
    default: return "Z";
    }
}

void TWeightingFilter::Design(TWeighting Weighting, double SampleRate)
{
    m_weighting = Weighting;
    m_rate = SampleRate;
    m_sections = 0;
    m_gain = 1.0;
    m_section = {};
    if (Weighting == wtZ)
        return;

    // Two first-order high passes make one biquad: (b - b z^-1)(c - c z^-1) / (1 + a z^-1)(1 + d z^-1).
    auto pair = [](double b, double a, double c, double d) {
        TSection s;
        s.b0 = b * c;
        s.b1 = -2.0 * b * c;
        s.b2 = b * c;
        s.a1 = a + d;
        s.a2 = a * d;
        return s;
    };
    double b1, a1, b2, a2;
    HighPass(F1, SampleRate, b1, a1);
    m_section[m_sections++] = pair(b1, a1, b1, a1);
    if (Weighting == wtA) {
        HighPass(F2, SampleRate, b1, a1);
        HighPass(F3, SampleRate, b2, a2);
        m_section[m_sections++] = pair(b1, a1, b2, a2);
    }

    // The low pass 1 / (1 + s/w4)^2: poles where the analogue ones map, and a first-order
    // numerator whose squared magnitude c0 + c1·cos(w) is a least-squares fit, in relative terms,
    // to the analogue magnitude times the denominator's, up to 16.5 kHz or 0.4 of the rate.
    const double p = std::exp(-2.0 * std::numbers::pi * F4 / SampleRate);
    const double d1 = -2.0 * p, d2 = p * p;
    double s00 = 0, s01 = 0, s11 = 0, r0 = 0, r1 = 0;
    const double top = std::min(16500.0, 0.4 * SampleRate);
    const int points = 400;
    for (int i = 0; i < points; ++i) {
        const double f = 10.0 * std::pow(top / 10.0, double(i) / (points - 1));
        const double w = 2.0 * std::numbers::pi * f / SampleRate;
        const std::complex<double> z1 = std::polar(1.0, -w);
        const double den = std::norm(1.0 + d1 * z1 + d2 * z1 * z1);
        const double ratio = f / F4;
        const double target = den / ((1.0 + ratio * ratio) * (1.0 + ratio * ratio));
        // Weighted by 1/target, so every frequency counts by its relative error.
        const double u = 1.0 / target, v = std::cos(w) / target;
        s00 += u * u;
        s01 += u * v;
        s11 += v * v;
        r0 += u;
        r1 += v;
    }
    const double det = s00 * s11 - s01 * s01;
    const double c0 = (r0 * s11 - r1 * s01) / det;
    const double c1 = (s00 * r1 - s01 * r0) / det;
    const double hi = std::sqrt(std::max(c0 + c1, 0.0));
    const double lo = std::sqrt(std::max(c0 - c1, 0.0));
    TSection low;
    low.b0 = 0.5 * (hi + lo);
    low.b1 = 0.5 * (hi - lo);
    low.a1 = d1;
    low.a2 = d2;
    m_section[m_sections++] = low;

    m_gain = 1.0 / std::pow(10.0, ResponseDb(1000.0) / 20.0);
}

void TWeightingFilter::Reset()
{
    for (TSection& s : m_section)
        s.z1 = s.z2 = 0;
}

double TWeightingFilter::ResponseDb(double Frequency) const
{
    if (m_weighting == wtZ)
        return 0.0;
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * Frequency / m_rate);
    std::complex<double> h = m_gain;
    for (int i = 0; i < m_sections; ++i) {
        const TSection& s = m_section[i];
        h *= (s.b0 + s.b1 * z1 + s.b2 * z1 * z1) / (1.0 + s.a1 * z1 + s.a2 * z1 * z1);
    }
    return 20.0 * std::log10(std::abs(h));
}
