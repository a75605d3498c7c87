/*
 * Keeps four spectrum slots, one file name each in State.BinData. Store saves the current spectrum
 * to a scratch .sav file and moves it onto the name the user picks. Recall stops the wave input
 * and loads a slot into the display, or restarts live input when the slot is empty, and
 * LoadBackground hands a slot's file to the background window. The freeze, restart and JPEG
 * buttons switch the connector's automatic triggering and export the rendered picture. The
 * constructor binds the menu items by handler name, so those names must match the menu table
 * exactly.
 */
#include "analyzer/main/TSavedSpectra.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/app/DialogService.h"
#include "analyzer/app/UserMessage.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/chain/TAnalyzerDisplays.h"
#include "analyzer/exports/TJpegWriter.h"
#include "analyzer/exports/TSavFile.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/main/TMenuTable.h"
#include "analyzer/windows/TFrmSavBin.h"
#include "analyzer/windows/TfSpecBack.h"
#include "analysis/MMSpectrum.h"
#include "devices/MMWaveIn.h"
#include "framework/MMConnector.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QWidget>

#include <filesystem>

namespace {

struct TBusyCursor {
    // The cursor is restored in the destructor, so every early return and exception out of the
    // scope restores it.
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
};

// Moves the scratch file onto the chosen name, replacing it in one step where the file system can.
void MoveOnto(const QString& From, const QString& To)
{
    // A rename failure, for instance across volumes, comes back in ec instead of as a thrown
    // exception.
    std::error_code ec;
    std::filesystem::rename(From.toStdString(), To.toStdString(), ec);
    if (!ec)
        return;
    // Another volume: copy, then drop the scratch file.
    const QString temp = To + ".part";
    // QFile::copy fails when its target exists, so a leftover .part file is removed first.
    QFile::remove(temp);
    // If the copy fails, the scratch file stays where it was and the target is untouched.
    if (QFile::copy(From, temp)) {
        std::filesystem::rename(temp.toStdString(), To.toStdString(), ec);
        if (ec)
            QFile::remove(temp);
        else
            QFile::remove(From);
    }
}

} // namespace

TSavedSpectra::TSavedSpectra(TAnalyzerContext& Context, TFrmSavBin* SavBin, TfSpecBack* SpecBack)
    : QObject(Context.MainWindow), m_ctx(Context), m_savBin(SavBin), m_specBack(SpecBack)
{
    setObjectName("SavedSpectra");
    TMenuTable& m = m_ctx.Menu;
    const char* store[4] = {"StoreFreeed1Click", "StoreFreezedSpectrum21Click", "StoreFreezedSpectrum31Click",
                            "StoreFreezedSpectrum41Click"};
    const char* recall[4] = {"LoadfreezedSpectrum11Click", "LoadfreezedSpectrum21Click", "LoadfreezedSpectrum31Click",
                             "LoadfreezedSpectrum41Click"};
    const char* background[4] = {"LoadBackground11Click", "LoadBackground21Click", "LoadBackground31Click",
                                 "LoadBackground41Click"};
    // Slot index i = 0..3 matches the menu's numbers 1..4; each lambda captures i by value.
    for (int i = 0; i < 4; ++i) {
        m.Bind(store[i], [this, i] { Store(i); });
        m.Bind(recall[i], [this, i] { Recall(i); });
        m.Bind(background[i], [this, i] { LoadBackground(i); });
    }
    m.Bind("ClearfreezedSpectrumbackground1Click", [this] { ClearfreezedSpectrumbackground1Click(); });
    m.Bind("AnalyzerEditor1Click", [this] { AnalyzerEditor1Click(); });
}

void TSavedSpectra::Store(int Slot)
{
    const QString folder = AppFolders::DataFolder(AppFolders::PeakData);
    // Written before the dialog opens, so the file holds the spectrum as it was at the click.
    const QString scratch = folder + "/default.sav";
    {
        TBusyCursor busy;
        // An unwritable folder leaves no scratch file; the rename below then finds nothing.
        TSavFile::Save(*m_ctx.Displays.MMSpectrum1, scratch);
    }
    QDir::setCurrent(folder);
    const QString file = TDialogService::Current().SaveFileName(m_ctx.MainWindow, "Save Sonalyx Peak Data", folder,
                                                                "Sonalyx Peak Data (*.sav)", "sav");
    // On cancel the scratch file stays and the slot keeps its old name.
    if (file.isEmpty())
        return;
    m_ctx.State.SaveDialog1FileName = file;
    // When the user picks the scratch file itself, it is already in place and nothing is moved.
    if (QFileInfo(file) != QFileInfo(scratch) && QFile::exists(scratch))
        MoveOnto(scratch, file);
    m_ctx.State.BinData[Slot] = file;
    if (m_savBin)
        m_savBin->ShowSlots();
}

