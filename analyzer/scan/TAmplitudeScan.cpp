#include "analyzer/scan/TAmplitudeScan.h"

#include "analyzer/app/AppFolders.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/exports/TSavFile.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/scan/TSpectrumRenderer.h"
#include "analysis/MMSpectrum.h"
#include "analysis/MMTrigger.h"
#include "devices/MMWaveOut.h"
#include "files/MMAudioFile.h"
#include "framework/MMConnector.h"
#include "framework/MMPCMSupport.h"
#include "framework/MMSystem.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

QString PeakFile(const QString& Name)
{
    return QDir(AppFolders::DataFolder(AppFolders::PeakData)).filePath(Name);
}

} // namespace

TAmplitudeScan::TAmplitudeScan(TAnalyzerChain& Chain, TMMSpectrum& Display, TAnalyzerState& State)
    : m_chain(Chain), m_display(Display), m_state(State),
      // calloc, not new[](): a zeroed block this large comes fresh from the system, so its pages
      // are committed only when a slot is written (new[]() writes every zero, 100 MB at start).
      m_store(static_cast<uint32_t*>(std::calloc(static_cast<size_t>(SlotCount) * StoreRows * StoreBins, sizeof(uint32_t)))),
      m_highest(StoreBins, 0)
{
    if (!m_store)
        throw std::bad_alloc();
    m_analysis = std::make_unique<TMMSpectrum>();
    m_analysis->SetNumPeaks(0); // no peak timer on a display nobody sees
    m_analysis->resize(64, 40);
    m_block.resize(static_cast<size_t>(TMMSpectrum::MaxFFTLength) * 8 * 4);
}

TAmplitudeScan::~TAmplitudeScan()
{
    Abort();
}

QString TAmplitudeScan::MeanFileName(int Slot)
{
    return PeakFile(QString("File%1_avg_amp.sav").arg(Slot));
}

QString TAmplitudeScan::HighFileName(int Slot)
{
    return PeakFile(QString("File%1_hi_amp.sav").arg(Slot));
}

QString TAmplitudeScan::DummyFileName()
{
    return PeakFile("Trigger dummy.sav");
}

uint32_t* TAmplitudeScan::RowPtr(int Slot, uint32_t Row)
{
    return m_store.get() + (static_cast<size_t>(Slot - 1) * StoreRows + Row) * StoreBins;
}

const uint32_t* TAmplitudeScan::Row(int Slot, int Row) const
{
    if (Slot < 1 || Slot > SlotCount || Row < 0 || Row >= StoreRows)
        return nullptr;
    return m_store.get() + (static_cast<size_t>(Slot - 1) * StoreRows + Row) * StoreBins;
}

void TAmplitudeScan::SelectScanSlot(int Slot)
{
    if (m_running)
        return;
    m_scanSlot = std::clamp(Slot, 0, SlotCount);
    m_state.CaptureHighest = true;
    m_state.PlainScan = false;
    m_rowCount = 0;
}

void TAmplitudeScan::CaptureDisplay(const int32_t* Values, int Count)
{
    if (m_running)
        return;
    Count = std::min(Count, StoreBins);
    for (int b = 0; b < Count; ++b)
        if (Values[b] >= 0 && static_cast<uint32_t>(Values[b]) > m_highest[b])
            m_highest[b] = static_cast<uint32_t>(Values[b]);
}

bool TAmplitudeScan::Start(const QString& FileName, QString* Error)
{
    auto fail = [&](const QString& text) {
        if (Error)
            *Error = text;
        return false;
    };
    if (m_running)
        return fail("A scan is running already; wait until it has finished.");
    const QFileInfo info(FileName);
    if (!info.isFile())
        return fail(QString("The file \"%1\" does not exist.").arg(FileName));

    m_chain.CloseDevices();
    TMMAudioFile& player = *m_chain.waveplayer;
    try {
        // The same name again (a new recording in place) must be read afresh.
        player.SetFileName("");
        player.SetFileName(FileName.toStdString());
    } catch (const std::exception& e) {
        player.SetFileName("");
        return fail(QString("\"%1\" cannot be scanned: %2").arg(info.fileName(), QString::fromLocal8Bit(e.what())));
    }
    const TWaveFormatEx* format = player.WaveFormat();
    if (!format || !IsValidPCMFormat(format) || player.IsEmpty())
        return fail(QString("\"%1\" holds no audio that can be scanned.").arg(info.fileName()));

    m_bins = std::min(m_display.FFTLength() / 2, StoreBins - 1);
    std::fill(m_highest.begin(), m_highest.end(), 0u);
    TSpectrumRenderer::CopyAnalysis(m_display, *m_analysis);
    m_analysis->AssignPCMFormat(format);
    m_analysis->ClearData();
    m_blockBytes = m_analysis->BlockBytes();
    m_blockFill = 0;
    m_rowFill = 0;
    m_rowsAtStart = m_rowCount;
    m_doneBytes = 0;
    m_totalBytes = player.TotalTime() * static_cast<int64_t>(format->nAvgBytesPerSec) / 1000;
    m_progress.store(0);
    {
        std::lock_guard<std::mutex> lock(m_errorLock);
        m_workerError.clear();
    }

    TMMTrigger& trigger = *m_chain.Trigger;
    // Four rows per buffer: the trigger pauses after every buffer, so larger buffers scan faster
    // while the rows stay 8192 bytes of audio each.
    trigger.Close();
    trigger.SetBufferSize(4 * RowBytes);
    trigger.SetInterval(0);
    trigger.SetSynchronize(false);
    trigger.OnBufferReady = [this](TObject*, PWaveHdr h) { BufferReady(h); };
    trigger.OnErrorEx = [this](TObject*, bool& Handled) {
        // The step's error ends the scan; the stop that follows reports it.
        std::lock_guard<std::mutex> lock(m_errorLock);
        if (m_workerError.isEmpty())
            m_workerError = "The file could not be read to its end.";
        Handled = true;
    };
    trigger.OnStop = [this](TObject*) { Finish(); };

    // The scan runs file -> trigger -> connector; the rest of the chain waits.
    m_chain.MMConnector1->SetOutput(nullptr);
    m_chain.MMWaveOut1->SetInput(nullptr);
    trigger.SetInput(&player);
    trigger.SetOutput(m_chain.MMConnector1.get());
    m_display.SetUseBackGroundDIB(false);
    m_display.SetKind(skLines);
    m_display.SetEnabled(true);
    try {
        // A start that fails stops and closes the trigger inside; m_running still false keeps
        // that stop from counting as the end of a scan.
        trigger.Start();
        m_running = true;
    } catch (const std::exception& e) {
        trigger.Close();
        Detach();
        return fail(QString("\"%1\" cannot be scanned: %2").arg(info.fileName(), QString::fromLocal8Bit(e.what())));
    }
    return true;
}

