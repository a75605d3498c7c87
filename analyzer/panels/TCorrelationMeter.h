#pragma once
// The stereo correlation meter in the top strip (Image4 with its four value labels) and the note
// display beside it. Runs on conect2's trigger: the note second, the correlation third.
#include "analyzer/main/FeatureLinks.h"
#include "analyzer/panels/TCorrelationState.h"

#include <QColor>
#include <QImage>
#include <QObject>

#include <memory>

class QAction;
class QLabel;
class QTimer;
class QWidget;
class TNoteDisplay;
struct TAnalyzerContext;

class TCorrelationMeter : public QObject, public TShowStep {
public:
    explicit TCorrelationMeter(TAnalyzerContext& Context);
    ~TCorrelationMeter() override;

    // One frame from the hidden scopes' last waveforms. Main thread; allocates nothing.
    void UpdateCorrelation();
    void UpdateNoteDisplay();
    void DrawCorrelationBar(int Value);
    void DrawCorrelationScale();
    void t_correTimer();
    void ShowStepDone() override;
    void lab_cor_pClick();
    // Speed item 0..2 (the settings window's selection); restarts the averaging.
    void SelectSpeed(int Item);

    const TCorrelationState& State() const { return m_state; }
    const QImage& Picture() const { return m_picture; }
    TNoteDisplay& Note() { return *m_note; }

    QColor CorrLineColor = Qt::white;
    QColor CorrZeroColor = QColor(255, 255, 128);
    QColor CorrPlusColor = QColor(0, 255, 0);
    QColor CorrMinusColor = Qt::red;

    QWidget* Image4;
    QLabel* Lab_Min;
    QLabel* lab_cor_p2;
    QLabel* Lab_Max;
    QLabel* lab_cor_p;
    QLabel* Label6;
    QLabel* lab_note;
    QTimer* t_corre;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void PlaceLabels();
    void DeclareSettings();

    TAnalyzerContext& m_ctx;
    TCorrelationState m_state;
    QAction* m_showNote = nullptr;
    QImage m_picture;
    int m_barX = -1; // where the picture shows the bar; -1 after the scale was drawn
    std::unique_ptr<TNoteDisplay> m_note;
};
