// The amplitude scan and the pair exports on the command line: the scan engine, the renderer and
// the writers that the average panel drives, on a display set up as the average menu sets it.
#include "analyzer/app/AppFolders.h"
#include "analyzer/app/Registry.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/cli/CliCommand.h"
#include "analyzer/cli/InputFile.h"
#include "analyzer/controls/TMMColorButton.h"
#include "analyzer/exports/TCompareExport.h"
#include "analyzer/exports/TJpegWriter.h"
#include "analyzer/exports/TSavFile.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/scan/TAmplitudeScan.h"
#include "analyzer/scan/TScanDisplay.h"
#include "analyzer/scan/TSpectrumRenderer.h"
#include "analysis/MMSpectrum.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <memory>
#include <optional>

namespace {

// The picture of a pair: the size of the analyzer's display on a 1280 x 1024 screen.
constexpr int PictureWidth = 1024;
constexpr int PictureHeight = 560;

// "--name VALUE" or "--name=VALUE"; false with a usage message when the value is missing.
struct TArgs {
    // The context is held by reference, so the parser must not outlive it; Usage is called on it
    // for a missing value.
    const TCliContext& C;
    const std::vector<std::string>& Args;
    // Index of the argument being read; Value moves it past a separate value, so the caller's loop
    // skips that value.
    size_t i = 0;
    // Set only when Value fails, to the code Usage returned, which the caller then returns.
    int Exit = ExitSuccess;

    // Reads the value of the option at i. The caller must have matched it with Is first. Example:
    // "--slot=3" gives "3" and leaves i alone; "--slot 3" gives "3" and moves i to the "3".
    bool Value(const std::string& Name, std::string& Result)
    {
        const std::string& a = Args[i];
        // The size test keeps a bare "--slot" out of this branch. "--slot=" still matches and
        // gives an empty value, which the callers' number checks refuse.
        if (a.size() > Name.size() && a.compare(0, Name.size() + 1, Name + "=") == 0) {
            Result = a.substr(Name.size() + 1);
            return true;
        }
        // A name at the end of the arguments has nothing after it to take as its value.
        if (i + 1 >= Args.size()) {
            Exit = C.Usage(Name + " needs a value");
            return false;
        }
        Result = Args[++i];
        return true;
    }
    // Matches the bare name or "name=..." only, so "--slotx" counts as unknown rather than as
    // --slot.
    bool Is(const std::string& Name) const
    {
        const std::string& a = Args[i];
        return a == Name || a.rfind(Name + "=", 0) == 0;
    }
};

// Parses Text as an int within Low..High. Result is written only on success.
bool WholeNumber(const std::string& Text, int Low, int High, int& Result)
{
    try {
        size_t used = 0;
        // std::stoi throws when there are no digits or the number is out of int range; the catch
        // turns both into false.
        const int v = std::stoi(Text, &used);
        // Trailing text is refused: for "3x", used is 1, not 2.
        if (used != Text.size() || v < Low || v > High)
            return false;
        Result = v;
        return true;
    } catch (...) {
        return false;
    }
}

// The display whose settings the scan copies and whose look the picture takes: as the window has
// it after loading "Default.prj" and choosing the average menu.
std::unique_ptr<TMMSpectrum> AverageDisplay(int FFTLength)
{
    // The display is never shown but is still given the picture size, so the renderer can draw
    // from it off screen.
    auto display = std::make_unique<TMMSpectrum>();
    display->setAttribute(Qt::WA_DontShowOnScreen);
    // The order is design settings, then the project's analysis, then the bar mode with the FFT
    // length, so the FFT length is the last setting applied.
    TScanDisplay::DesignSettings(*display);
    TScanDisplay::ProjectAnalysis(*display, QDir(AppFolders::DataFolder(AppFolders::Projects)).filePath("Default.prj"));
    TScanDisplay::FftBarsMode(*display, FFTLength, true);
    display->resize(PictureWidth, PictureHeight);
    return display;
}

int Scan(TCliContext& C, const std::vector<std::string>& Args)
{
    TArgs a{C, Args};
    // A slot of 0 means not given, since a valid slot starts at 1.
    int slot = 0, fft = 2048;
    std::vector<std::string> files;
    // Options and files may come in any order; i is shared with the parser so a separate value is
    // skipped.
    for (; a.i < Args.size(); ++a.i) {
        std::string value;
        if (a.Is("--slot")) {
            if (!a.Value("--slot", value))
                return a.Exit;
            if (!WholeNumber(value, 1, TAmplitudeScan::SlotCount, slot))
                return C.Usage("the slot must be 1 to 6, not " + value);
        } else if (a.Is("--fft")) {
            if (!a.Value("--fft", value))
                return a.Exit;
            // A slot row holds at most 2048 lines: FFT lengths up to 4096.
            if (!WholeNumber(value, 64, 4096, fft) || (fft & (fft - 1)) != 0)
                return C.Usage("the FFT length must be a power of two from 64 to 4096, not " + value);
        } else if (Args[a.i] == "--") {
            // Everything after "--" is a file, even when it starts with "-".
            files.insert(files.end(), Args.begin() + long(a.i) + 1, Args.end());
            break;
        } else if (Args[a.i].size() > 1 && Args[a.i][0] == '-') {
            return C.Usage("unknown option " + Args[a.i]);
        } else {
            files.push_back(Args[a.i]);
        }
    }
    if (slot == 0)
        return C.Usage("give the slot with --slot N");
    if (files.size() != 1)
        return C.Usage("give one file to scan");
    // The source is checked against the chosen FFT length before any folder is created or the
    // chain is built.
    if (!CheckScanSource(C, files[0], fft))
        return ExitBadInput;
    const QString file = QString::fromStdString(files[0]);
    if (!AppFolders::EnsureDataFolders()) {
        C.Report(files[0], "the data folders cannot be created under " + AppFolders::DataRoot().toStdString());
        return ExitBadInput;
    }

    // Nothing is played or recorded here: the built-in devices keep the sound system (and its
    // start-up chatter on stderr) out of a scan.
    qputenv("SONALYX_AUDIO", "virtual");
    TAnalyzerChain chain;
    TAnalyzerState state;
    auto display = AverageDisplay(fft);
    TAmplitudeScan scan(chain, *display, state);
    std::optional<TScanResult> result;
    QEventLoop loop;
    // Runs when the scan finishes. It stores the result, which the checks after the loop read, and
    // ends the wait.
    scan.OnFinished = [&](const TScanResult& r) {
        result = r;
        loop.quit();
    };
    // The slot is chosen before Start.
    scan.SelectScanSlot(slot);
    QString error;
    if (!scan.Start(file, &error)) {
        C.Report(files[0], error.toStdString());
        return ExitBadInput;
    }
    const std::string name = QFileInfo(file).fileName().toStdString();
    // Every 100 ms the timer reports progress and polls for cancellation. On cancel it aborts the
    // scan and ends the loop with no result.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        C.Progress(name, scan.Progress());
        if (C.Cancelled()) {
            scan.Abort();
            loop.quit();
        }
    });
    tick.start(100);
    // If the scan already finished, quit() was called before exec(), and exec() would not see it
    // and would wait forever. The result check prevents that.
    if (!result)
        loop.exec();
    // Clears the progress line before any report or output is written.
    C.EndProgress();
    // An empty result here means the loop was ended by cancellation.
    if (!result) {
        C.Report(files[0], "cancelled; the slot files were not changed");
        return ExitBadInput;
    }
    if (!result->Ok) {
        C.Report(files[0], result->Error.toStdString());
        return ExitBadInput;
    }
    // The two paths are printed mean first, then highest, one per line, so a script can read them
    // by position.
    C.Out << result->MeanFile.toStdString() << "\n" << result->HighFile.toStdString() << "\n";
    return ExitSuccess;
}

