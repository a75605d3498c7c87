#pragma once
// Entry points of the kernel sets, one translation unit each; private to the FFT library.
#include <cstddef>
#include <cstdint>

struct TFFTKernels;
struct TFFTCore;

const TFFTKernels* PortableFFTKernels();
#if defined(SONALYX_FFT_X86)
// Tables only: the processor check in FFT.cpp decides whether they may run.
extern const TFFTKernels kSSE2FFTKernels;
extern const TFFTKernels kAVX2FFTKernels;
#endif

// The vector sets hand transforms below 16 points to these.
void PortableSplitRadixFFT(float* Data, const TFFTCore& Core, int Sign);
void PortableBitReversePermute(float* Data, const TFFTCore& Core);
