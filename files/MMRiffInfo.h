#pragma once
// The RIFF INFO identifiers that wave files keep across rewrites, with their names and meanings.
#include <cstdint>

struct TMMRiffInfoId {
    char Id[5];
    const char* Name;
    const char* Description;
};

constexpr int RiffInfoCount = 23;
const TMMRiffInfoId& RiffInfoEntry(int Index);
// Index of a four-character identifier in the table, or -1.
int RiffInfoIndex(const char* FourCC);
