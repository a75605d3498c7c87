/*
 * Decodes an audio source into a wave file by running the trigger chain once, from a worker, with
 * each buffer counted as it goes down. SetSource checks the source and Start fixes the total time
 * and hands the temporary name to the wave. BufferPushing runs on the worker and keeps the byte
 * count and percent. Finish runs on the main thread: it compares the bytes the wave recorded with
 * those pushed, and commits the target only when the run was not cancelled and the counts agree.
 */
#include "analyzer/tools/TMp3WavConverter.h"
#include "analyzer/tools/TTargetFile.h"
#include "analyzer/tools/ToolErrors.h"
#include "analysis/MMTrigger.h"
#include "files/MMAudioFile.h"
#include "files/MMFileErrors.h"
#include "files/MMMPEGFile.h"
#include "files/MMWaveFile.h"
#include "files/MMWaveIO.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

TMp3WavConverter::TMp3WavConverter(int BufferSize)
    : TChainTool(BufferSize), m_audioFile(std::make_unique<TMMAudioFile>()), m_waveFile(std::make_unique<TMMWaveFile>())
{
    m_audioFile->SetName("AudioFile");
    m_waveFile->SetName("WaveFile");
    // A converter copies: no fades, no gain.
    m_audioFile->SetTransparent(true);
    // The target wave is created by the run, so it must not be required to exist beforehand.
    m_waveFile->Wave().SetFileMustExist(false);
    Trigger().SetInput(m_audioFile.get());
    Trigger().SetOutput(m_waveFile.get());
}

TMp3WavConverter::~TMp3WavConverter()
{
    // The chain is closed while both ends are still attached to the trigger; only then are they
    // detached.
    Abandon();
    Trigger().SetOutput(nullptr);
    Trigger().SetInput(nullptr);
}

void TMp3WavConverter::SetSource(const std::string& FileName)
{
    m_audioFile->SetFileName(FileName);
    // The error_code overload of exists reports a filesystem failure as false instead of throwing,
    // so it reads as a missing file. An empty name skips both checks.
    std::error_code ec;
    if (!FileName.empty() && !std::filesystem::exists(FileName, ec))
        throw EMMAudioError(MMFileString(SErrorReadingWaveFile), "The file does not exist: " + FileName);
    m_audioFile->SetMpegTrailingHeader(0);
    if (!FileName.empty() && m_audioFile->IsEmpty())
        throw EMMAudioError(MMFileString(SNotAValidAudiofile), "The file holds no audio: " + FileName);
}

std::string TMp3WavConverter::SourceName() const
{
    return m_audioFile->FileName();
}

void TMp3WavConverter::Start(const std::string& Target)
{
    m_pushed = 0;
    m_warning.clear();
    // Read once on the main thread before the worker starts; zero leaves the percent untouched in
    // BufferPushing.
    m_totalMs = m_audioFile->TotalTime();
    try {
        StartChain(Target, [this](const std::string& TempName) { m_waveFile->Wave().SetFileName(TempName); });
    } catch (...) {
        // If starting throws, the wave is cleared so it does not keep naming the temporary file.
        m_waveFile->Wave().SetFileName("");
        throw;
    }
}

void TMp3WavConverter::BufferPushing(PWaveHdr lpWaveHdr)
{
    // The short silence that ends a stream holds nothing of the file.
    if (m_audioFile->ClosingSilenceSent())
        lpWaveHdr->dwBytesRecorded = 0;
    // Counts only what reaches the wave, so zeroed closing silence is left out of the count Finish
    // compares against.
    m_pushed += lpWaveHdr->dwBytesRecorded;
    // Example: position 45000 ms of 180000 ms gives 25 percent.
    if (m_totalMs > 0)
        SetPercent(int(std::nearbyint(double(m_audioFile->PositionMs()) * 100.0 / double(m_totalMs))));
}

std::string TMp3WavConverter::Finish()
{
    const TMMWaveIOInfo* rec = m_waveFile->Wave().Record();
    // The written count is taken from the wave's record before the wave's name is cleared; no
    // record counts as zero bytes.
    const int64_t written = rec ? rec->dwDataBytes : 0;
    m_waveFile->Wave().SetFileName("");
    // Example: damaged at sample 441000 at 44100 Hz gives "10.00 s". The warning is built before
    // the cancel and size checks, so it is set whatever the outcome.
    if (const auto* mpeg = dynamic_cast<const TMMMPEGFile*>(m_audioFile->FileObject());
        mpeg && mpeg->Mpeg().DamagedAt() >= 0 && mpeg->SampleRate() > 0) {
        char at[32];
        std::snprintf(at, sizeof at, "%.2f s", double(mpeg->Mpeg().DamagedAt()) / mpeg->SampleRate());
        m_warning = std::string("the MPEG data is damaged after ") + at + "; the audio before it is decoded";
    }
    if (Cancelled())
        return SToolCancelled;
    // A difference between bytes pushed and bytes recorded means the wave did not take all the
    // data, so the target is not kept.
    if (written != m_pushed)
        return STargetNotWritten;
    Target().Commit();
    return {};
}
