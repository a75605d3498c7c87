/*
 * Gives the abstract file base a class record whose callbacks reject every file and that cannot
 * create objects. Block align, sample rate and channels come from the current wave format, and are
 * zero when it has none.
 */
#include "files/MMCustomFile.h"

namespace {

bool NoFile(const std::string&) { return false; }
bool NoInfo(const std::string&, TMMFileInfo&) { return false; }
std::string NoText() { return {}; }

} // namespace

const TMMFileClass& TMMCustomFile::Class()
{
    static const TMMFileClass c{"TMMCustomFile", ftNone, NoFile, NoInfo, NoText, NoText, nullptr};
    return c;
}

int TMMCustomFile::GetBlockAlign() const
{
    return WaveFormat() ? WaveFormat()->nBlockAlign : 0;
}

uint32_t TMMCustomFile::GetSampleRate() const
{
    return WaveFormat() ? WaveFormat()->nSamplesPerSec : 0;
}

int TMMCustomFile::GetChannels() const
{
    return WaveFormat() ? WaveFormat()->nChannels : 0;
}
