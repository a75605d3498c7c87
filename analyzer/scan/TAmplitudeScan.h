#pragma once
// The amplitude scan: a whole WAV or MP3 file runs through the trigger faster than real time, and
// every 8192 bytes of it the spectrum values (the main display's analysis, with its decay) are
// added into the running sums of the selected comparison slot and folded into the per-bin highest
// values, so that the mean covers the whole file however long it is. At the end the slot's mean
// and highest curves are written to "FileN_avg_amp.sav" and "FileN_hi_amp.sav", with a record of
// the scan's sample rate, FFT length and units beside them ("FileN_scan.ini").
//
// In logarithmic units (decay mode "none") the spectrum stops at 0, which is -60 dB; below that
// the scan takes the bin's level from a transform of its own in full precision, so that stored
// values go on below 0 down to TSlotRecord::BottomDb. Values above 0 are the spectrum's own.
#include "analyzer/scan/TSlotRecord.h"
#include "analysis/LoudnessMeter.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TAnalyzerChain;
class TMMSpectrum;
struct TAnalyzerState;
struct TMMWaveHdr;
struct TRealFFTTables;

struct TScanResult {
    bool Ok = false;
    QString Error;      // why the scan or the writing of its files failed
    int Slot = 0;       // slot recorded into, 0 = none
    uint32_t Rows = 0;  // rows of the slot after the scan
    int Bins = 0;       // values per row (FFT length / 2)
    TSlotRecord Record; // rate, FFT length and units of the values written
    QString MeanFile, HighFile, DummyFile; // files written (empty: not written)
};

// The loudness of the file last scanned into a slot.
struct TSlotLoudness {
    QString File;            // empty: no file scanned into the slot yet
    QString Problem;         // why there are no figures (a channel layout loudness does not define)
    TLoudnessFigures Figures{};
};

class TAmplitudeScan {
public:
    static constexpr int SlotCount = 6;
    static constexpr int StoreBins = 2049;
    // A row per this many bytes of audio, whatever size the trigger's buffers have.
    static constexpr int RowBytes = 8192;

    // Display: the main spectrum whose analysis settings the scan copies. Main thread.
    TAmplitudeScan(TAnalyzerChain& Chain, TMMSpectrum& Display, TAnalyzerState& State);
    ~TAmplitudeScan();
    TAmplitudeScan(const TAmplitudeScan&) = delete;
    TAmplitudeScan& operator=(const TAmplitudeScan&) = delete;

    // The next scan records into Slot (1..6) from its first row.
    void SelectScanSlot(int Slot);
    // Starts scanning FileName through waveplayer -> Trigger -> MMConnector1. False with Error
    // (nothing changed) when the file cannot be opened or delivers no audio.
    bool Start(const QString& FileName, QString* Error);
    // Stops a running scan without writing anything (program end).
    void Abort();

    bool Running() const { return m_running; }
    // Percent of the file done; any thread.
    int Progress() const { return m_progress.load(std::memory_order_relaxed); }
    int ScanSlot() const { return m_scanSlot; }
    uint32_t SlotRowCount() const { return m_rowCount; }
    int Bins() const { return m_bins; }
    const int32_t* HighestAmp() const { return m_highest.data(); }
    // Slot 1..6; an empty record for other numbers.
    const TSlotLoudness& SlotLoudness(int Slot) const;
    // Folds display values into the highest store (the display trigger's capture); ignored while
    // a scan runs, since the scan folds every row itself.
    void CaptureDisplay(const int32_t* Values, int Count);

    // Main thread, once per scan, after its files are written.
    std::function<void(const TScanResult&)> OnFinished;

    // The file names of a slot, in the peak-data folder.
    static QString MeanFileName(int Slot);
    static QString HighFileName(int Slot);
    static QString DummyFileName();

private:
    void BufferReady(TMMWaveHdr* Header); // worker
    void Row();                           // worker
    void FineBlock(const uint8_t* Block, float* Units); // worker
    void Calibrate();
    void Finish();
    void Detach();

    TAnalyzerChain& m_chain;
    TMMSpectrum& m_display;
    TAnalyzerState& m_state;
    std::unique_ptr<TMMSpectrum> m_analysis; // the display's analysis, fed on the worker
    std::vector<int64_t> m_sums;      // per bin, over the rows of the current slot
    std::vector<int64_t> m_sumsAtStart;
    TSlotRecord m_sumsRecord;         // what the summed rows are
    std::vector<int32_t> m_highest;
    bool m_highestSet = false;        // a row of this scan is in m_highest
    // The transform below the spectrum's floor (logarithmic units only).
    bool m_fillIn = false;
    TRealFFTTables* m_fft = nullptr;
    std::vector<float> m_window;      // the spectrum's weights / 32768
    std::vector<float> m_work;        // FFT length
    std::vector<float> m_fine;        // log units per bin of the last block
    double m_fineOffset = 0;          // fine units - the spectrum's units, from Calibrate
    double m_levelOffsetDb = 0;       // what the values lack to read dBFS, from Calibrate
    int m_frameChannels = 2;
    int m_sampleBytes = 2;
    std::vector<uint8_t> m_block;            // one display block being filled
    int m_blockBytes = 0;
    int m_blockFill = 0;
    int m_rowFill = 0;
    int m_scanSlot = 0;
    uint32_t m_rowCount = 0;
    uint32_t m_rowsAtStart = 0;
    int m_bins = 0;
    bool m_running = false;
    bool m_aborting = false;
    int64_t m_totalBytes = 0;
    int64_t m_doneBytes = 0;
    std::atomic<int> m_progress{0};
    std::mutex m_errorLock;
    QString m_workerError;
    // The scan measures the file's loudness from the same buffers, on the worker.
    TLoudnessMeter m_loudness;
    std::vector<float> m_loudnessFrames;
    QString m_loudnessProblem;
    QString m_file;
    std::array<TSlotLoudness, SlotCount + 1> m_slotLoudness{};
};
