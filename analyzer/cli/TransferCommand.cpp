// The transfer function of a system from two recordings: what went in (the reference) and what
// came out (the measurement), as two files or as the two channels of one.
#include "analyzer/cli/CliCommand.h"
#include "analyzer/cli/InputFile.h"
#include "analysis/MMTransferFunction.h"
#include "files/AudioFileReader.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <charconv>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Used when --fft is not given.
constexpr int DefaultFFTLength = 16384;
// Upper bound accepted for --average.
constexpr int MaxAverages = 10000;
// Frames per read block; TPairReader's buffers and the buffer in Pass are sized to it, so no
// request may ask for more.
constexpr int BlockFrames = 8192;

// Two decimals whatever the locale; no "-0.00".
std::string Fixed(double Value)
{
    char text[64];
    // Anything that rounds to zero at two decimals becomes an exact 0, so -0.001 prints as 0.00
    // and not as -0.00.
    if (std::fabs(Value) < 0.005)
        Value = 0;
    const auto r = std::to_chars(text, text + sizeof text, Value, std::chars_format::fixed, 2);
    return std::string(text, r.ptr);
}

// An empty cell for a figure that cannot be computed.
std::string Cell(double Value)
{
    // NaN marks a figure that cannot be computed, so it becomes an empty CSV cell.
    return std::isnan(Value) ? std::string() : Fixed(Value);
}

// Takes the whole text as a base-10 int in [Low, High]: trailing characters, a leading '+' or
// space, or an out-of-range value all fail, and Result is left unchanged on failure.
bool WholeNumber(const std::string& Text, int Low, int High, int& Result)
{
    int v = 0;
    const auto r = std::from_chars(Text.data(), Text.data() + Text.size(), v);
    if (r.ec != std::errc() || r.ptr != Text.data() + Text.size() || v < Low || v > High)
        return false;
    Result = v;
    return true;
}

// "1/3" or "3" for a third of an octave.
bool Fraction(const std::string& Text, int& Result)
{
    // "1/3" becomes "3" and "3" stays as it is; "1/" leaves an empty text and "2/3" keeps its
    // slash, so both fail in WholeNumber.
    const std::string n = Text.rfind("1/", 0) == 0 ? Text.substr(2) : Text;
    return WholeNumber(n, 1, TMMTransferFunction::MaxSmoothing, Result);
}

// The two signals, read again for every pass: from two files (the first channel of each) or
// from the left and right channel of one.
class TPairReader {
public:
    // An empty measurement path selects stereo mode, where both signals come from the reference
    // file.
    TPairReader(std::string Ref, std::string Meas) : m_refPath(std::move(Ref)), m_measPath(std::move(Meas)) {}

    // Opens both from their start; throws std::runtime_error naming the file.
    void Open()
    {
        // Each call opens the files from their start again, which is how each pass in Transfer
        // reads the signals from the beginning.
        OpenOne(m_ref, m_refPath);
        if (!m_measPath.empty())
            OpenOne(m_meas, m_measPath);
    }
    const TAudioFileReader& Reference() const { return m_ref; }
    const TAudioFileReader& Measurement() const { return m_meas; }
    bool Stereo() const { return m_measPath.empty(); }

