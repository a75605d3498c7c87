#pragma once
// The frequency weightings of a sound level meter, A, C and Z, as IIR filters in double precision.
// The high-frequency double pole lies close to Nyquist at 44.1 and 48 kHz, where a bilinear
// transform bends the response by several dB; that section is therefore built from the exact
// pole with a numerator fitted to the analogue magnitude, which keeps the whole filter within
// about 0.15 dB of the analogue weighting up to 16 kHz at 44.1 kHz.
#include <array>

enum TWeighting { wtA, wtC, wtZ };

// "A", "C", "Z".
const char* WeightingName(TWeighting Weighting);

class TWeightingFilter {
public:
    // Designs the filter for the rate; Z passes the signal unchanged. The gain at 1 kHz is 0 dB.
    void Design(TWeighting Weighting, double SampleRate);
    TWeighting Weighting() const { return m_weighting; }
    void Reset();

    // One sample; allocates nothing.
    double Process(double x)
    {
        if (m_weighting == wtZ)
            return x;
        double y = x * m_gain;
        for (int i = 0; i < m_sections; ++i) {
            TSection& s = m_section[i];
            const double out = s.b0 * y + s.z1;
            s.z1 = s.b1 * y - s.a1 * out + s.z2;
            s.z2 = s.b2 * y - s.a2 * out;
            y = out;
        }
        return y;
    }

    // The digital filter's magnitude in dB at Frequency (for display and checks).
    double ResponseDb(double Frequency) const;

private:
    struct TSection {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double z1 = 0, z2 = 0;
    };
    std::array<TSection, 3> m_section{};
    int m_sections = 0;
    double m_gain = 1.0;
    double m_rate = 48000.0;
    TWeighting m_weighting = wtZ;
};
