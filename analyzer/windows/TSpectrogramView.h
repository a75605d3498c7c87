#pragma once
// The spectrogram's picture: the history ring drawn as an image whose columns are coloured once,
// when they arrive, so a frame costs the same however long the history is; the frame around it
// with axes and colour scale; the level under the cursor.
#include "analysis/SpectrogramAxis.h"
#include "analysis/SpectrogramHistory.h"
#include "analysis/SpectrogramPalette.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class TSpectrogramView : public QWidget {
public:
    // The ring's rows: the frequency resolution of the picture, whatever the window's size.
    static constexpr int Rows = 512;

    explicit TSpectrogramView(QWidget* Parent = nullptr);

    // Empties the picture for frames of Bins bins BinHz apart, Capacity columns of FramesPerColumn
    // frames each. Live pictures label time as seconds before the newest column, file pictures
    // from the file's start (Span seconds wide).
    void Configure(int Bins, double BinHz, bool LogFrequency, int Capacity, int FramesPerColumn, bool Live, double Span);
    void Clear();
    // A frame's levels per bin; the picture shows it once its column is complete. Main thread;
    // allocates nothing.
    void AddFrame(const float* Levels, double CentreSeconds);

    void SetLook(TSpectrogramPalette Palette, float Floor, float Range);
    void SetTimeAcross(bool TimeAcross);
    bool TimeAcross() const { return m_timeAcross; }

    const TSpectrogramHistory& History() const { return m_history; }
    const TSpectrogramAxis& Axis() const { return m_axis; }

    struct TReadout {
        double Seconds; // before the newest column (live) or from the start (file)
        double Hz;
        float Db;
    };
    // What lies under a point of the widget, if a column is there.
    std::optional<TReadout> ReadoutAt(QPoint Point) const;
    static QString ReadoutText(const TReadout& R, bool Live);
    // Called with the read-out text as the cursor moves over the picture (empty when it leaves).
    std::function<void(const QString&)> OnReadout;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void leaveEvent(QEvent* Event) override;

private:
    void PaintColumn(int Slot);
    void Recolour();
    // Maps the plot's own coordinates (time across, high frequencies at the top) to the widget.
    QTransform PlotTransform(const QRect& Plot) const;

    TSpectrogramAxis m_axis;
    TSpectrogramHistory m_history;
    std::vector<float> m_rows;
    QImage m_ring; // Capacity × Rows, slot x holds the column in history slot x
    TSpectrogramPalette m_palette = spViridis;
    float m_floor = -120.0f, m_range = 100.0f;
    bool m_timeAcross = true;
    bool m_live = true;
    double m_span = 10.0;
};
