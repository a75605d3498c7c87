/*
 * Splits 16-bit stereo PCM into two mono files. Each block's frames are split into two buffers,
 * which are appended to temporary left and right files. Both are finished before either is
 * committed, and the target size is recorded only after both commits.
 */
#include "analyzer/tools/TWavSplitter.h"
#include "analyzer/tools/TTargetFile.h"
#include "files/MMWave.h"

#include <vector>

void TWavSplitter::Run()
{
    const TWaveFormatEx* src = m_src->WaveFormat();
    TWaveFormatEx mono{};
    // Both targets share the source's sample rate as 16-bit mono: one 2-byte sample per frame.
    mono.wFormatTag = WAVE_FORMAT_PCM;
    mono.nChannels = 1;
    mono.nSamplesPerSec = src->nSamplesPerSec;
    mono.wBitsPerSample = 16;
    mono.nBlockAlign = 2;
    mono.nAvgBytesPerSec = 2 * src->nSamplesPerSec;
    mono.cbSize = 0;

    TTargetFile left(LeftName(m_source)), right(RightName(m_source));
    TMMWave leftFile, rightFile;
    wavtool::CreateTarget(leftFile, left.TempName(), left.Target(), &mono);
    wavtool::CreateTarget(rightFile, right.TempName(), right.Target(), &mono);
    // A block of BlockBytes holds BlockBytes / 4 frames, which gives BlockBytes / 2 bytes per
    // channel.
    std::vector<uint8_t> l(BlockBytes / 2), r(BlockBytes / 2);
    int64_t written = 0;
    wavtool::ReadBlocks(*m_src, m_sourceBytes, BlockBytes, OnProgress, [&](const uint8_t* block, int64_t got) {
        // Example: 4096 bytes give 1024 frames and 2048 bytes for each file; 1 to 3 trailing bytes
        // are dropped.
        const int64_t frames = got / 4;
        for (int64_t i = 0; i < frames; ++i) {
            l[2 * i] = block[4 * i];
            l[2 * i + 1] = block[4 * i + 1];
            r[2 * i] = block[4 * i + 2];
            r[2 * i + 1] = block[4 * i + 3];
        }
        wavtool::Append(leftFile, l.data(), frames * 2);
        wavtool::Append(rightFile, r.data(), frames * 2);
        written += frames * 2;
    });
    wavtool::Finish(leftFile, written);
    wavtool::Finish(rightFile, written);
    left.Commit();
    right.Commit();
    m_targetBytes = written;
}
