#pragma once
// "LEQ (m) calculator": the equivalent level of the running input over a reference time of 1 to
// 60 minutes, with the elapsed time, the instantaneous level, a report memo that logs ten octave
// levels every second, and an optional CSV file with one line per second. The level history it
// reads is collected on every conect2 trigger from the first opening of the window on.
#include <QDateTime>
#include <QWidget>

#include <functional>
#include <memory>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTimer;
class TfReport;
class TLeqCsvWriter;
class TLeqHistory;
class TLeqMeasurement;
struct TAnalyzerContext;

class TfSetting : public QWidget {
public:
    // Binds "LEQ calculator" and the collection on conect2 (order 4). Report: the window that
    // heads the report (kept by the caller's parent).
    TfSetting(TAnalyzerContext& Context, TfReport* Report, QWidget* Parent);
    ~TfSetting() override;

    QTabWidget* PageControl1 = nullptr;
    QLabel* lab_leq_now = nullptr;
    QLabel* lab_LEQ_60 = nullptr;
    QLabel* lab_sec = nullptr;
    QLabel* lab_input = nullptr; // shown while no input arrives
    QSpinBox* sp_min = nullptr;
    QGroupBox* rg_filter = nullptr;
    QRadioButton* rg_filterItem[4] = {};
    QPushButton* bt_start_leq = nullptr;
    QPushButton* btn_stop_leq = nullptr;
    QPushButton* btn_write = nullptr;
    QPushButton* btn_report = nullptr;
    QPlainTextEdit* memo_leq = nullptr;
    QPushButton* btn_save = nullptr;
    QTimer* Timer_LEQ = nullptr;

    void LEQcalculator1Click();
    void sp_minChange();
    void rg_filterClick();
    void bt_start_leqClick();
    void btn_stop_leqClick();
    void btn_writeClick();
    void btn_reportClick();
    void btn_saveClick();
    void Timer_LEQTimer();
    // The collection step of one conect2 trigger.
    void conect2Trigger();

    TLeqHistory& History() { return *m_history; }
    TLeqMeasurement& Measurement() { return *m_measure; }
    const TLeqCsvWriter& Csv() const { return *m_csv; }
    // The clock of the report's date and time texts; tests drive it.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

private:
    void AddLine(const QString& Line);
    void AddLines(const QStringList& Lines);
    int OctaveMagnitude(int Freq) const;
    void ShowError(const QString& Text);

    TAnalyzerContext& m_ctx;
    TfReport* m_report;
    std::unique_ptr<TLeqHistory> m_history;
    std::unique_ptr<TLeqMeasurement> m_measure;
    std::unique_ptr<TLeqCsvWriter> m_csv;
    QButtonGroup* m_filterGroup = nullptr;
    int m_minutes = 1;
    int m_weighting = 0;
    bool m_inputMissing = false;
};