    // Up to BlockFrames frames of (reference, measurement) into Frames; 0 at the end of either.
    int Read(float* Frames)
    {
        // Left channel as reference, right channel as measurement; Transfer checks for at least
        // two channels before any pass.
        if (Stereo()) {
            const int n = Fill(m_ref, m_refBlock, BlockFrames);
            const int ch = m_ref.Channels();
            for (int i = 0; i < n; ++i) {
                Frames[2 * i] = m_refBlock[size_t(i) * ch];
                Frames[2 * i + 1] = m_refBlock[size_t(i) * ch + 1];
            }
            return n;
        }
        // The measurement read is capped at what the reference gave, so both advance together. For
        // example, with 10000 and 9000 frames, the second call gets 1808 reference frames but only
        // 808 measurement frames, and returns 808; the next call returns 0.
        const int n = Fill(m_ref, m_refBlock, BlockFrames);
        const int m = Fill(m_meas, m_measBlock, n);
        for (int i = 0; i < m; ++i) {
            // Only the first channel of each file is used.
            Frames[2 * i] = m_refBlock[size_t(i) * m_ref.Channels()];
            Frames[2 * i + 1] = m_measBlock[size_t(i) * m_meas.Channels()];
        }
        return m;
    }

private:
    // Prefixes the reader's error with the path so the user knows which file failed.
    void OpenOne(TAudioFileReader& R, const std::string& Path)
    {
        try {
            R.Open(Path);
        } catch (const std::exception& e) {
            throw std::runtime_error(Path + ": " + e.what());
        }
    }
    // Exactly Count frames unless the file ends.
    static int Fill(TAudioFileReader& R, std::vector<float>& Block, int Count)
    {
        // The block is sized for a full BlockFrames, whatever Count is, so Count must not exceed
        // BlockFrames.
        Block.resize(size_t(BlockFrames) * R.Channels());
        int have = 0;
        while (have < Count) {
            // Samples are interleaved, so the write position is the frame count times the channel
            // count.
            const int n = R.Read(Block.data() + size_t(have) * R.Channels(), Count - have);
            // A zero or negative read is taken as the end of the file.
            if (n <= 0)
                break;
            have += n;
        }
        return have;
    }

    std::string m_refPath, m_measPath;
    TAudioFileReader m_ref, m_meas;
    std::vector<float> m_refBlock, m_measBlock;
};

struct TOptions {
    int fft = DefaultFFTLength;
    int averages = 0; // every frame of the files
    // 0 writes one CSV row per FFT bin; N writes 1/N-octave bands.
    int smoothing = 0;
    std::string csv;
    bool json = false;
    std::string reference, measurement; // measurement empty with --stereo
};

// One pass over the files into T; false (reported) when reading fails or is interrupted.
bool Pass(const TCliContext& C, const std::string& Name, TPairReader& Pair, TMMTransferFunction& T, int PassNumber,
          int64_t& Frames)
{
    // Reopens the pair, so the second pass starts from the beginning too.
    Pair.Open();
    // The expected frame count comes from the reference's duration; it is at least 1, so the
    // progress division never divides by zero.
    const double expected = std::max(1.0, Pair.Reference().DurationSeconds() * Pair.Reference().SampleRate());
    std::vector<float> frames(2 * size_t(BlockFrames));
    Frames = 0;
    for (int n; (n = Pair.Read(frames.data())) > 0;) {
        // Cancellation is checked once per block, before that block is processed.
        if (C.Cancelled()) {
            C.EndProgress();
            C.Report("transfer", "interrupted");
            return false;
        }
        // The block holds two values per frame, reference first, as Read lays them out.
        T.Process(frames.data(), n, 2, 0, 1);
        Frames += n;
        // Pass 0 reports 0–50 and pass 1 reports 50–100; half-way through pass 1 gives 50 + 25 =
        // 75. The cap at 100 covers files that run longer than their stated duration.
        C.Progress(Name, int(std::min(100.0, (PassNumber * 50.0) + 50.0 * Frames / expected)));
    }
    C.EndProgress();
    return true;
}

bool WriteCsv(const TCliContext& C, const TOptions& O, const TMMTransferFunction& T)
{
    std::string text = "frequency_hz,magnitude_db,phase_deg,coherence\n";
    // Magnitude and phase may be NaN and then print as empty cells; frequency and coherence are
    // always printed.
    auto line = [&](const TMMTransferFunction::TPoint& p) {
        text += Fixed(p.Frequency) + "," + Cell(p.MagnitudeDb) + "," + Cell(p.PhaseDeg) + "," + Fixed(p.Coherence) + "\n";
    };
    if (O.smoothing > 0) {
        // A first call with no buffer gives the band count, and the second call fills the centres.
        std::vector<double> centres(size_t(T.BandCentres(O.smoothing, nullptr, 0)));
        T.BandCentres(O.smoothing, centres.data(), int(centres.size()));
        // Band edges are f/half and f·half, one 1/N octave apart; for N = 3, half ≈ 1.122, so the
        // 1000 Hz band spans about 891–1122 Hz.
        const double half = std::pow(2.0, 0.5 / O.smoothing);
        for (double f : centres) {
            TMMTransferFunction::TPoint p = T.Band(f / half, f * half);
            // The row shows the band centre, whatever frequency Band returned.
            p.Frequency = f;
            line(p);
        }
    } else {
        // Starts at bin 1, skipping bin 0.
        for (int k = 1; k < T.Bins(); ++k)
            line(T.AtBin(k));
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier file in place.
    QSaveFile f(QString::fromStdString(O.csv));
    // A short write counts as a failure.
    if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray::fromStdString(text)) != qint64(text.size()) || !f.commit()) {
        C.Report(O.csv, "cannot be written: " + f.errorString().toStdString());
        return false;
    }
    return true;
}

