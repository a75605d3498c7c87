#pragma once
// Window functions, the integer window table and the PCM-to-singles conversion that every
// analyzer applies to a block before its real FFT, so that all of them see the same scale.
#include "framework/MMTypes.h"

#include <cstdint>

struct TWaveFormatEx;

// Any other value behaves as fwRectangular.
enum TMMFFTWindow : uint8_t {
    fwRectangular = 0,
    fwHamming = 1,
    fwHanning = 2,
    fwBlackman = 3,
    fwGaussian = 4,
    fwWelch = 5,
    fwParzen = 6,
};

// Value at sample Index of a window Length samples long. The cosine windows are periodic
// (symmetric about Length/2); a Length below 1 gives 1.
float WindowValue(TMMFFTWindow Window, int Index, int Length);

// Fills 2^Order entries (Order 0..31) with floor(WindowValue · 32767 + 0.5).
void BuildWindowTable(int32_t* Table, TMMFFTWindow Window, int Order);

// Mean of the first Count entries of a window table relative to the rectangular window's 32767:
// what a bin-centred sine loses in that window (1 for fwRectangular, about 0.5 for fwHanning).
// Dividing a bin by it gives the sine's amplitude back.
double WindowCoherentGain(const int32_t* Table, int Count);

// Count frames of 8-bit unsigned or 16-bit signed PCM, mono or stereo, to Count singles scaled so
// that full scale times a window value near 1 gives about 32767:
// 16 bit (s·W[i]) div 32768, 8 bit ((s - 128)·W[i]) div 128, truncated toward zero. Stereo takes
// the chosen channel, or for chBoth the mean truncated toward zero (8 bit: (L + R) shr 1).
// Any other format gives Count zeros. The weights are those of BuildWindowTable, 0..32767.
// Allocates nothing; callable from any thread.
void WindowPCMBlock(const void* Source, const int32_t* Window, int Count, const TWaveFormatEx& Format,
                    TMMChannel Channel, float* Dest);
