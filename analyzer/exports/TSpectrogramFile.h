#pragma once
// The spectrogram of a whole audio file, streamed: frames are written to the CSV as they come and
// gathered into the picture's columns, so neither grows with the file beyond the picture's size.
#include "analysis/FFTWindow.h"
#include "analysis/SpectrogramPalette.h"

#include <QImage>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

struct TSpectrogramFileSettings {
    int FFTLength = 4096;
    int Hop = 1024;
    TMMFFTWindow Window = fwHanning;
    float Floor = -120.0f; // dBFS at the bottom of the colour map
    float Range = 120.0f;  // dB from the bottom to the top
    TSpectrogramPalette Palette = spViridis;
    bool LogFrequency = false;
    int Width = 1200, Height = 600; // of the picture
};

struct TSpectrogramFileResult {
    int SampleRate = 0;
    int Channels = 0;
    int64_t Samples = 0;
    int64_t Frames = 0;
    double FirstCentre = 0.0, LastCentre = 0.0;
    // The loudest bin of the whole file.
    double PeakHz = 0.0, PeakSeconds = 0.0;
    float PeakDb = -200.0f;
};

class TSpectrogramFile {
public:
    // Reads Path through to its end. Csv (when not null) receives the header and one line per
    // frame; Picture (when not null) becomes the picture of Settings' size. Progress gets 0 … 100
    // and returns false to stop. Throws std::runtime_error (the reader's and the writer's reasons,
    // a file too short for one frame, a stop).
    static TSpectrogramFileResult Run(const std::string& Path, const TSpectrogramFileSettings& Settings, std::FILE* Csv,
                                      QImage* Picture, const std::function<bool(int)>& Progress = {});

    // The window's name for the command line and the settings ("hann", "hamming", …).
    static const char* WindowName(TMMFFTWindow Window);
    static bool WindowByName(const std::string& Name, TMMFFTWindow& Window);
};
