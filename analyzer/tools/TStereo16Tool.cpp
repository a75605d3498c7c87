/*
 * Loads a source wave and accepts it only as 16-bit stereo PCM. The name and size are set only
 * after both checks pass, so a failed Load leaves them cleared.
 */
#include "analyzer/tools/TStereo16Tool.h"
#include "files/MMWave.h"

TStereo16Tool::TStereo16Tool() : m_src(std::make_unique<TMMWave>()) {}
TStereo16Tool::~TStereo16Tool() = default;

void TStereo16Tool::Load(const std::string& Source)
{
    m_source.clear();
    m_sourceBytes = m_targetBytes = 0;
    wavtool::LoadSource(*m_src, Source);
    wavtool::RequireStereo16(*m_src);
    m_source = Source;
    m_sourceBytes = m_src->DataSize();
}
