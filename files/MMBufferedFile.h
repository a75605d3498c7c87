#pragma once
// Plain buffered file I/O for the RIFF layer: one buffer for reading and writing, positions
// in 64 bits, and an honest count of what has really reached the disk.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class TMMBufferedFile {
public:
    enum TOpenMode { omRead, omReadWrite, omCreate };

    TMMBufferedFile() = default;
    ~TMMBufferedFile();
    TMMBufferedFile(const TMMBufferedFile&) = delete;
    TMMBufferedFile& operator=(const TMMBufferedFile&) = delete;

    // Only regular files open; a directory or a device is refused.
    bool Open(const std::string& FileName, TOpenMode Mode, size_t BufferSize = 32768);
    // Flushes and closes; false when the flush failed.
    bool Close();
    bool IsOpen() const { return m_file != nullptr; }
    bool Writable() const { return m_writable; }

    bool Seek(int64_t Offset);
    int64_t Tell() const { return m_pos; }
    // Logical size, including bytes still in the buffer.
    int64_t Size() const;
    // Bytes that are on the disk, whatever the buffer still holds.
    int64_t PhysicalSize() const { return m_physicalSize; }

    // Bytes read; fewer at the end of the file or on an error.
    size_t Read(void* Buffer, size_t Count);
    // Bytes taken; 0 after a failed write to the disk, which also sets WriteFailed.
    size_t Write(const void* Buffer, size_t Count);
    bool Flush();
    // Flush, then the file's data onto the disk itself (slow: a commit point, not per write).
    bool Sync();
    bool SetBuffer(size_t Size);
    bool WriteFailed() const { return m_writeFailed; }

private:
    bool FillAt(int64_t Offset);
    bool RawSeek(int64_t Offset);

    std::FILE* m_file = nullptr;
    bool m_writable = false;
    bool m_writeFailed = false;
    std::vector<uint8_t> m_buffer;
    int64_t m_pos = 0;            // logical position
    int64_t m_bufStart = 0;       // file offset of m_buffer[0]
    size_t m_bufLen = 0;          // valid bytes in the buffer (read data or dirty data)
    bool m_dirty = false;         // the buffer holds bytes still to be written
    int64_t m_physicalSize = 0;
    int64_t m_rawPos = -1;        // where the underlying stream stands, -1 unknown
};
