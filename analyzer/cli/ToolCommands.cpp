// The file tools on the command line: the same tool classes the windows drive.
#include "analyzer/cli/CliCommand.h"
#include "analyzer/cli/InputFile.h"
#include "analyzer/tools/TMp3WavConverter.h"
#include "analyzer/tools/TWavMp3Encoder.h"
#include "analyzer/tools/TWavNormalizer.h"
#include "analyzer/tools/TWavSplitter.h"
#include "analyzer/tools/TWavSwapper.h"
#include "analyzer/tools/ToolErrors.h"
#include "files/MMMP3Encoder.h"

#include <algorithm>
#include <filesystem>
#include <functional>

namespace {

// Large buffers: the trigger pauses a moment between two buffers, which a window's small
// buffers pay for many times over a long file.
constexpr int CliBufferSize = 1 << 20;

// Bit rates in kbit/s. A value in the range 32 to 320 must also be in this list, so 100 is
// refused.
const int BitRates[] = {320, 256, 224, 192, 160, 128, 112, 96, 80, 64, 56, 48, 40, 32};

// The separators are replaced in this order. Example: "Prefix:\n\rmsg" becomes "Prefix: msg" with
// one space. Replacing "\n" first would leave "\r" behind and give two spaces.
std::string Flatten(std::string Text)
{
    // The components' two-line texts ("Prefix:" LF CR "message") read as one line here.
    for (const char* sep : {"\n\r", "\r\n", "\n", "\r"}) {
        for (size_t p; (p = Text.find(sep)) != std::string::npos;)
            Text.replace(p, std::string(sep).size(), " ");
    }
    return Text;
}

std::string FileName(const std::string& Path)
{
    // Example: "/music/song.wav" gives "song.wav", the short name shown in progress lines.
    return std::filesystem::path(Path).filename().string();
}

// Runs one file's work; reports its error and gives ExitBadInput, else ExitSuccess.
int Guarded(const TCliContext& C, const std::string& What, const std::function<void()>& Work)
{
    // Any exception counts as this file's failure. EndProgress runs on both paths so the report
    // starts on a clean line.
    try {
        Work();
        C.EndProgress();
        return ExitSuccess;
    } catch (...) {
        C.EndProgress();
        C.Report(What, Flatten(ToolErrorText(std::current_exception())));
        return ExitBadInput;
    }
}

TToolProgress ProgressOf(const TCliContext& C, const std::string& Name)
{
    // C is captured by reference, so the context must outlive the tool holding this callback. Name
    // is copied. Returning false asks the tool to stop.
    return [&C, Name](int Percent) {
        C.Progress(Name, Percent);
        return !C.Cancelled();
    };
}

struct TEncodeOptions {
    int BitRate = 128;
    int Quality = 2; // the encoder's own default
};

// A whole number from an option's value; false when it is none or outside Low..High.
bool NumberIn(const std::string& Value, int Low, int High, int& Result)
{
    // Result is left unchanged unless the whole text is a number within Low..High.
    try {
        size_t used = 0;
        const int v = std::stoi(Value, &used);
        if (used != Value.size() || v < Low || v > High)
            return false;
        Result = v;
        return true;
    } catch (...) {
        return false;
    }
}

// Options start with "-"; everything else is a file. Only wav-to-mp3 (Encode given) takes options.
bool SplitOptions(const TCliContext& C, const std::vector<std::string>& Args, std::vector<std::string>& Files,
                  TEncodeOptions* Encode, int& Exit)
{
    // "--bitrate=192" and "-b 192" are both accepted. Without Encode, any option is unknown.
    for (size_t i = 0; i < Args.size(); ++i) {
        const std::string& a = Args[i];
        if (a == "--") {
            Files.insert(Files.end(), Args.begin() + long(i) + 1, Args.end());
            break;
        }
        // Shorter than two characters, or not starting with "-", means a file, so a lone "-" is a
        // file.
        if (a.size() < 2 || a[0] != '-') {
            Files.push_back(a);
            continue;
        }
        const size_t eq = a.find('=');
        const std::string name = a.substr(0, eq);
        const bool bitRate = name == "--bitrate" || name == "-b";
        const bool quality = name == "--quality" || name == "-q";
        if (!Encode || (!bitRate && !quality)) {
            Exit = C.Usage("unknown option " + a);
            return false;
        }
        std::string value;
        if (eq != std::string::npos) {
            value = a.substr(eq + 1);
        } else if (i + 1 < Args.size()) {
            value = Args[++i];
        } else {
            Exit = C.Usage(name + " needs a value");
            return false;
        }
        if (bitRate) {
            int rate = 0;
            if (!NumberIn(value, 32, 320, rate) || std::find(std::begin(BitRates), std::end(BitRates), rate) == std::end(BitRates)) {
                Exit = C.Usage("the bit rate must be one of 320 256 224 192 160 128 112 96 80 64 56 48 40 32, not " + value);
                return false;
            }
            Encode->BitRate = rate;
        } else if (!NumberIn(value, 0, 9, Encode->Quality)) {
            Exit = C.Usage("the quality must be 0 (best, slowest) to 9 (fastest), not " + value);
            return false;
        }
    }
    return true;
}

// The commands that take exactly one source and one target, without options.
bool SourceAndTarget(TCliContext& C, const std::vector<std::string>& Args, std::string& Source, std::string& Target, int& Exit)
{
    std::vector<std::string> files;
    if (!SplitOptions(C, Args, files, nullptr, Exit))
        return false;
    // Exactly two names are needed. Extra files are refused, not ignored.
    if (files.size() != 2) {
        Exit = C.Usage("give one source and one target");
        return false;
    }
    Source = files[0];
    Target = files[1];
    return true;
}

int Mp3ToWav(TCliContext& C, const std::vector<std::string>& Args)
{
    std::string source, target;
    if (int exit = ExitSuccess; !SourceAndTarget(C, Args, source, target, exit))
        return exit;
    if (!CheckSource(C, source))
        return ExitBadInput;
    return Guarded(C, source, [&] {
        TMp3WavConverter converter(CliBufferSize);
        converter.SetSource(source);
        converter.Start(target);
        const std::string error = converter.Wait([&](int Percent) {
            C.Progress(FileName(source), Percent);
            return !C.Cancelled();
        });
        // Throwing hands the error to Guarded, which reports it and returns ExitBadInput.
        if (!error.empty())
            throw EMMToolError(error);
        // A warning is reported, but the run still succeeds and prints the target.
        if (!converter.Warning().empty())
            C.Report(source, "warning: " + converter.Warning());
        C.Out << target << "\n";
    });
}

int WavToMp3(TCliContext& C, const std::vector<std::string>& Args)
{
    std::vector<std::string> files;
    TEncodeOptions options;
    int exit = ExitSuccess;
    if (!SplitOptions(C, Args, files, &options, exit))
        return exit;
    if (files.empty())
        return C.Usage("give at least one source");
    int result = ExitSuccess;
    for (const std::string& source : files) {
        // Cancellation between files stops the whole run at once. Sources not reached are not
        // tried.
        if (C.Cancelled())
            return ExitBadInput;
        if (!CheckSource(C, source)) {
            result = ExitBadInput;
            continue;
        }
        // A failed file does not stop the others. max keeps the larger exit code, so one failure
        // sets the run's result.
        result = std::max(result, Guarded(C, source, [&] {
            TWavMp3Encoder encoder(CliBufferSize);
            encoder.MP3Encoder().SetBitrate(options.BitRate);
            encoder.MP3Encoder().SetQuality(options.Quality);
            encoder.MP3Encoder().SetPrivat(false);
            encoder.MP3Encoder().SetOriginal(true);
            encoder.SetSource(source);
            const std::string target = TWavMp3Encoder::TargetName(source);
            encoder.Start(target);
            const std::string error = encoder.Wait([&](int Percent) {
                C.Progress(FileName(source), Percent);
                return !C.Cancelled();
            });
            if (!error.empty())
                throw EMMToolError(error);
            // A cancelled encode is a failure even though the shorter output file stays on disk.
            if (encoder.Cancelled())
                throw EMMToolError(std::string(SToolCancelled) + "; the shorter file is kept: " + target);
            C.Out << target << "\n";
        }));
    }
    return result;
}

int Normalize(TCliContext& C, const std::vector<std::string>& Args)
{
    std::string source, target;
    if (int exit = ExitSuccess; !SourceAndTarget(C, Args, source, target, exit))
        return exit;
    if (!CheckSource(C, source))
        return ExitBadInput;
    return Guarded(C, source, [&] {
        TWavNormalizer normalizer;
        // The two passes get separate progress labels, so the user can tell scanning from writing.
        normalizer.OnProgress = ProgressOf(C, FileName(source) + " scanning");
        normalizer.Load(source);
        normalizer.Scan();
        // No gain needed is reported, not refused: the target is still written.
        if (!normalizer.NeedsGain())
            C.Report(source, "peak " + std::to_string(normalizer.Peak()) + ": no gain needed, the data is copied unchanged");
        normalizer.OnProgress = ProgressOf(C, FileName(source) + " normalizing");
        normalizer.Apply(target);
        C.Out << target << "\n";
    });
}

// Tool must offer OnProgress, Load, Run and Source. Written runs only after Run returns, so paths
// are printed only for finished files.
template <class Tool>
int EachSource(TCliContext& C, const std::vector<std::string>& Args, const std::function<void(Tool&)>& Written)
{
    std::vector<std::string> files;
    int exit = ExitSuccess;
    if (!SplitOptions(C, Args, files, nullptr, exit))
        return exit;
    if (files.empty())
        return C.Usage("give at least one source");
    int result = ExitSuccess;
    for (const std::string& source : files) {
        if (C.Cancelled())
            return ExitBadInput;
        if (!CheckSource(C, source)) {
            result = ExitBadInput;
            continue;
        }
        result = std::max(result, Guarded(C, source, [&] {
            Tool tool;
            tool.OnProgress = ProgressOf(C, FileName(source));
            tool.Load(source);
            tool.Run();
            Written(tool);
        }));
    }
    return result;
}

int Split(TCliContext& C, const std::vector<std::string>& Args)
{
    return EachSource<TWavSplitter>(C, Args, [&](TWavSplitter& t) {
        // Both output names come from the source path, left before right.
        C.Out << TWavSplitter::LeftName(t.Source()) << "\n" << TWavSplitter::RightName(t.Source()) << "\n";
    });
}

int Swap(TCliContext& C, const std::vector<std::string>& Args)
{
    return EachSource<TWavSwapper>(C, Args, [&](TWavSwapper& t) { C.Out << TWavSwapper::TargetName(t.Source()) << "\n"; });
}

} // namespace

