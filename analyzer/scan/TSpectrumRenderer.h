#pragma once
// Draws stored spectrum curves off screen with a display of its own that takes over the main
// display's settings: a curve as background picture for the main display, and the two-curve
// picture of a comparison pair.
#include <QColor>
#include <QImage>

#include <cstdint>
#include <memory>
#include <vector>

class TMMSpectrum;
struct TSlotCurve;
struct TSlotRecord;

class TSpectrumRenderer {
public:
    TSpectrumRenderer();
    ~TSpectrumRenderer();

    // The settings that decide the values a block gives (FFT, window, scales, gain, decay).
    static void CopyAnalysis(const TMMSpectrum& From, TMMSpectrum& To);
    // Those and everything the drawing needs (size, kind, colours, scales, grid).
    static void CopyLook(const TMMSpectrum& From, TMMSpectrum& To);

    // The settings under which a slot's values were scanned (sample rate, FFT length, units),
    // so that they are drawn on their own frequency axis; an older slot without a record keeps
    // Display's units.
    static void ApplyRecord(const TSlotRecord& Record, TMMSpectrum& Display);

    // Values drawn as lines in Color on Look's drawing area: a picture for Look's background.
    QImage CurveBackground(const TMMSpectrum& Look, const std::vector<int64_t>& Values, const QColor& Color);
    // A as lines in ColorA without grid, then B over it in ColorB with the grid and scales that
    // Look has, at the rate and FFT length of A's record: the whole display as it would appear.
    QImage ComparePicture(const TMMSpectrum& Look, const TSlotCurve& A, const QColor& ColorA, const TSlotCurve& B,
                          const QColor& ColorB);

private:
    void LoadValues(const std::vector<int64_t>& Values);
    void SetLineColor(const QColor& Color);

    std::unique_ptr<TMMSpectrum> m_spectrum;
};
