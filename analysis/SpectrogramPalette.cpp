/*
 * Builds three 256-entry colour tables: two from the polynomial fits, evaluated at 256 evenly
 * spaced points and packed as opaque 0xAARRGGBB, and one as a plain grey ramp. Each table is built
 * on the first PaletteTable call and kept for the rest of the program. PaletteName and
 * PaletteByName translate between the enum and its names, and any enum value not named is treated
 * as viridis.
 */
#include "analysis/SpectrogramPalette.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace {

using Poly = std::array<std::array<double, 3>, 7>;

// Degree-6 polynomial fits of the perceptually uniform maps, per channel, in t = 0 … 1; they stay
// within about 1 % of the published tables.
constexpr Poly ViridisFit = {{{0.2777273272234177, 0.005407344544966578, 0.3340998053353061},
                              {0.1050930431085774, 1.404613529898575, 1.384590162594685},
                              {-0.3308618287255563, 0.214847559468213, 0.09509516302823659},
                              {-4.634230498983486, -5.799100973351585, -19.33244095627987},
                              {6.228269936347081, 14.17993336680509, 56.69055260068105},
                              {4.776384997670288, -13.74514537774601, -65.35303263337234},
                              {-5.435455855934631, 4.645852612178535, 26.3124352495832}}};
constexpr Poly MagmaFit = {{{-0.002136485053939582, -0.000749655052795221, -0.005386127855323933},
                            {0.2516605407371642, 0.6775232436837668, 2.494026599312351},
                            {8.353717279216625, -3.577719514958484, 0.3144679030132573},
                            {-27.66873308576866, 14.26473078096533, -13.64921318813922},
                            {52.17613981234068, -27.94360607168351, 12.94416944238394},
                            {-50.76852536473588, 29.04658282127291, 4.23415299384598},
                            {18.65570506591883, -11.48977351997711, -5.601961508734096}}};

uint32_t Pack(double R, double G, double B)
{
    // Each channel is clamped to 0 … 1 and rounded to a byte: 0.5 gives lround(127.5) = 128.
    auto byte = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return 0xFF000000u | byte(R) << 16 | byte(G) << 8 | byte(B);
}

std::array<uint32_t, 256> FromFit(const Poly& Fit)
{
    std::array<uint32_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        // Entry i samples the fit at i / 255, so entries 0 and 255 fall on its two ends.
        const double x = i / 255.0;
        double c[3];
        for (int ch = 0; ch < 3; ++ch) {
            double v = 0.0;
            // Horner's rule from the degree-6 row down; row d holds the coefficients of x^d for
            // each channel.
            for (int d = 6; d >= 0; --d)
                v = v * x + Fit[d][ch];
            c[ch] = v;
        }
        t[i] = Pack(c[0], c[1], c[2]);
    }
    return t;
}

std::array<uint32_t, 256> Grey()
{
    std::array<uint32_t, 256> t{};
    // Equal red, green and blue at full alpha, from black at entry 0 to white at 255.
    for (uint32_t i = 0; i < 256; ++i)
        t[i] = 0xFF000000u | i << 16 | i << 8 | i;
    return t;
}

} // namespace

const char* PaletteName(TSpectrogramPalette Palette)
{
    switch (Palette) {
    case spMagma: return "magma";
    case spGrey: return "grey";
    // Any other value, spViridis included.
    default: return "viridis";
    }
}

bool PaletteByName(const std::string& Name, TSpectrogramPalette& Palette)
{
    std::string n(Name);
    // The characters are lower-cased through unsigned char, because std::tolower needs a value an
    // unsigned char can hold.
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // An unknown name returns false and leaves Palette untouched.
    if (n == "viridis")
        Palette = spViridis;
    else if (n == "magma")
        Palette = spMagma;
    else if (n == "grey" || n == "gray" || n == "greyscale" || n == "grayscale")
        Palette = spGrey;
    else
        return false;
    return true;
}

const uint32_t* PaletteTable(TSpectrogramPalette Palette)
{
    // Function-local statics are initialised once, on the first call, and C++ keeps that single
    // even when first calls run at the same time.
    static const std::array<uint32_t, 256> viridis = FromFit(ViridisFit);
    static const std::array<uint32_t, 256> magma = FromFit(MagmaFit);
    static const std::array<uint32_t, 256> grey = Grey();
    switch (Palette) {
    case spMagma: return magma.data();
    case spGrey: return grey.data();
    default: return viridis.data();
    }
}
