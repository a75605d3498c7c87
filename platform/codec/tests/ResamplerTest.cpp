// Rate conversion of a tone between common rates, where each output's filter weights come from a
// table of the places an output can fall, and between rates with too many such places, where
// they are worked out for every frame.
#include "platform/codec/Resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using namespace platform;

TEST(Resampler, AToneKeepsItsLevelAndFrequencyAtEveryRate)
{
    struct Case {
        unsigned in, out;
    };
    for (const Case c : {Case{48000, 44100}, Case{44100, 48000}, Case{44100, 22050}, Case{8000, 44100},
                         Case{44100, 47999}, Case{47999, 44100}}) {
        for (const bool highQuality : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.in << " -> " << c.out << (highQuality ? ", high quality" : ""));
            Resampler r(1, c.in, c.out, highQuality, 1000);
            std::vector<double> in(1000), out(r.OutputCapacity()), all;
            for (unsigned fed = 0; fed < c.in; fed += 1000) { // one second of a 1 kHz tone at half scale
                for (unsigned i = 0; i < 1000; ++i)
                    in[i] = 0.5 * std::sin(2 * std::numbers::pi * 1000 * (fed + i) / c.in);
                const size_t n = r.Process(in.data(), 1000, out.data());
                all.insert(all.end(), out.begin(), out.begin() + long(n));
            }
            const double expected = double(1000 * ((c.in + 999) / 1000)) * c.out / c.in;
            // All but the filter's delay: at most 40 input frames.
            EXPECT_NEAR(double(all.size()), expected, 40.0 * std::max(1.0, double(c.out) / c.in));
            double re = 0, im = 0;
            const size_t from = 200, to = all.size() - 200;
            for (size_t i = from; i < to; ++i) {
                const double w = 2 * std::numbers::pi * 1000 * double(i) / c.out;
                re += all[i] * std::cos(w);
                im += all[i] * std::sin(w);
            }
            EXPECT_NEAR(2 * std::hypot(re, im) / double(to - from), 0.5, 0.005) << "the tone at 1 kHz, at its level";
            // Output frame j is the input at time j / out: a sine stays a sine, not a cosine.
            EXPECT_NEAR(std::atan2(re, im), 0.0, 0.01) << "in step with the input";
            // And frame by frame: what differs from the ideal tone lies below the filter's floor.
            double error = 0, signal = 0;
            for (size_t i = from; i < to; ++i) {
                const double ideal = 0.5 * std::sin(2 * std::numbers::pi * 1000 * double(i) / c.out);
                error += (all[i] - ideal) * (all[i] - ideal);
                signal += ideal * ideal;
            }
            EXPECT_LT(10 * std::log10(error / signal), highQuality ? -110.0 : -75.0) << "dB against the ideal tone";
        }
    }
}
