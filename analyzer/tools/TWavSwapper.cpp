/*
 * Swaps the channels of 16-bit stereo PCM into a temporary target with the source's format, then
 * commits it.
 */
#include "analyzer/tools/TWavSwapper.h"
#include "analyzer/tools/TTargetFile.h"
#include "files/MMWave.h"

#include <utility>

void TWavSwapper::Run()
{
    TTargetFile target(TargetName(m_source));
    TMMWave dstFile;
    wavtool::CreateTarget(dstFile, target.TempName(), target.Target(), m_src->WaveFormat());
    const int64_t done = wavtool::ReadBlocks(*m_src, m_sourceBytes, BlockBytes, OnProgress, [&](uint8_t* block, int64_t got) {
        // Bytes 0-1 (left) trade places with bytes 2-3 (right); a trailing partial frame is copied
        // unchanged.
        for (int64_t i = 0; i + 4 <= got; i += 4) {
            std::swap(block[i], block[i + 2]);
            std::swap(block[i + 1], block[i + 3]);
        }
        wavtool::Append(dstFile, block, got);
    });
    wavtool::Finish(dstFile, done);
    target.Commit();
    m_targetBytes = done;
}