// A stored curve of a slot and its record; a missing or garbled file is bad input here, since a
// script would otherwise export zeros without noticing.
bool ReadSlot(const TCliContext& C, const QString& File, TSlotCurve& Curve)
{
    QString error;
    // A missing file gets its own hint. A garbled one falls through to the error text that Read
    // filled in.
    switch (SlotFiles::Read(File, Curve, &error)) {
    case SlotFiles::rrOk:
        return true;
    case SlotFiles::rrMissing:
        C.Report(QDir::toNativeSeparators(File).toStdString(), "no such slot file; scan the slot first");
        return false;
    case SlotFiles::rrBad:
        break;
    }
    C.Report(QDir::toNativeSeparators(File).toStdString(), error.toStdString());
    return false;
}

int Export(TCliContext& C, const std::vector<std::string>& Args)
{
    TArgs a{C, Args};
    int pair = 0;
    bool highest = false, csv = false, jpg = false, bands = false;
    // --highest, --csv, --jpg and --bandfit-files take no value and match only exactly. Any other
    // argument, file or not, is refused.
    for (; a.i < Args.size(); ++a.i) {
        const std::string& arg = Args[a.i];
        std::string value;
        if (a.Is("--pair")) {
            if (!a.Value("--pair", value))
                return a.Exit;
            // Pair K is made of slots K and K + 3: pair 2 reads slots 2 and 5.
            if (!WholeNumber(value, 1, 3, pair))
                return C.Usage("the pair must be 1 (files 1 and 4), 2 (2 and 5) or 3 (3 and 6), not " + value);
        } else if (arg == "--highest") {
            highest = true;
        } else if (arg == "--csv") {
            csv = true;
        } else if (arg == "--jpg") {
            jpg = true;
        } else if (arg == "--bandfit-files") {
            bands = true;
        } else {
            return C.Usage((arg.size() > 1 && arg[0] == '-' ? "unknown option " : "unexpected argument ") + arg);
        }
    }
    if (pair == 0)
        return C.Usage("give the pair with --pair K");
    if (!csv && !jpg && !bands)
        return C.Usage("choose at least one of --csv, --jpg and --bandfit-files");
    if (!AppFolders::EnsureDataFolders()) {
        C.Report("export", "the data folders cannot be created under " + AppFolders::DataRoot().toStdString());
        return ExitBadInput;
    }

    // Picks the highest or the mean curve file of a slot, for both sides of the pair.
    auto slotFile = [&](int Slot) {
        return highest ? TAmplitudeScan::HighFileName(Slot) : TAmplitudeScan::MeanFileName(Slot);
    };
    TSlotCurve va, vb;
    // Both files must read cleanly; the second is not read when the first fails.
    if (!ReadSlot(C, slotFile(pair), va) || !ReadSlot(C, slotFile(pair + 3), vb))
        return ExitBadInput;
    QString error;
    // The labels name the slot numbers, e.g. "File 2" and "File 5", so a mismatch message points
    // at the right slot files.
    if (!SlotFiles::Comparable(QString("File %1").arg(pair), va.Record, QString("File %1").arg(pair + 3), vb.Record,
                               &error)) {
        C.Report("export", error.toStdString());
        return ExitBadInput;
    }

    // The picture's display takes its FFT length from the first curve's record.
    auto display = AverageDisplay(va.Record.FFTLength);
    // Example: pair 1 with --highest gives "File1_File4_hi".
    const QString base = QString("File%1_File%2_%3").arg(pair).arg(pair + 3).arg(highest ? "hi" : "avg");
    const QString exportFolder = AppFolders::DataFolder(AppFolders::ExcelExport);
    if (csv) {
        const QString target = QDir(exportFolder).filePath(base + ".csv");
        // Passes half the FFT length less one: 1023 for an FFT length of 2048.
        if (!TCompareExport::WriteCsv(target, va, vb, va.Record.FFTLength / 2 - 1, &error)) {
            C.Report("csv", error.toStdString());
            return ExitBadInput;
        }
        C.Out << target.toStdString() << "\n";
    }
    // The outputs are written in the order CSV, JPEG, band files. A failure stops the run, but
    // files already written stay written, and their paths have already been printed.
    if (jpg) {
        // The colours of slots 1 and 2, as the panel draws every pair.
        auto color = [](const char* Name, int Default) {
            // A negative stored value falls back to the default colour.
            const int v = RegReadValue(HKEY_CURRENT_USER, SonalyxKey, Name, Default);
            return ValueToColor(v < 0 ? Default : v);
        };
        const QColor colorA = color("cb_f1", 0x00FF00); // lime
        const QColor colorB = color("cb_f2", 0x0000FF); // red
        TSpectrumRenderer renderer;
        const QImage picture = renderer.ComparePicture(*display, va, colorA, vb, colorB);
        // The work picture is saved before the JPEG target is written.
        TCompareExport::SaveWorkPicture(picture);
        const QString target = QDir(exportFolder).filePath(base + ".jpg");
        if (!TJpegWriter::Write(picture, target, TJpegWriter::DefaultQuality, &error)) {
            C.Report("jpg", error.toStdString());
            return ExitBadInput;
        }
        C.Out << target.toStdString() << "\n";
    }
    if (bands) {
        if (!TCompareExport::WriteBandFiles(va, vb, &error)) {
            C.Report("bandfit-files", error.toStdString());
            return ExitBadInput;
        }
        // The band files are printed as the name for true, then the name for false.
        C.Out << TCompareExport::BandFileName(true).toStdString() << "\n"
              << TCompareExport::BandFileName(false).toStdString() << "\n";
    }
    return ExitSuccess;
}

} // namespace

const std::vector<TCliCommand>& ScanCommands()
{
    // The table is built once, on first use.
    static const std::vector<TCliCommand> commands = {
        {"scan", "--slot N [--fft LENGTH] FILE",
         "scan a WAV or MP3 file into comparison slot N (1-6): FileN_avg_amp.sav and FileN_hi_amp.sav in "
         "\"Analyzer Peak Data\" (FFT length 2048 unless --fft gives another, up to 4096)",
         Scan},
        {"export", "--pair K [--highest] [--csv] [--jpg] [--bandfit-files]",
         "export pair K (1: slots 1 and 4, 2: 2 and 5, 3: 3 and 6), mean or --highest curves: --csv and --jpg "
         "as FileK_FileM_avg (or _hi) into \"Analyzer Excel export\", --bandfit-files as bandfit_q.sav and "
         "bandfit_n.sav into \"Analyzer Peak Data\" (bandfit is not started)",
         Export},
    };
    return commands;
}
