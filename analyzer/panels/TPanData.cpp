/*
 * Keeps a running text log in a read-only memo. A header is written at start-up and after Clear,
 * and more lines are added on each Timer1 tick while a peak or frequency recording is on. Peak
 * recording reads the main spectrum's peak info. Frequency recording reads the readouts behind
 * m_readouts and the player's position, and the same timer also refreshes those readouts when the
 * frequency panel is on. The three sync boxes tie frequency recording to the player's loops
 * through SyncLoop, EndSyncLoop and StartSyncedRecording. The log is saved as text and loaded back
 * through TMemoFile.
 */
#include "analyzer/panels/TPanData.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/app/DialogService.h"
#include "analyzer/app/TSettingsRegistry.h"
#include "analyzer/app/UserMessage.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/chain/TAnalyzerDisplays.h"
#include "analyzer/controls/TLEDLabel.h"
#include "analyzer/controls/TMMLEDSpin.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/main/TPanelTable.h"
#include "analyzer/panels/TMemoFile.h"
#include "analyzer/panels/TPanPlayer.h"
#include "analyzer/windows/TfDrvBase.h"
#include "analysis/MMPeakDetect.h"
#include "analysis/MMSpectrum.h"
#include "devices/MMWaveIn.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSlider>
#include <QTime>
#include <QTimer>

