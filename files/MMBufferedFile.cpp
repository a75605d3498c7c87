/*
 * Reads and writes a file through one in-memory window that holds either bytes read from the file
 * or bytes written but not yet flushed, with m_dirty telling which. The logical position moves
 * freely; the stream is touched only when a read or write leaves the window, through Flush and
 * FillAt, and RawSeek skips the seek when the stream already stands at the wanted offset.
 * m_physicalSize grows only as bytes reach the stream, so it can lag Size while writes are
 * buffered.
 */
#include "files/MMBufferedFile.h"
#include "platform/FileSync.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

bool SeekStream(std::FILE* f, int64_t offset)
{
#ifdef _WIN32
    return _fseeki64(f, offset, SEEK_SET) == 0;
#else
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

} // namespace

TMMBufferedFile::~TMMBufferedFile()
{
    Close();
}

bool TMMBufferedFile::Open(const std::string& FileName, TOpenMode Mode, size_t BufferSize)
{
    Close();
    std::error_code ec;
    const std::filesystem::path path(FileName);
    // Read modes need an existing regular file; omCreate also accepts a path that does not exist
    // yet, which "w+b" creates or truncates.
    if (Mode != omCreate && !std::filesystem::is_regular_file(path, ec))
        return false;
    if (Mode == omCreate && std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec))
        return false;
    const char* how = Mode == omRead ? "rb" : Mode == omReadWrite ? "r+b" : "w+b";
    m_file = std::fopen(FileName.c_str(), how);
    if (!m_file)
        return false;
    // Our own buffer does the buffering; the stream underneath writes through.
    std::setvbuf(m_file, nullptr, _IONBF, 0);
    m_writable = Mode != omRead;
    m_writeFailed = false;
    m_pos = m_bufStart = 0;
    m_bufLen = 0;
    m_dirty = false;
    m_rawPos = 0;
    const auto size = Mode == omCreate ? 0 : std::filesystem::file_size(path, ec);
    m_physicalSize = ec ? 0 : static_cast<int64_t>(size);
    // The window is never smaller than 512 bytes, whatever the caller asked.
    m_buffer.assign(std::max<size_t>(BufferSize, 512), 0);
    return true;
}

bool TMMBufferedFile::Close()
{
    if (!m_file)
        return true;
    // The stream is closed even after a failed flush, and the result reports either failure.
    const bool ok = Flush();
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    return ok && closed;
}

bool TMMBufferedFile::RawSeek(int64_t Offset)
{
    if (m_rawPos == Offset)
        return true;
    if (!SeekStream(m_file, Offset)) {
        // The stream position is unknown after a failed seek, so -1 forces the next RawSeek to
        // seek again.
        m_rawPos = -1;
        return false;
    }
    m_rawPos = Offset;
    return true;
}

bool TMMBufferedFile::Sync()
{
    if (!Flush())
        return false;
    return m_file && platform::SyncFile(m_file);
}

bool TMMBufferedFile::Flush()
{
    if (!m_file || !m_dirty)
        return !m_writeFailed;
    // The window is emptied before the write, so afterwards reads refill from the file; a failure
    // also sets m_writeFailed, which stops all later writes.
    m_dirty = false;
    const size_t len = m_bufLen;
    m_bufLen = 0;
    if (!RawSeek(m_bufStart)) {
        m_writeFailed = true;
        return false;
    }
    const size_t written = std::fwrite(m_buffer.data(), 1, len, m_file);
    m_rawPos = m_bufStart + static_cast<int64_t>(written);
    // A partial write still counts what got out: 300 of 512 bytes at offset 1024 raise the
    // physical size to at least 1324.
    m_physicalSize = std::max(m_physicalSize, m_rawPos);
    if (written != len) {
        m_rawPos = -1;
        m_writeFailed = true;
        return false;
    }
    return true;
}

bool TMMBufferedFile::Seek(int64_t Offset)
{
    if (!m_file || Offset < 0)
        return false;
    // Only the logical position moves; a later write past the end starts a window at that offset.
    m_pos = Offset;
    return true;
}

int64_t TMMBufferedFile::Size() const
{
    int64_t size = m_physicalSize;
    if (m_dirty)
        size = std::max(size, m_bufStart + static_cast<int64_t>(m_bufLen));
    return size;
}

bool TMMBufferedFile::FillAt(int64_t Offset)
{
    if (!Flush() && m_writable)
        return false;
    m_bufStart = Offset;
    m_bufLen = 0;
    if (!RawSeek(Offset))
        return false;
    const size_t got = std::fread(m_buffer.data(), 1, m_buffer.size(), m_file);
    // clearerr drops end-of-file and error flags so they cannot stop the next read.
    m_rawPos = std::ferror(m_file) ? -1 : Offset + static_cast<int64_t>(got);
    std::clearerr(m_file);
    m_bufLen = got;
    return got > 0;
}

size_t TMMBufferedFile::Read(void* Buffer, size_t Count)
{
    if (!m_file)
        return 0;
    auto* out = static_cast<uint8_t*>(Buffer);
    size_t done = 0;
    while (done < Count) {
        // The window counts whether it holds read data or unflushed writes, so a read sees bytes
        // written just before it.
        const bool inBuffer = m_pos >= m_bufStart && m_pos < m_bufStart + static_cast<int64_t>(m_bufLen);
        if (!inBuffer) {
            // Large reads go straight to the caller's memory.
            if (!m_dirty && Count - done >= m_buffer.size()) {
                if (!RawSeek(m_pos))
                    break;
                const size_t got = std::fread(out + done, 1, Count - done, m_file);
                m_rawPos = std::ferror(m_file) ? -1 : m_pos + static_cast<int64_t>(got);
                std::clearerr(m_file);
                m_pos += static_cast<int64_t>(got);
                done += got;
                break;
            }
            if (!FillAt(m_pos))
                break;
        }
        const size_t at = static_cast<size_t>(m_pos - m_bufStart);
        const size_t n = std::min(Count - done, m_bufLen - at);
        std::memcpy(out + done, m_buffer.data() + at, n);
        done += n;
        m_pos += static_cast<int64_t>(n);
    }
    return done;
}

size_t TMMBufferedFile::Write(const void* Buffer, size_t Count)
{
    if (!m_file || !m_writable || m_writeFailed)
        return 0;
    const auto* in = static_cast<const uint8_t*>(Buffer);
    size_t done = 0;
    while (done < Count) {
        // A write extends the dirty window only when it continues it exactly and there is room:
        // with 512 bytes, 1000 bytes written at 0 fill 512, flush them, then start a window at 512
        // with 488.
        const bool appends = m_dirty && m_pos == m_bufStart + static_cast<int64_t>(m_bufLen) && m_bufLen < m_buffer.size();
        if (!appends) {
            if (m_dirty && !Flush())
                return 0;
            m_bufStart = m_pos;
            m_bufLen = 0;
            m_dirty = true;
        }
        const size_t n = std::min(Count - done, m_buffer.size() - m_bufLen);
        std::memcpy(m_buffer.data() + m_bufLen, in + done, n);
        m_bufLen += n;
        done += n;
        m_pos += static_cast<int64_t>(n);
    }
    return done;
}

bool TMMBufferedFile::SetBuffer(size_t Size)
{
    if (!m_file || Size == 0)
        return false;
    if (!Flush())
        return false;
    m_bufLen = 0;
    m_buffer.assign(Size, 0);
    return true;
}
