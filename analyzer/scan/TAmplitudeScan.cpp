/*
 * Scans an audio file offline through a private copy of the display's spectrum settings and
 * stores, per frequency bin, the highest value seen and a running sum for a mean. Start reroutes
 * the analyzer chain so the file player feeds the trigger, which feeds the connector, while the
 * wave output is cut off. Each buffer the trigger hands over goes to BufferReady, which cuts the
 * audio into analysis blocks and fixed-size rows and feeds the loudness meter. Row folds each row
 * into the sums and the highest values. The trigger's stop calls Finish, which writes the slot
 * files and reports through OnFinished, while Abort and failed scans restore the sums taken at
 * Start; Detach puts the chain back either way.
 */
#include "analyzer/scan/TAmplitudeScan.h"

#include "analyzer/app/AppFolders.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/exports/TSavFile.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/scan/TSpectrumRenderer.h"
#include "analysis/FFT.h"
#include "analysis/FFTWindow.h"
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
#include <cmath>
#include <cstring>

namespace {

// Joins the name onto the application's peak-data folder.
QString PeakFile(const QString& Name)
{
    return QDir(AppFolders::DataFolder(AppFolders::PeakData)).filePath(Name);
}

} // namespace

TAmplitudeScan::TAmplitudeScan(TAnalyzerChain& Chain, TMMSpectrum& Display, TAnalyzerState& State)
    : m_chain(Chain), m_display(Display), m_state(State), m_sums(StoreBins, 0), m_highest(StoreBins, 0),
      m_work(TMMSpectrum::MaxFFTLength), m_fine(StoreBins, 0)
{
    m_analysis = std::make_unique<TMMSpectrum>();
    m_analysis->SetNumPeaks(0); // no peak timer on a display nobody sees
    m_analysis->resize(64, 40);
    m_block.resize(static_cast<size_t>(TMMSpectrum::MaxFFTLength) * 8 * 4);
}

