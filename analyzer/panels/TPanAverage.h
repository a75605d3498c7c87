#pragma once
// The average panel: amplitude scans of whole files into six comparison slots, the single-slot
// and pair views of their stored curves, and the exports of each pair.
#include "analyzer/main/FeatureLinks.h"
#include "analyzer/panels/TFeaturePanel.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TAmplitudeScan;
class TMMColorButton;
class TRadioItems;
class TSpectrumRenderer;
struct TScanResult;
struct TSlotCurve;
struct TSlotRecord;

class TPanAverage : public TFeaturePanel, public TScanControl {
public:
    TPanAverage(TAnalyzerContext& Context, QWidget* LowerArea, TDisplayModes& Modes);
    ~TPanAverage() override;

    TAmplitudeScan& Scan() { return *m_scan; }

    // Scan into slot N (Button14Click .. Button19Click).
    void LoadSlotClick(int Slot);
    void LoadFileClick();
    void btnStartClick();
    void SelectScanSlot(int Slot) override;
    void ScanNamedFile(const QString& Path) override;
    void AddScanListener(TScanListener& Listener) override { m_scanListeners.push_back(&Listener); }
    void rg_FileClick();
    void rg_ShowClick();
    void rg_compClick();
    // Average menu: pair 1, 2 or 3.
    void AverageMenuClick(int Pair);
    void ColorChange(int Slot);
    // Exports of pair 1..3.
    void CreateJpgClick(int Pair);
    void CreateCsvClick(int Pair);
    void CreateBandfitClick(int Pair);

    // Exports of two stored curves (full file names); false when nothing was written.
    bool CreateJpg(const QString& FileA, const QString& FileB);
    bool CreateCsv(const QString& FileA, const QString& FileB);
    bool CreateBandfit(const QString& FileA, const QString& FileB);

    QLabel* Caption = nullptr;
    QPushButton* LoadButtons[6] = {}; // Button14 .. Button19
    TMMColorButton* cb_F[6] = {};     // cb_F1 .. cb_F6
    TRadioItems* rg_File = nullptr;
    TRadioItems* rg_Show = nullptr;
    TRadioItems* rg_comp = nullptr;
    QProgressBar* Gauge_avg = nullptr;
    QPushButton* JpgButtons[3] = {};     // Button11 .. Button13
    QPushButton* CsvButtons[3] = {};     // btn_txt, btn_txt2, btn_txt3
    QPushButton* BandfitButtons[3] = {}; // Button22 .. Button24
    // The loudness of the file last scanned into the selected slot.
    QLabel* LoudnessLabel = nullptr;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void TellScanEnded();
    TDisplayModes& m_modes;
    std::vector<TScanListener*> m_scanListeners;
    void ScanFinished(const TScanResult& Result);
    void ShowSlot(int Slot);
    void ShowLoudness(int Slot);
    void ShowPair();
    // The stored curve and its record, or empty with a message when the file or its record is
    // garbled.
    bool ReadCurve(const QString& File, TSlotCurve& Curve);
    // Both curves of a pair, refused with a message when they cannot be compared.
    bool ReadPair(const QString& FileA, const QString& FileB, TSlotCurve& A, TSlotCurve& B);
    // The display's frequency axis at the rate the shown values were scanned at.
    void ShowRate(const TSlotRecord& Record);
    void ShowValues(const std::vector<int64_t>& Values);
    void ShowBackground(const std::vector<int64_t>& Values, const QColor& Color);
    void SetLines(const QColor& Color);
    QString PairFile(int Slot) const;
    void Message(const QString& Text);

    std::unique_ptr<TAmplitudeScan> m_scan;
    std::unique_ptr<TSpectrumRenderer> m_renderer;
    QTimer* m_progress = nullptr;
    QWidget* m_mainWindow = nullptr;
    QString m_pendingFile; // chosen in the dialog, not yet scanned
};
