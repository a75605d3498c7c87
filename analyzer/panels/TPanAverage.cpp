/*
 * Compares up to six scanned audio files, held in six slots, by their mean or highest amplitude
 * curves. Loading a slot selects it in the amplitude scan, asks for a file and starts the scan. A
 * timer copies the scan's progress to the bar, and the scan's finish callback reads the curve
 * files it wrote and draws the mean as lines over the highest as background. Slot p and slot p+3
 * form pair p, and showing, jpg, CSV and bandfit exports all read both curves through ReadPair.
 * Closing the main window or destroying the panel aborts a running scan, and the scan listeners
 * are told whenever a scan ends or fails to start.
 */
#include "analyzer/panels/TPanAverage.h"

#include "analyzer/app/AppFolders.h"
#include "analyzer/app/DialogService.h"
#include "analyzer/app/Registry.h"
#include "analyzer/app/TSettingsRegistry.h"
#include "analyzer/app/TShellOpen.h"
#include "analyzer/app/UserMessage.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/chain/TAnalyzerDisplays.h"
#include "analyzer/controls/TMMColorButton.h"
#include "analyzer/controls/TRadioItems.h"
#include "analyzer/exports/TCompareExport.h"
#include "analyzer/exports/TJpegWriter.h"
#include "analyzer/exports/TSavFile.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/main/TMenuTable.h"
#include "analyzer/main/TTriggerDispatch.h"
#include "analyzer/scan/TAmplitudeScan.h"
#include "analyzer/scan/TScanDisplay.h"
#include "analyzer/scan/TSlotRecord.h"
#include "analyzer/scan/TSpectrumRenderer.h"
#include "analysis/MMSpectrum.h"
#include "files/MMAudioFile.h"

#include <QApplication>
#include <QEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {


// lime, red, aqua, (255, 0, 128), blue, yellow
const QColor SlotDefaults[6] = {QColor(0, 255, 0), QColor(255, 0, 0),   QColor(0, 255, 255),
                                QColor(255, 0, 128), QColor(0, 0, 255), QColor(255, 255, 0)};

// Creates a named child button at a fixed place; the default height of 22 matches the colour
// buttons beside the load buttons.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int x, int y, int w, int h = 22)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setGeometry(x, y, w, h);
    return b;
}

} // namespace

