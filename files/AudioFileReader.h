#pragma once
// A whole audio file of any format the player reads, as interleaved float frames in order and
// as fast as the decoder goes: the source of the measurement commands and of file measurements.
// Samples are scaled so that full scale is 1.0: a full-scale sine peaks at 1.0 and reads 0 dBFS.
// Plain RIFF WAVE (integer PCM of 8 to 32 bits, 32-bit float, any channel count) is read directly,
// at its full resolution and in large pieces; every other format through the player's decoders.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class TMMAudioFile;
struct TMMWaveHdr;

class TAudioFileReader {
public:
    TAudioFileReader();
    ~TAudioFileReader();
    TAudioFileReader(const TAudioFileReader&) = delete;
    TAudioFileReader& operator=(const TAudioFileReader&) = delete;

    // Opens Path for reading from its start. Throws std::runtime_error with a message that says
    // what is wrong (no such file, a folder, not an audio file, a format that cannot be decoded).
    void Open(const std::string& Path);
    bool IsOpen() const { return m_channels > 0; }

    int SampleRate() const { return m_rate; }
    int Channels() const { return m_channels; }
    // The length the file declares; the frames Read delivers may differ slightly for MPEG.
    double DurationSeconds() const { return m_durationMs / 1000.0; }
    // Frames delivered so far.
    int64_t FramesRead() const { return m_framesRead; }

    // Up to MaxFrames interleaved frames into Frames (Channels() floats each); 0 at the end.
    // Throws std::runtime_error when the file cannot be read on.
    int Read(float* Frames, int MaxFrames);

private:
    bool Pull();
    // A plain RIFF WAVE: opened and true, or false for any other file (the decoders take it).
    bool OpenWave(const std::string& Path);
    int ReadWave(float* Frames, int MaxFrames);

    std::unique_ptr<TMMAudioFile> m_file;
    std::vector<uint8_t> m_block; // a wave header followed by its data area
    TMMWaveHdr* m_header = nullptr;
    int m_rate = 0;
    int m_channels = 0;
    int m_bytesPerSample = 0;
    int64_t m_durationMs = 0;
    int64_t m_framesRead = 0;
    int m_have = 0; // bytes of decoded audio in the block
    int m_used = 0; // of those, bytes already delivered
    bool m_done = false;

    // The direct WAVE path.
    std::FILE* m_wave = nullptr;
    bool m_float = false;
    int64_t m_waveBytesLeft = 0;
    std::vector<uint8_t> m_raw;
};