TAmplitudeScan::~TAmplitudeScan()
{
    Abort();
    DoneRealFFT(m_fft);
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

const TSlotLoudness& TAmplitudeScan::SlotLoudness(int Slot) const
{
    // A slot outside 1..SlotCount reads entry 0; Finish indexes entries up to SlotCount itself.
    return m_slotLoudness[size_t(Slot >= 1 && Slot <= SlotCount ? Slot : 0)];
}

void TAmplitudeScan::SelectScanSlot(int Slot)
{
    // Ignored while a scan runs, so a running scan's sums are never reset under it.
    if (m_running)
        return;
    // Slot 0 scans without summing, because Row adds to the sums only for slot 1 or above.
    m_scanSlot = std::clamp(Slot, 0, SlotCount);
    m_state.CaptureHighest = true;
    // With PlainScan cleared, Finish writes no dummy file for this scan.
    m_state.PlainScan = false;
    m_rowCount = 0;
    std::fill(m_sums.begin(), m_sums.end(), 0);
}

void TAmplitudeScan::CaptureDisplay(const int32_t* Values, int Count)
{
    if (m_running)
        return;
    // Values are merged only where they are non-negative and above the stored highest.
    Count = std::min(Count, StoreBins);
    for (int b = 0; b < Count; ++b)
        if (Values[b] >= 0 && Values[b] > m_highest[b])
            m_highest[b] = Values[b];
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

    // The devices are closed before the player's file changes.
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
    // Missing, non-PCM or empty audio fails here, before the chain is touched.
    if (!format || !IsValidPCMFormat(format) || player.IsEmpty())
        return fail(QString("\"%1\" holds no audio that can be scanned.").arg(info.fileName()));

    // Half the display's FFT length, one below StoreBins at most; for example, a 1024-point FFT
    // gives 512 bins if StoreBins exceeds 512.
    m_bins = std::min(m_display.FFTLength() / 2, StoreBins - 1);
    std::fill(m_highest.begin(), m_highest.end(), 0);
    // With the flag cleared, the first row overwrites every highest value, so levels below zero
    // are kept rather than hidden by the zero fill.
    m_highestSet = false;
    TSpectrumRenderer::CopyAnalysis(m_display, *m_analysis);
    m_analysis->AssignPCMFormat(format);
    m_frameChannels = format->nChannels;
    m_sampleBytes = format->wBitsPerSample / 8;
    // Calibrate needs the channel count and sample size set just above, and it runs before
    // ClearData so its test block leaves nothing behind.
    Calibrate();
    m_analysis->ClearData();
    m_blockBytes = m_analysis->BlockBytes();
    m_blockFill = 0;
    m_rowFill = 0;
    // Rows of another rate, length or unit cannot be summed with these: the slot starts afresh.
    TSlotRecord record = TSlotRecord::Of(*m_analysis);
    record.LevelOffsetDb = m_levelOffsetDb;
    // The offsets may differ by up to 0.01 dB and still count as equal.
    if (m_rowCount > 0 && (record.SampleRate != m_sumsRecord.SampleRate || record.FFTLength != m_sumsRecord.FFTLength ||
                           record.Units != m_sumsRecord.Units ||
                           std::abs(record.LevelOffsetDb - m_sumsRecord.LevelOffsetDb) > 0.01)) {
        m_rowCount = 0;
        std::fill(m_sums.begin(), m_sums.end(), 0);
    }
    m_sumsRecord = record;
    m_rowsAtStart = m_rowCount;
    // Abort and a failed scan return the rows and sums to this snapshot.
    m_sumsAtStart = m_sums;
    m_file = FileName;
    m_loudnessProblem.clear();
    try {
        // The last argument is true when the file lasts longer than ExactSeconds. A failure here
        // only records the problem, and the scan goes on without loudness.
        m_loudness.Start(int(format->nSamplesPerSec), format->nChannels,
                         player.TotalTime() / 1000.0 > TLoudnessMeter::ExactSeconds);
        m_loudnessFrames.resize(size_t(4 * RowBytes));
    } catch (const std::exception& e) {
        m_loudnessProblem = QString::fromStdString(e.what());
    }
    m_doneBytes = 0;
    // An estimate from the play time; for example, 60000 ms at 176400 bytes per second gives
    // 10584000 bytes.
    m_totalBytes = player.TotalTime() * static_cast<int64_t>(format->nAvgBytesPerSec) / 1000;
    m_progress.store(0);
    {
        // The trigger's error callback writes m_workerError under the same lock.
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
    // The first error message is kept and later ones are dropped; marking the error as handled
    // lets the stop, and so Finish, report it.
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
    // The wave output is unhooked so the scan is not played aloud.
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
        // Detach restores the chain's normal routing after a failed start.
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
        // Each copy stops at the end of the buffer, the block or the row, whichever comes first,
        // so blocks and rows fill exactly to their size whatever size the trigger's buffers have.
        const int n = std::min({left, m_blockBytes - m_blockFill, RowBytes - m_rowFill});
        std::memcpy(m_block.data() + m_blockFill, data, static_cast<size_t>(n));
        data += n;
        left -= n;
        m_blockFill += n;
        m_rowFill += n;
        if (m_blockFill == m_blockBytes) {
            m_analysis->ProcessBlock(m_block.data());
            if (m_fillIn)
                FineBlock(m_block.data(), m_fine.data());
            m_blockFill = 0;
        }
        if (m_rowFill == RowBytes) {
            // A row takes the analysis values of the most recently processed block, which may be
            // the same block as the row before.
            Row();
            m_rowFill = 0;
        }
    }
    // Loudness is measured on every byte of the buffer, independent of the block and row cutting
    // above.
    if (m_loudness.IsStarted() && m_loudnessProblem.isEmpty()) {
        // 8- or 16-bit PCM, as the scan's spectrum takes it; full scale 1.0.
        const uint8_t* in = Header->lpData();
        const int frameBytes = m_frameChannels * m_sampleBytes;
        const int frames = static_cast<int>(Header->dwBytesRecorded) / frameBytes;
        const int chunk = static_cast<int>(m_loudnessFrames.size()) / m_frameChannels;
        // Frames are converted in chunks that fit m_loudnessFrames, whose size divided by the
        // channel count gives frames per chunk.
        for (int done = 0; done < frames;) {
            const int n = std::min(chunk, frames - done);
            const int samples = n * m_frameChannels;
            const uint8_t* p = in + static_cast<ptrdiff_t>(done) * frameBytes;
            for (int i = 0; i < samples; ++i)
                m_loudnessFrames[size_t(i)] =
                    m_sampleBytes == 2 ? static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)))) / 32768.0f
                                       : static_cast<float>(p[i] - 128) / 128.0f;
            m_loudness.AddFrames(m_loudnessFrames.data(), n);
            done += n;
        }
    }
    m_doneBytes += Header->dwBytesRecorded;
    if (m_totalBytes > 0)
        m_progress.store(static_cast<int>(std::min<int64_t>(m_doneBytes * 100 / m_totalBytes, 100)), std::memory_order_relaxed);
}

