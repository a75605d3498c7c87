#pragma once
// The frame of a spectrogram picture: the plot's place, labelled time and frequency axes and the
// colour scale in dBFS, for the window and for the pictures of whole files alike.
#include "analysis/SpectrogramPalette.h"

#include <QRect>
#include <QSize>

class QPainter;
class TSpectrogramAxis;

namespace SpectrogramPicture {

// The smallest and largest pictures: room for the labels, and a bound on the memory a picture takes.
constexpr int MinWidth = 240;
constexpr int MinHeight = 160;
constexpr int MaxSide = 8192;

struct TLayout {
    QRect Plot;
    QRect Scale; // the colour bar
};

// Time runs along x (TimeAcross) or down the picture; frequency along the other axis.
TLayout Layout(QSize Size, bool TimeAcross = true);

struct TFrame {
    double T0 = 0.0, T1 = 1.0;    // seconds at the start and the end of the time axis
    TSpectrogramPalette Palette = spViridis;
    float Floor = -120.0f, Range = 120.0f;
    bool TimeAcross = true;
    const char* TimeCaption = "time"; // the unit is added: (s), (min:s) or (h:min:s)
};

// Background, axes with their ticks and labels, and the colour scale; the plot's inside is left
// as it is, for the columns.
void DrawFrame(QPainter& Painter, QSize Size, const TLayout& Layout, const TSpectrogramAxis& Axis, const TFrame& Frame);

// "1k", "2.5k", "500": a frequency label.
QString FrequencyLabel(double Hz);

} // namespace SpectrogramPicture
