#pragma once
// Encodes a 16-bit PCM wave file into an MP3 file through the chain WaveFile -> Trigger ->
// MP3Encoder. A cancelled run keeps the shorter, playable file it has written so far.
#include "analyzer/tools/TChainTool.h"

#include <cstdint>
#include <memory>
#include <string>

class TMMWaveFile;
class TMMMP3Encoder;

class TWavMp3Encoder : public TChainTool {
public:
    // The window's buffer size; the command line uses larger buffers for speed.
    explicit TWavMp3Encoder(int BufferSize = 16384);
    ~TWavMp3Encoder() override;

    TMMWaveFile& WaveFile() { return *m_waveFile; }
    TMMMP3Encoder& MP3Encoder() { return *m_encoder; }

    // The source's folder and its file name with the last three characters replaced by "Mp3"
    // (song.wav gives song.Mp3, x.wave gives x.wMp3).
    static std::string TargetName(const std::string& Source);
    // Names the source wave; throws the wave's error for a missing or invalid file.
    void SetSource(const std::string& FileName);
    // Starts encoding into Target with the encoder's current settings.
    void Start(const std::string& Target);

protected:
    void BufferPushing(PWaveHdr lpWaveHdr) override;
    std::string Finish() override;

private:
    std::unique_ptr<TMMWaveFile> m_waveFile;
    std::unique_ptr<TMMMP3Encoder> m_encoder;
    int64_t m_dataSize = 0;
};