TPanAverage::TPanAverage(TAnalyzerContext& Context, QWidget* LowerArea, TDisplayModes& Modes)
    : TFeaturePanel(Context, LowerArea, "PanAverage"), m_modes(Modes)
{
    TMMSpectrum& display = *Context.Displays.MMSpectrum1;
    // The panel owns the scan and the renderer; the scan draws on MMSpectrum1, the chain and the
    // shared state, and reports through OnFinished.
    m_scan = std::make_unique<TAmplitudeScan>(Context.Chain, display, Context.State);
    m_renderer = std::make_unique<TSpectrumRenderer>();
    m_scan->OnFinished = [this](const TScanResult& r) { ScanFinished(r); };

    Caption = new QLabel(" Compare wav/mp3 files in highest amplitude or the average (dynamic) ", this);
    Caption->setObjectName("Label_avg");
    Caption->setGeometry(8, 2, 500, 16);

    const char* loadNames[6] = {"Button14", "Button15", "Button16", "Button17", "Button18", "Button19"};
    const char* colorNames[6] = {"cb_F1", "cb_F2", "cb_F3", "cb_F4", "cb_F5", "cb_F6"};
    for (int i = 0; i < 6; ++i) {
        // Slots sit in two rows of three, 112 apart across and 28 down: slot index 4 gives x = 8 +
        // 1*112 = 120 and y = 22 + 28 = 50.
        const int x = 8 + (i % 3) * 112, y = 22 + (i / 3) * 28;
        LoadButtons[i] = MakeButton(this, loadNames[i], QString("Load File %1").arg(i + 1), x, y, 80);
        // Slot numbers are 1-based everywhere below, so button index 0 loads slot 1.
        connect(LoadButtons[i], &QPushButton::clicked, this, [this, i] { LoadSlotClick(i + 1); });
        cb_F[i] = new TMMColorButton(this, colorNames[i], SlotDefaults[i]);
        cb_F[i]->setGeometry(x + 82, y, 24, 22);
        cb_F[i]->OnChange = [this, i](TMMColorButton*) { ColorChange(i + 1); };
    }
    Gauge_avg = new QProgressBar(this);
    Gauge_avg->setObjectName("Gauge_avg");
    Gauge_avg->setRange(0, 100);
    Gauge_avg->setValue(0);
    Gauge_avg->setGeometry(8, 80, 328, 16);

    // Item index i of this group stands for slot i+1.
    rg_File = new TRadioItems(this, "rg_File", " Selected File ", {"File 1", "File 2", "File 3", "File 4", "File 5", "File 6"}, 0);
    rg_File->setGeometry(350, 18, 100, 130);
    rg_File->OnClick = [this](TRadioItems*) { rg_FileClick(); };
    rg_Show = new TRadioItems(this, "rg_Show", " Show ", {"Average", "Highest Amps"}, 0);
    rg_Show->setGeometry(460, 18, 120, 56);
    rg_Show->OnClick = [this](TRadioItems*) { rg_ShowClick(); };
    rg_comp = new TRadioItems(this, "rg_comp", " Compare Files ",
                              {"File 1 with File 4", "File 2 with File 5", "File 3 with File 6"}, 0);
    rg_comp->setGeometry(460, 80, 150, 72);
    rg_comp->OnClick = [this](TRadioItems*) { rg_compClick(); };
    // Entering the group shows its pair too.
    for (int i = 0; i < 3; ++i)
        connect(rg_comp->Item(i), &QPushButton::pressed, this, [this, i] {
            // Acts only when the pressed item is already the current one; a press on any other
            // item is left to the group's OnClick.
            if (rg_comp->ItemIndex() == i)
                rg_compClick();
        });

    const char* jpg[3] = {"Button11", "Button12", "Button13"};
    const char* csv[3] = {"btn_txt", "btn_txt2", "btn_txt3"};
    const char* band[3] = {"Button22", "Button23", "Button24"};
    for (int p = 0; p < 3; ++p) {
        const int y = 22 + p * 28;
        auto* l = new QLabel(QString("File %1 && %2").arg(p + 1).arg(p + 4), this);
        l->setGeometry(624, y + 3, 70, 16);
        l->setTextFormat(Qt::PlainText);
        // With plain text format the single ampersand is shown as written; this text replaces the
        // caption given to the constructor.
        l->setText(QString("File %1 & %2").arg(p + 1).arg(p + 4));
        JpgButtons[p] = MakeButton(this, jpg[p], "Create jpg", 694, y, 90);
        JpgButtons[p]->setToolTip("Colors are from File 1 and File 2 ");
        // Button row p exports pair p+1, which joins slots p+1 and p+4.
        connect(JpgButtons[p], &QPushButton::clicked, this, [this, p] { CreateJpgClick(p + 1); });
        CsvButtons[p] = MakeButton(this, csv[p], "Create CSV", 788, y, 90);
        CsvButtons[p]->setToolTip("Create a Excel file");
        connect(CsvButtons[p], &QPushButton::clicked, this, [this, p] { CreateCsvClick(p + 1); });
        BandfitButtons[p] = MakeButton(this, band[p], "Create bandfit", 882, y, 100);
        connect(BandfitButtons[p], &QPushButton::clicked, this, [this, p] { CreateBandfitClick(p + 1); });
    }

    // Below the slots' buttons and the bar, clear of the groups to their right.
    LoudnessLabel = new QLabel(this);
    LoudnessLabel->setObjectName("LoudnessLabel");
    LoudnessLabel->setGeometry(8, 102, 336, 96);
    LoudnessLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LoudnessLabel->setTextFormat(Qt::PlainText);
    // Starts with slot 1, matching rg_File's initial item 0.
    ShowLoudness(1);

    // Progress reaches the bar from the GUI thread: the scan only counts, the timer shows it.
    m_progress = new QTimer(this);
    // Polls every 100 ms; the timer runs only between a successful Start and ScanFinished.
    m_progress->setInterval(100);
    connect(m_progress, &QTimer::timeout, this, [this] { Gauge_avg->setValue(m_scan->Progress()); });

    // The three menu items show pairs 1, 2 and 3.
    Context.Menu.Bind("File121Click", [this] { AverageMenuClick(1); });
    Context.Menu.Bind("File131Click", [this] { AverageMenuClick(2); });
    Context.Menu.Bind("File141Click", [this] { AverageMenuClick(3); });

    Context.Triggers.Listen(tsConnector1, 1, [this] {
        if (m_ctx.State.CaptureHighest) {
            const TMMSpectrum& s = *m_ctx.Displays.MMSpectrum1;
            // While CaptureHighest is set, each trigger hands the scan the display's value array
            // and its bin count, half the FFT length: 4096 gives 2048.
            m_scan->CaptureDisplay(s.Values(), s.FFTLength() / 2);
        }
    });

    // A scan still running when the window closes ends before the chain goes.
    m_mainWindow = Context.MainWindow;
    // The filter sees the main window's Close event, handled in eventFilter.
    m_mainWindow->installEventFilter(this);

    const TRegistrySeq seq[6] = {rsCbF1, rsCbF2, rsCbF3, rsCbF4, rsCbF5, rsCbF6};
    for (int i = 0; i < 6; ++i) {
        TMMColorButton* b = cb_F[i];
        // Each slot colour becomes a setting named cb_f1 to cb_f6, read from and written back to
        // its button as an int colour value.
        Context.Settings.AddRegistryValue({{ssRegistry, seq[i]}, {lsCompareColors, i},
                                           QString("cb_f%1").arg(i + 1),
                                           [b] { return QVariant(b->ColorValue()); },
                                           [b](const QVariant& v) { b->SetColorValue(v.toInt()); }});
    }
}

