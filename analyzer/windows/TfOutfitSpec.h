#pragma once
// The spectrum outfit window: spot geometry and colours of the main display and of the background
// renderer's display, and the program skin. Every control acts at once; the window is non-modal
// and stays on top.
#include "analyzer/main/FeatureLinks.h"

#include <QString>
#include <QWidget>

class QPushButton;
class QTimer;
class TMMColorButton;
class TMMLEDSpin;
class TMMSpectrum;
class TRadioGroup;
struct TAnalyzerContext;

class TfOutfitSpec : public QWidget, public TSpectrumLook {
public:
    TfOutfitSpec(TAnalyzerContext& Context, TBackgroundRenderer& Background, QWidget* Parent);

    QColor BarColor(int Number) const override;

    // "Main Spectrum"
    TMMLEDSpin* MMLEDSpin55 = nullptr; // OL Point 1
    TMMLEDSpin* MMLEDSpin1 = nullptr;  // OL Point 2
    TMMLEDSpin* MMLEDSpin2 = nullptr;  // Spot Space
    TMMLEDSpin* MMLEDSpin3 = nullptr;  // Spot Height
    TMMLEDSpin* MMLEDSpin4 = nullptr;  // Space
    TMMColorButton* MMColorButton1 = nullptr; // bar colours 1..3
    TMMColorButton* MMColorButton2 = nullptr;
    TMMColorButton* MMColorButton3 = nullptr;
    TMMColorButton* MMColorButton4 = nullptr;  // grid
    TMMColorButton* MMColorButton5 = nullptr;  // scale text and lines
    TMMColorButton* MMColorButton11 = nullptr; // display background
    // "Background Spectrum"
    TMMLEDSpin* MMLEDSpin5 = nullptr;
    TMMLEDSpin* MMLEDSpin6 = nullptr;
    TMMLEDSpin* MMLEDSpin7 = nullptr;
    TMMLEDSpin* MMLEDSpin8 = nullptr;
    TMMLEDSpin* MMLEDSpin9 = nullptr;
    TMMColorButton* MMColorButton6 = nullptr;
    TMMColorButton* MMColorButton7 = nullptr;
    TMMColorButton* MMColorButton8 = nullptr;
    TMMColorButton* MMColorButton9 = nullptr;
    TMMColorButton* MMColorButton10 = nullptr;
    TRadioGroup* RadioGroup1 = nullptr; // background display mode: lines or bars
    QPushButton* Button1 = nullptr;     // "Refresh Background"
    // " Program Skins "
    TRadioGroup* rg_skin = nullptr;
    QPushButton* Button2 = nullptr; // "Okay"

    // Colour buttons 1..10 in their numbered order (the project file's "Color1".."Color10").
    TMMColorButton* ColorButton(int Number) const;
    // The skin file of an rg_skin item, beside the program.
    static QString SkinFile(int Item);
    // Loads the skin of an item as the application's style sheet; a missing or broken file leaves
    // the current look and returns false.
    static bool LoadSkin(int Item);

    void rg_skinClick();
    void Button2Click() { close(); }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void BuildMain();
    void BuildBackground();
    void BuildSkins();
    void DeclareSettings();
    void ApplyBarColor(int Index, const QColor& Color);
    void RefreshBackground();
    // The background renderer's display, when it exists.
    TMMSpectrum* Back() const;

    TAnalyzerContext& m_ctx;
    TBackgroundRenderer& m_back;
    QTimer* m_ledTimer;
};
