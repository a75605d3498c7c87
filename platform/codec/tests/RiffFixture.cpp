/*
 * Provides the codec tests with a uniquely named temporary directory, shell commands, whole-file
 * reads and writes, and a small RIFF WAVE reader and writer. ReadWave and WriteWave use the same
 * format-record bytes the tests build, always with cbSize. ConvertAll drives a stream in pieces
 * the way a caller would: it carries unconsumed input forward, sizes the output room with
 * OutputBytesFor, and ends with final calls until nothing is left.
 */
#include "RiffFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

namespace codectest {

TempDir::TempDir() {
    std::random_device rd;
    // Two random_device values in the name make it unlikely that concurrent runs share a
    // directory.
    m_path = std::filesystem::temp_directory_path() / ("codec-test-" + std::to_string(rd()) + std::to_string(rd()));
    // This overload throws if the directory cannot be made.
    std::filesystem::create_directories(m_path);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing, and a failed removal is ignored.
    std::filesystem::remove_all(m_path, ec);
}

bool Shell(const std::string& command) {
    // Standard error is discarded, and the result is true only when std::system returns 0.
    return std::system((command + " 2>/dev/null").c_str()) == 0;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

static uint32_t Le32(const uint8_t* p) {
    // The bytes are assembled little-endian whatever the host order.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

static void PutLe32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}

// The function returns empty parts unless the file starts with "RIFF" and "WAVE". It then walks
// the chunks, keeping the last "fmt " and "data" bodies it sees.
WaveParts ReadWave(const std::filesystem::path& path) {
    const std::vector<uint8_t> file = ReadFile(path);
    WaveParts parts;
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return parts;
    size_t pos = 12;
    while (pos + 8 <= file.size()) {
        const uint32_t size = Le32(file.data() + pos + 4);
        const size_t body = pos + 8;
        // The end is clipped to the file size, so a chunk claiming more than remains yields the
        // bytes present.
        const size_t end = std::min(file.size(), body + size);
        if (std::memcmp(file.data() + pos, "fmt ", 4) == 0)
            parts.format.assign(file.begin() + long(body), file.begin() + long(end));
        else if (std::memcmp(file.data() + pos, "data", 4) == 0)
            parts.data.assign(file.begin() + long(body), file.begin() + long(end));
        // Chunks are padded to even length: a 17-byte body moves pos on by 8 + 17 + 1 = 26.
        pos = body + size + (size & 1);
    }
    // A 16-byte PCM chunk has no cbSize; the record in memory always does.
    if (parts.format.size() == 16)
        parts.format.insert(parts.format.end(), {0, 0});
    return parts;
}

void WriteWave(const std::filesystem::path& path, const std::vector<uint8_t>& format, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> f{'R', 'I', 'F', 'F'};
    // The RIFF size counts "WAVE" and both chunks with their 8-byte headers, so an 18-byte format
    // and 1000 data bytes give 1038.
    PutLe32(f, uint32_t(4 + 8 + format.size() + 8 + data.size()));
    f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe32(f, uint32_t(format.size()));
    f.insert(f.end(), format.begin(), format.end());
    f.insert(f.end(), {'d', 'a', 't', 'a'});
    PutLe32(f, uint32_t(data.size()));
    f.insert(f.end(), data.begin(), data.end());
    WriteFile(path, f);
}

std::vector<int16_t> ToSamples16(const std::vector<uint8_t>& bytes) {
    // An odd trailing byte is dropped.
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

std::vector<uint8_t> ConvertAll(platform::CodecStream& stream, const std::vector<uint8_t>& data, size_t piece) {
    std::vector<uint8_t> result, held, out;
    size_t pos = 0;
    for (;;) {
        // `last` turns true only once every byte of `data` has been moved into `held`.
        const bool last = pos >= data.size();
        const size_t n = std::min(piece, data.size() - pos);
        held.insert(held.end(), data.begin() + long(pos), data.begin() + long(pos + n));
        pos += n;
        // The room is sized for all the input still held, so output never has to wait for room.
        out.resize(stream.OutputBytesFor(held.size()));
        const auto r = stream.Convert(held.data(), held.size(), out.data(), out.size(), last);
        if (r.error) {
            ADD_FAILURE() << r.error;
            // On an error the failure is recorded, and the output gathered so far is returned.
            return result;
        }
        EXPECT_LE(r.consumed, held.size());
        result.insert(result.end(), out.begin(), out.begin() + long(r.produced));
        // Erasing what was consumed leaves `held` as exactly the bytes the stream left with the
        // caller.
        held.erase(held.begin(), held.begin() + long(r.consumed));
        // The loop ends only when a final call neither takes nor gives anything.
        if (last && r.produced == 0 && r.consumed == 0)
            break;
    }
    EXPECT_TRUE(held.empty()) << held.size() << " bytes never consumed";
    return result;
}

} // namespace codectest
