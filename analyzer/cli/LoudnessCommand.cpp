// Loudness of whole files on the command line, as fast as they decode.
#include "analyzer/cli/CliCommand.h"
#include "analyzer/cli/InputFile.h"
#include "analysis/LoudnessMeter.h"
#include "files/AudioFileReader.h"
#include "files/MMAudioFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One output format per run, chosen by --json or --csv.
enum class TFormat { Plain, Json, Csv };

// A second of 48 kHz audio per read: the decoder's and the meter's per-call costs vanish.
constexpr int ReadFrames = 48000;

std::string Fixed(double Value)
{
    char text[32];
    // No "-0.00" for a figure that rounds to nothing.
    std::snprintf(text, sizeof text, "%.2f", std::abs(Value) < 0.005 ? 0.0 : Value);
    return text;
}

// Non-finite values print as the Null the caller chooses: "-inf" in plain text, "null" in JSON and
// an empty field in CSV.
std::string Number(double Value, const char* Null)
{
    return std::isfinite(Value) ? Fixed(Value) : Null;
}

std::string JsonString(const std::string& Text)
{
    std::string out = "\"";
    for (const unsigned char c : Text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Quotes a field only when it holds a comma, a quote or a line break, doubling any quotes inside:
// a,"b becomes "a,""b".
std::string CsvField(const std::string& Text)
{
    if (Text.find_first_of(",\"\n\r") == std::string::npos)
        return Text;
    std::string out = "\"";
    for (const char c : Text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// A file the reader refuses for its channel count says so: "cannot be decoded" alone sends a user
// with a 5.1 file looking for a codec.
std::string ChannelNote(const std::string& Path)
{
    try {
        TMMAudioFile file;
        file.SetFileName(Path);
        // Any exception is swallowed, so the note stays optional and the reader's own error is
        // still the one reported.
        if (const TWaveFormatEx* format = file.WaveFormat()) {
            const int n = format->nChannels;
            if (n != 1 && n != 2 && n != 4)
                return " (" + std::to_string(n) + " channels: audio files are read with one, two or four channels only)";
        }
    } catch (...) {
    }
    return {};
}

// Reads the whole file through the meter; throws with the reason it cannot.
TLoudnessFigures Measure(const TCliContext& C, const std::string& Path)
{
    TAudioFileReader reader;
    reader.Open(Path);
    TLoudnessMeter meter;
    meter.Start(reader.SampleRate(), reader.Channels(), reader.DurationSeconds() > TLoudnessMeter::ExactSeconds);
    std::vector<float> frames(size_t(ReadFrames) * size_t(reader.Channels()));
    const double expected = reader.DurationSeconds() * reader.SampleRate();
    const std::string name = std::filesystem::path(Path).filename().string();
    // Reads until Read returns 0. Cancellation is checked after each block has gone into the
    // meter, and progress is shown only when a duration is known.
    while (const int n = reader.Read(frames.data(), ReadFrames)) {
        meter.AddFrames(frames.data(), n);
        if (C.Cancelled())
            throw std::runtime_error("interrupted");
        if (expected > 0)
            C.Progress(name, int(std::min(100.0, 100.0 * double(reader.FramesRead()) / expected)));
    }
    C.EndProgress();
    return meter.Figures();
}

// One line per file with every figure, then at most one reason why figures are missing. The checks
// run in order: silence, then the 0.4 s momentary window, then the -70 LUFS gate, then the 3 s
// needed for a range.
std::string PlainLine(const std::string& Path, const TLoudnessFigures& F, std::optional<double> Target)
{
    auto lufs = [](double v) { return std::isfinite(v) ? Fixed(v) + " LUFS" : std::string("none"); };
    std::string line = Path + ": integrated " + lufs(F.Integrated) + ", range " +
                       (std::isfinite(F.Range) ? Fixed(F.Range) + " LU" : std::string("none")) + ", true peak " +
                       Number(F.TruePeak, "-inf") + " dBTP, sample peak " + Number(F.SamplePeak, "-inf") +
                       " dBFS, max momentary " + lufs(F.MaxMomentary) + ", max short-term " + lufs(F.MaxShortTerm) +
                       ", " + Fixed(F.Duration) + " s";
    if (Target) {
        line += ", gain to " + Fixed(*Target) + " LUFS ";
        // The gain is the target minus the integrated loudness, with its sign: with a target of
        // -23 LUFS, a file at -18 LUFS gives "-5.00 dB" and one at -26 gives "+3.00 dB".
        line += std::isfinite(F.Integrated) ? (*Target - F.Integrated >= 0 ? "+" : "") + Fixed(*Target - F.Integrated) + " dB"
                                            : std::string("none");
    }
    if (!std::isfinite(F.SamplePeak))
        line += " (silent)";
    else if (F.Duration < 0.4)
        line += " (too short for loudness: it takes 0.40 s)";
    else if (!std::isfinite(F.Integrated))
        line += " (below the -70 LUFS gate)";
    else if (!std::isfinite(F.Range))
        line += " (too short for a range: it takes 3.00 s)";
    return line;
}

std::string JsonLine(const std::string& Path, const TLoudnessFigures& F, std::optional<double> Target)
{
    std::string line = "{\"file\": " + JsonString(Path) + ", \"integrated_lufs\": " + Number(F.Integrated, "null") +
                       ", \"lra_lu\": " + Number(F.Range, "null") + ", \"true_peak_dbtp\": " + Number(F.TruePeak, "null") +
                       ", \"sample_peak_dbfs\": " + Number(F.SamplePeak, "null") +
                       ", \"max_momentary_lufs\": " + Number(F.MaxMomentary, "null") +
                       ", \"max_short_term_lufs\": " + Number(F.MaxShortTerm, "null") +
                       ", \"duration_s\": " + Fixed(F.Duration);
    if (Target)
        line += ", \"target_lufs\": " + Fixed(*Target) + ", \"gain_db\": " + Number(*Target - F.Integrated, "null");
    return line + "}";
}

std::string CsvLine(const std::string& Path, const TLoudnessFigures& F, std::optional<double> Target)
{
    std::string line = CsvField(Path);
    for (double v : {F.Integrated, F.Range, F.TruePeak, F.SamplePeak, F.MaxMomentary, F.MaxShortTerm})
        line += "," + Number(v, "");
    line += "," + Fixed(F.Duration);
    if (Target)
        line += "," + Fixed(*Target) + "," + Number(*Target - F.Integrated, "");
    return line;
}

int Loudness(TCliContext& C, const std::vector<std::string>& Args)
{
    TFormat format = TFormat::Plain;
    std::optional<double> target;
    std::vector<std::string> files;
    bool formatGiven = false;
    // Options and files may come in any order. "-" alone counts as a file name, and "--" makes
    // every later word a file.
    for (size_t i = 0; i < Args.size(); ++i) {
        const std::string& a = Args[i];
        if (a == "--json" || a == "--csv") {
            const TFormat f = a == "--json" ? TFormat::Json : TFormat::Csv;
            // Giving the same format twice is accepted; giving both formats is refused.
            if (formatGiven && f != format)
                return C.Usage("--json and --csv exclude each other");
            format = f;
            formatGiven = true;
        } else if (a == "--target" || a.rfind("--target=", 0) == 0) {
            std::string value;
            if (a == "--target") {
                if (i + 1 >= Args.size())
                    return C.Usage("--target needs a loudness in LUFS");
                value = Args[++i];
            } else {
                // 9 is the length of "--target=".
                value = a.substr(9);
            }
            try {
                size_t used = 0;
                // stod throws on text that does not start with a number. Trailing characters,
                // non-finite values and values outside -70 to 0 are thrown too, so all of them
                // reach the same usage message.
                const double v = std::stod(value, &used);
                if (used != value.size() || !std::isfinite(v) || v < -70.0 || v > 0.0)
                    throw std::invalid_argument(value);
                target = v;
            } catch (...) {
                return C.Usage("--target takes a loudness from -70 to 0 LUFS, not \"" + value + "\"");
            }
        } else if (a == "--") {
            files.insert(files.end(), Args.begin() + long(i) + 1, Args.end());
            break;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return C.Usage("unknown option " + a);
        } else {
            files.push_back(a);
        }
    }
    if (files.empty())
        return C.Usage("no file given");

    // The CSV header is written once before any file. It has the target columns only when --target
    // is given, matching what CsvLine writes.
    if (format == TFormat::Csv) {
        C.Out << "file,integrated_lufs,lra_lu,true_peak_dbtp,sample_peak_dbfs,max_momentary_lufs,max_short_term_lufs,"
                 "duration_s"
              << (target ? ",target_lufs,gain_db" : "") << "\n";
    }
    int result = ExitSuccess;
    for (const std::string& path : files) {
        if (C.Cancelled()) {
            result = ExitBadInput;
            break;
        }
        if (!CheckSource(C, path)) {
            result = ExitBadInput;
            continue;
        }
        // A file that fails is reported, together with any channel note, and marks the run as
        // ExitBadInput; later files are still measured and printed.
        TLoudnessFigures f{};
        try {
            f = Measure(C, path);
        } catch (const std::exception& e) {
            // The progress line is ended first, so the report does not share its line.
            C.EndProgress();
            C.Report(path, e.what() + ChannelNote(path));
            result = ExitBadInput;
            continue;
        }
        switch (format) {
        case TFormat::Plain: C.Out << PlainLine(path, f, target) << "\n"; break;
        case TFormat::Json: C.Out << JsonLine(path, f, target) << "\n"; break;
        case TFormat::Csv: C.Out << CsvLine(path, f, target) << "\n"; break;
        }
        // Flushed after each file, so results appear while a long batch is still running.
        C.Out.flush();
    }
    return result;
}

} // namespace

const std::vector<TCliCommand>& LoudnessCommands()
{
    static const std::vector<TCliCommand> commands = {
        {"loudness", "[--json|--csv] [--target LUFS] FILE...",
         "measure the loudness of audio files (EBU R128 / ITU-R BS.1770-4): integrated loudness, loudness range, "
         "true and sample peak, maximum momentary and short-term loudness; with --target, the gain that reaches it",
         Loudness},
    };
    return commands;
}
