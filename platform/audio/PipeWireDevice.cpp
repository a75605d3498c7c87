/*
 * Carries audio between the program and a PipeWire server. The constructor builds a thread loop, a
 * context, a core connection and one stream with a fixed raw format, and the stream's callbacks
 * come back to the device through StreamEvents. For each cycle the server's data thread calls
 * ProcessStream, which passes captured bytes to Process, or fills the playback buffer from Process
 * or with silence. Run and Halt switch the stream on and off under the loop lock. m_active and
 * m_inProcess are shared between Halt and the data thread, so that no block is still being copied
 * once Halt returns. Disconnect tears everything down and balances the constructor's pw_init,
 * whether or not the open succeeded.
 */
#include "platform/audio/PipeWireDevice.h"
#include "platform/audio/AudioResult.h"
#include "platform/audio/SampleFormat.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace platform {

namespace {

// The library's global state lives while something uses it (pw_init counts its callers), so that
// a process that only looked for a server holds nothing of it afterwards.
struct LibraryUse {
    LibraryUse() { pw_init(nullptr, nullptr); }
    ~LibraryUse() { pw_deinit(); }
    // Copying is deleted so that each pw_init here is matched by exactly one pw_deinit.
    LibraryUse(const LibraryUse&) = delete;
    LibraryUse& operator=(const LibraryUse&) = delete;
};

// The table is built once. Each callback casts its user data back to the device, which is the
// `this` given to pw_stream_add_listener in the constructor. The old state handed to state_changed
// is dropped.
const pw_stream_events StreamEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = [](void* self, pw_stream_state, pw_stream_state state, const char* error) {
        static_cast<PipeWireDevice*>(self)->StreamStateChanged(state, error);
    };
    e.process = [](void* self) { static_cast<PipeWireDevice*>(self)->ProcessStream(); };
    return e;
}();

} // namespace

// Opens a private loop and context only to try a connect, and reports true only when
// pw_context_connect returns a core. `use` is declared first, so it is destroyed last and
// pw_deinit runs after the loop is destroyed.
bool PipeWireDevice::ServerRunning()
{
    const LibraryUse use;
    pw_loop* loop = pw_loop_new(nullptr);
    if (!loop)
        return false;
    bool running = false;
    if (pw_context* context = pw_context_new(loop, nullptr, 0)) {
        if (pw_core* core = pw_context_connect(context, nullptr, 0)) {
            running = true;
            pw_core_disconnect(core);
        }
        pw_context_destroy(context);
    }
    pw_loop_destroy(loop);
    return running;
}

// The direction is ignored. Only U8 or S16 with one or two channels passes, at any rate, which
// matches the two SPA formats the constructor builds.
int PipeWireDevice::Query(AudioDirection, const TWaveFormatEx& format)
{
    const SampleFormat f = SampleFormat::From(format);
    if (!f.Valid() || (f.kind != SampleKind::U8 && f.kind != SampleKind::S16) || f.channels < 1 || f.channels > 2)
        return AR_BadFormat;
    return AR_NoError;
}