void TAmplitudeScan::Calibrate()
{
    const int n = m_analysis->FFTLength();
    const bool pcm = m_sampleBytes == 1 || m_sampleBytes == 2;
    // Filling in below the spectrum's floor needs undecayed logarithmic values at zero gain from
    // 8- or 16-bit PCM.
    m_fillIn = m_analysis->DecayMode() == dmNone && m_analysis->LogAmp() && m_analysis->Gain() == 0 && pcm;
    // Without a measurement the values are taken to hold the window's coherent gain.
    m_levelOffsetDb = -TSlotRecord::CoherentGainDb(m_analysis->Window(), n);
    m_fineOffset = 0;
    // With gain or a non-PCM size, the offset stays the window's coherent gain alone, and no FFT
    // or window is built.
    if (m_analysis->Gain() != 0 || !pcm)
        return;
    int order = 0;
    // The smallest order with 2^order at least n; n = 2048 gives 11.
    while ((1 << order) < n)
        ++order;
    // The window's size records the last FFT length, so a changed length rebuilds the transform.
    if (!m_fft || static_cast<int>(m_window.size()) != n) {
        DoneRealFFT(m_fft);
        m_fft = InitRealFFT(order);
    }
    std::vector<int32_t> table(static_cast<size_t>(n));
    BuildWindowTable(table.data(), m_analysis->Window(), order);
    m_window.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        m_window[static_cast<size_t>(i)] = static_cast<float>(table[static_cast<size_t>(i)] / 32768.0);

    // A bin-centred sine at -6 dBFS through the spectrum (without decay, in the scan's units) and
    // through the fine transform, which leaves the window's gain in: their difference at its bin
    // is what the spectrum's mapping adds, whatever that mapping is.
    const int bin = n / 8;
    const int frame = m_frameChannels * m_sampleBytes;
    std::vector<uint8_t> block(static_cast<size_t>(n) * frame);
    for (int i = 0; i < n; ++i) {
        const double s = std::sin(2 * 3.14159265358979323846 * bin * i / n);
        for (int c = 0; c < m_frameChannels; ++c) {
            uint8_t* p = block.data() + static_cast<size_t>(i) * frame + static_cast<size_t>(c) * m_sampleBytes;
            if (m_sampleBytes == 2) {
                // 16384 is half of 16-bit full scale, and 64 of 128 for 8-bit, which is -6 dBFS.
                const auto v = static_cast<int16_t>(std::lround(16384 * s));
                p[0] = static_cast<uint8_t>(v & 0xff);
                p[1] = static_cast<uint8_t>((v >> 8) & 0xff);
            } else {
                p[0] = static_cast<uint8_t>(128 + std::lround(64 * s));
            }
        }
    }
    const TMMDecayMode decay = m_analysis->DecayMode();
    const bool logAmp = m_analysis->LogAmp();
    const bool logUnits = m_fillIn;
    m_analysis->SetDecayMode(dmNone);
    // The test block is processed without decay and in logarithmic units only when fill-in is on;
    // both settings are restored right after.
    m_analysis->SetLogAmp(logUnits);
    m_analysis->ProcessBlock(block.data());
    const double value = m_analysis->Values()[bin];
    FineBlock(block.data(), m_fine.data());
    const double fineDb = m_fine[static_cast<size_t>(bin)] / TSlotRecord::UnitsPerDb() - 60.0;
    const double spectrumDb = logUnits ? value / TSlotRecord::UnitsPerDb() - 60.0
                                       : 20.0 * std::log10(std::max(value, 1.0) / (16.0 * 32768.0));
    m_analysis->SetLogAmp(logAmp);
    m_analysis->SetDecayMode(decay);
    m_levelOffsetDb = -TSlotRecord::CoherentGainDb(m_analysis->Window(), n) - (spectrumDb - fineDb);
    if (logUnits)
        m_fineOffset = m_fine[static_cast<size_t>(bin)] - value;
    // Clearing the fine values keeps the calibration sine out of the first row.
    std::fill(m_fine.begin(), m_fine.end(), 0.0f);
}

