// Amplitude scan speed: a file through waveplayer -> trigger -> connector with the scan's own
// analysis, as the average panel runs it. Prints the ratio of the file's playing time to the scan
// time. Usage: bench_scan <file.wav|file.mp3> [fft length]
#include "analyzer/app/AppFolders.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/scan/TAmplitudeScan.h"
#include "analysis/MMSpectrum.h"
#include "files/MMAudioFile.h"
#include "platform/MessageWindow.h"

#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_scan <file> [fft]\n");
        return 2;
    }
    QTemporaryDir folder;
    AppFolders::OverrideProgramFolder(folder.path());
    AppFolders::EnsureDataFolders();
    TAnalyzerChain chain;
    TMMSpectrum display;
    display.resize(1000, 400);
    display.SetFFTLength(argc > 2 ? std::atoi(argv[2]) : 2048);
    display.SetLogAmp(false);
    display.SetDecayMode(dmExponential);
    TAnalyzerDisplays d;
    d.MMSpectrum1 = &display;
    chain.AttachDisplays(d);
    TAnalyzerState state;
    TAmplitudeScan scan(chain, display, state);
    bool done = false;
    TScanResult result;
    scan.OnFinished = [&](const TScanResult& r) {
        result = r;
        done = true;
    };
    scan.SelectScanSlot(1);
    QString error;
    const auto t0 = std::chrono::steady_clock::now();
    if (!scan.Start(argv[1], &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const double seconds = chain.waveplayer->TotalTime() / 1000.0;
    while (!done)
        platform::ProcessPendingEvents(5);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%s: %.1f s of audio scanned in %.2f s: %.1f x real time (%u rows)%s\n", argv[1], seconds, took,
                seconds / took, result.Rows, result.Ok ? "" : " FAILED");
    return result.Ok ? 0 : 1;
}
