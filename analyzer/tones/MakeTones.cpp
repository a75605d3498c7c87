// Writes the test signals the compare panel plays: "pink noise.wav", "white noise.wav" and the
// logarithmic sweep "sweep.wav" (encoded to MP3 by the build). Usage: make_tones <folder>.
// The noise comes from the analyzer's own generator, so the shipped tones are what it makes.
#include "devices/MMGenerator.h"
#include "framework/MMSystem.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int Rate = 44100;
constexpr int Seconds = 20;
constexpr double Pi = 3.14159265358979323846;

void Put32(std::ofstream& f, uint32_t v)
{
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    f.write(b, 4);
}

void Put16(std::ofstream& f, uint16_t v)
{
    const char b[2] = {char(v), char(v >> 8)};
    f.write(b, 2);
}

// Stereo 16-bit PCM, written to a temporary name and renamed, so a broken build leaves no half file.
bool WriteWav(const std::string& path, const std::vector<int16_t>& frames)
{
    const std::string temp = path + ".part";
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        const uint32_t bytes = static_cast<uint32_t>(frames.size() * 2);
        f.write("RIFF", 4);
        Put32(f, 36 + bytes);
        f.write("WAVEfmt ", 8);
        Put32(f, 16);
        Put16(f, 1);
        Put16(f, 2);
        Put32(f, Rate);
        Put32(f, Rate * 4);
        Put16(f, 4);
        Put16(f, 16);
        f.write("data", 4);
        Put32(f, bytes);
        for (int16_t s : frames)
            Put16(f, static_cast<uint16_t>(s));
        if (!f)
            return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

// White noise from the generator: one table period per 100000 samples, so it repeats only every
// 2.3 s, far below the analyzer's frequency resolution. -6 dB peak.
std::vector<int16_t> WhiteNoise()
{
    TMMGenerator gen;
    gen.SetSampleRate(Rate);
    gen.SetBitLength(b16Bit);
    gen.SetMode(mStereo);
    gen.SetWaveForm(wfNoise);
    gen.SetFrequency(Rate / 100000.0);
    gen.SetAmplitude(8192);
    gen.Opened();
    gen.Started();
    const int frames = Rate * Seconds;
    std::vector<uint8_t> block(sizeof(TMMWaveHdr) + static_cast<size_t>(frames) * 4);
    PWaveHdr h = InitWaveHdr(block.data(), static_cast<uint32_t>(frames) * 4);
    bool more = true;
    gen.BufferLoad(h, more);
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    const uint8_t* p = h->lpData();
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    gen.Closed();
    return out;
}

// Pink from the white noise: a sum of first-order filters that falls 3 dB per octave within
// +-0.5 dB from 10 Hz up, scaled back to a -6 dB peak.
std::vector<int16_t> PinkNoise(const std::vector<int16_t>& white)
{
    std::vector<double> pink(white.size());
    double b[2][7] = {};
    double peak = 1e-9;
    for (size_t i = 0; i < white.size(); ++i) {
        double* s = b[i % 2];
        const double w = white[i] / 32768.0;
        s[0] = 0.99886 * s[0] + w * 0.0555179;
        s[1] = 0.99332 * s[1] + w * 0.0750759;
        s[2] = 0.96900 * s[2] + w * 0.1538520;
        s[3] = 0.86650 * s[3] + w * 0.3104856;
        s[4] = 0.55000 * s[4] + w * 0.5329522;
        s[5] = -0.7616 * s[5] - w * 0.0168980;
        pink[i] = s[0] + s[1] + s[2] + s[3] + s[4] + s[5] + s[6] + w * 0.5362;
        s[6] = w * 0.115926;
        peak = std::max(peak, std::abs(pink[i]));
    }
    std::vector<int16_t> out(white.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(std::lround(pink[i] / peak * 16383.0));
    return out;
}

// 20 Hz to 20 kHz, exponential in frequency, -6 dB, with 10 ms fades against clicks.
std::vector<int16_t> Sweep()
{
    const double f1 = 20, f2 = 20000, t = Seconds;
    const double k = std::log(f2 / f1);
    const int frames = Rate * Seconds;
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    const int fade = Rate / 100;
    for (int i = 0; i < frames; ++i) {
        const double x = static_cast<double>(i) / Rate;
        const double phase = 2 * Pi * f1 * t / k * (std::exp(x / t * k) - 1);
        double g = 0.5;
        if (i < fade)
            g *= static_cast<double>(i) / fade;
        if (frames - i < fade)
            g *= static_cast<double>(frames - i) / fade;
        const auto s = static_cast<int16_t>(std::lround(std::sin(phase) * g * 32767));
        out[2 * static_cast<size_t>(i)] = out[2 * static_cast<size_t>(i) + 1] = s;
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_tones <folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<int16_t> white = WhiteNoise();
    if (!WriteWav(dir + "/white noise.wav", white) || !WriteWav(dir + "/pink noise.wav", PinkNoise(white)) ||
        !WriteWav(dir + "/sweep.wav", Sweep())) {
        std::fprintf(stderr, "make_tones: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
