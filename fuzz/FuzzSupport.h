#pragma once
// What every fuzz target shares: the readers take file names, so each input becomes a file.
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Writes the input to this process's scratch file with the given extension and returns its path.
const std::string& InputFile(const uint8_t* Data, size_t Size, const char* Extension);

// A Qt core application for readers that use Qt's file classes; made once.
void InitQt();

} // namespace fuzz
