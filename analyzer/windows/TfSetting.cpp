/*
 * Runs an LEQ(m) measurement. Each conect2 trigger feeds the level meter's latest value into a
 * level history. A one-second timer turns that history into the equivalent level, the elapsed
 * seconds and an optional CSV line. The same tick logs weighted octave levels, taken from the peak
 * detector's max-hold values, to the memo. Collection starts when the menu entry first opens the
 * window, while the timer runs only between Start and Stop. The reference minutes and the
 * weighting are kept in members, so the trigger and timer paths never read the controls.
 */
#include "analyzer/windows/TfSetting.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/app/DialogService.h"
#include "analyzer/app/UserMessage.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/controls/TLEDLabel.h"
#include "analyzer/exports/TLeqCsvWriter.h"
#include "analyzer/exports/TLeqReport.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/main/TMenuTable.h"
#include "analyzer/main/TTriggerDispatch.h"
#include "analyzer/windows/TLeqHistory.h"
#include "analyzer/windows/TLeqMeasurement.h"
#include "analyzer/windows/TLeqWeighting.h"
#include "analyzer/windows/TfReport.h"
#include "analysis/MMLevel.h"
#include "analysis/MMPeakDetect.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QGuiApplication>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>

namespace {
const char* const Caption = "LEQ (m) calculator";
} // namespace

// The three helpers live as long as the window. The report window is only borrowed and must
// outlive this one.
TfSetting::TfSetting(TAnalyzerContext& Context, TfReport* Report, QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::WindowStaysOnTopHint), m_ctx(Context), m_report(Report),
      m_history(std::make_unique<TLeqHistory>()), m_measure(std::make_unique<TLeqMeasurement>()), m_csv(std::make_unique<TLeqCsvWriter>())
{
    setObjectName("fSetting");
    setWindowTitle(Caption);
    setFixedSize(460, 560);
    QFont f("Arial");
    f.setPixelSize(12);
    setFont(f);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setGeometry(4, 4, 452, 552);
    auto* page = new QWidget;
    page->setObjectName("TabSheet1");
    PageControl1->addTab(page, "LEQ (m)");

    auto rowCaption = [page](const char* text, int top) {
        auto* l = new QLabel(text, page);
        l->setGeometry(10, top + 3, 80, 18);
    };
    rowCaption("LEQ max : ", 10);
    lab_leq_now = new TLEDLabel(page, "lab_leq_now", "00.000 dB");
    lab_leq_now->setGeometry(90, 10, 160, 24);
    rowCaption("LEQ  min : ", 40);
    lab_LEQ_60 = new TLEDLabel(page, "lab_LEQ_60", "00.000 dB");
    lab_LEQ_60->setGeometry(90, 40, 160, 24);
    rowCaption("SEC : ", 70);
    lab_sec = new TLEDLabel(page, "lab_sec", "0 sec");
    lab_sec->setGeometry(90, 70, 160, 24);

    // Hidden until a tick finds a second with no triggers; hidden again by the next second with
    // triggers, by Start or by Stop.
    lab_input = new QLabel("No input: seconds without input are not measured", page);
    lab_input->setObjectName("lab_input");
    lab_input->setGeometry(10, 102, 300, 18);
    QPalette red = lab_input->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lab_input->setPalette(red);
    lab_input->hide();

    auto* spCaption = new QLabel("Reference Time in minutes", page);
    spCaption->setGeometry(270, 8, 170, 18);
    sp_min = new QSpinBox(page);
    sp_min->setObjectName("sp_min");
    // The range is 1 to 60 minutes, starting at 1 to match m_minutes.
    sp_min->setRange(1, 60);
    sp_min->setValue(1);
    sp_min->setGeometry(270, 28, 70, 24);
    connect(sp_min, &QSpinBox::valueChanged, this, [this] { sp_minChange(); });

    rg_filter = new QGroupBox("LEQ(m) Weighting filters   ", page);
    rg_filter->setObjectName("rg_filter");
    rg_filter->setGeometry(270, 60, 170, 112);
    // Group ids 0 to 3 follow the order Linear, dBA, dBB, dBC and become the weighting index;
    // Linear starts checked, matching m_weighting's 0.
    m_filterGroup = new QButtonGroup(this);
    const char* items[4] = {"Linear", "dBA", "dBB", "dBC"};
    for (int i = 0; i < 4; ++i) {
        rg_filterItem[i] = new QRadioButton(items[i], rg_filter);
        rg_filterItem[i]->setObjectName(QString("rg_filter%1").arg(i));
        rg_filterItem[i]->setGeometry(10, 20 + i * 22, 150, 20);
        m_filterGroup->addButton(rg_filterItem[i], i);
    }
    rg_filterItem[0]->setChecked(true);
    connect(m_filterGroup, &QButtonGroup::idClicked, this, [this] { rg_filterClick(); });

    auto button = [page, this](const char* name, const char* text, int left, int top, int width, void (TfSetting::*handler)()) {
        auto* b = new QPushButton(text, page);
        b->setObjectName(name);
        b->setGeometry(left, top, width, 27);
        connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        return b;
    };
    bt_start_leq = button("bt_start_leq", "Start", 10, 182, 75, &TfSetting::bt_start_leqClick);
    btn_stop_leq = button("btn_stop_leq", "Stop", 90, 182, 75, &TfSetting::btn_stop_leqClick);
    btn_write = button("btn_write", "Write CSV File", 170, 182, 120, &TfSetting::btn_writeClick);
    btn_write->setToolTip("Create Excel file");
    btn_report = button("btn_report", "Report info", 295, 182, 100, &TfSetting::btn_reportClick);

    memo_leq = new QPlainTextEdit(page);
    memo_leq->setObjectName("memo_leq");
    memo_leq->setGeometry(10, 216, 428, 262);
    memo_leq->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_leq->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono("Liberation Mono");
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    memo_leq->setFont(mono);
    btn_save = button("btn_save", "Save as File", 10, 486, 110, &TfSetting::btn_saveClick);

    Timer_LEQ = new QTimer(this);
    Timer_LEQ->setObjectName("Timer_LEQ");
    Timer_LEQ->setInterval(1000);
    connect(Timer_LEQ, &QTimer::timeout, this, [this] { Timer_LEQTimer(); });

    // The instantaneous-level label shows the history's level plus the report's calibration
    // offset.
    m_history->OnLevelLabel = [this](float LevelNow) { lab_leq_now->setText(TLeqReport::LevelText(LevelNow + TLeqReport::Calibration)); };
    Context.Menu.Bind("LEQcalculator1Click", [this] { LEQcalculator1Click(); });
    Context.Triggers.Listen(tsConnector2, 4, [this] { conect2Trigger(); });
}