TPanAverage::~TPanAverage()
{
    // Ends a still running scan before the owned scan object is destroyed along with the panel.
    m_scan->Abort();
}

bool TPanAverage::eventFilter(QObject* Watched, QEvent* Event)
{
    // The context is gone while the window's children are destroyed: only the event is read.
    if (Event->type() == QEvent::Close && Watched == m_mainWindow)
        m_scan->Abort();
    return TFeaturePanel::eventFilter(Watched, Event);
}

void TPanAverage::Message(const QString& Text)
{
    ShowUserMessage(m_ctx.MainWindow, Text);
}

void TPanAverage::SelectScanSlot(int Slot)
{
    m_scan->SelectScanSlot(Slot);
}

void TPanAverage::LoadSlotClick(int Slot)
{
    // A new load is refused while a scan runs; otherwise the order is slot, file, start. A
    // cancelled dialog leaves no pending file, so btnStartClick falls back to the player's file.
    if (m_scan->Running()) {
        Message("A scan is running already; wait until it has finished.");
        return;
    }
    SelectScanSlot(Slot);
    LoadFileClick();
    btnStartClick();
}

void TPanAverage::LoadFileClick()
{
    // The devices are closed before the dialog opens.
    m_ctx.Chain.CloseDevices();
    // The last folder is read from, and after a choice written back to, the value "InitDir
    // Trigger".
    const QString folder = RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "InitDir Trigger", QString());
    const QString file = TDialogService::Current().OpenFileName(
        m_ctx.MainWindow, "Open", folder,
        "All Audio Files (*.wav;*.mp?;*.atx)|*.wav;*.mp2;*.mp3;*.atx|Wave Files (*.wav)|*.wav|MPEG Audio Files "
        "(*.mp?)|*.mp2;*.mp3;|Antex MPEG Files (*.atx)|*.atx");
    if (!file.isEmpty()) {
        m_pendingFile = file;
        RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "InitDir Trigger", QFileInfo(file).absolutePath());
    }
}

void TPanAverage::btnStartClick()
{
    // The file just chosen wins; otherwise the wave player's current file is scanned, and with
    // neither the user is asked to pick one.
    QString file = m_pendingFile;
    if (file.isEmpty())
        file = QString::fromStdString(m_ctx.Chain.waveplayer->FileName());
    if (file.isEmpty()) {
        Message("Please select a Mp3/Wav File !");
        return;
    }
    ScanNamedFile(file);
}

void TPanAverage::ScanNamedFile(const QString& Path)
{
    // Cleared first, so a later start never reuses this file, even when this one fails.
    m_pendingFile.clear();
    QString error;
    Gauge_avg->setValue(0);
    // A failed start is reported and still ends with TellScanEnded, as a finished scan does.
    if (!m_scan->Start(Path, &error)) {
        Message(error);
        TellScanEnded();
        return;
    }
    m_progress->start();
}

