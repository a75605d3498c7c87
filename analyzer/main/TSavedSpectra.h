#pragma once
// Frozen and stored spectra of the main display: the four freeze slots of the "Analyzer Data"
// menu (store, recall, background), freezing the connector, and the screen shot.
#include "analyzer/main/FeatureLinks.h"

#include <QObject>
#include <QString>

class TFrmSavBin;
class TfSpecBack;
struct TAnalyzerContext;

class TSavedSpectra : public QObject, public TSpectrumSnapshots {
public:
    // Binds the menu items; owned by the main window. The set-up panel's Freeze, Restart and
    // "jpg" buttons reach it as TSpectrumSnapshots.
    TSavedSpectra(TAnalyzerContext& Context, TFrmSavBin* SavBin, TfSpecBack* SpecBack);

    // Slot is 0..3.
    void Store(int Slot);
    void Recall(int Slot);
    void LoadBackground(int Slot);
    void ClearfreezedSpectrumbackground1Click();
    void AnalyzerEditor1Click();
    void btn_freezeClick();
    void btn_restartClick();
    void btn_jpgClick();
    void Freeze() override { btn_freezeClick(); }
    void Restart() override { btn_restartClick(); }
    void ScreenShot() override { btn_jpgClick(); }

    // Asks for a JPEG file and writes the renderer's picture to it; the chosen name, or empty when
    // cancelled or not written (a failure was shown).
    QString ExportScreenShot();

private:
    TAnalyzerContext& m_ctx;
    TFrmSavBin* m_savBin;
    TfSpecBack* m_specBack;
};
