#pragma once
// Format suggestion and buffer-by-buffer conversion between wave formats, through the codec
// service; a conversion may run in several stages when no single stream does it all.
#include "framework/MMSystem.h"

#include <cstdint>

enum TMMConvertQuality { cqHigh, cqLow };

struct TMMConversion;

// Formats are records this program holds, with their cbSize extra bytes following.
// A PCM source (8 or 16 bits) is copied; otherwise Target is what the service decodes Source
// to, or cleared (tag 0) when there is nothing.
void SuggestPCMFormat(const TWaveFormatEx* Source, TWaveFormatEx& Target);
bool CanConvertFormat(const TWaveFormatEx* Source, const TWaveFormatEx* Target, TMMConvertQuality Quality);
// None when no path exists. Without a SourceBuffer the conversion owns one.
TMMConversion* OpenConversion(const TWaveFormatEx* Source, const TWaveFormatEx* Target, void* SourceBuffer,
                              TMMConvertQuality Quality, int SourceBytes);
// The caller puts up to SourceSize bytes into SourceBuffer and converts them; the result is the
// number of bytes in OutputBuffer, -1 on failure. Never allocates.
int ConvertBuffer(TMMConversion* Conversion, int Bytes);
// The same at the end of the stream: what the codecs still hold comes out too.
int FinishConversion(TMMConversion* Conversion, int Bytes);
void ResetConversion(TMMConversion* Conversion);
void CloseConversion(TMMConversion*& Conversion);

uint8_t* ConversionSourceBuffer(TMMConversion* Conversion);
int ConversionSourceSize(const TMMConversion* Conversion);
const uint8_t* ConversionOutputBuffer(const TMMConversion* Conversion);
// Source bytes waiting inside for whole blocks.
int ConversionLeftOver(const TMMConversion* Conversion);
// Why the last conversion failed.
const char* ConversionError(const TMMConversion* Conversion);
