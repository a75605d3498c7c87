/*
 * Builds a recorder that owns an input device and a wave file, chains them input device -> wave
 * file -> recorder, and forwards the owned parts' settings and events as its own. StartRecording
 * snapshots the wave's existing data length so RecordedTime can count on from it when appending.
 * Two flags tie file events to recording: m_starting hides the wave changes that starting a
 * recording causes, and m_fileChanging keeps a format arriving from a changing file from reaching
 * the device.
 */
#include "devices/MMWaveRecorder.h"
#include "devices/MMWaveIn.h"
#include "files/MMWave.h"
#include "files/MMWaveFile.h"
#include "framework/MMPCMSupport.h"
#include "platform/AppServices.h"
#include "platform/codec/CodecService.h"

#include <clocale>
#include <cstdio>
#include <cstring>

namespace {

// The locale's decimal separator, and the list separator that goes with it.
void Separators(std::string& Decimal, std::string& List)
{
    const std::lconv* lc = std::localeconv();
    // Falls back to "." when the locale gives no separator; with a "," decimal the list separator
    // becomes ";", so "44,100 kHz; 16 Bit" stays readable.
    Decimal = lc && lc->decimal_point && *lc->decimal_point ? lc->decimal_point : ".";
    List = Decimal == "," ? ";" : ",";
}

} // namespace

std::string WaveFormatDescription(const TWaveFormatEx* Format)
{
    if (!Format)
        return "Unknown";
    // Tries the codec service's name first and falls back to the built-in tag names when it has
    // none.
    std::string name = platform::CodecService::FormatTagName(Format->wFormatTag);
    if (name.empty())
        name = WaveFormatTagName(Format->wFormatTag);
    // Also keeps the bit computation below from dividing by zero.
    if (Format->nSamplesPerSec == 0 || Format->nChannels == 0)
        return name;
    std::string d, l;
    Separators(d, l);
    const unsigned rate = Format->nSamplesPerSec;
    // The bit depth is derived from the byte rate: 176400 * 8 / 44100 / 2 = 16.
    const unsigned bits = static_cast<unsigned>(uint64_t(Format->nAvgBytesPerSec) * 8 / rate / Format->nChannels);
    char details[128];
    // "%.03u" pads the part below 1000 to three digits: 22050 prints as "22.050" and 8000 as
    // "8.000".
    if (Format->nChannels <= 2)
        std::snprintf(details, sizeof details, "%u%s%.03u kHz%s %u Bit%s %s", rate / 1000, d.c_str(), rate % 1000, l.c_str(), bits,
                      l.c_str(), Format->nChannels == 1 ? "Mono" : "Stereo");
    else
        std::snprintf(details, sizeof details, "%u%s%.03u kHz%s %u Bit%s %u Channels", rate / 1000, d.c_str(), rate % 1000, l.c_str(),
                      bits, l.c_str(), unsigned(Format->nChannels));
    return name + " " + details;
}

TMMWaveRecorder::TMMWaveRecorder(TComponent* AOwner)
    : TMMDSPComponent(AOwner), m_waveIn(std::make_unique<TMMWaveIn>(this)), m_waveFile(std::make_unique<TMMWaveFile>(this))
{
    // A missing file is allowed so a recording can create it.
    m_waveFile->Wave().SetFileMustExist(false);
    // One unit for the device's position and the wave's length.
    m_waveFile->Wave().SetTimeFormat(m_waveIn->TimeFormat());

    // A file change outside StartRecording stops the recording and sets m_fileChanging, which
    // SetWaveFormat checks until OnChanged clears it.
    m_waveFile->OnChange = [this](TObject*) {
        if (m_starting)
            return;
        m_fileChanging = true;
        StopRecording();
        if (OnChange)
            OnChange(this);
    };
    m_waveFile->OnChanged = [this](TObject*) {
        if (!m_starting)
            m_fileChanging = false;
    };
    m_waveFile->OnClose = [this](TObject*) { StopRecording(); };

    m_waveIn->OnOpen = [this](TObject*) {
        if (OnStart)
            OnStart(this);
    };
    // The device is closed before OnStop is forwarded, so State no longer shows it open inside the
    // handler.
    m_waveIn->OnStop = [this](TObject*) {
        m_waveIn->Close();
        if (OnStop)
            OnStop(this);
    };
    m_waveIn->OnPause = [this](TObject*) {
        if (OnPause)
            OnPause(this);
    };
    m_waveIn->OnRestart = [this](TObject*) {
        if (OnRestart)
            OnRestart(this);
    };
    m_waveIn->OnBufferReady = [this](TObject*, PWaveHdr h) {
        if (OnData)
            OnData(this, h);
    };

    // AcceptOutputLink is true only around the file's link to this component, so only the recorder
    // is accepted below the wave file.
    m_waveIn->SetOutput(m_waveFile.get());
    // Only the recorder itself may hang below the wave file.
    AcceptOutputLink = true;
    m_waveFile->SetOutput(this);
    AcceptOutputLink = false;
}

TMMWaveRecorder::~TMMWaveRecorder()
{
    // The destroying state is set and the handlers are cleared before the links are cut and the
    // parts freed, so a stop during teardown does not call back into the recorder.
    SetStateBits(csDestroying);
    StopRecording();
    m_waveIn->OnStop = nullptr;
    m_waveFile->OnChange = nullptr;
    m_waveFile->OnClose = nullptr;
    m_waveFile->SetOutput(nullptr);
    m_waveIn->SetOutput(nullptr);
    m_waveFile.reset();
    m_waveIn.reset();
}

