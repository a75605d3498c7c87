/*
 * Reads a whole audio file as interleaved float frames by one of two paths. Open first tries
 * OpenWave, which parses a plain RIFF WAVE header itself and keeps the open FILE for ReadWave. Any
 * other file goes to a TMMAudioFile in transparent mode, streamed into a wave header block that
 * Pull refills. Read picks the path by whether m_wave is set, and both paths convert with
 * PcmToFloat and add to m_framesRead. Open must come before Read; until then Read returns 0. The
 * destructor releases whichever path was opened.
 */
#include "files/AudioFileReader.h"

#include "files/MMAudioFile.h"
#include "framework/MMPCMSupport.h"
#include "framework/MMSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {

// About a quarter second of CD audio per pull: large enough that the decoder's per-call cost
// vanishes, small enough to stay in the cache.
constexpr int PullBytes = 1 << 16;
// Read gives up after 64 pulls in a row that yield no bytes while the decoder still reports more.
constexpr int MaxEmptyPulls = 64;

} // namespace

TAudioFileReader::TAudioFileReader() = default;

TAudioFileReader::~TAudioFileReader()
{
    // Only one path is ever open: the FILE of the direct WAVE path, or the decoder stream, which
    // is stopped before it is closed.
    if (m_wave)
        std::fclose(m_wave);
    if (m_file) {
        m_file->StopStream();
        m_file->CloseStream();
    }
}

void TAudioFileReader::Open(const std::string& Path)
{
    std::error_code ec;
    // The error_code overloads report failure as false rather than throwing, so a path that cannot
    // be examined ends as "no such file".
    if (!std::filesystem::exists(Path, ec))
        throw std::runtime_error("no such file");
    if (std::filesystem::is_directory(Path, ec))
        throw std::runtime_error("is a folder, not an audio file");
    // False here means the file is not a WAVE this reader handles itself, and it falls through to
    // the decoders.
    if (OpenWave(Path))
        return;
    auto file = std::make_unique<TMMAudioFile>();
    // A measurement reads the file as it is: no fades, no gain, no closing silence.
    file->SetTransparent(true);
    try {
        // The decoder's exception is rethrown as std::runtime_error with a prefix, so callers
        // catch a single type for every failure.
        file->SetFileName(Path);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("cannot be read: ") + e.what());
    }
    const TWaveFormatEx* format = file->WaveFormat();
    if (file->IsEmpty() || !format)
        throw std::runtime_error("holds no audio that can be read");
    if (!IsValidPCMFormat(format))
        throw std::runtime_error("its audio format cannot be decoded");
    m_rate = int(format->nSamplesPerSec);
    m_channels = format->nChannels;
    m_bytesPerSample = format->wBitsPerSample / 8;
    m_durationMs = file->TotalTime();
    const int frameBytes = m_channels * m_bytesPerSample;
    // The pull size is rounded down to whole frames: 4-byte frames (16-bit stereo) keep 65536, and
    // 6-byte frames (24-bit stereo) give 10922 × 6 = 65532.
    const int dataBytes = PullBytes / frameBytes * frameBytes;
    // m_header points into m_block, so m_block must not be reallocated while the header is in use;
    // only Open assigns it.
    m_block.assign(sizeof(TMMWaveHdr) + size_t(dataBytes), 0);
    m_header = InitWaveHdr(m_block.data(), uint32_t(dataBytes));
    // The stream is opened with the same size as the data area and started before the first Pull.
    file->OpenStream(dataBytes);
    file->StartStream();
    m_file = std::move(file);
    m_framesRead = 0;
    m_have = m_used = 0;
    m_done = false;
}

