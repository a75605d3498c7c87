#pragma once
// Colour maps of the spectrogram: level to colour through 256-entry tables of 0xAARRGGBB values
// (the layout of a 32-bit image pixel), built once in the program, no files needed.
#include <cstdint>
#include <string>

enum TSpectrogramPalette : uint8_t {
    spViridis = 0,
    spMagma = 1,
    spGrey = 2,
};

constexpr int PaletteCount = 3;

// The palette's name as the command line and the settings write it ("viridis", "magma", "grey").
const char* PaletteName(TSpectrogramPalette Palette);
// The palette of a name (case-insensitive; "gray" too); false for an unknown name.
bool PaletteByName(const std::string& Name, TSpectrogramPalette& Palette);
// 256 colours from the lowest level (entry 0) to the highest.
const uint32_t* PaletteTable(TSpectrogramPalette Palette);

// A level's entry in a palette table: Floor dBFS and below give 0, Floor + Range and above 255.
inline int PaletteIndex(float Level, float Floor, float Range)
{
    const float t = (Level - Floor) * (255.0f / Range);
    return t <= 0.0f ? 0 : t >= 255.0f ? 255 : static_cast<int>(t + 0.5f);
}
