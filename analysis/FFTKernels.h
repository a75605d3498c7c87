#pragma once
// The routine table through which the transforms reach their inner loops. One set exists per
// instruction set (portable, SSE2, AVX2 with FMA); the table is chosen once at program start
// and never changes, and every set gives the same result to single-precision rounding.
#include <cstddef>
#include <cstdint>

struct TRealFFTTables;
struct TComplexFFTTables;

// One complex transform of M = 2^Order points as the kernels see it.
//
// StageTwiddles (M >= 16 only): the kernels run one radix-2 stage over all M points when Order is
// odd, then radix-4 stages of span L = M (or M/2) down to 16, each with q = L/4 (radix-2: q = L/2)
// butterflies. Per stage, in that order, come arrays of 2·q singles holding each factor's real part
// twice and then its imaginary part twice: radix-2 w^j; radix-4 w^j, w^2j, w^3j; w = e^(-2·pi·i/L).
struct TFFTCore {
    uint32_t Order;
    size_t M;
    const int32_t* BitRev;
    const float* Twiddles;
    const float* StageTwiddles;
};

struct TFFTKernels {
    const char* Name;
    // Sign -1: inverse (conjugate factors), unscaled; anything else: forward. The result is left in
    // bit-reversed order.
    void (*SplitRadixFFT)(float* Data, const TFFTCore& Core, int Sign);
    void (*BitReversePermute)(float* Data, const TFFTCore& Core);
    // Turns the N/2-point complex spectrum Z of the even/odd sample pairs into X[1..N/2-1];
    // X[0] is the caller's. SplitTwiddles: N/2 singles g_k twice, then N/2
    // singles -h_k twice, for k = 0..N/4-1 (h_k = 0.5·cos b, g_k = 0.5 - 0.5·sin b, b = 2·pi·k/N).
    void (*RealSplit)(float* Data, size_t N, const float* RealTwiddles, const float* SplitTwiddles);
    void (*ScaleSingles)(float* Data, size_t Count, float Factor);
};

enum class TFFTKernelKind { Portable, SSE2, AVX2 };

// nullptr when this build or this processor cannot run the set.
const TFFTKernels* FFTKernelSet(TFFTKernelKind Kind);

// The table the public routines use: the fastest set the processor runs, or the one named by
// SONALYX_FFT_KERNEL (portable, sse2, avx2) when the processor runs it.
const TFFTKernels& FFTKernels();

// The public transforms with an explicit set, so that every set can be tested and timed.
void RealFFTWith(const TFFTKernels& Kernels, const TRealFFTTables* Tables, float* Data);
void ComplexFFTWith(const TFFTKernels& Kernels, const TComplexFFTTables* Tables, float* Data, int Direction);
