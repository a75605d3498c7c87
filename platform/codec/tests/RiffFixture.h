#pragma once
// Test fixtures made at run time with sox and lame, and a minimal RIFF walker to read them.
#include "platform/codec/CodecStream.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace codectest {

struct WaveParts {
    std::vector<uint8_t> format; // the "fmt " chunk body
    std::vector<uint8_t> data;   // the "data" chunk body
};

// A fresh directory under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Runs a shell command; false when it fails.
bool Shell(const std::string& command);
std::vector<uint8_t> ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
WaveParts ReadWave(const std::filesystem::path& path);
// A RIFF WAVE file with the given format chunk and data.
void WriteWave(const std::filesystem::path& path, const std::vector<uint8_t>& format, const std::vector<uint8_t>& data);
std::vector<int16_t> ToSamples16(const std::vector<uint8_t>& bytes);

// Converts `data` as a caller would: pieces of `piece` bytes, keeping what the stream did not
// consume in front of the next piece, output rooms sized by OutputBytesFor, then the end of
// stream. Fails the current test on an error.
std::vector<uint8_t> ConvertAll(platform::CodecStream& stream, const std::vector<uint8_t>& data, size_t piece);

} // namespace codectest
