#pragma once
// Single-precision, in-place, power-of-two FFTs: a real-input forward transform and a complex
// transform in both directions. The tables are built by the caller and read-only during a
// transform, so any number of threads may transform different data with the same tables.
// The transforms themselves never allocate, lock or block.
#include <cstdint>

// One per real FFT length N = 2^Order. The first six fields are the record consumers know;
// the last two hold the same angles laid out for the vector kernels.
struct TRealFFTTables {
    int32_t Order;
    uint32_t N;             // unsigned so that Order 31 still fits
    float InvN;
    int32_t* BitRev;        // N/2 entries for Order-1 bits
    float* Twiddles;        // split-radix table of the N/2-point complex transform, N/8 × 4 singles
    float* RealTwiddles;    // N/4 × (0.5·cos b, 0.5 - 0.5·sin b), b = 2·pi·(j+1)/N
    float* StageTwiddles;   // per-stage factors of the vector kernels (FFTKernels.h)
    float* SplitTwiddles;   // real-split factors of the vector kernels (FFTKernels.h)
};
using PRealFFTTables = TRealFFTTables*;

// One per complex FFT length M = 2^Order.
struct TComplexFFTTables {
    int32_t Order;
    uint32_t M;
    float InvM;
    int32_t* BitRev;        // M entries for Order bits
    float* Twiddles;        // M/4 × (cos a, -sin a, cos 3a, -sin 3a), a = 2·pi·(j+1)/M
    float* StageTwiddles;
};
using PComplexFFTTables = TComplexFFTTables*;

// Entry i = i with its Bits low bits reversed; fills 2^Bits entries (Bits 0..31).
void BuildBitReverseTable(int32_t* Table, int Bits);

// nullptr for an Order outside 1..31; throws std::bad_alloc and leaves nothing behind when
// memory runs out.
PRealFFTTables InitRealFFT(int Order);
void DoneRealFFT(PRealFFTTables& Tables);
PComplexFFTTables InitComplexFFT(int Order);
void DoneComplexFFT(PComplexFFTTables& Tables);

// Forward transform of N real singles in place: afterwards Data holds
// X[k] = sum x[n]·e^(-2·pi·i·k·n/N), k = 0..N/2-1, as (re, im) pairs, unscaled, with Data[1] = 0
// (the Nyquist term is dropped). Every direction gives the forward transform.
void DoRealFFT(const TRealFFTTables* Tables, float* Data, int Direction);

// Complex transform of M interleaved (re, im) pairs in place. Direction -1 is the inverse
// (+ sign in the exponent), anything else the forward transform; a negative Direction then
// scales the result by 1/M, so -1 is the normalised inverse and -2 a forward transform / M.
void DoComplexFFT(const TComplexFFTTables* Tables, float* Data, int Direction);