void TAmplitudeScan::FineBlock(const uint8_t* Block, float* Units)
{
    // The samples as the spectrum takes them (channel choice, window), without its rounding
    // to whole 16-bit steps, so that the level goes on below what those steps resolve.
    const int n = m_analysis->FFTLength();
    const TMMChannel channel = m_analysis->Channel();
    const bool stereo = m_frameChannels >= 2;
    const int frame = m_frameChannels * m_sampleBytes;
    float* x = m_work.data();
    for (int i = 0; i < n; ++i) {
        const uint8_t* f = Block + static_cast<ptrdiff_t>(i) * frame;
        auto sample = [&](int c) -> double {
            const uint8_t* p = f + c * m_sampleBytes;
            if (m_sampleBytes == 2)
                return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
            // 8-bit samples are scaled by 256 to the 16-bit range.
            return (p[0] - 128) * 256.0;
        };
        double s;
        if (stereo && channel == chBoth)
            s = (sample(0) + sample(1)) / 2;
        else
            s = sample(stereo && channel == chRight ? 1 : 0);
        x[i] = static_cast<float>(s * m_window[static_cast<size_t>(i)]);
    }
    // The transform runs in place; bin k is read as the pair at 2k and 2k+1.
    DoRealFFT(m_fft, x, 1);
    const double half = n / 2.0;
    const double bottom = static_cast<double>(TSlotRecord::LogUnits(TSlotRecord::BottomDb));
    for (int k = 0; k < n / 2; ++k) {
        const double re = x[2 * k] / half, im = x[2 * k + 1] / half;
        const double p = re * re + im * im;
        // dB re a 16-bit full-scale amplitude, in the spectrum's logarithmic units.
        const double db = p > 0 ? 10.0 * std::log10(p) - 20.0 * std::log10(32768.0) : TSlotRecord::BottomDb;
        // Levels are floored at BottomDb in units.
        Units[k] = static_cast<float>(std::max(static_cast<double>(TSlotRecord::LogUnits(db)), bottom));
    }
}

void TAmplitudeScan::Row()
{
    const int32_t* v = m_analysis->Values();
    const auto bottom = static_cast<int32_t>(TSlotRecord::LogUnits(TSlotRecord::BottomDb));
    // m_bins is at most StoreBins - 1, so the row fits this array.
    int32_t row[StoreBins];
    for (int b = 0; b < m_bins; ++b) {
        int32_t x = v[b];
        // At the spectrum's floor: the fine level, which never lies above it.
        if (m_fillIn && x <= 0)
            x = static_cast<int32_t>(std::clamp(std::trunc(m_fine[static_cast<size_t>(b)] - m_fineOffset),
                                                static_cast<double>(bottom), 0.0));
        row[b] = x;
    }
    if (m_scanSlot >= 1) {
        for (int b = 0; b < m_bins; ++b)
            m_sums[static_cast<size_t>(b)] += row[b];
        ++m_rowCount;
    }
    for (int b = 0; b < m_bins; ++b)
        if (!m_highestSet || row[b] > m_highest[static_cast<size_t>(b)])
            m_highest[static_cast<size_t>(b)] = row[b];
    m_highestSet = true;
}

