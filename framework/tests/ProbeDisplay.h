/*
 * ProbeDisplayT fulfils whichever display interface is given as Base. Each assigned format is
 * copied and counted, and each view reset is counted. Each block is counted and, while keepBlocks
 * is set, copied as BlockBytes bytes along with the time it arrived. ProbeScope reports fixed
 * 16-bit stereo settings, plus scroll, acceleration and FFT length values that a test can set.
 */
#pragma once
// A display that records the blocks and calls a connector makes.
#include "framework/MMDisplayInterface.h"
#include "platform/Clock.h"

#include <cstring>
#include <vector>

template <class Base = IMMDisplay> class ProbeDisplayT : public Base {
public:
    explicit ProbeDisplayT(int blockBytes = 1024) : blockBytes(blockBytes) {}

    void AssignPCMFormat(const TWaveFormatEx* f) override
    {
        format = *f;
        ++assigned;
    }
    int BlockBytes() const override { return blockBytes; }
    void ProcessPCMBlock(const void* data) override
    {
        if (keepBlocks) {
            const auto* p = static_cast<const uint8_t*>(data);
            // Exactly blockBytes bytes are read from data, so the caller's block must be at least
            // that long.
            blocks.emplace_back(p, p + blockBytes);
            timesUs.push_back(platform::MicroClock());
        }
        ++processed;
    }
    void ResetView() override { ++resets; }

    int blockBytes;
    bool keepBlocks = true;
    alignas(8) TWaveFormatEx format{};
    int assigned = 0;
    int processed = 0;
    int resets = 0;
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<int64_t> timesUs;
};

using ProbeDisplay = ProbeDisplayT<IMMDisplay>;

class ProbeScope : public ProbeDisplayT<IMMOscopeDisplay> {
public:
    using ProbeDisplayT::ProbeDisplayT;
    bool Scroll() const override { return scroll; }
    bool Accelerate() const override { return accelerate; }
    int FFTLength() const override { return fftLength; }
    TMMBits BitLength() const override { return b16Bit; }
    TMMMode Mode() const override { return mStereo; }
    bool scroll = false, accelerate = false;
    int fftLength = 256;
};
