#pragma once
// The hidden renderer: one spectrum display, never shown, that draws saved spectra into pictures:
// the background picture behind the live display, the two-curve comparison picture and the
// screen shot. Every operation first takes the main display's set-up, then loads the values.
#include "analysis/MMSpectrum.h"
#include "analyzer/main/FeatureLinks.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

struct TAnalyzerContext;

class TfSpecBack : public QWidget, public TBackgroundRenderer {
public:
    // One value curve: Count display values (as in a "*.sav" file) drawn in Color.
    struct TCurve {
        const int32_t* Values = nullptr;
        int Count = 0;
        QColor Color;
    };

    TfSpecBack(TAnalyzerContext& Context, QWidget* Parent);

    TMMSpectrum* SpeckBack;

    // The outfit's colours of background pictures (bar colours 1..3).
    QColor BackgroundBarColor(int Index) const { return m_backColors[Index]; }
    void SetBackgroundBarColor(int Index, const QColor& Value) override;

    // Saved spectrum behind the live display, in the outfit's background mode and colours.
    void ShowAsBackground(const QString& FileName);
    // Saved spectrum behind the live display as lines in the display's own bar colours.
    void ShowAsPlainBackground(const QString& FileName);
    // ShowAsBackground again with the file last shown (after a colour or mode change).
    void RefreshBackground() override;
    TMMSpectrum* BackgroundSpectrum() override { return SpeckBack; }
    void SetBarsByDefault(bool Bars) override { m_barsByDefault = Bars; }
    // The second curve with the main display's grid and scales over the first, both as lines in
    // their colours; written to "analyzer.bmp" in the program's folder. False (with Error) when the
    // picture cannot be written.
    bool RenderPair(const QString& FileName1, const QString& FileName2, const QColor& Color1, const QColor& Color2,
                    QString* Error = nullptr);
    // A saved spectrum drawn exactly as the live display is set up (screen shot); Picture() has it.
    void RenderCurrent(const QString& FileName);

    // The renderer's picture as the last operation left it.
    QImage Picture();

    // The same pictures from values in memory: one curve, or Second drawn over First with the
    // main display's grid and scales. Kind is skLines or skBars.
    QImage RenderCurves(const TCurve& First, const TCurve* Second, TMMSpectrumKind Kind);

    // Background mode: the registry value "Lines/Bars" (0 lines, else bars), else the outfit's choice.
    bool BackgroundBars() const;

protected:
    void resizeEvent(QResizeEvent* Event) override;

private:
    bool m_barsByDefault = true;
    enum TSetUp { suBackground, suPlain, suPairFirst, suPairSecond, suCurrent };
    void SetUpFrom(TSetUp Mode);
    void SetBarColors(const QColor& C1, const QColor& C2, const QColor& C3);
    void SetScales(bool On);
    void LoadFile(const QString& FileName);
    void LoadCurve(const TCurve& Curve);
    void RememberFile(const QString& FileName);

    TAnalyzerContext& m_ctx;
    QColor m_backColors[3];
};