TfSetting::~TfSetting() = default;

void TfSetting::LEQcalculator1Click()
{
    // First shown centred on the main window, not at the screen's corner over its menu; later
    // where the user left it.
    if (!testAttribute(Qt::WA_Moved)) {
        // Uses the owner's frame only when the owner is visible and the frame is non-empty, else
        // the primary screen's available area. With neither, the window stays where it is.
        const QWidget* owner = m_ctx.MainWindow;
        QRect area = owner && owner->isVisible() ? owner->frameGeometry() : QRect();
        if (area.isEmpty())
            if (const QScreen* screen = QGuiApplication::primaryScreen())
                area = screen->availableGeometry();
        if (!area.isEmpty())
            move(area.center() - rect().center());
    }
    show();
    raise();
    activateWindow();
    // Both flags start collection on every later trigger; nothing here clears them, so collection
    // goes on after the window is hidden.
    m_history->LeqCollect = true;
    m_ctx.State.LeqCollect = true;
}

void TfSetting::conect2Trigger()
{
    if (!m_history->LeqCollect)
        return;
    const TMMLevel* meter = m_ctx.Displays.MMLevel1;
    // Without a level meter the history records 0 for this trigger.
    m_history->Collect(meter ? meter->LastValue() : 0, m_minutes);
}

void TfSetting::sp_minChange()
{
    // The trigger path reads the reference time from here, never from the control.
    m_minutes = sp_min->value();
}

void TfSetting::rg_filterClick()
{
    // checkedId is -1 when no button is checked; the clamp keeps the index at 0, Linear.
    m_weighting = std::max(0, m_filterGroup->checkedId());
}

void TfSetting::bt_start_leqClick()
{
    lab_LEQ_60->setText("00.000 dB");
    // The header takes its texts from the report window, so m_report must not be null.
    AddLines(TLeqReport::Header(Now(), m_report->Edit1->text(), m_report->Edit2->text(), m_report->memo_memo->toPlainText()));
    m_measure->Start();
    m_history->TakeFreshTriggers(); // the first second counts the triggers from now on
    m_inputMissing = false;
    lab_input->hide();
    Timer_LEQ->start();
}