namespace {

// A line of 62 underscores that frames the title in every header.
const QString Rule(62, QLatin1Char('_'));

// Buttons take focus only from Tab, so a mouse click leaves keyboard focus where it was.
QPushButton* Button(QWidget* parent, const char* name, const char* caption, int x, int y, int w = 150)
{
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setObjectName(name);
    b->setGeometry(x, y, w, 24);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

} // namespace

QString MemoTime()
{
    // The locale's long time format without its time-zone name.
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    // trimmed() removes the space left where the zone name stood; for example, a format of
    // "hh:mm:ss t" becomes "hh:mm:ss".
    return QLocale::system().toString(QTime::currentTime(), format.trimmed());
}

QString MemoDate()
{
    return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
}

// The memo uses black background with green monospace text and no wrapping, so the fixed-width
// columns of logged lines stay aligned.
TPanData::TPanData(TAnalyzerContext& Context, QWidget* LowerArea) : TFeaturePanel(Context, LowerArea, "PanData")
{
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setGeometry(8, 6, 640, 192);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setToolTip("You can print the evaluation, the file is as Textformat.");
    QPalette pal = Memo1->palette();
    pal.setColor(QPalette::Base, Qt::black);
    pal.setColor(QPalette::Text, QColor(0, 255, 64));
    Memo1->setPalette(pal);
    QFont mono("Liberation Mono");
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(11);
    Memo1->setFont(mono);

    auto* caption = new QLabel("Interval in ms", this);
    caption->setGeometry(660, 8, 90, 16);
    // The interval runs from 8 to 5000 ms and starts at 500, the same value Timer1 is given below.
    MMLEDSpin17 = new TMMLEDSpin(this, "MMLEDSpin17", 8, 5000, 500);
    MMLEDSpin17->setGeometry(752, 6, 70, 20);
    MMLEDSpin17->OnChange = [this](TMMLEDSpin*) { MMLEDSpin17Change(); };

    CheckBox9 = new QCheckBox("sync to loop 1", this);
    CheckBox9->setObjectName("CheckBox9");
    CheckBox10 = new QCheckBox("sync to loop 2", this);
    CheckBox10->setObjectName("CheckBox10");
    CheckBox11 = new QCheckBox("sync to loop 3", this);
    CheckBox11->setObjectName("CheckBox11");
    int y = 34;
    for (QCheckBox* b : {CheckBox9, CheckBox10, CheckBox11}) {
        b->setGeometry(660, y, 120, 18);
        y += 20;
    }

    Button7 = Button(this, "Button7", "Record Peaks Data", 830, 6);
    Button8 = Button(this, "Button8", "Rec Peak Detector Data", 830, 34);
    Button4 = Button(this, "Button4", "Clear", 830, 62);
    Button3 = Button(this, "Button3", "Stop", 830, 90);
    Button5 = Button(this, "Button5", "Save Data", 830, 118);
    Button6 = Button(this, "Button6", "Load Data", 830, 146);
    connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
    connect(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    Context.Settings.AddIndexed(MMLEDSpin17);
    for (QCheckBox* b : {CheckBox9, CheckBox10, CheckBox11})
        Context.Settings.AddIndexed(b);

    // The log starts with the program.
    WriteHeader(37);
}

// Any index other than 1 or 2 returns the loop-3 box.
QCheckBox* TPanData::SyncBox(int k) const
{
    return k == 1 ? CheckBox9 : k == 2 ? CheckBox10 : CheckBox11;
}

QStringList TPanData::MemoLines() const
{
    return Memo1->toPlainText().split(QLatin1Char('\n'));
}

void TPanData::Add(const QString& Line)
{
    Memo1->appendPlainText(Line);
}

QString TPanData::Project() const
{
    return m_ctx.State.LoadDialogFile;
}

// Each header line goes through Add, so the header is appended after whatever the memo already
// holds. The project line shows the last file chosen in the load dialog.
void TPanData::WriteHeader(int TitleIndent)
{
    Add(Rule);
    Add(" ");
    Add(QString(TitleIndent, QLatin1Char(' ')) + "Sonalyx Data");
    Add(Rule);
    Add(" ");
    Add("  Time: " + MemoTime());
    Add("  Date: " + MemoDate());
    Add("  Project: " + Project());
}

void TPanData::Button4Click()
{
    Memo1->clear();
    WriteHeader(36);
}

// Clears both recording flags. Stopping the shared timer affects every user of it.
void TPanData::Button3Click()
{
    FreqRecording = false;
    PeakRecording = false;
    Timer1->stop();
}

// Takes effect on a running timer as well.
void TPanData::MMLEDSpin17Change()
{
    Timer1->setInterval(MMLEDSpin17->Value());
}

// The interval is read from the spin again because SetRefreshInterval may have set a different
// one. Steps continue from PeakStep's current value.
void TPanData::Button7Click()
{
    PeakRecording = true;
    Timer1->setInterval(MMLEDSpin17->Value());
    Add(" ");
    Add("  RECORDING  SONALYX  PEAK  DATA ...");
    Add(" ");
    Add("  Time: " + MemoTime());
    Add("  Date: " + MemoDate());
    Add("  Project: " + Project());
    Add(" ");
    Timer1->start();
}

// Unlike Button7, this keeps the timer's current interval.
void TPanData::Button8Click()
{
    if (m_readouts)
        m_readouts->StartReadouts();
    FreqRecording = true;
    Add(" ");
    Add("  RECORDING  SONALYX  FREQUENCY  DATA ...");
    Add(" ");
    Add("  Time: " + MemoTime());
    Add("  Date: " + MemoDate());
    Add("  Project: " + Project());
    // The source measured: a file loaded in the player is not what live input records.
    if (m_ctx.Chain.MMWaveIn1->IsOpen())
        Add("  Input: " + RunningDeviceText([](int id) { return QString::fromStdString(WaveInDeviceName(id)); },
                                            m_ctx.Chain.MMWaveIn1->DeviceID()));
    else
        Add("  Wave file: " + (m_player ? m_player->FileNameNoPath() : QString()));
    // Writes a loop line only for a checked sync box, and only when a player is attached.
    for (int k = 1; k <= 3; ++k) {
        if (!SyncBox(k)->isChecked() || !m_player)
            continue;
        // The loop edits hold seconds.
        Add(QString("  Sync Recording Loop%1 : Start Time: ").arg(k) + m_player->LoopStartText(k) +
            " s  -> to End Time: " + m_player->LoopEndText(k) + " s");
    }
    Add(" ");
    m_ctx.Chain.MMPeakDetect1->SetEnabled(true);
    Timer1->start();
}

void TPanData::StartFrequencyRefresh()
{
    FreqPanelOn = true;
    Timer1->start();
}

void TPanData::StopRefresh()
{
    Timer1->stop();
}

int TPanData::RefreshInterval() const
{
    return Timer1->interval();
}

void TPanData::SetRefreshInterval(int Ms)
{
    Timer1->setInterval(Ms);
}

bool TPanData::SyncLoop(int Loop) const
{
    return SyncBox(Loop)->isChecked();
}

void TPanData::EndSyncLoop(int Loop)
{
    SyncBox(Loop)->setChecked(false);
}

// Clears the log and writes a fresh header, then starts frequency recording as if Button8 had been
// pressed.
void TPanData::StartSyncedRecording()
{
    Button4Click();
    Button8Click();
}

// One tick can write peak lines, then frequency lines, then refresh the readouts, depending on
// which flags are set.
void TPanData::Timer1Timer()
{
    if (PeakRecording) {
        TSpectrumPeakInfo info;
        const TMMSpectrum* s = m_ctx.Displays.MMSpectrum1;
        QString text;
        if (s) {
            s->GetPeakInfo(info);
            text = QString::fromStdString(s->PeakText);
        }
        // %.3d pads the step to three digits, so step 7 prints as 007. Without a spectrum, the
        // frequency text is empty and the amplitude and dB come from an info object that was never
        // filled.
        Add(QString::asprintf("  Step: %.3d ", PeakStep) + " - | Frequency:  " + text + " |" +
            QString::asprintf("  Amplitude: %7.6f |", double(info.Amplitude)) + QString::asprintf(" dB: %7.2f |", double(info.dB)));
        // The recording ends on the tick that makes PeakStep 400, and the counter returns to 1 for
        // the next recording.
        if (++PeakStep >= 400) {
            Timer1->stop();
            PeakStep = 1;
            PeakRecording = false;
        }
    }
    if (FreqRecording) {
        // Each readout gets its own line, stamped with the player's position, or with 0 when there
        // is no player.
        const QString time = PlayerTimeText(m_player ? m_player->PositionMs() : 0);
        for (int i = 0; m_readouts && i < m_readouts->ReadoutCount(); ++i)
            Add(time + "      Frequency:   " + QString::number(m_readouts->FrequencyHz(i)) + " Hz" + "  ->   " +
                m_readouts->ReadoutText(i));
        // FreqPass counts ticks, not lines, so the recording ends after 35 ticks whatever the
        // readout count.
        if (++FreqPass >= 35) {
            Timer1->stop();
            FreqPass = 1;
            FreqRecording = false;
        }
    }
    if (FreqPanelOn && m_readouts)
        m_readouts->UpdateReadouts();
}

// If the peak-data folder is missing, a warning is shown and the dialog opens in the current
// directory instead. Otherwise that folder becomes the current directory.
void TPanData::Button5Click()
{
    QString folder = AppFolders::DataFolder(AppFolders::PeakData);
    if (!QDir(folder).exists()) {
        ShowUserMessage(m_ctx.MainWindow, "Can't create directory !", TMessageKind::Warning);
        folder = QDir::currentPath();
    } else {
        QDir::setCurrent(folder);
    }
    const QString file =
        TDialogService::Current().SaveFileName(m_ctx.MainWindow, "Save Sonalyx Peak Data", folder, "Sonalyx Peak Data (*.txt)", "txt");
    if (file.isEmpty())
        return;
    // Written whole to a temporary file and renamed, so a failed save leaves the old file intact.
    QSaveFile out(file);
    bool ok = out.open(QIODevice::WriteOnly);
    if (ok) {
        const QStringList lines = MemoLines();
        QByteArray bytes;
        for (const QString& l : lines)
            bytes += l.toUtf8() + "\r\n";
        // A short write and a failed commit both count as failure. The uncommitted temporary file
        // is then discarded.
        ok = out.write(bytes) == bytes.size() && out.commit();
    }
    if (!ok)
        ShowUserMessage(m_ctx.MainWindow, QString("Cannot write %1: %2").arg(file, out.errorString()));
}

void TPanData::Button6Click()
{
    const QString folder = AppFolders::DataFolder(AppFolders::PeakData);
    if (QDir(folder).exists())
        QDir::setCurrent(folder);
    const QString file =
        TDialogService::Current().OpenFileName(m_ctx.MainWindow, "Load Sonalyx Peak Data", folder, "Spectrum Peak Data (*.txt)");
    if (file.isEmpty())
        return;
    // The name is stored before loading, so later headers show it as the project even when the
    // load fails.
    m_ctx.State.LoadDialogFile = file;
    auto fail = [&](const QString& why) {
        ShowUserMessage(m_ctx.MainWindow, QString("Cannot load %1: %2").arg(file, why));
    };
    // Reads at most MaxLoadBytes. For a larger file, Cut is set and only the beginning replaces
    // the log.
    const TMemoFile::TResult loaded = TMemoFile::Load(file, MaxLoadBytes);
    if (!loaded.Ok) {
        fail(loaded.Error);
        return;
    }
    Memo1->setPlainText(loaded.Text);
    if (loaded.Cut)
        ShowUserMessage(m_ctx.MainWindow, QString("%1 is larger than %2 MB: only its beginning was loaded.").arg(file).arg(MaxLoadBytes / (1024 * 1024)));
}
