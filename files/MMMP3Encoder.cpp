/*
 * Encodes a 16-bit PCM stream to MP3 inside a component chain. Opened builds the configuration
 * record, creates the file and opens a stream through the binding table. BufferReady cuts the
 * input into chunks of the stream's size, encodes each one, and writes the output to the file and
 * downstream. Stopped encodes the leftover and flushes, and CloseEncoder tags the file and
 * releases everything; a failed write closes the encoder mid-stream.
 */
#include "files/MMMP3Encoder.h"
#include "files/MMLameStream.h"
#include "platform/ErrorReport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// A process-wide override set by SetBinding. Opened prefers it to LoadLameBinding, but only for an
// encoder that has no binding yet.
const TMMLameBinding*& TestBinding()
{
    static const TMMLameBinding* binding = nullptr;
    return binding;
}

// The preset codes of the configuration record, in the order of TMMPreset.
constexpr int32_t PresetCodes[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                   1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000};
// One code per TMMPreset up to prStudio, so indexing by m_preset stays in range.
static_assert(std::size(PresetCodes) == prStudio + 1);

int32_t Flag(bool Value)
{
    return Value ? -1 : 0;
}

} // namespace

TMMMP3Encoder::TMMMP3Encoder(TComponent* AOwner) : TMMDSPComponent(AOwner) {}

TMMMP3Encoder::~TMMMP3Encoder()
{
    // Closing writes the encoder's last frames; a failure leaves the MP3 file short.
    try {
        // A destructor must not throw, so errors are reported instead.
        Closed();
    } catch (const std::exception& e) {
        platform::ReportError("TMMMP3Encoder", std::string("The MP3 file was not finished: ") + e.what());
    } catch (...) {
        platform::ReportError("TMMMP3Encoder", "The MP3 file was not finished.");
    }
}

void TMMMP3Encoder::SetBinding(const TMMLameBinding* Binding)
{
    TestBinding() = Binding;
}

void TMMMP3Encoder::SetQuality(TMMQuality Value)
{
    m_quality = std::clamp(Value, 0, 9);
}

void TMMMP3Encoder::SetVBRQuality(TMMQuality Value)
{
    m_vbrQuality = std::clamp(Value, 0, 9);
}

void TMMMP3Encoder::SetFileName(const std::string& Value)
{
    // An unchanged name is accepted even while open.
    if (Value == m_fileName)
        return;
    if (m_open)
        throw EMMLameError(MMString(SChangePropertyWhileOpen));
    m_fileName = Value;
}

void TMMMP3Encoder::SetFileType(TMMFileType Value)
{
    if (Value == m_fileType)
        return;
    if (m_open)
        throw EMMLameError(MMString(SChangePropertyWhileOpen));
    m_fileType = Value;
}

void TMMMP3Encoder::FillConfig(TBEConfig& Config, const TWaveFormatEx& Format) const
{
    // Zeroing first leaves the reserved bytes and every unset field at 0.
    std::memset(&Config, 0, sizeof Config);
    auto& c = Config.LHV1;
    Config.dwConfig = BE_CONFIG_LAME;
    c.dwStructVersion = 1;
    c.dwStructSize = sizeof(TBEConfig);
    c.dwSampleRate = Format.nSamplesPerSec;
    c.dwReSampleRate = m_sampleRate;
    // One input channel is always coded as mono, because the adapter reads mode 3 as one-channel
    // input.
    if (Format.nChannels == 1) {
        c.nMode = 3;
    } else {
        switch (m_channelMode) {
        case cmAuto: c.nMode = m_bitrate <= 128 ? 1 : 0; break;
        case cmStereo: c.nMode = 0; break;
        case cmJointStereo: c.nMode = 1; break;
        case cmDualChannel: c.nMode = 2; break;
        case cmMono: c.nMode = 0; break; // mono coding would tell the library that the input has one channel
        }
    }
    c.dwBitrate = uint32_t(m_bitrate);
    c.dwMaxBitrate = uint32_t(m_bitrateMax);
    c.nPreset = PresetCodes[m_preset];
    c.dwMpegVersion = m_mpegVersion == TMMMpegVersion::v1 ? BE_MPEG1 : m_mpegVersion == TMMMpegVersion::v2 ? BE_MPEG2 : BE_MPEG25;
    c.dwPsyModel = 0;
    c.dwEmphasis = 0;
    c.bPrivate = Flag(m_privat);
    c.bCRC = Flag(m_crc);
    c.bCopyright = Flag(m_copyright);
    c.bOriginal = Flag(m_original);
    c.bWriteVBRHeader = Flag(m_writeVBRHeader);
    c.bEnableVBR = Flag(m_vbrEnabled);
    c.nVBRQuality = m_vbrQuality;
    // The adapter reads a value below 1000 as kbit/s, so a bit rate of 128 means 128 kbit/s.
    c.dwVbrAbr_bps = m_preset == prABR || m_vbrMethod == vbrABR ? uint32_t(m_bitrate) : 0;
    // Subtracting one lands on the record's codes, -1 none to 4 ABR.
    c.nVbrMethod = int32_t(m_vbrMethod) - 1;
    c.bNoRes = Flag(m_noBitRes);
    c.bStrictIso = Flag(m_strictISO);
    c.nQuality = uint16_t(m_quality);
}