void TfSetting::btn_stop_leqClick()
{
    // Stopping closes any open CSV file; a new run needs Write CSV File again to log to a file.
    m_csv->Close();
    m_measure->Stop();
    lab_sec->setText(TLeqReport::SecondsText(0, m_minutes));
    Timer_LEQ->stop();
    lab_input->hide();
    // The footer reads LeqMax before it is reset to 0 for the next run.
    AddLines(TLeqReport::Footer(Now(), m_measure->LeqMax, m_measure->LevelPeak));
    m_measure->LeqMax = 0;
}

void TfSetting::Timer_LEQTimer()
{
    const QTime now = Now().time();
    // No trigger for a whole second: the input stopped or the device was lost. The frozen history
    // would repeat the last levels as if the sound went on, so such seconds are not measured.
    if (m_history->TakeFreshTriggers() == 0) {
        // A second with no triggers is logged once, when the gap begins. Every tick in the gap
        // then returns without measuring.
        if (!m_inputMissing) {
            m_inputMissing = true;
            lab_input->show();
            AddLine(TLeqReport::TimeText(now) + "  No input signal: the seconds without input are not measured");
            AddLine("");
        }
        return;
    }
    if (m_inputMissing) {
        m_inputMissing = false;
        lab_input->hide();
    }

    // The minutes are read once so the measurement and the seconds text agree. The labels and the
    // CSV line change only when Second reports a result. A failed CSV write is shown, but the
    // timer keeps running.
    const int minutes = m_minutes;
    if (m_measure->Second(*m_history, minutes)) {
        lab_LEQ_60->setText(TLeqReport::LevelText(m_measure->Leq));
        lab_sec->setText(TLeqReport::SecondsText(m_measure->SecondCount, minutes));
        if (m_csv->IsOpen() && !m_csv->WriteLine(TLeqCsvWriter::Line(now, m_measure->Leq, m_history->LevelNow, lab_sec->text())))
            ShowError(m_csv->Error());
    }
    // Each tick logs one line per octave: the max-hold magnitude at that frequency, in dB with the
    // selected weighting, followed by a blank line.
    for (int i = 0; i < TLeqWeighting::OctaveCount; ++i) {
        const int freq = TLeqWeighting::Octaves[i];
        AddLine(TLeqReport::OctaveLine(now, i, freq, TLeqWeighting::OctaveDb(OctaveMagnitude(freq), m_weighting, freq)));
    }
    AddLine("");
}

int TfSetting::OctaveMagnitude(int Freq) const
{
    // MMPeakDetect1 must exist; the value is the max hold at the bin FreqToBin gives for the
    // frequency.
    const TMMPeakDetect& d = *m_ctx.Chain.MMPeakDetect1;
    return d.GetMaxHold(d.FreqToBin(static_cast<float>(Freq)));
}

void TfSetting::btn_writeClick()
{
    const QString folder = AppFolders::DataFolder(AppFolders::ExcelExport);
    const QString name = TDialogService::Current().SaveFileName(this, "Save Sonalyx Excel export", folder,
                                                                "Sonalyx Excel export (*.csv)", "csv");
    // An empty name means the dialog was cancelled and nothing is opened; an open failure shows
    // the writer's error text.
    if (name.isEmpty())
        return;
    if (!m_csv->Open(name))
        ShowError(m_csv->Error());
}

void TfSetting::btn_reportClick()
{
    m_report->show();
    m_report->raise();
    m_report->activateWindow();
}

void TfSetting::btn_saveClick()
{
    const QString name = TDialogService::Current().SaveFileName(this, "Save LEQ report", AppFolders::DataFolder(AppFolders::ExcelExport),
                                                                "LEQ report (*.txt)", "txt");
    if (name.isEmpty())
        return;
    QString error;
    // The memo is saved as lines split on newlines; on failure the text Save wrote into error is
    // shown.
    if (!TLeqReport::Save(name, memo_leq->toPlainText().split('\n'), &error))
        ShowError(error);
}

void TfSetting::AddLine(const QString& Line)
{
    memo_leq->appendPlainText(Line);
}

void TfSetting::AddLines(const QStringList& Lines)
{
    for (const QString& line : Lines)
        AddLine(line);
}

void TfSetting::ShowError(const QString& Text)
{
    ShowUserMessage(this, Text);
}