void TCliContext::Report(const std::string& What, const std::string& Message) const
{
    // Example: "sonalyx swap: a.wav: message".
    Err << "sonalyx " << Command << ": " << What << ": " << Message << "\n";
}

// Prints the message, then the usage line of the command named by Command. It returns ExitUsage so
// callers can write "return C.Usage(...)".
int TCliContext::Usage(const std::string& Message) const
{
    Err << "sonalyx " << Command << ": " << Message << "\n";
    for (const TCliCommand& c : CliCommands())
        if (Command == c.Name)
            Err << "usage: sonalyx " << c.Name << " " << c.Arguments << "\n";
    return ExitUsage;
}

void TCliContext::Progress(const std::string& Name, int Percent) const
{
    // "\r" rewrites the same line each time. The trailing spaces cover up to three characters left
    // over from a longer earlier line.
    if (ShowProgress)
        Err << "\r" << Command << ": " << Name << " " << Percent << "%   " << std::flush;
}

void TCliContext::EndProgress() const
{
    // "\r\033[K" moves to the start of the line and erases it, using the ANSI erase-in-line
    // sequence.
    if (ShowProgress)
        Err << "\r\033[K" << std::flush;
}

const std::vector<TCliCommand>& ToolCommands()
{
    // The table is built once, on first use. Usage looks up its argument text here by command
    // name.
    static const std::vector<TCliCommand> commands = {
        {"mp3-to-wav", "SOURCE TARGET", "decode an MP3, MP2 or wave file into a PCM wave file", Mp3ToWav},
        {"wav-to-mp3", "[--bitrate KBITS] [--quality 0-9] SOURCE...",
         "encode 16-bit PCM wave files into MP3 files beside them (song.wav gives song.Mp3; 128 kbit/s and "
         "quality 2 unless said otherwise)",
         WavToMp3},
        {"normalize", "SOURCE TARGET", "scale an 8- or 16-bit PCM wave file so that its peak reaches full scale",
         Normalize},
        {"split", "SOURCE...", "split 16-bit stereo wave files into mono files base_L and base_R beside them", Split},
        {"swap", "SOURCE...", "swap the channels of 16-bit stereo wave files into base_Swap beside them", Swap},
    };
    return commands;
}