void TAmplitudeScan::Detach()
{
    TMMTrigger& trigger = *m_chain.Trigger;
    trigger.SetOutput(nullptr);
    trigger.SetInput(nullptr);
    // Restores the normal routing: the wave output reads the player, and the connector feeds the
    // next stage.
    m_chain.MMWaveOut1->SetInput(m_chain.waveplayer.get());
    m_chain.MMConnector1->SetOutput(m_chain.conect2.get());
}

void TAmplitudeScan::Abort()
{
    if (!m_running)
        return;
    // Closing the trigger fires its stop, and this flag makes Finish ignore it.
    m_aborting = true;
    m_chain.Trigger->Close();
    m_aborting = false;
    m_running = false;
    // An aborted scan leaves the slot's rows and sums as they were before Start.
    m_rowCount = m_rowsAtStart;
    m_sums = m_sumsAtStart;
    Detach();
}

void TAmplitudeScan::Finish()
{
    // Runs from the trigger's stop; a stop from Abort or from a failed start is ignored here.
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
    r.Record = m_sumsRecord;
    {
        std::lock_guard<std::mutex> lock(m_errorLock);
        r.Error = m_workerError;
    }
    if (!r.Error.isEmpty()) {
        // A broken scan writes nothing: the slot keeps its files and its rows.
        m_rowCount = m_rowsAtStart;
        m_sums = m_sumsAtStart;
        r.Rows = m_rowCount;
        m_state.PlainScan = true;
        if (OnFinished)
            OnFinished(r);
        return;
    }
    r.Rows = m_rowCount;
    if (m_scanSlot >= 1) {
        // Loudness figures are kept per slot only when the meter reported no problem; otherwise
        // they are left empty and the problem is stored.
        TSlotLoudness& l = m_slotLoudness[size_t(m_scanSlot)];
        l.File = m_file;
        l.Problem = m_loudnessProblem;
        l.Figures = m_loudnessProblem.isEmpty() ? m_loudness.Figures() : TLoudnessFigures{};
    }
    QStringList errors;
    QString error;
    // The record first: a slot file never stands beside the record of another scan.
    auto write = [&](const QString& File, const int32_t* Values) {
        if (m_sumsRecord.Write(File, &error) && TSavFile::Write(File, Values, m_bins, &error))
            return true;
        errors << error;
        return false;
    };
    if (m_scanSlot >= 1) {
        std::vector<int32_t> mean(static_cast<size_t>(m_bins), 0);
        // With no rows the mean stays all zeros rather than dividing by zero.
        if (m_rowCount > 0)
            for (int b = 0; b < m_bins; ++b)
                mean[static_cast<size_t>(b)] = static_cast<int32_t>(m_sums[static_cast<size_t>(b)] / m_rowCount);
        if (write(MeanFileName(m_scanSlot), mean.data()))
            r.MeanFile = MeanFileName(m_scanSlot);
        if (write(HighFileName(m_scanSlot), m_highest.data()))
            r.HighFile = HighFileName(m_scanSlot);
    }
    // SelectScanSlot clears PlainScan and each Finish sets it again, so the dummy file is written
    // only when no slot was chosen since the last scan.
    if (m_state.PlainScan && write(DummyFileName(), m_highest.data()))
        r.DummyFile = DummyFileName();
    r.Error = errors.join("\n");
    // Ok is true only when every write succeeded; the messages of the failed writes are joined
    // line by line.
    r.Ok = errors.isEmpty();
    m_state.PlainScan = true;
    if (OnFinished)
        OnFinished(r);
}