void TMMMP3Encoder::Opened()
{
    TMMDSPComponent::Opened();
    const TWaveFormatEx* fmt = WaveFormat();
    if (m_open || !fmt || !Input())
        return;
    if (!m_binding)
        m_binding = TestBinding() ? TestBinding() : LoadLameBinding();
    if (!m_binding)
        throw EMMLameError(SLameUnableToLoad);
    if (fmt->wFormatTag != WAVE_FORMAT_PCM || fmt->wBitsPerSample != 16)
        throw EMMLameError(SLameUnsupportedFormat);
    TBEConfig config;
    FillConfig(config, *fmt);
    m_writeFailed = false;
    if (!m_fileName.empty()) {
        std::error_code ec;
        // An old file is removed first. A failed removal is ignored, since "wb" truncates anyway.
        std::filesystem::remove(m_fileName, ec);
        m_file = std::fopen(m_fileName.c_str(), "wb");
        if (!m_file)
            throw EMMLameError(std::string(SLameUnableToCreateFile) + " (" + m_fileName + ": " + std::strerror(errno) + ")");
        std::filesystem::path dir = std::filesystem::absolute(m_fileName, ec).parent_path();
        m_spaceDir = dir.string();
    }
    uint32_t samples = 0, outSize = 0;
    TBEStreamState* stream = nullptr;
    // A zero chunk would make the chunk loop in BufferReady never end.
    if (Lame().beInitStream(&config, &samples, &outSize, &stream) != BE_ERR_SUCCESSFUL || samples == 0) {
        if (m_file) {
            std::fclose(m_file);
            m_file = nullptr;
        }
        throw EMMLameError(SLameUnableToInit);
    }
    m_stream = stream;
    m_chunkSamples = samples;
    m_outSize = outSize;
    // Two bytes per sample, with all channels counted: 1152 stereo frames give 2304 samples and
    // 4608 bytes.
    m_chunkBytes = 2 * samples;
    // The output block is a wave header followed by its data area, so encoded bytes can go
    // downstream as they are.
    m_outBlock.assign(sizeof(TMMWaveHdr) + m_outSize, 0);
    InitWaveHdr(m_outBlock.data(), m_outSize);
    m_inBuf.assign(m_chunkBytes, 0);
    m_fill = 0;
    m_open = true;
}

void TMMMP3Encoder::Started()
{
    TMMDSPComponent::Started();
    // The partial chunk is cleared only on the first start after opening.
    if (m_open && !m_started) {
        m_started = true;
        m_fill = 0;
    }
}

bool TMMMP3Encoder::WriteBlock(uint32_t Count)
{
    if (Count == 0)
        return true;
    auto* hdr = reinterpret_cast<PWaveHdr>(m_outBlock.data());
    // Without a file name, the encoded bytes only go downstream.
    if (!m_fileName.empty()) {
        if (!m_file)
            return false;
        std::error_code ec;
        const auto space = std::filesystem::space(m_spaceDir.empty() ? "." : m_spaceDir, ec);
        // A failed query, or less free space than the output plus 10240 bytes, counts as a failed
        // write.
        if (ec || space.available < uint64_t(Count) + 10240)
            return false;
        if (std::fwrite(hdr->lpData(), 1, Count, m_file) != Count)
            return false;
    }
    hdr->dwBufferLength = m_outSize;
    hdr->dwBytesRecorded = Count;
    TMMDSPComponent::BufferReady(hdr);
    return true;
}

