#pragma once
// The amplitude scan: a whole WAV or MP3 file runs through the trigger faster than real time, and
// every 8192 bytes of it the spectrum values (the main display's analysis, with its decay) are
// kept as one row of the selected comparison slot and folded into the per-bin highest values. At
// the end the slot's mean and highest curves are written to "FileN_avg_amp.sav" and
// "FileN_hi_amp.sav". The six slot stores are one block allocated with the object.
#include <QString>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TAnalyzerChain;
class TMMSpectrum;
struct TAnalyzerState;
struct TMMWaveHdr;

struct TScanResult {
    bool Ok = false;
    QString Error;      // why the scan or the writing of its files failed
    int Slot = 0;       // slot recorded into, 0 = none
    uint32_t Rows = 0;  // rows of the slot after the scan
    int Bins = 0;       // values per row (FFT length / 2)
    QString MeanFile, HighFile, DummyFile; // files written (empty: not written)
};

class TAmplitudeScan {
public:
    static constexpr int SlotCount = 6;
    static constexpr int StoreRows = 2049;
    static constexpr int StoreBins = 2049;
    static constexpr uint32_t MaxRows = 2047;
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
    const uint32_t* HighestAmp() const { return m_highest.data(); }
    const uint32_t* Row(int Slot, int Row) const;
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
    void Finish();
    void Detach();
    uint32_t* RowPtr(int Slot, uint32_t Row);

    TAnalyzerChain& m_chain;
    TMMSpectrum& m_display;
    TAnalyzerState& m_state;
    std::unique_ptr<TMMSpectrum> m_analysis; // the display's analysis, fed on the worker
    struct FreeStore {
        void operator()(uint32_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint32_t[], FreeStore> m_store; // SlotCount x StoreRows x StoreBins
    std::vector<uint32_t> m_highest;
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
};
