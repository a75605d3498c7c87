#pragma once
// Wave fixtures made at test time: sox-written files, hand-built RIFF chunks, a temporary folder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace wavetest {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Runs a shell command; false when it fails.
bool Shell(const std::string& command);
Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);

// The sample bytes sox decodes from a file, in the file's own encoding.
Bytes SoxRaw(const std::string& path);
// A sox-made test signal: a swept tone with noise, `seconds` long.
void SoxSignal(const std::string& path, const std::string& options, double seconds);

uint32_t Le32(const uint8_t* p);
void PutLe32(Bytes& v, uint32_t x);
void PutLe16(Bytes& v, uint16_t x);
// One chunk: identifier, size, body and the pad byte for odd sizes.
Bytes Chunk(const char* id, const Bytes& body);
Bytes Text(const std::string& s); // text with its terminating zero
Bytes Cat(std::initializer_list<Bytes> parts);
// A RIFF WAVE file of the given sub-chunks with a correct RIFF size.
Bytes Riff(const Bytes& subChunks);
Bytes PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits);

struct RiffChunk {
    std::string id;
    size_t offset; // of the header
    uint32_t size;
};
// The sub-chunks of a RIFF WAVE file as they lie, and the RIFF size.
std::vector<RiffChunk> Chunks(const Bytes& file, uint32_t* riffSize = nullptr);

} // namespace wavetest
