#include "files/AudioFileReader.h"

#include "files/MMAudioFile.h"
#include "framework/MMPCMSupport.h"
#include "framework/MMSystem.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {

// About a quarter second of CD audio per pull: large enough that the decoder's per-call cost
// vanishes, small enough to stay in the cache.
constexpr int PullBytes = 1 << 16;
constexpr int MaxEmptyPulls = 64;

} // namespace

TAudioFileReader::TAudioFileReader() = default;

TAudioFileReader::~TAudioFileReader()
{
    if (m_file) {
        m_file->StopStream();
        m_file->CloseStream();
    }
}

void TAudioFileReader::Open(const std::string& Path)
{
    std::error_code ec;
    if (!std::filesystem::exists(Path, ec))
        throw std::runtime_error("no such file");
    if (std::filesystem::is_directory(Path, ec))
        throw std::runtime_error("is a folder, not an audio file");
    auto file = std::make_unique<TMMAudioFile>();
    // A measurement reads the file as it is: no fades, no gain, no closing silence.
    file->SetTransparent(true);
    try {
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
    const int dataBytes = PullBytes / frameBytes * frameBytes;
    m_block.assign(sizeof(TMMWaveHdr) + size_t(dataBytes), 0);
    m_header = InitWaveHdr(m_block.data(), uint32_t(dataBytes));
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
    const int capacity = int(m_block.size() - sizeof(TMMWaveHdr));
    m_header->dwBufferLength = uint32_t(capacity);
    m_header->dwBytesRecorded = 0;
    m_header->wLooped = 0;
    bool more = false;
    try {
        m_file->BufferLoad(m_header, more);
    } catch (const std::exception& e) {
        m_done = true;
        throw std::runtime_error(std::string("cannot be read to its end: ") + e.what());
    }
    m_have = int(std::min<uint32_t>(m_header->dwBytesRecorded, uint32_t(capacity)));
    // The short silence that ends a stream holds nothing of the file.
    if (m_file->ClosingSilenceSent())
        m_have = 0;
    const int frameBytes = m_channels * m_bytesPerSample;
    m_have -= m_have % frameBytes;
    m_used = 0;
    if (!more)
        m_done = true;
    return m_have > 0;
}

int TAudioFileReader::Read(float* Frames, int MaxFrames)
{
    if (!m_file || MaxFrames <= 0)
        return 0;
    const int frameBytes = m_channels * m_bytesPerSample;
    int delivered = 0;
    int emptyPulls = 0;
    while (delivered < MaxFrames) {
        if (m_used >= m_have && !Pull()) {
            // A decoder that keeps promising more and delivers nothing has ended all the same.
            if (m_done || ++emptyPulls > MaxEmptyPulls)
                break;
            continue;
        }
        emptyPulls = 0;
        const int frames = std::min(MaxFrames - delivered, (m_have - m_used) / frameBytes);
        const uint8_t* in = m_header->lpData() + m_used;
        float* out = Frames + size_t(delivered) * size_t(m_channels);
        const int samples = frames * m_channels;
        if (m_bytesPerSample == 2) {
            for (int i = 0; i < samples; ++i) {
                int16_t s;
                std::memcpy(&s, in + 2 * i, 2);
                out[i] = float(s) * (1.0f / 32768.0f);
            }
        } else {
            for (int i = 0; i < samples; ++i)
                out[i] = float(int(in[i]) - 128) * (1.0f / 128.0f);
        }
        m_used += frames * frameBytes;
        delivered += frames;
    }
    m_framesRead += delivered;
    return delivered;
}
