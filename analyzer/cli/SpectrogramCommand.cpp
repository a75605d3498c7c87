// The spectrogram of a file on the command line: a CSV of every frame and a picture, both
// streamed, and a short summary on stdout.
#include "analyzer/cli/CliCommand.h"
#include "analyzer/cli/InputFile.h"
#include "analyzer/exports/TSpectrogramFile.h"
#include "analyzer/exports/TSpectrogramPicture.h"
#include "analyzer/tools/TTargetFile.h"
#include "analysis/SpectrogramAnalysis.h"

#include <QFileInfo>
#include <QImageWriter>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <memory>
#include <optional>
#include <sstream>

namespace {

// "--name VALUE" or "--name=VALUE".
struct TOptions {
    // Like the scan parser, this holds the context by reference and sets Exit only when Value
    // fails.
    const TCliContext& C;
    const std::vector<std::string>& Args;
    size_t i = 0;
    int Exit = ExitSuccess;

    bool Is(const std::string& Name) const { return Args[i] == Name || Args[i].rfind(Name + "=", 0) == 0; }
    bool Value(const std::string& Name, std::string& Result)
    {
        const std::string& a = Args[i];
        // Only the character after the name is checked, so this relies on Is having matched the
        // name first.
        if (a.size() > Name.size() && a[Name.size()] == '=') {
            Result = a.substr(Name.size() + 1);
            return true;
        }
        if (i + 1 >= Args.size()) {
            Exit = C.Usage(Name + " needs a value");
            return false;
        }
        Result = Args[++i];
        return true;
    }
};

// std::stoll throws on no digits or overflow. Result may already be written when trailing text
// makes this return false.
bool Whole(const std::string& Text, long long& Result)
{
    try {
        size_t used = 0;
        Result = std::stoll(Text, &used);
        return used == Text.size();
    } catch (...) {
        return false;
    }
}

bool Number(const std::string& Text, double& Result)
{
    try {
        size_t used = 0;
        Result = std::stod(Text, &used);
        // std::stod accepts "inf" and "nan", so the isfinite test is needed to refuse them. "1e2"
        // is accepted as 100.
        return used == Text.size() && std::isfinite(Result);
    } catch (...) {
        return false;
    }
}

// A target that can be written: its temporary file is created now, so that a folder that does
// not exist or takes no files is named before the file is read.
std::string TargetProblem(const TTargetFile& Target)
{
    // The folder test comes first. A folder would otherwise fail fopen with a less clear message.
    if (QFileInfo(QString::fromStdString(Target.Target())).isDir())
        return "is a folder, not a file";
    // Opening with "wb" creates or empties the temporary file. errno is read before anything else
    // can change it.
    std::FILE* f = std::fopen(Target.TempName().c_str(), "wb");
    if (!f)
        return std::string("cannot be written: ") + std::strerror(errno);
    std::fclose(f);
    return {};
}

// Example: Fixed(3.14159, 2) gives "3.14".
std::string Fixed(double Value, int Decimals)
{
    std::ostringstream s;
    s << std::fixed << std::setprecision(Decimals) << Value;
    return s.str();
}

int Spectrogram(TCliContext& C, const std::vector<std::string>& Args)
{
    TOptions o{C, Args};
    TSpectrogramFileSettings s;
    std::optional<long long> hop;
    std::string png, csv;
    std::vector<std::string> files;
    // Values are checked after the options are parsed, so a wrong one is bad input (exit 1).
    struct TBad {
        std::string what, message;
    };
    std::optional<TBad> bad;
    auto refuse = [&](const std::string& What, const std::string& Message) {
        if (!bad)
            bad = TBad{What, Message};
    };
    for (; o.i < Args.size(); ++o.i) {
        std::string v;
        const std::string& a = Args[o.i];
        if (o.Is("--fft")) {
            if (!o.Value("--fft", v))
                return o.Exit;
            long long n = 0;
            // Values beyond MaxFFTLength are refused before the int cast, so a number too large
            // for int is never narrowed.
            if (!Whole(v, n) || n > TSpectrogramAnalysis::MaxFFTLength || !TSpectrogramAnalysis::ValidFFTLength(int(n)))
                refuse("--fft " + v, "the FFT length must be a power of two from 256 to 65536");
            else
                s.FFTLength = int(n);
        } else if (o.Is("--hop")) {
            if (!o.Value("--hop", v))
                return o.Exit;
            long long n = 0;
            // Only the lower bound is checked here. The upper bound depends on --fft, which may
            // come later, so it is checked after the loop.
            if (!Whole(v, n) || n < 1)
                refuse("--hop " + v, "the hop must be a whole number of samples from 1 to the FFT length");
            else
                hop = n;
        } else if (o.Is("--floor")) {
            if (!o.Value("--floor", v))
                return o.Exit;
            double d = 0;
            if (!Number(v, d) || d < -300.0 || d > 100.0)
                refuse("--floor " + v, "the floor must be a level in dBFS from -300 to 100");
            else
                s.Floor = float(d);
        } else if (o.Is("--range")) {
            if (!o.Value("--range", v))
                return o.Exit;
            double d = 0;
            if (!Number(v, d) || d < 1.0 || d > 300.0)
                refuse("--range " + v, "the range must be 1 to 300 dB");
            else
                s.Range = float(d);
        } else if (o.Is("--colormap")) {
            if (!o.Value("--colormap", v))
                return o.Exit;
            // A failed lookup leaves the palette as it was, which does no harm because the run is
            // then refused.
            if (!PaletteByName(v, s.Palette))
                refuse("--colormap " + v, "the colour map must be viridis, magma or grey");
        } else if (o.Is("--window")) {
            if (!o.Value("--window", v))
                return o.Exit;
            if (!TSpectrogramFile::WindowByName(v, s.Window))
                refuse("--window " + v, "the window must be hann, hamming, blackman, gaussian, welch, parzen or rectangular");
        } else if (o.Is("--scale")) {
            if (!o.Value("--scale", v))
                return o.Exit;
            if (v == "log" || v == "linear")
                s.LogFrequency = v == "log";
            else
                refuse("--scale " + v, "the frequency scale must be linear or log");
        } else if (o.Is("--size")) {
            if (!o.Value("--size", v))
                return o.Exit;
            // Example: "800x600" gives w = 800 and h = 600. "800x600x2" fails, because "600x2" is
            // not a whole number.
            const size_t x = v.find_first_of("xX");
            long long w = 0, h = 0;
            using namespace SpectrogramPicture;
            if (x == std::string::npos || !Whole(v.substr(0, x), w) || !Whole(v.substr(x + 1), h) || w < MinWidth ||
                h < MinHeight || w > MaxSide || h > MaxSide)
                refuse("--size " + v, "the size must be WIDTHxHEIGHT with a width of " + std::to_string(MinWidth) + " to " +
                                          std::to_string(MaxSide) + " and a height of " + std::to_string(MinHeight) +
                                          " to " + std::to_string(MaxSide) + " pixels");
            else {
                s.Width = int(w);
                s.Height = int(h);
            }
        } else if (o.Is("--png")) {
            // An empty value, as in "--png=", means no picture, because empty paths are skipped
            // later.
            if (!o.Value("--png", png))
                return o.Exit;
        } else if (o.Is("--csv")) {
            if (!o.Value("--csv", csv))
                return o.Exit;
        } else if (a == "--") {
            files.insert(files.end(), Args.begin() + long(o.i) + 1, Args.end());
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            return C.Usage("unknown option " + a);
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 1)
        return C.Usage("give one file");
    if (bad) {
        C.Report(bad->what, bad->message);
        return ExitBadInput;
    }
    // The default hop is a quarter of the FFT length: 2048 gives 512.
    s.Hop = int(hop.value_or(s.FFTLength / 4));
    // The check uses the unnarrowed value, so a hop too large for int is still caught.
    if (hop && *hop > s.FFTLength) {
        C.Report("--hop " + std::to_string(*hop), "the hop must not be larger than the FFT length (" + std::to_string(s.FFTLength) + ")");
        return ExitBadInput;
    }
    if (!CheckSource(C, files[0]))
        return ExitBadInput;

    std::unique_ptr<TTargetFile> pngTarget, csvTarget;
    // Each wanted target gets its temporary file now, so an unwritable path is reported before the
    // long analysis starts.
    for (auto [path, target] : {std::pair{&png, &pngTarget}, std::pair{&csv, &csvTarget}}) {
        if (path->empty())
            continue;
        *target = std::make_unique<TTargetFile>(*path);
        if (const std::string problem = TargetProblem(**target); !problem.empty()) {
            C.Report(*path, problem);
            return ExitBadInput;
        }
    }
    // Both temporary names would collide, so identical absolute paths are refused.
    if (pngTarget && csvTarget && QFileInfo(QString::fromStdString(png)).absoluteFilePath() == QFileInfo(QString::fromStdString(csv)).absoluteFilePath()) {
        C.Report(png, "the picture and the CSV cannot go to the same file");
        return ExitBadInput;
    }

    std::FILE* csvFile = nullptr;
    if (csvTarget) {
        // Reopening the temporary name with "wb" empties the probe file created by TargetProblem.
        csvFile = std::fopen(csvTarget->TempName().c_str(), "wb");
        if (!csvFile) {
            C.Report(csv, std::string("cannot be written: ") + std::strerror(errno));
            return ExitBadInput;
        }
        // Whole lines go out in large writes.
        std::setvbuf(csvFile, nullptr, _IOFBF, 1 << 20);
    }
    const std::string name = QFileInfo(QString::fromStdString(files[0])).fileName().toStdString();
    QImage picture;
    TSpectrogramFileResult r;
    try {
        // The callback returns false once cancellation is asked, which stops Run. A null file or
        // picture means that output is not produced.
        r = TSpectrogramFile::Run(files[0], s, csvFile, pngTarget ? &picture : nullptr, [&](int Percent) {
            C.Progress(name, Percent);
            return !C.Cancelled();
        });
        C.EndProgress();
        if (csvFile) {
            // Buffered lines may only fail at the flush, so both the flush and the stream's error
            // flag are checked. errno is saved before fclose can change it.
            const bool failed = std::fflush(csvFile) != 0 || std::ferror(csvFile);
            const int error = errno;
            std::fclose(csvFile);
            csvFile = nullptr;
            if (failed) {
                C.Report(csv, std::string("cannot be written: ") + std::strerror(error));
                return ExitBadInput;
            }
        }
    } catch (const std::exception& e) {
        C.EndProgress();
        if (csvFile)
            std::fclose(csvFile);
        // An exception after a cancel request is reported as the cancel. Otherwise its own text is
        // shown.
        C.Report(files[0], C.Cancelled() ? "cancelled; nothing was written" : e.what());
        return ExitBadInput;
    }
    try {
        if (pngTarget) {
            QImageWriter writer(QString::fromStdString(pngTarget->TempName()), "png");
            // Less squeezing than the default: a few per cent more bytes, a fraction of the time.
            writer.setQuality(70);
            if (!writer.write(picture)) {
                C.Report(png, "cannot be written: " + writer.errorString().toStdString());
                return ExitBadInput;
            }
            // The picture is committed before the CSV. A failure in between leaves the CSV
            // uncommitted.
            pngTarget->Commit();
        }
        if (csvTarget)
            csvTarget->Commit();
    } catch (const std::exception& e) {
        // A picture that is not yet committed means the failure was the picture's. Otherwise it
        // was the CSV's.
        C.Report(pngTarget && !pngTarget->Committed() ? png : csv, e.what());
        return ExitBadInput;
    }

    std::ostream& out = C.Out;
    // Duration is samples over rate: 441000 samples at 44100 Hz print as "10.00 s".
    out << files[0] << ": " << Fixed(double(r.Samples) / r.SampleRate, 2) << " s, " << r.SampleRate << " Hz, " << r.Channels
        << (r.Channels == 1 ? " channel" : " channels (their mean)") << "\n"
        << "frames: " << r.Frames << " of FFT " << s.FFTLength << ", hop " << s.Hop << ", "
        << TSpectrogramFile::WindowName(s.Window) << ", centres " << Fixed(r.FirstCentre, 2) << " s to "
        << Fixed(r.LastCentre, 2) << " s\n"
        << "loudest: " << Fixed(r.PeakDb, 2) << " dBFS at " << Fixed(r.PeakHz, 2) << " Hz, " << Fixed(r.PeakSeconds, 2) << " s\n";
    if (pngTarget)
        out << "picture: " << png << " (" << s.Width << "x" << s.Height << ")\n";
    if (csvTarget)
        out << "csv: " << csv << "\n";
    return ExitSuccess;
}

} // namespace

const std::vector<TCliCommand>& SpectrogramCommands()
{
    // The table is built once, on first use.
    static const std::vector<TCliCommand> table = {
        {"spectrogram",
         "[--fft N] [--hop N] [--floor DB] [--range DB] [--colormap viridis|magma|grey] [--window NAME] "
         "[--scale linear|log] [--size WxH] [--png OUT] [--csv OUT] FILE",
         "the spectrogram of a file: levels per FFT bin and frame in dBFS as CSV, and a picture", &Spectrogram},
    };
    return table;
}