TMMWave& TMMWaveRecorder::Wave() { return m_waveFile->Wave(); }
bool TMMWaveRecorder::OverwriteExisting() const { return m_waveFile->OverwriteExisting(); }
void TMMWaveRecorder::SetOverwriteExisting(bool Value) { m_waveFile->SetOverwriteExisting(Value); }
int TMMWaveRecorder::BufferSize() const { return m_waveIn->BufferSize(); }
void TMMWaveRecorder::SetBufferSize(int Value) { m_waveIn->SetBufferSize(Value); }
int TMMWaveRecorder::NumBuffers() const { return m_waveIn->NumBuffers(); }
void TMMWaveRecorder::SetNumBuffers(int Value) { m_waveIn->SetNumBuffers(Value); }
TMMDeviceId TMMWaveRecorder::DeviceID() const { return m_waveIn->DeviceID(); }
void TMMWaveRecorder::SetDeviceID(TMMDeviceId Value) { m_waveIn->SetDeviceID(Value); }
void TMMWaveRecorder::RefreshDeviceList(const std::string& PreviousName) { m_waveIn->RefreshDeviceList(PreviousName); }
std::string TMMWaveRecorder::ProductName() const { return m_waveIn->ProductName(); }
TMMCBMode TMMWaveRecorder::CallBackMode() const { return m_waveIn->CallBackMode(); }
void TMMWaveRecorder::SetCallBackMode(TMMCBMode Value) { m_waveIn->SetCallBackMode(Value); }
int TMMWaveRecorder::MaxRecordTime() const { return m_waveIn->MaxRecordTime(); }
void TMMWaveRecorder::SetMaxRecordTime(int Value) { m_waveIn->SetMaxRecordTime(Value); }
TMMMode TMMWaveRecorder::Mode() const { return m_waveIn->Mode(); }
void TMMWaveRecorder::SetMode(TMMMode Value) { m_waveIn->SetMode(Value); }
TMMBits TMMWaveRecorder::BitLength() const { return m_waveIn->BitLength(); }
void TMMWaveRecorder::SetBitLength(TMMBits Value) { m_waveIn->SetBitLength(Value); }
int TMMWaveRecorder::SampleRate() const { return m_waveIn->SampleRate(); }
void TMMWaveRecorder::SetSampleRate(int Value) { m_waveIn->SetSampleRate(Value); }
TMMTimeFormats TMMWaveRecorder::TimeFormat() const { return m_waveIn->TimeFormat(); }
TMMWaveStates TMMWaveRecorder::State() const { return m_waveIn->State(); }

void TMMWaveRecorder::SetTimeFormat(TMMTimeFormats Value)
{
    m_waveIn->SetTimeFormat(Value);
    m_waveFile->Wave().SetTimeFormat(Value);
}

std::string TMMWaveRecorder::InputFormat() const
{
    return WaveFormatDescription(m_waveIn->WaveFormat());
}

void TMMWaveRecorder::SetInputFormat(const std::string&)
{
    platform::ShowMessageBox("Information", "This is a read-only property, please use SelectFormat.");
}

void TMMWaveRecorder::StartRecording()
{
    // Does nothing while already started or when the wave names no file.
    if ((m_waveIn->State() & wsStarted) || m_waveFile->Wave().FileName().empty())
        return;
    TMMWave& wave = m_waveFile->Wave();
    // Kept for RecordedTime, which adds it while appending.
    m_dataLength = wave.DataSize();
    if (!OverwriteExisting())
        wave.SetPosition(m_dataLength); // appending writes behind the existing data
    // The wave changes as the recording creates or reopens its file: that is no change of file.
    m_starting = true;
    try {
        m_waveIn->Start();
    } catch (...) {
        m_starting = false;
        throw;
    }
    m_starting = false;
}

void TMMWaveRecorder::StopRecording()
{
    m_waveIn->Stop();
    m_waveIn->Close();
}

int TMMWaveRecorder::RecordedTime()
{
    if (m_waveIn->State() & wsOpen)
        return static_cast<int>(m_waveIn->Position() + (OverwriteExisting() ? 0 : m_dataLength));
    // With the device closed, the wave's data length is the recorded time when appending, 0 when
    // overwriting.
    return OverwriteExisting() ? 0 : static_cast<int>(m_waveFile->Wave().DataSize());
}

void TMMWaveRecorder::SetWaveFormat(const TWaveFormatEx* Format)
{
    if (m_fileChanging)
        return;
    const TWaveFormatEx* device = m_waveIn ? m_waveIn->WaveFormat() : nullptr;
    // A format differing from the device's in size or bytes goes to the device, which spreads it
    // down the chain and back here, where it now matches and reaches the base class; a null format
    // goes straight to the base class.
    if (Format && m_waveIn &&
        (!device || FormatSize(Format) != FormatSize(device) || std::memcmp(Format, device, FormatSize(device)) != 0)) {
        // The device spreads it down the chain, back to this component.
        m_waveIn->SetWaveFormat(Format);
        return;
    }
    TMMDSPComponent::SetWaveFormat(Format);
}
