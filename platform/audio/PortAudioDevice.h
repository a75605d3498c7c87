#pragma once
// A real capture or playback device reached through PortAudio.
#include "platform/audio/AudioDevice.h"
#include "platform/audio/SampleFormat.h"

#include <memory>

namespace platform {

class RateAdapter;

class PortAudioDevice final : public AudioDevice {
public:
    // Opens the stream; check OpenResult before use.
    PortAudioDevice(AudioDirection direction, int deviceId, int paIndex, const TWaveFormatEx& format, Callback callback);
    ~PortAudioDevice() override;

    int OpenResult() const { return m_openResult; }

    // The PortAudio sample format for a layout, 0 when it has none.
    static unsigned long ToPaFormat(const SampleFormat& f);
    // Whether the device takes the format, asked of PortAudio (which may open the device briefly).
    // A device that takes the samples only at its own rate takes them: the stream then converts.
    static int Query(AudioDirection direction, int paIndex, const SampleFormat& f);
    // The rate the stream runs at for f: f's own, else the device's own when it takes the
    // samples there; 0 when it takes neither.
    static uint32_t StreamRate(AudioDirection direction, int paIndex, const SampleFormat& f);
    // The rates converted to and from, either side.
    static constexpr uint32_t MinConvertedRate = 1000, MaxConvertedRate = 384000;
    static int FromPaError(int paError);
    // Streams left open because their JACK server went away under them; while any exist,
    // PortAudio cannot be terminated (it would wait for the server to answer).
    static int AbandonedStreams();

    // PortAudio's callback thread.
    void Transfer(const void* in, void* out, unsigned long frames);

    // PortAudio's thread, once the stream has become inactive: unless this side stopped it, the
    // device was lost (unplugged, its server gone).
    void StreamFinished();

protected:
    int Run() override;
    int Halt(bool drain) override;
    void Shutdown() override;
    void Discard() override;

private:
    bool ServerGone() const;
    void Abandon();

    void* m_stream = nullptr;
    std::unique_ptr<RateAdapter> m_adapter; // when the device runs at another rate
    std::atomic<bool> m_halting{true}; // the stream is stopped, or being stopped, by this side
    bool m_jack = false;
    int m_openResult = 0;
};

} // namespace platform
