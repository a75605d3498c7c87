#pragma once
// The exception classes of the file components and their texts of the message table.
#include "framework/MMErrors.h"

#include <string>

// An error about a file carries the table's text and, apart from it, what exactly was wrong.
class EMMFileError : public EMMError {
public:
    explicit EMMFileError(const std::string& Message, std::string Detail = {})
        : EMMError(Message), m_detail(std::move(Detail)) {}
    const std::string& Detail() const { return m_detail; }

private:
    std::string m_detail;
};

#define MM_DECLARE_FILE_ERROR(Name)                  \
    class Name : public EMMFileError {               \
    public:                                          \
        using EMMFileError::EMMFileError;            \
    }

MM_DECLARE_FILE_ERROR(EMMWaveError);
MM_DECLARE_FILE_ERROR(EMMAudioError);
MM_DECLARE_FILE_ERROR(EMMADPCMError);

// Numbers of the file components' messages in the table.
enum TMMFileStringId : int {
    SErrorReadingWaveFile = 28120,
    SInvalidWaveFile = 28121,
    SUnableToSetupIOBuffer = 28122,
    SUnableToOpenWaveFile = 28123,
    SUnableToCreateWaveFile = 28124,
    SErrorSeekingFile = 28125,
    SWaveFileFilter = 28126,
    SNotAValidAudiofile = 28127,
    SUnableToConvert = 28128,
};

// The table text of a file message; MMString for every other number.
const char* MMFileString(int Id);
