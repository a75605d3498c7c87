// The sound level meter on files: the same meter and calibration the windows use.
#include "analyzer/cli/CliCommand.h"
#include "analyzer/cli/InputFile.h"
#include "analyzer/exports/TLevelLogWriter.h"
#include "analysis/MicCalibration.h"
#include "analysis/SoundLevelMeter.h"
#include "files/AudioFileReader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <sstream>

namespace {

// The longest part of a calibrator recording that is read: more tells nothing new.
constexpr double CalibratorSeconds = 60;
// Frames per read; each block holds BlockFrames times the channel count of interleaved floats.
constexpr int BlockFrames = 8192;

// Parsed arguments of the level command. CalLevel and Interval are optional so that an absent
// value can be told from zero.
struct TLevelOptions {
    std::string CalTone, MicCal, Csv;
    std::optional<double> CalLevel, Interval;
    std::vector<double> Periods;
    // The channel is 1-based, as the user types it.
    int Channel = 1;
    bool Json = false;
    std::vector<std::string> Files;
};

// Accepts only text that strtod consumes to its end and that gives a finite number: "12.5" passes,
// while "12.5dB", "" and "inf" fail.
bool ToDouble(const std::string& Text, double& Value)
{
    char* end = nullptr;
    Value = std::strtod(Text.c_str(), &end);
    return !Text.empty() && end == Text.c_str() + Text.size() && std::isfinite(Value);
}

// Options and files; returns ExitSuccess or the usage error's exit code.
int ParseOptions(const TCliContext& C, const std::vector<std::string>& Args, TLevelOptions& O)
{
    // Options may come before, between or after the files. "--" makes every later word a file, and
    // so does any word not starting with "-", including "-" alone.
    for (size_t i = 0; i < Args.size(); ++i) {
        const std::string& a = Args[i];
        if (a == "--") {
            O.Files.insert(O.Files.end(), Args.begin() + long(i) + 1, Args.end());
            break;
        }
        if (a.size() < 2 || a[0] != '-') {
            O.Files.push_back(a);
            continue;
        }
        if (a == "--json") {
            O.Json = true;
            continue;
        }
        // Both "--name=value" and "--name value" are accepted. Without "=", the next argument is
        // taken as the value even if it starts with "-".
        const size_t eq = a.find('=');
        const std::string name = a.substr(0, eq);
        const bool known = name == "--cal-tone" || name == "--cal-level" || name == "--mic-cal" || name == "--interval" ||
                           name == "--csv" || name == "--period" || name == "--channel";
        if (!known)
            return C.Usage("unknown option " + a);
        std::string value;
        if (eq != std::string::npos)
            value = a.substr(eq + 1);
        else if (i + 1 < Args.size())
            value = Args[++i];
        else
            return C.Usage(name + " needs a value");
        // An empty value such as "--csv=" is refused as a missing value.
        if (value.empty())
            return C.Usage(name + " needs a value");
        double number = 0;
        if (name == "--cal-tone") {
            O.CalTone = value;
        } else if (name == "--mic-cal") {
            O.MicCal = value;
        } else if (name == "--csv") {
            O.Csv = value;
        } else if (name == "--cal-level") {
            if (!ToDouble(value, number) || number < 0 || number > 200)
                return C.Usage("the calibrator's level must be 0 to 200 dB SPL, not " + value);
            O.CalLevel = number;
        } else if (name == "--interval") {
            if (!ToDouble(value, number) || number < 0.1 || number > 86400)
                return C.Usage("the interval must be 0.1 to 86400 seconds, not " + value);
            O.Interval = number;
        } else if (name == "--period") {
            if (!ToDouble(value, number) || number < 0.1 || number > 86400)
                return C.Usage("a period must be 0.1 to 86400 seconds, not " + value);
            // A period beyond TSoundLevelMeter::MaxPeriods is refused before it is stored.
            if (O.Periods.size() == size_t(TSoundLevelMeter::MaxPeriods))
                return C.Usage("at most four periods");
            O.Periods.push_back(number);
        } else {
            if (!ToDouble(value, number) || number < 1 || number > 64 || number != std::floor(number))
                return C.Usage("the channel must be 1 to 64, not " + value);
            O.Channel = int(number);
        }
    }
    if (O.Files.empty())
        return C.Usage("give at least one file");
    // The recording and its level only work together: an empty CalTone and an absent CalLevel must
    // agree.
    if (O.CalTone.empty() != !O.CalLevel)
        return C.Usage("--cal-tone and --cal-level go together");
    // The interval only sets the log's rows, and one CSV path holds the log of a single file.
    if (O.Interval && O.Csv.empty())
        return C.Usage("--interval needs --csv");
    if (!O.Csv.empty() && O.Files.size() > 1)
        return C.Usage("--csv logs one file; give one file");
    return ExitSuccess;
}

// A time in local time, in strftime's Format.
std::string LocalTimeText(std::time_t Time, const char* Format)
{
    // localtime_s and localtime_r fill this local tm rather than a shared static one. 32
    // characters hold both formats used here.
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &Time);
#else
    localtime_r(&Time, &local);
#endif
    char text[32];
    std::strftime(text, sizeof text, Format, &local);
    return text;
}

