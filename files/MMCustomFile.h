#pragma once
// The base of the file components and the file-class interface that the audio file source
// uses for every file type.
#include "framework/MMDSPComponent.h"

#include <cstdint>
#include <string>

enum TMMAudioFileType { ftNone, ftWave, ftMpeg, ftWMA, ftVorbis, ftCDA };

struct TMMFileInfo {
    int64_t LengthMs = 0;
    std::string Name;
};

class TMMCustomFile;

// What a file class offers before any object of it exists.
struct TMMFileClass {
    const char* ClassName;
    TMMAudioFileType FileType;
    bool (*FileIsValid)(const std::string& FileName);
    bool (*GetFileInfo)(const std::string& FileName, TMMFileInfo& Info);
    std::string (*GetFilterName)();
    std::string (*GetFileExt)();
    TMMCustomFile* (*Create)(TComponent* AOwner); // none for the abstract base
};

class TMMCustomFile : public TMMDSPComponent {
public:
    explicit TMMCustomFile(TComponent* AOwner = nullptr) : TMMDSPComponent(AOwner) {}

    static const TMMFileClass& Class();
    virtual const TMMFileClass& FileClass() const { return Class(); }
    TMMAudioFileType FileType() const { return FileClass().FileType; }

    TNotifyEvent OnChange;
    TNotifyEvent OnChanged;

    bool Enabled() const { return GetEnabled(); }

    virtual int GetBlockAlign() const;
    virtual void SetTrailingHeader(int) {}
    virtual int GetTrailingHeader() const { return 0; }
    virtual bool IsEmpty() const { return true; }
    // Length in milliseconds.
    virtual int64_t GetTime() const { return 0; }
    virtual std::string GetFileName() const { return {}; }
    virtual void SetFileName(const std::string&) {}
    virtual bool GetEnabled() const { return m_enabled; }
    virtual void SetEnabled(bool Value) { m_enabled = Value; }
    // In the file object's time format.
    virtual int64_t GetPosition() const { return 0; }
    virtual void SetPosition(int64_t) {}
    virtual int64_t GetPositionMs() const { return 0; }
    virtual void SetPositionMs(int64_t) {}
    virtual void SetReadOnly(int64_t) {}
    virtual uint32_t GetSampleRate() const;
    virtual int GetChannels() const;
    virtual int GetBitRate() const { return 0; }
    // May be called from another thread to end a read in progress.
    virtual void AbortRead() {}

private:
    bool m_enabled = true;
};