void PrintDelay(const TCliContext& C, const TOptions& O, const TMMTransferFunction::TDelay* D)
{
    // With no delay, every field prints as null. For example, 60 samples at 48 kHz print as
    // delay_ms=1.25 delay_samples=60.
    const std::string ms = D ? Fixed(D->Ms) : "null";
    const std::string samples = D ? std::to_string(D->Samples) : "null";
    const std::string polarity = D ? (D->Inverted ? "inverted" : "normal") : "";
    if (O.json) {
        C.Out << "{\"delay_ms\":" << ms << ",\"delay_samples\":" << samples
              << ",\"polarity\":" << (D ? "\"" + polarity + "\"" : std::string("null")) << "}\n";
    } else {
        C.Out << "delay_ms=" << ms << " delay_samples=" << samples << " polarity=" << (D ? polarity : "null") << "\n";
    }
}

int Transfer(TCliContext& C, const std::vector<std::string>& Args)
{
    TOptions o;
    std::vector<std::string> files;
    std::string stereo;
    for (size_t i = 0; i < Args.size(); ++i) {
        const std::string& a = Args[i];
        // Accepts both "--name=value" and "--name value"; the second form consumes the next
        // argument by advancing i. A missing value throws, which becomes a usage error below.
        auto value = [&](const std::string& Name, std::string& Result) {
            if (a.rfind(Name + "=", 0) == 0) {
                Result = a.substr(Name.size() + 1);
                return true;
            }
            if (a != Name)
                return false;
            if (i + 1 >= Args.size())
                throw std::invalid_argument(Name + " needs a value");
            Result = Args[++i];
            return true;
        };
        std::string v;
        try {
            if (value("--fft", v)) {
                // x & (x - 1) is zero only for powers of two: 8192 & 8191 = 0, while 12288 & 12287
                // ≠ 0.
                if (!WholeNumber(v, TMMTransferFunction::MinFFTLength, TMMTransferFunction::MaxFFTLength, o.fft) ||
                    (o.fft & (o.fft - 1)) != 0)
                    return C.Usage("the FFT length must be a power of two from 4096 to 65536, not " + v);
            } else if (value("--average", v)) {
                if (!WholeNumber(v, 1, MaxAverages, o.averages))
                    return C.Usage("the number of averages must be 1 to " + std::to_string(MaxAverages) + ", not " + v);
            } else if (value("--smooth", v)) {
                if (!Fraction(v, o.smoothing))
                    return C.Usage("the smoothing must be a fraction of an octave from 1/1 to 1/48, not " + v);
            } else if (value("--csv", v)) {
                if (v.empty())
                    return C.Usage("--csv needs a file name");
                o.csv = v;
            } else if (value("--stereo", v)) {
                // A second --stereo with a value is rejected rather than silently replacing the
                // first.
                if (!stereo.empty())
                    return C.Usage("give --stereo once");
                stereo = v;
            } else if (a == "--json") {
                o.json = true;
            } else if (a == "--") {
                files.insert(files.end(), Args.begin() + long(i) + 1, Args.end());
                break;
            } else if (a.size() > 1 && a[0] == '-') {
                return C.Usage("unknown option " + a);
            } else {
                files.push_back(a);
            }
        } catch (const std::invalid_argument& e) {
            return C.Usage(e.what());
        }
    }
    if (!stereo.empty()) {
        if (!files.empty())
            return C.Usage("--stereo takes one file; give either --stereo FILE or REF DUT");
        o.reference = stereo;
    } else if (files.size() != 2) {
        return C.Usage("give the reference and the measurement file, or --stereo FILE");
    } else {
        o.reference = files[0];
        o.measurement = files[1];
    }
    // The measurement path is empty in stereo mode and is skipped.
    for (const std::string* path : {&o.reference, &o.measurement})
        if (!path->empty() && !CheckSource(C, *path))
            return ExitBadInput;

    TPairReader pair(o.reference, o.measurement);
    try {
        // This first open only reads the format and reports open errors early; Pass reopens the
        // files for each pass.
        pair.Open();
    } catch (const std::exception& e) {
        C.Report("transfer", e.what());
        return ExitBadInput;
    }
    const int rate = pair.Reference().SampleRate();
    if (pair.Stereo() && pair.Reference().Channels() < 2) {
        C.Report(o.reference, "has one channel: --stereo takes the reference from the left channel and the "
                              "measurement from the right");
        return ExitBadInput;
    }
    // In stereo mode both signals share one file and so one rate.
    if (!pair.Stereo() && pair.Measurement().SampleRate() != rate) {
        C.Report(o.measurement, "is at " + std::to_string(pair.Measurement().SampleRate()) + " Hz and the reference at " +
                                    std::to_string(rate) + " Hz: both must have the same sample rate");
        return ExitBadInput;
    }

    TMMTransferFunction t;
    // Setup must come before any Process call; the window is Hanning, and o.averages 0 means every
    // frame.
    t.Setup(o.fft, fwHanning, o.averages, rate);
    int64_t frames = 0;
    try {
        // The first pass runs without delay compensation; its data is what FindDelay searches.
        if (!Pass(C, o.reference, pair, t, 0, frames))
            return ExitBadInput;
        if (t.FramesAveraged() == 0) {
            // In two-file mode either file may be the short one, so the report names the command
            // instead.
            C.Report(pair.Stereo() ? o.reference : "transfer",
                     "too short: " + std::to_string(frames) + " samples in common, and one FFT frame takes " +
                         std::to_string(o.fft) + " (" + Fixed(o.fft * 1000.0 / rate) + " ms)");
            return ExitBadInput;
        }
        if (t.ReferenceSilent()) {
            // The figures are written as undefined, and the run still fails: nothing was measured.
            if (!o.csv.empty())
                WriteCsv(C, o, t);
            PrintDelay(C, o, nullptr);
            C.Report(o.reference, "the reference is silent: the transfer function is undefined");
            return ExitBadInput;
        }
        const TMMTransferFunction::TDelay delay = t.FindDelay();
        if (!delay.Found) {
            // Nothing to take out: the figures stand as measured, and say how little they hold.
            C.Report(o.reference, "no clear delay: the measurement does not follow the reference; the figures are "
                                  "measured without delay compensation");
            if (!o.csv.empty() && !WriteCsv(C, o, t))
                return ExitBadInput;
            PrintDelay(C, o, nullptr);
            return ExitSuccess;
        }
        // The delay is set before the second pass re-reads both signals from the start.
        t.SetDelay(delay.Samples);
        if (!Pass(C, o.reference, pair, t, 1, frames))
            return ExitBadInput;
        // Taking out the delay can leave less than one full FFT frame in common, even when the
        // first pass had one.
        if (t.FramesAveraged() == 0) {
            C.Report("transfer", "too short: with the delay of " + std::to_string(delay.Samples) +
                                     " samples taken out, no FFT frame of " + std::to_string(o.fft) + " samples is left");
            return ExitBadInput;
        }
        if (!o.csv.empty() && !WriteCsv(C, o, t))
            return ExitBadInput;
        PrintDelay(C, o, &delay);
    } catch (const std::exception& e) {
        C.Report("transfer", e.what());
        return ExitBadInput;
    }
    return ExitSuccess;
}

} // namespace

const std::vector<TCliCommand>& TransferCommands()
{
    // Built once on first call; each entry gives the command name, its usage, its description and
    // its handler.
    static const std::vector<TCliCommand> table = {
        {"transfer", "[--fft N] [--average N] [--smooth FRACTION] [--csv OUT] [--json] (REF DUT | --stereo FILE)",
         "transfer function of a system from its input (REF) and output (DUT): delay, polarity, and with --csv "
         "magnitude, phase and coherence per bin or band",
         Transfer},
    };
    return table;
}
