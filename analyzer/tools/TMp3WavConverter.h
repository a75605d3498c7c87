#pragma once
// Decodes an audio file (MP3, MP2, or anything the audio file source reads) into a PCM wave file
// through the chain AudioFile -> Trigger -> WaveFile, as fast as the chain runs. The target gets
// the PCM format the source delivers, sample for sample.
#include "analyzer/tools/TChainTool.h"

#include <cstdint>
#include <memory>
#include <string>

class TMMAudioFile;
class TMMWaveFile;

class TMp3WavConverter : public TChainTool {
public:
    // The window's buffer size; the command line uses larger buffers for speed.
    explicit TMp3WavConverter(int BufferSize = 32768);
    ~TMp3WavConverter() override;

    TMMAudioFile& AudioFile() { return *m_audioFile; }
    TMMWaveFile& WaveFile() { return *m_waveFile; }

    // Loads the source; throws the source's error, or for a file that does not exist or holds no audio.
    void SetSource(const std::string& FileName);
    // The source's file name as the source reports it.
    std::string SourceName() const;
    // Starts converting into Target (replaced at the end when it exists).
    void Start(const std::string& Target);
    int64_t BytesWritten() const { return m_pushed; }
    // After a run that succeeded: what the user should still know of it (a damaged tail that
    // was left out), or empty.
    const std::string& Warning() const { return m_warning; }

protected:
    void BufferPushing(PWaveHdr lpWaveHdr) override;
    std::string Finish() override;

private:
    std::unique_ptr<TMMAudioFile> m_audioFile;
    std::unique_ptr<TMMWaveFile> m_waveFile;
    int64_t m_pushed = 0; // worker while running, main thread after
    int64_t m_totalMs = 0;
    std::string m_warning;
};