std::string Today(const std::filesystem::file_time_type* When = nullptr)
{
    // Given a file time, it is converted through file_clock to system_clock, so the date is the
    // recording's last-write day; without one, today's date is used.
    const std::time_t t = When ? std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(*When)) : std::time(nullptr);
    return LocalTimeText(t, "%Y-%m-%d");
}

std::string Now()
{
    return LocalTimeText(std::time(nullptr), "%Y-%m-%d %H:%M:%S");
}

// The calibrator recording's level in dBFS on Channel (1-based).
double CalibratorLevel(const std::string& Path, int Channel)
{
    TAudioFileReader reader;
    reader.Open(Path);
    if (Channel > reader.Channels())
        throw ECalibrationError("the calibrator recording has no channel " + std::to_string(Channel));
    const int channels = reader.Channels();
    // Only the first CalibratorSeconds of the channel are kept: at 48000 Hz that is 2,880,000
    // samples.
    const long long limit = static_cast<long long>(CalibratorSeconds * reader.SampleRate());
    std::vector<float> block(size_t(BlockFrames) * size_t(channels));
    std::vector<float> samples;
    // Picks one channel out of interleaved blocks: frame i of channel k sits at i*channels + k-1,
    // so stereo channel 2 takes indexes 1, 3, 5 and so on. Both loops stop at limit, so the rest
    // of the last block is dropped.
    for (int n; (long long)samples.size() < limit && (n = reader.Read(block.data(), BlockFrames)) > 0;)
        for (int i = 0; i < n && (long long)samples.size() < limit; ++i)
            samples.push_back(block[size_t(i * channels + Channel - 1)]);
    return MeasureCalibratorDbfs(samples.data(), (long long)samples.size(), reader.SampleRate());
}

