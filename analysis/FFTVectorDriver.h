#pragma once
// Stage schedule shared by the vector kernel sets; each set includes it with its own Ops, so
// every instantiation stays inside that set's translation unit (and instruction set).
#include <cstddef>

namespace {

// Blocks up to this many points run stage by stage; larger ones go depth first so that a
// block's data and its smaller stages' factors stay in the first-level cache.
constexpr size_t kBreadthFirstPoints = 1024;

template <class Ops, bool Inverse>
void RunRadix4Block(float* d, size_t span, const float* tw)
{
    if (span > kBreadthFirstPoints) {
        Ops::template Radix4<Inverse>(d, span / 4, tw);
        const float* next = tw + 3 * span;
        for (size_t s = 0; s < 4; ++s)
            RunRadix4Block<Ops, Inverse>(d + 2 * s * (span / 4), span / 4, next);
        return;
    }
    for (size_t l = span; l > 16; l /= 4) {
        for (size_t b = 0; b < span; b += l)
            Ops::template Radix4<Inverse>(d + 2 * b, l / 4, tw);
        tw += 3 * l;
    }
    Ops::template Last16<Inverse>(d, span / 16, tw);
}

// M >= 16 points, Order = log2 M.
template <class Ops, bool Inverse>
void RunStages(float* d, size_t m, unsigned order, const float* tw)
{
    if (order & 1) {
        Ops::template Radix2<Inverse>(d, m / 2, tw);
        tw += 2 * m;
        RunRadix4Block<Ops, Inverse>(d, m / 2, tw);
        RunRadix4Block<Ops, Inverse>(d + m, m / 2, tw);
    } else {
        RunRadix4Block<Ops, Inverse>(d, m, tw);
    }
}

} // namespace
