#pragma once
// PCM format and time helpers. All pure unless noted; they assume a valid format with
// non-zero rates.
#include "framework/MMSystem.h"

#include <cstddef>
#include <cstdint>

bool IsValidPCMFormat(const TWaveFormatEx* Fmt);
void BuildPCMFormat(TWaveFormatEx& Fmt, int Bits, int Channels, uint32_t SampleRate);
// 0 for none; 18 for PCM; 18 + cbSize otherwise.
size_t FormatSize(const TWaveFormatEx* Fmt);
// A zero-filled heap copy (GlobalFreeMem releases it); PCM copies are 18 bytes with cbSize 0.
TWaveFormatEx* CopyFormat(const TWaveFormatEx* Fmt);

int64_t RoundDiv(int64_t A, int64_t B, int64_t C);

int64_t BytesToSamples(const TWaveFormatEx* Fmt, int64_t Bytes);
int64_t BytesToTime(const TWaveFormatEx* Fmt, int64_t Bytes);
int64_t SamplesToBytes(const TWaveFormatEx* Fmt, int64_t Samples);
int64_t SamplesToTime(const TWaveFormatEx* Fmt, int64_t Samples);
int64_t TimeToSamples(const TWaveFormatEx* Fmt, int64_t Ms);
int64_t TimeToBytes(const TWaveFormatEx* Fmt, int64_t Ms);
int64_t SamplesToBytes64(const TWaveFormatEx* Fmt, int64_t Samples);
int64_t SamplesToTime64(const TWaveFormatEx* Fmt, int64_t Samples);

// Per channel, the stored sample of greatest magnitude (the first one wins a tie);
// 0 when nothing differs from silence. Mono data gives both channels the same value.
void FindPeak(int16_t& RightPeak, int16_t& LeftPeak, int ByteCount, const void* Data, const TWaveFormatEx* Fmt);

// Zero-filled block; throws EMMOutOfMemoryError when the system refuses.
void* GlobalAllocMem(size_t Size);
// Releases a GlobalAllocMem block and clears P; none is ignored.
void GlobalFreeMem(void*& P);
template <class T> void GlobalFreeMem(T*& P)
{
    void* v = P;
    GlobalFreeMem(v);
    P = nullptr;
}

void FillSilence(void* Data, size_t Count, uint8_t Value);
// Little-endian samples as floats with full scale 1.0 (a full-scale sine peaks at 1.0): unsigned
// 8-bit, signed 16, 24 or 32-bit integers, or 32-bit IEEE floats when Float is set.
void PcmToFloat(const uint8_t* In, int BytesPerSample, bool Float, int Samples, float* Out);

inline int Min(int A, int B) { return A < B ? A : B; }
inline int Max(int A, int B) { return A > B ? A : B; }
inline int MinMax(int X, int Lo, int Hi) { return X < Lo ? Lo : (X < Hi ? X : Hi); }
