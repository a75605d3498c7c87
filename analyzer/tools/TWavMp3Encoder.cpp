/*
 * Encodes a wave file into raw MP3 data by running the trigger chain once. Start fixes the
 * source's data size; BufferPushing runs on the worker, sets the percent and asks for a stop once
 * the encoder reports a write failure. Finish, on the main thread, keeps the target unless writing
 * failed, whether or not the run was cancelled.
 */
#include "analyzer/tools/TWavMp3Encoder.h"
#include "analyzer/tools/TTargetFile.h"
#include "analyzer/tools/ToolErrors.h"
#include "analysis/MMTrigger.h"
#include "files/MMFileErrors.h"
#include "files/MMMP3Encoder.h"
#include "files/MMWaveFile.h"

#include <cmath>
#include <filesystem>

TWavMp3Encoder::TWavMp3Encoder(int BufferSize)
    : TChainTool(BufferSize), m_waveFile(std::make_unique<TMMWaveFile>()), m_encoder(std::make_unique<TMMMP3Encoder>())
{
    m_waveFile->SetName("WaveFile");
    m_encoder->SetName("MP3Encoder");
    m_encoder->SetFileType(ftRAW);
    Trigger().SetInput(m_waveFile.get());
    Trigger().SetOutput(m_encoder.get());
}

TWavMp3Encoder::~TWavMp3Encoder()
{
    // Closes the chain while the wave and encoder are still attached, and detaches them only
    // afterwards.
    Abandon();
    Trigger().SetOutput(nullptr);
    Trigger().SetInput(nullptr);
}

std::string TWavMp3Encoder::TargetName(const std::string& Source)
{
    const std::filesystem::path p(Source);
    std::string name = p.filename().string();
    // Only the last three characters are replaced, whatever they are: "ab" has fewer than three
    // left over and becomes "Mp3".
    name = name.substr(0, name.size() >= 3 ? name.size() - 3 : 0) + "Mp3";
    return (p.parent_path() / name).string();
}

void TWavMp3Encoder::SetSource(const std::string& FileName)
{
    // Set before naming the file, so naming a missing wave throws here rather than at start.
    m_waveFile->Wave().SetFileMustExist(true);
    m_waveFile->SetFileName(FileName);
}

void TWavMp3Encoder::Start(const std::string& Target)
{
    m_dataSize = m_waveFile->Wave().DataSize();
    try {
        // If starting throws, the encoder's name is cleared so it does not keep the temporary
        // file's name.
        StartChain(Target, [this](const std::string& TempName) { m_encoder->SetFileName(TempName); });
    } catch (...) {
        m_encoder->SetFileName("");
        throw;
    }
}

void TWavMp3Encoder::BufferPushing(PWaveHdr)
{
    // Example: position 2000000 of 8000000 data bytes gives 25 percent. A zero data size leaves
    // the percent as it was.
    if (m_dataSize > 0)
        SetPercent(int(std::nearbyint(double(m_waveFile->Wave().Position()) * 100.0 / double(m_dataSize))));
    // Once the disk refused the data there is no use running the rest of the source through.
    if (m_encoder->WriteFailed())
        RequestStop();
}

std::string TWavMp3Encoder::Finish()
{
    // The failure flag is read before the encoder's name is cleared.
    const bool failed = m_encoder->WriteFailed();
    m_encoder->SetFileName("");
    if (failed)
        return STargetNotWritten;
    // A cancelled run keeps what it has encoded: a shorter file, finished and tagged.
    Target().Commit();
    return {};
}
