#pragma once
// What the wave tools share: reading a source in blocks and writing targets through TMMWave,
// with every short write reported instead of leaving a file that silently lacks data.
#include <cstdint>
#include <functional>
#include <string>

class TMMWave;
struct TWaveFormatEx;

// Percent done; returning false cancels the run.
using TToolProgress = std::function<bool(int Percent)>;

namespace wavtool {

// Names the source (time format bytes); throws the wave's error for a missing or invalid file.
void LoadSource(TMMWave& Wave, const std::string& FileName);
// 16-bit PCM with two channels, else EMMToolError "This is not a valid input file!".
void RequireStereo16(const TMMWave& Wave);
// Creates a target file under its temporary name; an error names the target.
void CreateTarget(TMMWave& Wave, const std::string& TempName, const std::string& Target, const TWaveFormatEx* Format);
// Reads Total data bytes of Source from its start, BlockBytes at a time, handing each block to
// Block and reporting progress; throws EMMToolError on cancel. Returns the bytes read.
int64_t ReadBlocks(TMMWave& Source, int64_t Total, int64_t BlockBytes, const TToolProgress& Progress,
                   const std::function<void(uint8_t* Data, int64_t Count)>& Block);
// Appends a block; throws EMMToolError when not all of it was taken.
void Append(TMMWave& Wave, const void* Data, int64_t Count);
// Closes a target and checks that all Expected data bytes reached the disk.
void Finish(TMMWave& Wave, int64_t Expected);
// round(Done * 100 / Total), 0 for an empty total.
int Percent(int64_t Done, int64_t Total);
// "name  123 kb": the file name without folder, two blanks, bytes div 1024, " kb".
std::string ReportText(const std::string& FileName, int64_t Bytes);
// base + Suffix + extension, in the source's folder ("C:\a\song.wav", "_L" gives "C:\a\song_L.wav").
std::string SuffixedName(const std::string& Source, const std::string& Suffix);

} // namespace wavtool
