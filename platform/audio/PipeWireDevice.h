#pragma once
// Capture from and playback to a PipeWire server as one of its clients: the device shares the
// sound card with every other program, and the server converts rate and format. Capture takes
// the server's default source, playback its default sink.
#include "platform/audio/AudioDevice.h"

#include <atomic>
#include <string>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct spa_hook;

namespace platform {

class PipeWireDevice final : public AudioDevice {
public:
    // Connects and sets up the stream; check OpenResult before use.
    PipeWireDevice(AudioDirection direction, int deviceId, const TWaveFormatEx& format, Callback callback);
    ~PipeWireDevice() override;

    int OpenResult() const { return m_openResult; }

    // Whether a PipeWire server answers (the one PIPEWIRE_REMOTE or the runtime folder names).
    static bool ServerRunning();
    // Whether the format can be carried: 8 or 16 bit, one or two channels, any rate.
    static int Query(AudioDirection direction, const TWaveFormatEx& format);

    // The server's data thread.
    void ProcessStream();
    // The loop thread.
    void StreamStateChanged(int State, const char* Error);

protected:
    int Run() override;
    int Halt(bool drain) override;
    void Shutdown() override;

private:
    void Disconnect();

    pw_thread_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    pw_stream* m_stream = nullptr;
    spa_hook* m_hook = nullptr;
    uint32_t m_stride = 0;
    std::atomic<bool> m_active{false}; // this side runs the stream
    std::atomic<int> m_inProcess{0};   // data-thread calls under way
    std::atomic<bool> m_connected{false};
    int m_openResult = 0;
    bool m_initialised = false;
};

} // namespace platform