std::string Json(const std::string& Text)
{
    std::string s = "\"";
    for (unsigned char c : Text) {
        if (c == '"' || c == '\\') {
            s += '\\';
            s += char(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            s += esc;
        } else {
            s += char(c);
        }
    }
    return s + "\"";
}

// JSON has no NaN or infinity, so non-finite figures become null.
std::string Number(double v)
{
    if (!std::isfinite(v))
        return "null";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

struct TFigure {
    const char* Name;
    double Value;
};

// Calibration carries the response to take out; Calibrated says whether its offset holds too.
int MeasureFile(TCliContext& C, const TLevelOptions& O, const std::string& Path, const TLevelCalibration* Calibration,
                bool Calibrated, const std::string& Unit)
{
    TAudioFileReader reader;
    reader.Open(Path);
    if (O.Channel > reader.Channels()) {
        C.Report(Path, "the file has no channel " + std::to_string(O.Channel) + " (it has " + std::to_string(reader.Channels()) + ")");
        return ExitBadInput;
    }
    TSoundLevelMeter meter;
    TSoundLevelMeter::TSetup setup;
    setup.SampleRate = reader.SampleRate();
    setup.Periods = O.Periods;
    // Intervals only matter when a CSV log is written; without --interval the log gets one row per
    // second.
    setup.IntervalSeconds = O.Csv.empty() ? 0 : O.Interval.value_or(1.0);
    setup.HistorySeconds = 1;
    // The response points become the meter's correction table: each frequency paired with the
    // calibration's correction at that frequency.
    if (Calibration && Calibration->Response) {
        for (const TResponsePoint& p : Calibration->Response->Points()) {
            setup.CorrectionFrequencies.push_back(p.Frequency);
            setup.CorrectionDb.push_back(Calibration->CorrectionDb(p.Frequency));
        }
    }
    meter.Prepare(setup);

    TLevelLogWriter log;
    // The log is written under a ".part" name and renamed only after it closes without error. A
    // failed or cancelled run removes the part file in the catch below, so no partial CSV is left
    // under the requested name.
    const std::string part = O.Csv + ".part";
    // Without a calibrated offset, the response correction still applies, but the log and the
    // figures stay in dBFS.
    const TLevelCalibration* spl = Calibrated ? Calibration : nullptr;
    if (!O.Csv.empty()) {
        TLevelLogWriter::THeader header;
        header.Device = std::filesystem::path(Path).filename().string();
        header.SampleRate = reader.SampleRate();
        header.Channel = O.Channel;
        header.Calibration = Unit;
        header.Start = Now();
        header.IntervalSeconds = setup.IntervalSeconds;
        if (!log.Open(part, header)) {
            C.Report(O.Csv, log.Error());
            return ExitBadInput;
        }
    }
    // Moves every finished interval from the meter to the log. A write failure becomes an
    // exception, so the cleanup in the catch runs.
    auto drain = [&] {
        for (TLevelInterval r; meter.PopInterval(r);)
            if (log.IsOpen() && !log.Write(r, spl))
                throw std::runtime_error(log.Error());
    };
    const int channels = reader.Channels();
    std::vector<float> block(size_t(BlockFrames) * size_t(channels));
    // The expected frame count is at least 1, so an unknown duration cannot divide by zero.
    // Progress is held at 99 until Finish.
    const double total = std::max(1.0, reader.DurationSeconds() * reader.SampleRate());
    try {
        for (int n; (n = reader.Read(block.data(), BlockFrames)) > 0;) {
            if (C.Cancelled())
                throw std::runtime_error("cancelled");
            // The meter starts at the channel's offset in the interleaved block and steps by the
            // channel count.
            meter.Process(block.data() + O.Channel - 1, n, channels);
            drain();
            C.Progress(std::filesystem::path(Path).filename().string(), int(std::min(99.0, 100.0 * double(reader.FramesRead()) / total)));
        }
        // Finish closes the meter's last partial stretch before the final drain, so its interval
        // still reaches the log.
        meter.Finish();
        drain();
        C.EndProgress();
        if (log.IsOpen()) {
            if (!log.Close())
                throw std::runtime_error(log.Error());
            std::filesystem::rename(part, O.Csv);
        }
    } catch (...) {
        C.EndProgress();
        log.Close();
        std::error_code ec;
        std::filesystem::remove(part, ec);
        throw;
    }

    // The dBFS figures are mapped to dB SPL through the calibration only when its offset holds.
    auto level = [&](double v) { return spl ? spl->Level(v) : v; };
    auto peak = [&](double v) { return spl ? spl->Peak(v) : v; };
    const TFigure figures[] = {
        {"LZeq", level(meter.Leq(wtZ))},          {"LAeq", level(meter.Leq(wtA))},          {"LCeq", level(meter.Leq(wtC))},
        {"LAFmax", level(meter.Max(twFast))},     {"LAFmin", level(meter.Min(twFast))},     {"LASmax", level(meter.Max(twSlow))},
        {"LASmin", level(meter.Min(twSlow))},     {"LCpeak", peak(meter.Peak(wtC))},        {"LZpeak", peak(meter.Peak(wtZ))},
    };
    std::ostringstream out;
    if (O.Json) {
        out << "{\"file\":" << Json(Path) << ",\"duration_s\":" << Number(meter.Seconds()) << ",\"sample_rate\":" << reader.SampleRate()
            << ",\"channel\":" << O.Channel << ",\"calibrated\":" << (spl ? "true" : "false") << ",\"unit\":" << Json(spl ? "dB SPL" : "dBFS")
            << ",\"calibration\":" << Json(Unit);
        for (const TFigure& f : figures)
            out << ",\"" << f.Name << "\":" << Number(f.Value);
        out << ",\"periods\":[";
        for (size_t p = 0; p < O.Periods.size(); ++p)
            out << (p ? "," : "") << "{\"seconds\":" << Number(O.Periods[p]) << ",\"LAeq\":" << Number(level(meter.PeriodLeq(int(p), wtA)))
                << ",\"LCeq\":" << Number(level(meter.PeriodLeq(int(p), wtC))) << ",\"LZeq\":" << Number(level(meter.PeriodLeq(int(p), wtZ)))
                << "}";
        out << "]}\n";
    } else {
        // NaN marks a figure the meter could not form from so little audio; minus infinity is
        // printed as "-inf".
        auto text = [&](double v) { return std::isnan(v) ? std::string("-- (the file is too short)") : std::isinf(v) ? "-inf" : Number(v); };
        out << Path << "\n"
            << "  duration   " << Number(meter.Seconds()) << " s, " << reader.SampleRate() << " Hz, channel " << O.Channel << " of " << channels << "\n"
            << "  unit       " << Unit << "\n";
        for (const TFigure& f : figures)
            out << "  " << f.Name << std::string(11 - std::string(f.Name).size(), ' ') << text(f.Value) << "\n";
        for (size_t p = 0; p < O.Periods.size(); ++p)
            out << "  last " << Number(O.Periods[p]) << " s: LAeq " << text(level(meter.PeriodLeq(int(p), wtA))) << ", LCeq "
                << text(level(meter.PeriodLeq(int(p), wtC))) << ", LZeq " << text(level(meter.PeriodLeq(int(p), wtZ))) << "\n";
    }
    C.Out << out.str() << std::flush;
    return ExitSuccess;
}

int Level(TCliContext& C, const std::vector<std::string>& Args)
{
    TLevelOptions o;
    if (const int exit = ParseOptions(C, Args, o); exit != ExitSuccess)
        return exit;

    // A microphone file gives the frequency response and possibly a sensitivity. A calibrator
    // recording gives the offset and, when present, is used instead of that sensitivity.
    std::optional<TLevelCalibration> calibration;
    bool calibrated = false;
    if (!o.MicCal.empty()) {
        try {
            calibration.emplace();
            calibration->Response = TMicResponse::Read(o.MicCal);
            calibration->MicFile = std::filesystem::path(o.MicCal).filename().string();
        } catch (const ECalibrationError& e) {
            // The reader's message names the file and the line.
            C.Err << "sonalyx level: " << e.what() << "\n";
            return ExitBadInput;
        }
    }
    if (!o.CalTone.empty()) {
        if (!CheckSource(C, o.CalTone))
            return ExitBadInput;
        try {
            if (!calibration)
                calibration.emplace();
            const double measured = CalibratorLevel(o.CalTone, o.Channel);
            std::error_code ec;
            const auto when = std::filesystem::last_write_time(o.CalTone, ec);
            calibration->Date = ec ? Today() : Today(&when);
            calibration->ReferenceLevel = *o.CalLevel;
            // The offset is the calibrator's stated level minus the measured level: 94 dB SPL
            // measured at -20 dBFS gives +114 dB.
            calibration->OffsetDb = *o.CalLevel - measured;
            calibration->Calibrated = calibrated = true;
        } catch (const std::exception& e) {
            C.Report(o.CalTone, e.what());
            return ExitBadInput;
        }
    } else if (calibration && calibration->Response->SensitivityDb()) {
        calibration->FromSensitivity = true;
        calibration->ReferenceLevel = SensitivityReferenceSpl;
        calibration->OffsetDb = SensitivityReferenceSpl - *calibration->Response->SensitivityDb();
        calibration->Date = Today();
        calibration->Calibrated = calibrated = true;
    }

    const std::string unit = calibration ? calibration->Describe() : "dBFS (uncalibrated)";

    int result = ExitSuccess;
    // Each file is checked and measured on its own, so a failing file is reported and the rest
    // still run. The worst exit code is kept.
    for (const std::string& path : o.Files) {
        // Cancellation stops before the next file and returns ExitBadInput.
        if (C.Cancelled())
            return ExitBadInput;
        if (!CheckSource(C, path)) {
            result = ExitBadInput;
            continue;
        }
        try {
            result = std::max(result, MeasureFile(C, o, path, calibration ? &*calibration : nullptr, calibrated, unit));
        } catch (const std::exception& e) {
            C.Report(path, e.what());
            result = ExitBadInput;
        }
    }
    return result;
}

} // namespace

// Command table entry: the name, the usage synopsis, the description and the handler.
const std::vector<TCliCommand>& LevelCommands()
{
    static const std::vector<TCliCommand> commands = {
        {"level",
         "[--cal-tone FILE --cal-level DB] [--mic-cal FILE] [--interval SECONDS --csv OUT] [--period SECONDS]... "
         "[--channel N] [--json] FILE...",
         "sound level meter figures of audio files (LZeq, LAeq, LCeq, LAF/LAS max and min, LCpeak, LZpeak), in dB "
         "SPL with a calibrator recording or a microphone file's sensitivity, else in dBFS",
         Level},
    };
    return commands;
}
