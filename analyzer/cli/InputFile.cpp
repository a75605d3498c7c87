/*
 * Checks a source path before a command decodes it. SourceProblem sorts the path using the
 * filesystem's status and a one-byte read. TruncationWarning walks the RIFF chunk list of a WAVE
 * file and compares the size its data chunk announces with the bytes actually on disk. CheckSource
 * reports the first as an error that stops the command and the second as a warning that lets it go
 * on. CheckScanSource runs CheckSource first, then opens the file with the audio file class to
 * compare its length with one FFT frame.
 */
#include "analyzer/cli/InputFile.h"
#include "analyzer/cli/CliCommand.h"
#include "files/MMAudioFile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Builds a little-endian 32-bit value from four bytes, which is how RIFF stores sizes and rates:
// bytes 01 00 00 00 give 1.
uint32_t Le32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Deleter for unique_ptr, so every early return below closes the FILE.
struct TFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string Seconds(double Value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", Value);
    return text;
}

} // namespace

std::string SourceProblem(const std::string& Path)
{
    std::error_code ec;
    const fs::file_status status = fs::status(Path, ec);
    // This overload of fs::status reports errors through ec instead of throwing. Only an error
    // other than "no such file or directory", such as a permission denied on a parent folder, is
    // named with the system's message.
    if (!fs::exists(status))
        return ec && ec != std::errc::no_such_file_or_directory ? "cannot be reached: " + ec.message() : "no such file";
    if (fs::is_directory(status))
        return "is a folder, not an audio file";
    if (!fs::is_regular_file(status))
        return "is not a file but a device, pipe or socket";
    std::unique_ptr<std::FILE, TFileCloser> f(std::fopen(Path.c_str(), "rb"));
    if (!f)
        return std::string("cannot be read: ") + std::strerror(errno);
    // Opening is not reading: some files open and then refuse their bytes.
    unsigned char byte;
    // Only ferror counts as a failure, so a zero-byte file that simply hits end of file passes
    // here and is left to the decoder.
    if (std::fread(&byte, 1, 1, f.get()) != 1 && std::ferror(f.get()))
        return std::string("cannot be read: ") + std::strerror(errno);
    return {};
}

std::string TruncationWarning(const std::string& Path)
{
    std::unique_ptr<std::FILE, TFileCloser> f(std::fopen(Path.c_str(), "rb"));
    if (!f)
        return {};
    std::error_code ec;
    const auto fileSize = int64_t(fs::file_size(Path, ec));
    unsigned char head[12];
    // A failure to size the file or read its 12-byte header, or a header that is not RIFF....WAVE,
    // means there is no wave file to check, so no warning is given.
    if (ec || std::fread(head, 1, 12, f.get()) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return {};
    uint32_t bytesPerSecond = 0;
    // Chunks start at offset 12, right after the RIFF header, and are walked while a full 8-byte
    // chunk header still fits in the file.
    for (int64_t pos = 12; pos + 8 <= fileSize;) {
        unsigned char chunk[8];
        if (fseeko(f.get(), off_t(pos), SEEK_SET) != 0 || std::fread(chunk, 1, 8, f.get()) != 8)
            return {};
        const uint32_t size = Le32(chunk + 4);
        const int64_t body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char fmt[16];
            // The byte rate sits at offset 8 of the fmt body. A fmt chunk that comes after the
            // data chunk is never reached, and the warning then carries no seconds.
            if (size >= 16 && std::fread(fmt, 1, 16, f.get()) == 16)
                bytesPerSecond = Le32(fmt + 8);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // For example, a data body at 44 in a 1,000,044-byte file holds 1,000,000 bytes. If it
            // announces 2,000,000 at 176,400 bytes per second, the text reads "(5.67 s of 11.34
            // s)".
            const int64_t held = fileSize - body;
            // 0 and the largest sizes are what writers put while they stream, not a promise.
            if (size == 0 || size >= 0x7FFFF000u || int64_t(size) <= held)
                return {};
            std::string text = "the file is cut short: its data chunk holds " + std::to_string(held) + " of the " +
                               std::to_string(size) + " bytes it announces";
            if (bytesPerSecond > 0)
                text += " (" + Seconds(double(held) / bytesPerSecond) + " of " + Seconds(double(size) / bytesPerSecond) + ")";
            return text + "; what is there is used";
        }
        // Chunk bodies are padded to an even length, so an odd size skips one more byte: a 13-byte
        // chunk at 12 puts the next one at 12+8+13+1 = 34.
        pos = body + int64_t(size) + (size & 1);
    }
    return {};
}

bool CheckSource(const TCliContext& C, const std::string& Path)
{
    if (const std::string problem = SourceProblem(Path); !problem.empty()) {
        C.Report(Path, problem);
        return false;
    }
    if (const std::string warning = TruncationWarning(Path); !warning.empty())
        C.Report(Path, "warning: " + warning);
    return true;
}

bool CheckScanSource(const TCliContext& C, const std::string& Path, int FFTLength)
{
    if (!CheckSource(C, Path))
        return false;
    TMMAudioFile file;
    try {
        file.SetFileName(Path);
    } catch (...) {
        return true; // the scan names what is wrong with the contents
    }
    if (file.IsEmpty() || file.SampleRate() == 0)
        return true;
    // TotalTime is in milliseconds, so seconds times the rate rebuilds the frame count, and the
    // 0.5 rounds it. For example, 20 ms at 48000 Hz is 960 frames, fewer than 4096, so the file is
    // refused with "86 ms" (ceil of 85.33).
    const double seconds = double(file.TotalTime()) / 1000.0;
    const double needed = double(FFTLength) / double(file.SampleRate());
    if (seconds * file.SampleRate() + 0.5 < FFTLength) {
        C.Report(Path, "too short to scan: it holds " + std::to_string(file.TotalTime()) + " ms of audio, and one spectrum of " +
                           std::to_string(FFTLength) + " samples takes " +
                           std::to_string(int(std::ceil(needed * 1000.0))) + " ms at " +
                           std::to_string(file.SampleRate()) + " Hz");
        return false;
    }
    return true;
}
