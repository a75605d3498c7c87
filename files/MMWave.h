#pragma once
// A wave file as the components and the file tools see it: its name, format, size and
// length in a chosen time unit, reading, writing and seeking. Used by one chain or one tool
// at a time; it takes no lock.
#include "files/MMObserver.h"
#include "framework/MMObject.h"
#include "framework/MMSystem.h"
#include "framework/MMTypes.h"

#include <cstdint>
#include <functional>
#include <string>

struct TMMWaveIOInfo;

using TMMWaveProgress = std::function<void(TObject* Sender, int CurByte, int NumBytes, bool& Cancel)>;

// The name of a wave format tag; "Unknown" for a tag that is not in the table.
const char* WaveFormatTagName(uint16_t Tag);

class TMMWave : public TMMObject {
public:
    TMMWave();
    ~TMMWave() override;
    TMMWave(const TMMWave&) = delete;
    TMMWave& operator=(const TMMWave&) = delete;

    // Copies another wave's settings, naming its file.
    void Assign(const TMMWave& Source);

    TMMWaveProgress OnProgress; // not fired by these operations

    TMMTimeFormats TimeFormat() const { return m_timeFormat; }
    void SetTimeFormat(TMMTimeFormats Value);
    bool FileMustExist() const { return m_fileMustExist; }
    void SetFileMustExist(bool Value) { m_fileMustExist = Value; }
    const std::string& FileName() const { return m_fileName; }
    // Names an existing file (parsed at once) or one still to be created. Throws EMMWaveError.
    void SetFileName(const std::string& Value);
    int IOBufferSize() const { return m_ioBufferSize; }
    void SetIOBufferSize(int Value);

    int BitLength() const;
    TMMMode Mode() const;
    int FormatTag() const;
    std::string FormatString() const;
    uint32_t SampleRate() const;
    int64_t FileSize() const;
    // Length of the data in TimeFormat units.
    int64_t DataSize() const;
    const TWaveFormatEx* WaveFormat() const;

    // Replaces an existing file of that name. Throws EMMWaveError.
    void CreateFile(const std::string& FileName, const TWaveFormatEx* Format);
    void OpenFile();
    void CloseFile();
    bool IsOpen() const { return m_open; }
    // Bytes delivered from the playable region; -1 when nothing is left.
    int64_t ReadData(void* Buffer, int64_t Count);
    // Bytes appended; -1 without a file.
    int64_t WriteData(const void* Buffer, int64_t Count);
    // Makes the file valid as written so far (data on the disk, sizes up to date); false on a failed write.
    bool CommitData();
    int64_t BytesLeft() const { return m_bytesLeft; }

    // In TimeFormat units; -1 without a file.
    int64_t Position() const;
    void SetPosition(int64_t Value);

    void Clear();

    int64_t SamplesToTimeFormat(int64_t Samples) const;
    int64_t TimeFormatToSamples(int64_t Value) const;

    void AttachObserver(TMMObserver* Observer) { m_observable.Attach(Observer); }
    void DetachObserver(TMMObserver* Observer) { m_observable.Detach(Observer); }

    // RIFF INFO texts by identifier ("INAM", "ICMT", ...); kept across rewrites.
    std::string InfoText(const char* Id) const;
    void SetInfoText(const char* Id, const std::string& Text);

    const TMMWaveIOInfo* Record() const { return m_rec; }

protected:
    void SetUpdateState(bool Updating) override;

private:
    void NotifyChange();
    void TakeRecord(TMMWaveIOInfo* Rec);
    void ReleaseRecord();
    void RebuildRegion();
    int64_t RegionLength() const { return m_endPos - m_startPos; }
    bool SeekSamples(int64_t Sample);

    TMMObservable m_observable;
    TMMWaveIOInfo* m_rec = nullptr;
    std::string m_fileName;
    bool m_fileMustExist = true;
    TMMTimeFormats m_timeFormat = tfSample;
    int m_ioBufferSize = 32768;
    int64_t m_startPos = 0;
    int64_t m_endPos = 0;
    int64_t m_position = 0;
    int64_t m_bytesLeft = 0;
    bool m_open = false;
};