void TSavedSpectra::Recall(int Slot)
{
    TBusyCursor busy;
    TAnalyzerChain& chain = m_ctx.Chain;
    TMMSpectrum* display = m_ctx.Displays.MMSpectrum1;
    try {
        // A close error goes to the chain's device-error callback when one is set; otherwise it is
        // dropped, and the recall goes on either way.
        chain.MMWaveIn1->Close();
    } catch (const std::exception& e) {
        if (chain.OnDeviceError)
            chain.OnDeviceError(e);
    }
    display->SetEnabled(true);
    const QString& file = m_ctx.State.BinData[Slot];
    if (!file.isEmpty()) {
        // Disabled and without input, the display keeps the stored spectrum until a source starts.
        display->SetEnabled(false);
        const TSavFile::TResult r = TSavFile::Load(*display, file);
        // A failed load is reported and the slot keeps its file name.
        if (r.Failed())
            ShowUserMessage(m_ctx.MainWindow, r.Message, TMessageKind::Code);
        return;
    }
    // An empty slot opens the slot window and goes back to live input.
    if (m_savBin)
        m_savBin->show();
    m_ctx.Main.StartInput();
    display->SetEnabled(true);
}

void TSavedSpectra::LoadBackground(int Slot)
{
    const QString& file = m_ctx.State.BinData[Slot];
    // An unassigned slot would only paint the display black: offer the slot window instead.
    if (file.isEmpty()) {
        // Both windows are optional, and without them an empty or assigned slot does nothing.
        if (m_savBin)
            m_savBin->show();
        return;
    }
    if (m_specBack)
        m_specBack->ShowAsBackground(file);
}

void TSavedSpectra::ClearfreezedSpectrumbackground1Click()
{
    m_ctx.Displays.MMSpectrum1->SetUseBackGroundDIB(false);
}

void TSavedSpectra::AnalyzerEditor1Click()
{
    if (!m_savBin)
        return;
    m_savBin->show();
    m_savBin->raise();
}

void TSavedSpectra::btn_freezeClick()
{
    // Freeze clears both connector flags; restart sets them again and also drops the background
    // picture.
    m_ctx.Chain.MMConnector1->RefreshOnStop = false;
    m_ctx.Chain.MMConnector1->SetAutoTrigger(false);
}

void TSavedSpectra::btn_restartClick()
{
    m_ctx.Chain.MMConnector1->RefreshOnStop = true;
    m_ctx.Chain.MMConnector1->SetAutoTrigger(true);
    m_ctx.Displays.MMSpectrum1->SetUseBackGroundDIB(false);
}

QString TSavedSpectra::ExportScreenShot()
{
    QImage picture = m_specBack->Picture();
    // The picture goes through "analyzer.bmp" as a work file, as the comparison pictures do.
    const QString bmp = AppFolders::DataRoot() + "/analyzer.bmp";
    // If the bitmap cannot be written or read back, the picture taken from the background window
    // is used as it is.
    if (picture.save(bmp, "BMP")) {
        const QImage back(bmp);
        if (!back.isNull())
            picture = back;
    }
    const QString file = TDialogService::Current().SaveFileName(m_ctx.MainWindow, "Save Sonalyx screen shot as jpg",
                                                                QDir::currentPath(), "Sonalyx screen shot (*.jpg)", "jpg");
    // Both a cancelled dialog and a failed write return an empty name, which callers treat as
    // nothing written.
    if (file.isEmpty())
        return {};
    m_ctx.State.SaveDialog1FileName = file;
    QString error;
    if (!TJpegWriter::Write(picture, file, TJpegWriter::DefaultQuality, &error)) {
        ShowUserMessage(m_ctx.MainWindow, error);
        return {};
    }
    return file;
}

void TSavedSpectra::btn_jpgClick()
{
    QString file;
    {
        TBusyCursor busy;
        // Frozen first, so the spectrum saved and rendered below is the same one.
        btn_freezeClick();
        const QString scratch = AppFolders::DataFolder(AppFolders::PeakData) + "/default_jpg.sav";
        TSavFile::Save(*m_ctx.Displays.MMSpectrum1, scratch);
        // Without a background window nothing is rendered or exported; the busy cursor is still
        // restored on this return.
        if (!m_specBack)
            return;
        m_specBack->RenderCurrent(scratch);
        file = ExportScreenShot();
    }
    // Only a picture just written is handed to the desktop, not an older file of the dialog.
    if (!file.isEmpty())
        TDialogService::Current().OpenDocument(file);
    TMMSpectrum* display = m_ctx.Displays.MMSpectrum1;
    display->SetUseBackGroundDIB(false);
    // The empty image also releases the rendered picture that the background window had supplied.
    display->SetBackGroundDIB(QImage());
}