void TMMMP3Encoder::Encode(const uint8_t* Data, uint32_t Bytes)
{
    auto* hdr = reinterpret_cast<PWaveHdr>(m_outBlock.data());
    // The library reads whole 16-bit samples; a block at an odd address is copied first.
    if (reinterpret_cast<uintptr_t>(Data) % alignof(int16_t) != 0) {
        // Bytes never exceeds the chunk size here, so the copy fits in m_inBuf.
        std::memmove(m_inBuf.data(), Data, Bytes);
        Data = m_inBuf.data();
    }
    uint32_t count = 0;
    if (Lame().beEncodeChunk(m_stream, Bytes / 2, reinterpret_cast<const int16_t*>(Data), hdr->lpData(), &count) !=
        BE_ERR_SUCCESSFUL)
        throw EMMLameError(SLameUnableToEncode);
    // A failed write closes the encoder, so callers check m_open before going on.
    if (!WriteBlock(count)) {
        m_writeFailed = true;
        CloseEncoder();
    }
}

void TMMMP3Encoder::BufferReady(PWaveHdr lpWaveHdr)
{
    // Only the encoded output goes downstream; input blocks are not forwarded.
    if (!m_started || !Input() || lpWaveHdr->dwBytesRecorded == 0)
        return;
    const uint8_t* data = lpWaveHdr->lpData();
    uint32_t a = lpWaveHdr->dwBytesRecorded;
    uint32_t k = 0;
    // Example with 4608-byte chunks: 4000 bytes held plus a 6000-byte block give 608 bytes to
    // finish the held chunk, one chunk encoded straight from the block, and 784 bytes kept.
    if (m_fill > 0) {
        const uint32_t n = std::min(m_chunkBytes - m_fill, a);
        std::memcpy(m_inBuf.data() + m_fill, data, n);
        m_fill += n;
        k += n;
        a -= n;
        if (m_fill == m_chunkBytes) {
            Encode(m_inBuf.data(), m_chunkBytes);
            if (!m_open)
                return;
            m_fill = 0;
        }
    }
    while (a >= m_chunkBytes) {
        Encode(data + k, m_chunkBytes);
        if (!m_open)
            return;
        k += m_chunkBytes;
        a -= m_chunkBytes;
    }
    if (a > 0) {
        std::memcpy(m_inBuf.data(), data + k, a);
        m_fill = a;
    }
}

void TMMMP3Encoder::Stopped()
{
    if (m_open && m_started) {
        // Cleared first, so the Stopped call inside CloseEncoder after a failed write only runs
        // the base Stopped.
        m_started = false;
        if (m_fill > 0) {
            const uint32_t fill = m_fill;
            m_fill = 0;
            // A short last chunk is accepted, because the adapter takes any count up to the chunk
            // size.
            Encode(m_inBuf.data(), fill);
            if (!m_open)
                return;
        }
        auto* hdr = reinterpret_cast<PWaveHdr>(m_outBlock.data());
        uint32_t count = 0;
        if (Lame().beDeinitStream(m_stream, hdr->lpData(), &count) != BE_ERR_SUCCESSFUL)
            throw EMMLameError(SLameUnableToDeinit);
        if (!WriteBlock(count)) {
            m_writeFailed = true;
            CloseEncoder();
            return;
        }
    }
    TMMDSPComponent::Stopped();
}

void TMMMP3Encoder::CloseEncoder()
{
    if (!m_open)
        return;
    // Stopping first encodes the leftover and flushes before the file is closed.
    Stopped();
    if (!m_open)
        return; // Stopped met a failed write and closed already
    m_open = false;
    m_started = false;
    if (m_file) {
        // Bytes that never reached the disk count as a failed write.
        if (std::fclose(m_file) != 0)
            m_writeFailed = true;
        m_file = nullptr;
    }
    if (m_stream) {
        // The tag is written while the stream still knows it; the file is already complete.
        if (!m_fileName.empty()) {
            // The information tag is preferred, and the header call is the fallback.
            if (Lame().beWriteInfoTag)
                Lame().beWriteInfoTag(m_stream, m_fileName.c_str());
            else if (Lame().beWriteVBRHeader)
                Lame().beWriteVBRHeader(m_fileName.c_str());
        }
        Lame().beCloseStream(m_stream);
        m_stream = nullptr;
    }
    // The buffers are freed, not just emptied, and the next Opened sizes them again.
    m_inBuf.clear();
    m_inBuf.shrink_to_fit();
    m_outBlock.clear();
    m_outBlock.shrink_to_fit();
    m_fill = 0;
}

void TMMMP3Encoder::Closed()
{
    CloseEncoder();
    TMMDSPComponent::Closed();
}
