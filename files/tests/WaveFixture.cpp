/*
 * Implements the wave test helpers. They provide a randomly named temporary folder, shell and file
 * helpers, and sox runs that make test signals or decode files to raw bytes. Little-endian writers
 * and a reader handle RIFF chunks. Riff, Chunk and PcmFormat build a file from the inside out, and
 * Chunks walks a file back into its sub-chunks, so hand-built files and written ones are checked
 * the same way.
 */
#include "WaveFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <unistd.h>

namespace wavetest {

TempDir::TempDir()
{
    std::random_device rd;
    // Two random numbers joined together make it unlikely that two runs share a folder.
    m_path = std::filesystem::temp_directory_path() / ("files-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(m_path);
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Owner permissions are added back first, so the folder can still be emptied after a test
    // takes its rights away. Errors go to ec, so the destructor does not throw.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
}

bool Shell(const std::string& command)
{
    // stderr is discarded; only an exit status of zero counts as success.
    return std::system((command + " 2>/dev/null").c_str()) == 0;
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes SoxRaw(const std::string& path)
{
    // The process id and a running counter give each decode its own raw file name.
    static int counter = 0;
    const std::string raw =
        (std::filesystem::temp_directory_path() / ("files-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".raw")).string();
    EXPECT_TRUE(Shell("sox -V1 '" + path + "' -t raw '" + raw + "'")) << path;
    Bytes b = ReadFile(raw);
    std::filesystem::remove(raw);
    return b;
}

void SoxSignal(const std::string& path, const std::string& options, double seconds)
{
    // -R: the same noise on every run, so a test that damages the encoded bytes always damages the same ones.
    const std::string cmd = "sox -V1 -R -n " + options + " '" + path + "' synth " + std::to_string(seconds) +
                            " sine 100-9000 synth pinknoise mix vol 0.9";
    ASSERT_TRUE(Shell(cmd)) << cmd;
}

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLe32(Bytes& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}

void PutLe16(Bytes& v, uint16_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

Bytes Chunk(const char* id, const Bytes& body)
{
    Bytes c(id, id + 4);
    PutLe32(c, uint32_t(body.size()));
    c.insert(c.end(), body.begin(), body.end());
    if (body.size() & 1)
        c.push_back(0);
    return c;
}

Bytes Text(const std::string& s)
{
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes Riff(const Bytes& subChunks)
{
    Bytes f = {'R', 'I', 'F', 'F'};
    // The RIFF size counts the 'WAVE' tag and the sub-chunks, but not the 8-byte RIFF header
    // itself.
    PutLe32(f, uint32_t(subChunks.size() + 4));
    f.insert(f.end(), {'W', 'A', 'V', 'E'});
    f.insert(f.end(), subChunks.begin(), subChunks.end());
    return f;
}

Bytes PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits)
{
    Bytes f;
    // Block align is bytes per frame: 2 channels of 16 bits give 4, and at 8000 Hz that makes
    // 32000 bytes per second.
    const uint16_t align = uint16_t(channels * bits / 8);
    PutLe16(f, 1);
    PutLe16(f, channels);
    PutLe32(f, rate);
    PutLe32(f, rate * align);
    PutLe16(f, align);
    PutLe16(f, bits);
    return f;
}

std::vector<RiffChunk> Chunks(const Bytes& file, uint32_t* riffSize)
{
    std::vector<RiffChunk> list;
    // A file shorter than the 12-byte RIFF header yields no chunks, and riffSize is left
    // untouched.
    if (file.size() < 12)
        return list;
    if (riffSize)
        *riffSize = Le32(file.data() + 4);
    size_t pos = 12;
    // The walk stops when fewer than 8 bytes remain for a chunk header. A chunk whose size runs
    // past the end is still listed as its header claims, and the walk ends after it.
    while (pos + 8 <= file.size()) {
        const uint32_t size = Le32(file.data() + pos + 4);
        list.push_back({std::string(reinterpret_cast<const char*>(file.data() + pos), 4), pos, size});
        // Odd sizes skip a pad byte: a 7-byte body advances the position by 8 + 7 + 1 = 16.
        pos += 8 + size + (size & 1);
    }
    return list;
}

} // namespace wavetest
