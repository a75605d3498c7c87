// The weighting filters against the closed-form weighting of the standard, measured with sines.
#include "analysis/Weighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// The standard's weighting in dB, normalised to 0 dB at 1 kHz.
double Exact(TWeighting W, double f)
{
    const double f1 = 20.598997, f2 = 107.65265, f3 = 737.86223, f4 = 12194.217;
    auto raw = [&](double x) {
        const double x2 = x * x;
        if (W == wtC)
            return 20 * std::log10(f4 * f4 * x2 / ((x2 + f1 * f1) * (x2 + f4 * f4)));
        return 20 * std::log10(f4 * f4 * x2 * x2 /
                               ((x2 + f1 * f1) * std::sqrt(x2 + f2 * f2) * std::sqrt(x2 + f3 * f3) * (x2 + f4 * f4)));
    };
    return raw(f) - raw(1000.0);
}

// The filter's gain for a sine of f, from the RMS over whole cycles after it has settled.
double MeasuredDb(TWeighting W, double Rate, double f)
{
    TWeightingFilter filter;
    filter.Design(W, Rate);
    const long long settle = std::llround(0.5 * Rate);
    const double cycles = std::max(4.0, std::floor(f));
    const long long length = std::llround(cycles * Rate / f);
    double in = 0, out = 0;
    for (long long n = 0; n < settle + length; ++n) {
        const double x = std::sin(2 * std::numbers::pi * f * double(n) / Rate);
        const double y = filter.Process(x);
        if (n >= settle) {
            in += x * x;
            out += y * y;
        }
    }
    return 10 * std::log10(out / in);
}

const double NominalFrequencies[] = {20,  25,  31.5, 40,   50,   63,   80,   100,  125,  160,  200,  250,  315,
                                     400, 500, 630,  800,  1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300,
                                     8000, 10000, 12500, 16000};

TEST(WeightingTest, FollowsTheStandardFrom20HzTo16kHz)
{
    for (double rate : {44100.0, 48000.0})
        for (TWeighting w : {wtA, wtC})
            for (double nominal : NominalFrequencies) {
                // The standard's exact frequencies are base-ten: 1000 · 10^(n/10).
                const double f = 1000.0 * std::pow(10.0, std::round(10 * std::log10(nominal / 1000.0)) / 10.0);
                EXPECT_NEAR(MeasuredDb(w, rate, f), Exact(w, f), 0.3)
                    << WeightingName(w) << " at " << f << " Hz, " << rate << " Hz rate";
            }
}

TEST(WeightingTest, ZPassesTheSignalAndOtherRatesStayClose)
{
    TWeightingFilter z;
    z.Design(wtZ, 48000);
    EXPECT_EQ(z.Process(0.25), 0.25);
    // Well below Nyquist any rate follows the formula.
    for (double rate : {32000.0, 96000.0, 192000.0})
        for (double f : {31.62, 1000.0, 3981.07})
            EXPECT_NEAR(MeasuredDb(wtA, rate, f), Exact(wtA, f), 0.1) << f << " Hz at " << rate;
}

} // namespace