void TPanAverage::ScanFinished(const TScanResult& Result)
{
    // Stops polling and shows the scan's final progress once more.
    m_progress->stop();
    Gauge_avg->setValue(m_scan->Progress());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TMMSpectrum& s = *m_ctx.Displays.MMSpectrum1;
    // A slot scan with a mean file draws that slot in its colour: slot 3 uses cb_F[2] and selects
    // rg_File item 2. Without a slot, a dummy curve is drawn and the display is disabled.
    if (Result.Slot >= 1 && !Result.MeanFile.isEmpty()) {
        const QColor color = cb_F[Result.Slot - 1]->Color();
        TSlotCurve mean, high;
        ReadCurve(Result.MeanFile, mean);
        ReadCurve(Result.HighFile, high);
        ShowRate(Result.Record);
        SetLines(color);
        ShowBackground(high.Values, color);
        ShowValues(mean.Values);
        rg_File->SetItemIndex(Result.Slot - 1);
        ShowLoudness(Result.Slot);
    } else if (!Result.DummyFile.isEmpty()) {
        TSlotCurve dummy;
        ReadCurve(Result.DummyFile, dummy);
        ShowRate(Result.Record);
        ShowValues(dummy.Values);
        s.SetEnabled(false);
    }
    QApplication::restoreOverrideCursor();
    // Any scan error is shown only after the cursor is restored.
    if (!Result.Error.isEmpty())
        Message(Result.Error);
    TellScanEnded();
}

void TPanAverage::TellScanEnded()
{
    for (TScanListener* l : m_scanListeners)
        l->ScanEnded();
}

bool TPanAverage::ReadCurve(const QString& File, TSlotCurve& Curve)
{
    QString error;
    // Only rrBad counts as failure; any other result of SlotFiles::Read returns true with Curve as
    // Read left it, possibly empty.
    if (SlotFiles::Read(File, Curve, &error) == SlotFiles::rrBad) {
        Message(error);
        return false;
    }
    return true;
}

bool TPanAverage::ReadPair(const QString& FileA, const QString& FileB, TSlotCurve& A, TSlotCurve& B)
{
    if (!ReadCurve(FileA, A) || !ReadCurve(FileB, B))
        return false;
    // A slot never scanned is shown or exported as empty, as before; only two real curves must agree.
    if (A.Values.empty() || B.Values.empty())
        return true;
    // A file name starting "File4" gives "File 4"; other names are passed whole.
    auto slotName = [](const QString& File) {
        const QString name = QFileInfo(File).fileName();
        return name.startsWith("File") && name.size() > 4 ? QString("File %1").arg(name[4]) : name;
    };
    QString error;
    // Two curves that both hold values must have comparable records, or the pair is refused with
    // the message.
    if (!SlotFiles::Comparable(slotName(FileA), A.Record, slotName(FileB), B.Record, &error)) {
        Message(error);
        return false;
    }
    return true;
}

void TPanAverage::ShowRate(const TSlotRecord& Record)
{
    TMMSpectrum& s = *m_ctx.Displays.MMSpectrum1;
    const int oldRate = s.SampleRate();
    // Nothing changes when the rate is already the record's.
    if (Record.SampleRate == oldRate)
        return;
    s.SetSampleRate(Record.SampleRate);
    // The frequency offset is re-derived only while it still equals the bar offset for the old
    // rate and FFT length; any other offset is kept.
    if (s.FreqOffset == TScanDisplay::FftBarsOffset(s.FFTLength(), oldRate == 44100))
        s.FreqOffset = TScanDisplay::FftBarsOffset(s.FFTLength(), Record.SampleRate == 44100);
}

void TPanAverage::SetLines(const QColor& Color)
{
    TMMSpectrum& s = *m_ctx.Displays.MMSpectrum1;
    // Switches to lines and gives all three bar colours one colour.
    s.SetKind(skLines);
    for (TMMSpectrumColor c : {scBar1, scBar2, scBar3})
        s.SetColors(c, Color);
}

void TPanAverage::ShowValues(const std::vector<int64_t>& Values)
{
    TMMSpectrum& s = *m_ctx.Displays.MMSpectrum1;
    int32_t* v = s.Values();
    // All MaxBins entries are written: bins past the curve's end become 0 and each value is
    // clamped into 0..INT32_MAX, so an empty vector clears the display.
    for (int k = 0; k < TMMSpectrum::MaxBins; ++k)
        v[k] = k < static_cast<int>(Values.size())
                   ? static_cast<int32_t>(std::clamp<int64_t>(Values[k], 0, std::numeric_limits<int32_t>::max()))
                   : 0;
    s.DrawFrame(true);
    s.update();
}

