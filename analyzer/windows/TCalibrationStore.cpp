/*
 * Keeps one level calibration per input device and channel in the settings store under
 * HKEY_CURRENT_USER, below SonalyxKey\Calibration. Save writes every field and sets "Stored" last.
 * Clear resets only "Stored" and leaves the other values in place, and Load treats Stored false as
 * nothing stored. Each Save and each Clear increments the revision that windows compare to notice
 * a change. InputDevice picks the device name, taken from the chain's wave input, that these keys
 * are made from.
 */
#include "analyzer/windows/TCalibrationStore.h"
#include "analyzer/app/Registry.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "devices/MMWaveIn.h"
#include "platform/audio/AudioService.h"

#include <QString>

#include <filesystem>

namespace {

// One key per device and channel; separators in a device name would open sub-keys.
QString KeyOf(const std::string& Device, int Channel)
{
    QString name = QString::fromStdString(Device.empty() ? std::string("Default input") : Device);
    // For example, device "USB\Mic/2" with channel 1 gives "...\Calibration\USB_Mic_2 #1"; an
    // empty device name gets its own key, "Default input".
    name.replace('\\', '_').replace('/', '_');
    return QString(SonalyxKey) + "\\Calibration\\" + name + " #" + QString::number(Channel);
}

} // namespace

// A calibration belongs to the device that really runs: "System default" stands for whichever
// device the system names, and that may change (a sound server started, a card plugged in).
std::string TCalibrationStore::InputDevice() const
{
    const TMMWaveIn& in = *m_chain.MMWaveIn1;
    // The name comes from the first of three sources that is not empty: the resolved system name,
    // then the running product name, then WaveInDeviceName of the ID.
    const std::string resolved = platform::AudioService::ResolvedDeviceName(platform::AudioDirection::Input, in.DeviceID());
    if (!resolved.empty())
        return resolved;
    const std::string running = in.ProductName();
    return running.empty() ? WaveInDeviceName(in.DeviceID()) : running;
}

std::optional<TLevelCalibration> TCalibrationStore::Load(const std::string& Device, int Channel, std::string* Problem) const
{
    const QString key = KeyOf(Device, Channel);
    // A missing value reads as false, so a key that was never saved means no calibration.
    if (!RegReadValue(HKEY_CURRENT_USER, key, "Stored", false))
        return std::nullopt;
    TLevelCalibration c;
    c.Calibrated = RegReadValue(HKEY_CURRENT_USER, key, "Calibrated", false);
    c.OffsetDb = RegReadValue(HKEY_CURRENT_USER, key, "Offset", 0.0);
    // A missing value falls back to its default: offset 0, reference level 94.
    c.ReferenceLevel = RegReadValue(HKEY_CURRENT_USER, key, "Level", 94.0);
    c.FromSensitivity = RegReadValue(HKEY_CURRENT_USER, key, "FromSensitivity", false);
    c.Date = RegReadValue(HKEY_CURRENT_USER, key, "Date", "").toStdString();
    const std::string mic = RegReadValue(HKEY_CURRENT_USER, key, "MicFile", "").toStdString();
    if (!mic.empty()) {
        // The mic file is read again from its full stored path, but only its file name is kept in
        // MicFile.
        try {
            c.Response = TMicResponse::Read(mic);
            c.MicFile = std::filesystem::path(mic).filename().string();
        } catch (const ECalibrationError& e) {
            // The reason is handed back only when the caller passed a pointer.
            if (Problem)
                *Problem = e.what();
            // Only a calibration with FromSensitivity set loses its Calibrated flag when the mic
            // file fails. Any other calibration keeps the flag and comes back without a response.
            if (c.FromSensitivity)
                c.Calibrated = false;
        }
    }
    return c;
}

void TCalibrationStore::Save(const std::string& Device, int Channel, const TLevelCalibration& C, const std::string& MicPath)
{
    const QString key = KeyOf(Device, Channel);
    RegWriteValue(HKEY_CURRENT_USER, key, "Calibrated", C.Calibrated);
    RegWriteValue(HKEY_CURRENT_USER, key, "Offset", C.OffsetDb);
    RegWriteValue(HKEY_CURRENT_USER, key, "Level", C.ReferenceLevel);
    RegWriteValue(HKEY_CURRENT_USER, key, "FromSensitivity", C.FromSensitivity);
    RegWriteValue(HKEY_CURRENT_USER, key, "Date", QString::fromStdString(C.Date));
    RegWriteValue(HKEY_CURRENT_USER, key, "MicFile", QString::fromStdString(MicPath));
    // "Stored" is written after all the other values.
    RegWriteValue(HKEY_CURRENT_USER, key, "Stored", true);
    ++m_revision;
}

void TCalibrationStore::Clear(const std::string& Device, int Channel)
{
    // The other values stay in place, so MicPath still returns the old path after Clear.
    RegWriteValue(HKEY_CURRENT_USER, KeyOf(Device, Channel), "Stored", false);
    ++m_revision;
}

std::string TCalibrationStore::MicPath(const std::string& Device, int Channel) const
{
    // Reads the path whether or not a calibration is marked as stored.
    return RegReadValue(HKEY_CURRENT_USER, KeyOf(Device, Channel), "MicFile", "").toStdString();
}
