#pragma once
// The wave format record and the buffer header that travel along every chain.
#include "platform/WaveFormat.h"

#include <cstdint>

// One block per buffer: this 60-byte header, then the data. Every field is 32 bits, so the
// header keeps its size on 64-bit machines; the two address fields therefore hold offsets
// from the header itself (the data follows it directly; the next header lies in the same pool).
struct TMMWaveHdr {
    uint32_t lpDataOffset;    // offset of the data area from the header (sizeof(TMMWaveHdr) when it follows)
    uint32_t dwBufferLength;  // capacity; during a pull the number of bytes requested
    uint32_t dwBytesRecorded; // valid data bytes
    uint32_t dwUser;
    uint32_t dwFlags;
    uint32_t dwLoops;
    uint32_t lpNext;
    uint32_t reserved;
    uint32_t reserved2;
    uint32_t wSavedBytes;     // output device's copy of dwBytesRecorded while the driver has the block
    int32_t  wNextHeader;     // offset from this header to the one that plays next, 0 for none
    uint32_t wLooping;        // all bits set while the output device loops
    uint32_t wLoopCount;      // 0 = endless
    uint32_t wLoopsLeft;
    uint32_t wLooped;         // all bits set by a source that wrapped while filling this buffer

    uint8_t* lpData() { return reinterpret_cast<uint8_t*>(this) + lpDataOffset; }
    const uint8_t* lpData() const { return reinterpret_cast<const uint8_t*>(this) + lpDataOffset; }

    TMMWaveHdr* NextHeader() { return wNextHeader ? reinterpret_cast<TMMWaveHdr*>(reinterpret_cast<uint8_t*>(this) + wNextHeader) : nullptr; }
    void SetNextHeader(const TMMWaveHdr* next)
    {
        wNextHeader = next ? static_cast<int32_t>(reinterpret_cast<const uint8_t*>(next) - reinterpret_cast<const uint8_t*>(this)) : 0;
    }
};
static_assert(sizeof(TMMWaveHdr) == 60);
using PWaveHdr = TMMWaveHdr*;

// Lays a header over a block of header + capacity bytes, data directly after it.
inline PWaveHdr InitWaveHdr(void* block, uint32_t capacity)
{
    auto* h = static_cast<PWaveHdr>(block);
    *h = TMMWaveHdr{};
    h->lpDataOffset = sizeof(TMMWaveHdr);
    h->dwBufferLength = capacity;
    return h;
}