void TPanAverage::ShowBackground(const std::vector<int64_t>& Values, const QColor& Color)
{
    TMMSpectrum& s = *m_ctx.Displays.MMSpectrum1;
    // An empty highest curve turns the background off instead of rendering it.
    if (Values.empty()) {
        s.SetUseBackGroundDIB(false);
        return;
    }
    s.SetBackGroundDIB(m_renderer->CurveBackground(s, Values, Color));
    s.SetUseBackGroundDIB(true);
}

void TPanAverage::ShowSlot(int Slot)
{
    TMMSpectrum& s = *m_ctx.Displays.MMSpectrum1;
    m_ctx.Main.ClearSpectrumView();
    const QColor color = cb_F[Slot - 1]->Color();
    SetLines(color);
    TSlotCurve mean, high;
    ReadCurve(TAmplitudeScan::MeanFileName(Slot), mean);
    ReadCurve(TAmplitudeScan::HighFileName(Slot), high);
    // The rate is taken from the mean record only when that curve has values; the display is
    // enabled again, undoing the dummy case.
    if (!mean.Values.empty())
        ShowRate(mean.Record);
    ShowBackground(high.Values, color);
    ShowValues(mean.Values);
    s.SetEnabled(true);
}

void TPanAverage::rg_FileClick()
{
    // An index below 0 means no item is selected, and nothing is shown.
    if (rg_File->ItemIndex() >= 0) {
        ShowSlot(rg_File->ItemIndex() + 1);
        ShowLoudness(rg_File->ItemIndex() + 1);
    }
}

void TPanAverage::ShowLoudness(int Slot)
{
    // Gives one of three texts: no file scanned, the file with its problem, or the file with its
    // loudness figures.
    const TSlotLoudness& l = m_scan->SlotLoudness(Slot);
    QString text = QString("Loudness of File %1: ").arg(Slot);
    if (l.File.isEmpty()) {
        LoudnessLabel->setText(text + "no file scanned");
        return;
    }
    text += QFileInfo(l.File).fileName();
    if (!l.Problem.isEmpty()) {
        LoudnessLabel->setText(text + "\n" + l.Problem);
        return;
    }
    auto n = [](double v) { return QString::fromStdString(TLoudnessMeter::Text(v)); };
    const TLoudnessFigures& f = l.Figures;
    text += QString("\nIntegrated %1 LUFS   range %2 LU").arg(n(f.Integrated), n(f.Range));
    text += QString("\nTrue peak %1 dBTP   sample peak %2 dBFS").arg(n(f.TruePeak), n(f.SamplePeak));
    text += QString("\nMax momentary %1 LUFS   short-term %2 LUFS").arg(n(f.MaxMomentary), n(f.MaxShortTerm));
    // The figures are still listed; a note is added when the file is under 0.4 s.
    if (f.Duration < 0.4)
        text += "\nToo short for loudness: it takes 0.4 s";
    LoudnessLabel->setText(text);
}

QString TPanAverage::PairFile(int Slot) const
{
    // Item 1 ("Highest Amps") picks the highest file; item 0 or no selection picks the mean file.
    return rg_Show->ItemIndex() == 1 ? TAmplitudeScan::HighFileName(Slot) : TAmplitudeScan::MeanFileName(Slot);
}

void TPanAverage::ShowPair()
{
    // No selection counts as pair 1; pair 2 compares slots 2 and 5.
    const int pair = std::max(rg_comp->ItemIndex(), 0) + 1;
    const int a = pair, b = pair + 3;
    TMMSpectrum& s = *m_ctx.Displays.MMSpectrum1;
    m_ctx.Main.ClearSpectrumView();
    TSlotCurve va, vb;
    // A refused or unreadable pair leaves the display cleared.
    if (!ReadPair(PairFile(a), PairFile(b), va, vb)) {
        ShowValues({});
        return;
    }
    // The rate comes from A when it has values, else from B's record.
    ShowRate(!va.Values.empty() ? va.Record : vb.Record);
    SetLines(cb_F[a - 1]->Color());
    // A becomes the background in A's colour, then B is drawn as lines in B's colour.
    ShowBackground(va.Values, cb_F[a - 1]->Color());
    SetLines(cb_F[b - 1]->Color());
    ShowValues(vb.Values);
    s.SetEnabled(true);
}

void TPanAverage::rg_compClick()
{
    ShowPair();
}

void TPanAverage::rg_ShowClick()
{
    ShowPair();
}