PipeWireDevice::PipeWireDevice(AudioDirection direction, int deviceId, const TWaveFormatEx& format, Callback callback)
    : AudioDevice(direction, deviceId, format, std::move(callback))
{
    // m_initialised lets Disconnect balance this call even when the loop or the context could not
    // be made.
    pw_init(nullptr, nullptr); // pw_deinit in Disconnect
    m_initialised = true;
    const SampleFormat f = SampleFormat::From(format);
    // Bytes per frame. ProcessStream converts between bytes and frames with it and skips the work
    // when it is zero.
    m_stride = f.blockAlign;
    m_loop = pw_thread_loop_new("sonalyx-pipewire", nullptr);
    m_context = m_loop ? pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0) : nullptr;
    // m_connected stays false on this path, and the destructor's Disconnect still destroys
    // whatever was created.
    if (!m_context || pw_thread_loop_start(m_loop) < 0) {
        m_openResult = AR_NoMem;
        return;
    }
    const bool input = direction == AudioDirection::Input;
    // The loop thread is already running, so the core and stream calls below must hold its lock.
    pw_thread_loop_lock(m_loop);
    m_core = pw_context_connect(m_context, nullptr, 0);
    if (!m_core) {
        pw_thread_loop_unlock(m_loop);
        m_openResult = AR_NoDriver; // no server to connect to
        return;
    }
    // In the latency property below, 48000 Hz gives 2400/48000 (50 ms), while 4000 Hz gives 200,
    // which is raised to 256/4000.
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, input ? "Capture" : "Playback",
                                             PW_KEY_MEDIA_ROLE, "Production", PW_KEY_APP_NAME, "Sonalyx", PW_KEY_NODE_NAME,
                                             input ? "sonalyx-capture" : "sonalyx-playback", nullptr);
    // Large cycles (the server clamps them to its largest quantum): an analyzer wants every
    // block, not the lowest latency, and the queued buffers hold it anyway.
    pw_properties_setf(props, PW_KEY_NODE_LATENCY, "%u/%u", std::max(256u, f.rate / 20), f.rate);
    m_stream = pw_stream_new(m_core, "Sonalyx", props);
    int r = m_stream ? 0 : -1;
    if (m_stream) {
        // The hook must outlive the listener. Disconnect frees it only after the stream is
        // destroyed and the loop thread has stopped.
        m_hook = new spa_hook{};
        pw_stream_add_listener(m_stream, m_hook, &StreamEvents, this);
        spa_audio_info_raw info{};
        // U8 maps to U8, and every other kind is sent as little-endian S16.
        info.format = f.kind == SampleKind::U8 ? SPA_AUDIO_FORMAT_U8 : SPA_AUDIO_FORMAT_S16_LE;
        info.channels = f.channels;
        info.rate = f.rate;
        if (f.channels == 2) {
            info.position[0] = SPA_AUDIO_CHANNEL_FL;
            info.position[1] = SPA_AUDIO_CHANNEL_FR;
        } else {
            info.position[0] = SPA_AUDIO_CHANNEL_MONO;
        }
        // The pod lives on the stack; the built EnumFormat parameter is used only by the connect
        // call within this scope.
        uint8_t pod[1024];
        spa_pod_builder b{};
        spa_pod_builder_init(&b, pod, sizeof pod);
        const spa_pod* params[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
        // The server's data thread calls us: a loop thread busy elsewhere would lose blocks.
        const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                        PW_STREAM_FLAG_INACTIVE | PW_STREAM_FLAG_RT_PROCESS);
        // INACTIVE connects the stream paused until Run activates it, and MAP_BUFFERS makes d.data
        // usable directly in ProcessStream.
        r = pw_stream_connect(m_stream, input ? PW_DIRECTION_INPUT : PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1);
    }
    pw_thread_loop_unlock(m_loop);
    if (r < 0) {
        m_openResult = AR_Error;
        return;
    }
    // Only from here on does an error or unconnected state count as a lost device.
    m_connected = true;
    BeginNotifications();
}

PipeWireDevice::~PipeWireDevice()
{
    // The base closes an open device while the stream still exists. Disconnect then runs in every
    // case.
    if (m_connected)
        CloseForDestruction();
    Disconnect();
}

void PipeWireDevice::Disconnect()
{
    // Loop creation failed, so only the pw_init needs balancing.
    if (!m_loop) {
        if (m_initialised)
            pw_deinit();
        m_initialised = false;
        return;
    }
    // Lowered before teardown, so the stream's own change to unconnected during
    // pw_stream_disconnect is not reported as a lost device.
    m_connected = false;
    pw_thread_loop_lock(m_loop);
    if (m_stream) {
        pw_stream_disconnect(m_stream);
        pw_stream_destroy(m_stream);
        m_stream = nullptr;
    }
    if (m_core) {
        pw_core_disconnect(m_core);
        m_core = nullptr;
    }
    pw_thread_loop_unlock(m_loop);
    // The loop thread is stopped before the hook is freed and the context destroyed, so no
    // callback can touch them.
    pw_thread_loop_stop(m_loop);
    delete m_hook;
    m_hook = nullptr;
    if (m_context) {
        pw_context_destroy(m_context);
        m_context = nullptr;
    }
    pw_thread_loop_destroy(m_loop);
    m_loop = nullptr;
    pw_deinit();
    // After Shutdown, the destructor's second call finds m_loop null and m_initialised false, so
    // it returns without a second pw_deinit.
    m_initialised = false;
}

