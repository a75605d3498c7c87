#pragma once

#include <array>
#include <stdexcept>

class QString;

// Line k of a band file holds band k's level in whole decibels; the 32nd line is read but unused.
inline constexpr int BandFileLines = 32;
using TBandLevels = std::array<int, BandFileLines>;

class EBandFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads one band file. Entries without a line stay 0. Throws EBandFileError when the file cannot be
// opened, a line is not a whole number (an empty line included) or there are more than 32 lines.
TBandLevels ReadBandFile(const QString& path);