void TAmplitudeScan::BufferReady(TMMWaveHdr* Header)
{
    const uint8_t* data = Header->lpData();
    int left = static_cast<int>(Header->dwBytesRecorded);
    while (left > 0) {
        const int n = std::min({left, m_blockBytes - m_blockFill, RowBytes - m_rowFill});
        std::memcpy(m_block.data() + m_blockFill, data, static_cast<size_t>(n));
        data += n;
        left -= n;
        m_blockFill += n;
        m_rowFill += n;
        if (m_blockFill == m_blockBytes) {
            m_analysis->ProcessBlock(m_block.data());
            m_blockFill = 0;
        }
        if (m_rowFill == RowBytes) {
            Row();
            m_rowFill = 0;
        }
    }
    m_doneBytes += Header->dwBytesRecorded;
    if (m_totalBytes > 0)
        m_progress.store(static_cast<int>(std::min<int64_t>(m_doneBytes * 100 / m_totalBytes, 100)), std::memory_order_relaxed);
}

void TAmplitudeScan::Row()
{
    const int32_t* v = m_analysis->Values();
    if (m_scanSlot >= 1 && m_rowCount < MaxRows) {
        uint32_t* row = RowPtr(m_scanSlot, m_rowCount);
        for (int b = 0; b < m_bins; ++b)
            row[b] = v[b] < 0 ? 0u : static_cast<uint32_t>(v[b]);
        ++m_rowCount;
    }
    for (int b = 0; b < m_bins; ++b)
        if (v[b] >= 0 && static_cast<uint32_t>(v[b]) > m_highest[b])
            m_highest[b] = static_cast<uint32_t>(v[b]);
}

void TAmplitudeScan::Detach()
{
    TMMTrigger& trigger = *m_chain.Trigger;
    trigger.SetOutput(nullptr);
    trigger.SetInput(nullptr);
    m_chain.MMWaveOut1->SetInput(m_chain.waveplayer.get());
    m_chain.MMConnector1->SetOutput(m_chain.conect2.get());
}

void TAmplitudeScan::Abort()
{
    if (!m_running)
        return;
    m_aborting = true;
    m_chain.Trigger->Close();
    m_aborting = false;
    m_running = false;
    m_rowCount = m_rowsAtStart;
    Detach();
}

void TAmplitudeScan::Finish()
{
    if (!m_running || m_aborting)
        return;
    // The last short piece of the file counts as a row, as a short last buffer would.
    if (m_rowFill > 0) {
        Row();
        m_rowFill = 0;
    }
    m_chain.Trigger->Close();
    m_running = false;
    Detach();
    m_progress.store(100);

    TScanResult r;
    r.Slot = m_scanSlot;
    r.Bins = m_bins;
    {
        std::lock_guard<std::mutex> lock(m_errorLock);
        r.Error = m_workerError;
    }
    if (!r.Error.isEmpty()) {
        // A broken scan writes nothing: the slot keeps its files and its rows.
        m_rowCount = m_rowsAtStart;
        r.Rows = m_rowCount;
        m_state.PlainScan = true;
        if (OnFinished)
            OnFinished(r);
        return;
    }
    r.Rows = m_rowCount;
    QStringList errors;
    QString error;
    if (m_scanSlot >= 1) {
        std::vector<uint32_t> mean(static_cast<size_t>(m_bins), 0);
        if (m_rowCount > 0)
            for (int b = 0; b < m_bins; ++b) {
                uint64_t sum = 0;
                for (uint32_t row = 0; row < m_rowCount; ++row)
                    sum += RowPtr(m_scanSlot, row)[b];
                mean[b] = static_cast<uint32_t>(sum / m_rowCount);
            }
        if (TSavFile::WriteUnsigned(MeanFileName(m_scanSlot), mean.data(), m_bins, &error))
            r.MeanFile = MeanFileName(m_scanSlot);
        else
            errors << error;
        if (TSavFile::WriteUnsigned(HighFileName(m_scanSlot), m_highest.data(), m_bins, &error))
            r.HighFile = HighFileName(m_scanSlot);
        else
            errors << error;
    }
    if (m_state.PlainScan) {
        if (TSavFile::WriteUnsigned(DummyFileName(), m_highest.data(), m_bins, &error))
            r.DummyFile = DummyFileName();
        else
            errors << error;
    }
    r.Error = errors.join("\n");
    r.Ok = errors.isEmpty();
    m_state.PlainScan = true;
    if (OnFinished)
        OnFinished(r);
}