void TPanAverage::AverageMenuClick(int Pair)
{
    m_ctx.Chain.CloseDevices();
    // The display is first switched to mode 4, the FFT bars mode the comment names.
    m_modes.SelectDisplayMode(4); // "FFT> 2048 Bars"
    // When the pair is already selected, the display is redrawn directly; otherwise the group's
    // index is moved to the pair.
    if (rg_comp->ItemIndex() == Pair - 1)
        rg_compClick();
    else
        rg_comp->SetItemIndex(Pair - 1);
}

void TPanAverage::ColorChange(int Slot)
{
    // Writes the new colour at once under the same name the setting uses.
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, QString("cb_f%1").arg(Slot), cb_F[Slot - 1]->ColorValue());
}

// ---- exports ----

void TPanAverage::CreateJpgClick(int Pair)
{
    // Each export takes slots Pair and Pair+3, mean or highest as rg_Show says.
    CreateJpg(PairFile(Pair), PairFile(Pair + 3));
}

void TPanAverage::CreateCsvClick(int Pair)
{
    CreateCsv(PairFile(Pair), PairFile(Pair + 3));
}

void TPanAverage::CreateBandfitClick(int Pair)
{
    CreateBandfit(PairFile(Pair), PairFile(Pair + 3));
}

bool TPanAverage::CreateJpg(const QString& FileA, const QString& FileB)
{
    TSlotCurve a, b;
    if (!ReadPair(FileA, FileB, a, b))
        return false;
    // Always the colours of slots 1 and 2, whatever the pair.
    const QImage picture =
        m_renderer->ComparePicture(*m_ctx.Displays.MMSpectrum1, a, cb_F[0]->Color(), b, cb_F[1]->Color());
    // The work picture is saved before the target is asked for, so it is written even when the
    // dialog is cancelled.
    TCompareExport::SaveWorkPicture(picture);
    const QString target = TDialogService::Current().SaveFileName(
        m_ctx.MainWindow, "Save Sonalyx screen shot as jpg", QString(), "Sonalyx screen shot |*.jpg", "jpg");
    if (target.isEmpty())
        return false;
    QString error;
    if (!TJpegWriter::Write(picture, target, TJpegWriter::DefaultQuality, &error)) {
        Message(error);
        return false;
    }
    // The saved jpg is opened once written.
    TShellOpen::OpenDocument(target);
    return true;
}

bool TPanAverage::CreateCsv(const QString& FileA, const QString& FileB)
{
    TSlotCurve a, b;
    if (!ReadPair(FileA, FileB, a, b))
        return false;
    const QString target = TDialogService::Current().SaveFileName(
        m_ctx.MainWindow, "Save Sonalyx Excel export", AppFolders::DataFolder(AppFolders::ExcelExport),
        "Sonalyx Excel export |*.csv", "csv");
    if (target.isEmpty())
        return false;
    QString error;
    // An empty curve (a slot never scanned) takes the other's record, or the display's lines.
    if (a.Values.empty() && !b.Values.empty())
        a.Record = b.Record;
    // Lines are half the FFT length of A's record, or of the display when both curves are empty;
    // WriteCsv gets one less: 4096 gives 2048 lines and 2047 passed.
    const int lines = a.Values.empty() && b.Values.empty() ? m_ctx.Displays.MMSpectrum1->FFTLength() / 2
                                                           : a.Record.FFTLength / 2;
    if (!TCompareExport::WriteCsv(target, a, b, lines - 1, &error)) {
        Message(error);
        return false;
    }
    TShellOpen::OpenDocument(target);
    return true;
}

bool TPanAverage::CreateBandfit(const QString& FileA, const QString& FileB)
{
    TSlotCurve a, b;
    if (!ReadPair(FileA, FileB, a, b))
        return false;
    QString error;
    // The band files are written before the program is looked for, so they remain even when it
    // cannot be started.
    if (!TCompareExport::WriteBandFiles(a, b, &error)) {
        Message(error);
        return false;
    }
    // The program is looked for in the program folder, named bandfit.exe on Windows and bandfit
    // elsewhere.
    const QString program = QDir(AppFolders::ProgramFolder()).filePath(
#ifdef Q_OS_WIN
        "bandfit.exe"
#else
        "bandfit"
#endif
    );
    // A file that is not executable or fails to start gives the message and false.
    if (!QFileInfo(program).isExecutable() || !TShellOpen::StartProgram(program)) {
        Message(QString("The equalizer result program could not be started: \"%1\" was not found or is not a "
                        "program. The band files are written.")
                    .arg(QDir::toNativeSeparators(program)));
        return false;
    }
    return true;
}