// The server's data thread. Halt waits until no call is in here, so once it returns no block is
// in flight.
void PipeWireDevice::ProcessStream()
{
    // Counts this call for Halt's wait. The increment comes before m_active is read, and the
    // destructor decrements on every return path, including the early one.
    struct InProcess {
        std::atomic<int>& count;
        explicit InProcess(std::atomic<int>& c) : count(c) { count.fetch_add(1); }
        ~InProcess() { count.fetch_sub(1); }
    } inProcess(m_inProcess);
    pw_buffer* b = pw_stream_dequeue_buffer(m_stream);
    if (!b)
        return;
    spa_data& d = b->buffer->datas[0];
    if (d.data && m_stride > 0) {
        uint8_t* base = static_cast<uint8_t*>(d.data);
        if (Direction() == AudioDirection::Input) {
            // Offset and size are clamped to the mapped area. For example, offset 100, size 5000
            // and maxsize 4096 give 3996 bytes, which is 999 frames at stride 4. A partial frame
            // is dropped.
            const uint32_t offset = std::min(d.chunk->offset, d.maxsize);
            const uint32_t size = std::min(d.chunk->size, d.maxsize - offset);
            if (m_active.load())
                Process(base + offset, nullptr, size / m_stride);
        } else {
            // For example, maxsize 8192 at stride 4 gives 2048 frames, and a request of 480 cuts
            // that to 480. The chunk fields are then rewritten to describe exactly those frames
            // from offset 0.
            uint32_t frames = d.maxsize / m_stride;
            if (b->requested > 0)
                frames = std::min<uint32_t>(frames, static_cast<uint32_t>(b->requested));
            if (m_active.load())
                Process(nullptr, base, frames);
            else
                std::memset(base, SampleFormat::From(Format()).SilenceByte(), size_t(frames) * m_stride);
            d.chunk->offset = 0;
            d.chunk->stride = static_cast<int32_t>(m_stride);
            d.chunk->size = frames * m_stride;
        }
    }
    // The buffer goes back to the stream whether or not its data was touched.
    pw_stream_queue_buffer(m_stream, b);
}

void PipeWireDevice::StreamStateChanged(int State, const char*)
{
    // A stream that errs or falls unconnected while this side holds it has lost its server.
    if (m_connected.load() && (State == PW_STREAM_STATE_ERROR || State == PW_STREAM_STATE_UNCONNECTED))
        Fail(AR_DeviceLost);
}

// m_active is raised before activation, so the first cycle after activation already calls Process.
int PipeWireDevice::Run()
{
    if (!m_stream)
        return AR_InvalidHandle;
    pw_thread_loop_lock(m_loop);
    m_active = true;
    const int r = pw_stream_set_active(m_stream, true);
    pw_thread_loop_unlock(m_loop);
    return r < 0 ? AR_Error : AR_NoError;
}

// drain is ignored: queued playback is not waited for.
int PipeWireDevice::Halt(bool)
{
    if (!m_stream)
        return AR_InvalidHandle;
    // Both sides sequentially consistent: either the data thread sees the flag down, or this
    // sees it inside and waits for it to leave (a block's copy, microseconds).
    m_active = false;
    while (m_inProcess.load() > 0)
        std::this_thread::yield();
    // Deactivation comes only after the wait, so after Halt Process is not called again until Run.
    pw_thread_loop_lock(m_loop);
    pw_stream_set_active(m_stream, false);
    pw_thread_loop_unlock(m_loop);
    return AR_NoError;
}

void PipeWireDevice::Shutdown()
{
    // The destructor may call Disconnect again; the second call does nothing.
    Disconnect();
}

} // namespace platform
