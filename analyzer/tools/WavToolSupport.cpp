/*
 * Shared steps that the wave tools run on TMMWave. They name and check a source, create a target
 * under a temporary name, read the source in blocks with progress, append with checked writes, and
 * verify the target once it is closed. A tool calls them in this order: LoadSource,
 * RequireStereo16, CreateTarget, ReadBlocks with a Block that calls Append, and finally Finish.
 * Failures are raised as EMMToolError with the texts from ToolErrors.h.
 */
#include "analyzer/tools/WavToolSupport.h"
#include "analyzer/tools/ToolErrors.h"
#include "files/MMFileErrors.h"
#include "files/MMWave.h"
#include "files/MMWaveIO.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

namespace wavtool {

void LoadSource(TMMWave& Wave, const std::string& FileName)
{
    // The byte time format makes positions and counts bytes.
    Wave.SetTimeFormat(tfByte);
    Wave.SetFileMustExist(true);
    Wave.SetFileName(FileName);
}

void RequireStereo16(const TMMWave& Wave)
{
    if (Wave.FormatTag() != WAVE_FORMAT_PCM || Wave.BitLength() != 16 || Wave.Mode() != mStereo)
        throw EMMToolError(SNotAValidInputFile);
}

void CreateTarget(TMMWave& Wave, const std::string& TempName, const std::string& Target, const TWaveFormatEx* Format)
{
    Wave.SetTimeFormat(tfByte);
    try {
        Wave.CreateFile(TempName, Format);
    } catch (const EMMWaveError& e) {
        // The target's name, not the temporary one, with the system's reason kept.
        std::string detail = e.Detail();
        // rfind(TempName, 0) == 0 tests for a prefix: "C:\a\x.tmp: access denied" becomes
        // "C:\a\x_L.wav: access denied" when the target is "C:\a\x_L.wav". An empty detail is
        // replaced by the target name.
        if (detail.rfind(TempName, 0) == 0)
            detail.replace(0, TempName.size(), Target);
        throw EMMWaveError(e.what(), detail.empty() ? Target : detail);
    }
}

int64_t ReadBlocks(TMMWave& Source, int64_t Total, int64_t BlockBytes, const TToolProgress& Progress,
                   const std::function<void(uint8_t* Data, int64_t Count)>& Block)
{
    Source.OpenFile();
    struct CloseSource {
        TMMWave& w;
        // Closes the source on every way out, including a cancel or an exception thrown by Block.
        ~CloseSource() { w.CloseFile(); }
    } closeSource{Source};
    Source.SetPosition(0);
    std::vector<uint8_t> block(BlockBytes);
    int64_t done = 0;
    while (done < Total) {
        // The last read is cut to what remains: with Total 10000 and BlockBytes 4096, the reads
        // ask for 4096, 4096 and 1808.
        const int64_t got = Source.ReadData(block.data(), std::min(BlockBytes, Total - done));
        // A read of zero or fewer bytes ends the loop early; the caller sees it in a return value
        // below Total.
        if (got <= 0)
            break;
        Block(block.data(), got);
        done += got;
        // Progress is called after each block, and a false answer aborts with SToolCancelled.
        if (Progress && !Progress(Percent(done, Total)))
            throw EMMToolError(SToolCancelled);
    }
    return done;
}

void Append(TMMWave& Wave, const void* Data, int64_t Count)
{
    // A Count of zero or less writes nothing and passes.
    if (Count > 0 && Wave.WriteData(Data, Count) != Count)
        throw EMMToolError(STargetNotWritten);
}

void Finish(TMMWave& Wave, int64_t Expected)
{
    // The file is closed first so that the record holds the final data count.
    Wave.CloseFile();
    const TMMWaveIOInfo* rec = Wave.Record();
    if (!rec || rec->dwDataBytes != Expected)
        throw EMMToolError(STargetNotWritten);
    std::error_code ec;
    // The header patched at the end must be there too.
    if (std::filesystem::file_size(Wave.FileName(), ec) < uint64_t(rec->dwDataOffset + Expected) || ec)
        throw EMMToolError(STargetNotWritten);
}

int Percent(int64_t Done, int64_t Total)
{
    // nearbyint follows the current rounding mode, by default to nearest with ties to even: Done
    // 1, Total 8 gives 12.5, so 12. A Total of 0 or less gives 0.
    return Total > 0 ? int(std::nearbyint(double(Done) * 100.0 / double(Total))) : 0;
}

std::string ReportText(const std::string& FileName, int64_t Bytes)
{
    return std::filesystem::path(FileName).filename().string() + "  " + std::to_string(Bytes / 1024) + " kb";
}

std::string SuffixedName(const std::string& Source, const std::string& Suffix)
{
    const std::filesystem::path p(Source);
    // With no extension the suffix goes at the end: "a/song" with "_L" gives "a/song_L".
    return (p.parent_path() / (p.stem().string() + Suffix + p.extension().string())).string();
}

} // namespace wavtool