bool TAudioFileReader::Pull()
{
    if (m_done || !m_file)
        return false;
    // The header fields are reset before every load because BufferLoad reports what it filled
    // through dwBytesRecorded.
    const int capacity = int(m_block.size() - sizeof(TMMWaveHdr));
    m_header->dwBufferLength = uint32_t(capacity);
    m_header->dwBytesRecorded = 0;
    m_header->wLooped = 0;
    bool more = false;
    try {
        m_file->BufferLoad(m_header, more);
    } catch (const std::exception& e) {
        // m_done is set before the throw so that later Pulls return false and do not retry a
        // failing decoder.
        m_done = true;
        throw std::runtime_error(std::string("cannot be read to its end: ") + e.what());
    }
    // A reported count larger than the data area is clamped to it.
    m_have = int(std::min<uint32_t>(m_header->dwBytesRecorded, uint32_t(capacity)));
    // The short silence that ends a stream holds nothing of the file.
    if (m_file->ClosingSilenceSent())
        m_have = 0;
    const int frameBytes = m_channels * m_bytesPerSample;
    // A trailing partial frame is dropped, so Read never converts half a frame.
    m_have -= m_have % frameBytes;
    m_used = 0;
    if (!more)
        m_done = true;
    // False with m_done still false is an empty pull, which Read retries up to the limit.
    return m_have > 0;
}

int TAudioFileReader::Read(float* Frames, int MaxFrames)
{
    if (m_wave)
        return ReadWave(Frames, MaxFrames);
    if (!m_file || MaxFrames <= 0)
        return 0;
    const int frameBytes = m_channels * m_bytesPerSample;
    int delivered = 0;
    int emptyPulls = 0;
    while (delivered < MaxFrames) {
        // The block is refilled only once everything in it has been delivered.
        if (m_used >= m_have && !Pull()) {
            // A decoder that keeps promising more and delivers nothing has ended all the same.
            if (m_done || ++emptyPulls > MaxEmptyPulls)
                break;
            continue;
        }
        emptyPulls = 0;
        // The step is limited both by room left in the caller's buffer and by whole frames left in
        // the block; the rest stays for the next Read through m_used.
        const int frames = std::min(MaxFrames - delivered, (m_have - m_used) / frameBytes);
        const uint8_t* in = m_header->lpData() + m_used;
        float* out = Frames + size_t(delivered) * size_t(m_channels);
        const int samples = frames * m_channels;
        // Decoder output is converted as integer PCM; the float flag is used only on the direct
        // WAVE path.
        PcmToFloat(in, m_bytesPerSample, false, samples, out);
        m_used += frames * frameBytes;
        delivered += frames;
    }
    m_framesRead += delivered;
    return delivered;
}

