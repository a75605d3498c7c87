#pragma once
// The calibrations of the input, per input device and channel, kept in the settings store, and
// the name of the input device that feeds the chain now. Windows that show calibrated figures
// compare Revision() to notice a new calibration.
#include "analysis/MicCalibration.h"

#include <QObject>

#include <optional>
#include <string>

class TAnalyzerChain;

// A QObject only to be owned by the main window with the windows that share it.
class TCalibrationStore : public QObject {
public:
    TCalibrationStore(TAnalyzerChain& Chain, QObject* Parent) : QObject(Parent), m_chain(Chain) { setObjectName("calibrations"); }

    // The product name of the input device of the chain.
    std::string InputDevice() const;

    // The stored calibration of Device and Channel (1-based), its microphone file read again;
    // nullopt when none is stored. When the stored mic file cannot be read any more, the
    // calibration comes without it and Problem says why.
    std::optional<TLevelCalibration> Load(const std::string& Device, int Channel, std::string* Problem = nullptr) const;
    // The mic file's path is stored with it (MicPath), so that the file is read again on Load.
    void Save(const std::string& Device, int Channel, const TLevelCalibration& Calibration, const std::string& MicPath);
    void Clear(const std::string& Device, int Channel);
    std::string MicPath(const std::string& Device, int Channel) const;

    int Revision() const { return m_revision; }

private:
    TAnalyzerChain& m_chain;
    int m_revision = 0;
};