namespace {

uint32_t Le32(const uint8_t* p)
{
    // WAVE fields are little-endian, so values are assembled from bytes and do not depend on the
    // host's byte order.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

// The standard WAVE format tags for integer PCM, IEEE float and the extensible header.
constexpr uint16_t FormatPcm = 1, FormatFloat = 3, FormatExtensible = 0xFFFE;
constexpr int MaxWaveChannels = 64;
// A megabyte per read: the disk's pace, not the system call's.
constexpr size_t WavePieceBytes = 1 << 20;

} // namespace

bool TAudioFileReader::OpenWave(const std::string& Path)
{
    std::FILE* f = std::fopen(Path.c_str(), "rb");
    if (!f)
        return false;
    auto give_up = [&] {
        std::fclose(f);
        return false;
    };
    uint8_t head[12];
    if (std::fread(head, 1, 12, f) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return give_up();
    uint16_t tag = 0, channels = 0, bits = 0, align = 0;
    uint32_t rate = 0;
    bool haveFormat = false;
    // Chunks are walked in file order until "data". The format fields must have been read by then,
    // which is why a data chunk that comes before "fmt " is rejected.
    for (;;) {
        uint8_t chunk[8];
        if (std::fread(chunk, 1, 8, f) != 8)
            return give_up(); // no data chunk
        const uint32_t size = Le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            uint8_t fmt[40] = {};
            // At most 40 bytes of the format chunk are read, enough for the extensible sub-format;
            // the rest is skipped below.
            const size_t n = std::min<size_t>(size, sizeof fmt);
            if (size < 16 || std::fread(fmt, 1, n, f) != n)
                return give_up();
            tag = Le16(fmt);
            channels = Le16(fmt + 2);
            rate = Le32(fmt + 4);
            align = Le16(fmt + 12);
            bits = Le16(fmt + 14);
            if (tag == FormatExtensible && size >= 40)
                tag = Le16(fmt + 24); // the sub-format's first two bytes carry the plain tag
            haveFormat = true;
            // The unread rest is skipped along with the pad byte of an odd-sized chunk. Size 18
            // skips 0 bytes; size 41 reads 40 and skips 1 + 1 = 2.
            if (std::fseek(f, long(size - n + (size & 1)), SEEK_CUR) != 0)
                return give_up();
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            const bool integer = tag == FormatPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            const bool real = tag == FormatFloat && bits == 32;
            // The block alignment must equal exactly channels × bytes per sample, so a 24-bit
            // stereo file has to declare 6.
            if (!haveFormat || !(integer || real) || channels < 1 || channels > MaxWaveChannels || rate < 1000 ||
                rate > 768000 || align != channels * (bits / 8))
                return give_up();
            // A recording cut short promises more than the file holds: take what is there.
            const long at = std::ftell(f);
            std::error_code ec;
            const auto fileSize = int64_t(std::filesystem::file_size(Path, ec));
            // The data length is the smaller of the declared size and the bytes that remain after
            // the header; if the file size is unknown, the declared size is used. It is then cut
            // to whole frames, so 40002 bytes left with align 4 give 40000.
            m_waveBytesLeft = std::min<int64_t>(size, ec ? int64_t(size) : std::max<int64_t>(0, fileSize - at));
            m_waveBytesLeft -= m_waveBytesLeft % align;
            m_wave = f;
            m_float = real;
            m_rate = int(rate);
            m_channels = channels;
            m_bytesPerSample = bits / 8;
            // Integer arithmetic truncates the duration: 176400 bytes / 4 = 44100 frames × 1000 /
            // 44100 = 1000 ms.
            m_durationMs = m_waveBytesLeft / align * 1000 / rate;
            m_framesRead = 0;
            // The read buffer holds a whole number of frames, just under a megabyte: with align 6
            // it is 1048572 bytes.
            m_raw.resize(WavePieceBytes / align * align);
            return true;
        } else if (std::fseek(f, long(size + (size & 1)), SEEK_CUR) != 0) {
            return give_up();
        }
    }
}

int TAudioFileReader::ReadWave(float* Frames, int MaxFrames)
{
    const int frameBytes = m_channels * m_bytesPerSample;
    int delivered = 0;
    while (delivered < MaxFrames && m_waveBytesLeft > 0) {
        // Each read takes the smallest of the caller's remaining room, the bytes left in the data
        // chunk and the buffer size.
        const size_t want = size_t(std::min<int64_t>({int64_t(MaxFrames - delivered) * frameBytes, m_waveBytesLeft,
                                                      int64_t(m_raw.size())}));
        const size_t got = std::fread(m_raw.data(), 1, want, m_wave);
        const int frames = int(got / size_t(frameBytes));
        // A read that yields no whole frame is an error if the stream reports one; otherwise the
        // file simply ended early.
        if (frames == 0) {
            if (std::ferror(m_wave))
                throw std::runtime_error("cannot be read to its end: the system refused a read");
            m_waveBytesLeft = 0; // shorter than it said
            break;
        }
        const int samples = frames * m_channels;
        const uint8_t* in = m_raw.data();
        float* out = Frames + size_t(delivered) * size_t(m_channels);
        PcmToFloat(in, m_bytesPerSample, m_float, samples, out);
        m_waveBytesLeft -= int64_t(frames) * frameBytes;
        delivered += frames;
    }
    m_framesRead += delivered;
    return delivered;
}
