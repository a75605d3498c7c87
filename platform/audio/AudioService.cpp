/*
 * Keeps one process-wide registry of capture and playback devices, built on first use from a
 * running PipeWire server, PortAudio's default host API plus its JACK devices, and the built-in
 * virtual devices, as SONALYX_AUDIO selects. Every public AudioService call takes the registry
 * mutex, loads the lists if needed and resolves a device number, or AudioMapper, to a list index.
 * Open copies the entry, releases the lock, checks the format and builds the matching back end
 * object. GetCaps probes a PortAudio device's format bits on first request and caches them in its
 * entry until Rescan clears the lists, which it does only while no device object exists.
 */
#include "platform/audio/AudioService.h"
#include "platform/audio/AudioResult.h"
#include "platform/audio/PortAudioDevice.h"
#if defined(SONALYX_HAVE_PIPEWIRE)
#include "platform/audio/PipeWireDevice.h"
#endif
#include "platform/audio/SampleFormat.h"
#include "platform/audio/VirtualDevice.h"
#include "platform/audio/VirtualHost.h"

#include <portaudio.h>
#if defined(SONALYX_HAVE_ALSA)
#include <alsa/asoundlib.h>
#endif

#include <cstdlib>
#include <cstring>
#if !defined(_WIN32)
#include <dlfcn.h>
#endif
#include <mutex>
#include <vector>

#if !defined(_WIN32)
// PortAudio's JACK back end asserts that these succeed, and they fail when the JACK server has
// gone away under the program (a stopped jackd): the process would abort at the next rescan or
// at exit. The client is freed either way, so a failure is reported to PortAudio as success.
// Defined in the program, they take the place of the JACK library's own for the whole process.
namespace {
// RTLD_NEXT finds the next definition of name after this object in search order; dlsym gives null
// when no later object defines it, and the wrappers below then skip the call and still return 0.
template <typename Fn>
Fn NextDefinition(const char* name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C" int jack_deactivate(void* client)
{
    // The function-local static resolves the real symbol once, on the first call, and every later
    // call reuses it.
    static const auto real = NextDefinition<int (*)(void*)>("jack_deactivate");
    if (real)
        real(client);
    return 0;
}

extern "C" int jack_client_close(void* client)
{
    static const auto real = NextDefinition<int (*)(void*)>("jack_client_close");
    if (real)
        real(client);
    return 0;
}

extern "C" int jack_port_unregister(void* client, void* port)
{
    static const auto real = NextDefinition<int (*)(void*, void*)>("jack_port_unregister");
    if (real)
        real(client, port);
    return 0;
}
#endif

namespace platform {

namespace {

// Reported only for AudioMapper by GetCaps and DeviceName; ResolvedDeviceName returns the real
// entry's name instead.
constexpr const char* kMapperName = "System default";
constexpr const char* kPipeWireName = "PipeWire (shared)";

// real is set for PipeWire and PortAudio entries; built-in entries keep it false and are told
// apart by kind. paIndex stays -1 except for PortAudio entries, and capsKnown stays false only for
// those until ProbeCaps runs.
struct Entry {
    bool real = false;
    bool pipewire = false; // the PipeWire server's route: the default source and sink
    int paIndex = -1;
    VirtualKind kind = VirtualKind::TestSignal;
    std::string name;
    bool capsKnown = false;
    AudioCaps caps;
};

#if defined(SONALYX_HAVE_ALSA)
// ALSA prints every card it fails to probe; the service reports its own errors.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
#endif

// Every member below expects the caller to hold mutex; the destructor unloads at static
// destruction.
class Registry {
public:
    static Registry& Instance()
    {
        static Registry r;
        return r;
    }
    ~Registry() { Unload(); }

    std::mutex mutex;

    void EnsureLoaded()
    {
        if (!m_loaded)
            Load();
    }
    // PortAudio is terminated only when no device object and no abandoned stream remain; otherwise
    // m_paReady stays true and the next Load reuses the library instead of initializing it again.
    void Unload()
    {
        m_lists[0].clear();
        m_lists[1].clear();
        if (m_paReady && AudioDevice::Alive() == 0 && PortAudioDevice::AbandonedStreams() == 0) {
            Pa_Terminate();
            m_paReady = false;
        }
        m_loaded = false;
    }
    // Index 0 is input and 1 is output, the same order as the d loops in Load.
    std::vector<Entry>& List(AudioDirection d) { return m_lists[d == AudioDirection::Input ? 0 : 1]; }
    int Mapper(AudioDirection d) const { return m_mapper[d == AudioDirection::Input ? 0 : 1]; }

    // The list index for a device number, -1 when there is none.
    int Resolve(AudioDirection d, int id)
    {
        const int count = static_cast<int>(List(d).size());
        // The mapper index is itself -1 when the list is empty. With three inputs, id 2 gives 2
        // while 3 and -2 give -1.
        if (id == AudioMapper)
            return Mapper(d);
        return (id >= 0 && id < count) ? id : -1;
    }

private:
    void Load()
    {
        const char* env = std::getenv("SONALYX_AUDIO");
        const std::string mode = env ? env : "";
        // Any value other than "virtual" lists the real devices and any other than "portaudio" the
        // built-ins, so leaving it unset lists both.
        const bool wantReal = mode != "virtual";
        const bool wantVirtual = mode != "portaudio";
        int defaults[2] = {-1, -1};
        // PipeWire loads first so its entries take index 0 and the default slots; PortAudio's
        // default then fills only a slot still at -1.
        if (wantReal)
            LoadPipeWire(defaults);
        if (wantReal)
            LoadPortAudio(defaults);
        if (wantVirtual) {
            List(AudioDirection::Input).push_back(Virtual(VirtualKind::TestSignal, "Test signal (built-in)"));
            List(AudioDirection::Input).push_back(Virtual(VirtualKind::LoopbackIn, "Software loopback (built-in)"));
            List(AudioDirection::Output).push_back(Virtual(VirtualKind::LoopbackOut, "Software loopback (built-in)"));
        }
        for (int i = 0; i < 2; ++i) {
            const auto& list = m_lists[i];
            m_mapper[i] = defaults[i];
            // No real default: the first listed device, a built-in one when nothing real exists.
            if (m_mapper[i] < 0 && !list.empty())
                m_mapper[i] = 0;
        }
        m_loaded = true;
    }

    static Entry Virtual(VirtualKind kind, const char* name)
    {
        Entry e;
        e.kind = kind;
        e.name = name;
        e.capsKnown = true;
        e.caps.name = name;
        // 0x0FFF sets all twelve AudioFormatBits, AF_1M08 through AF_4S16.
        e.caps.formats = 0x0FFF;
        e.caps.channels = 8;
        e.caps.driverVersion = 0x0100;
        return e;
    }

    // A running sound server comes first and is the default: it shares the card with the
    // desktop's other programs, where an ALSA device would be held by this one alone.
    void LoadPipeWire(int defaults[2])
    {
#if defined(SONALYX_HAVE_PIPEWIRE)
        // Without a server nothing is added and defaults stay -1, leaving them to PortAudio.
        if (!PipeWireDevice::ServerRunning())
            return;
        for (int d = 0; d < 2; ++d) {
            Entry e;
            e.real = true;
            e.pipewire = true;
            e.name = kPipeWireName;
            e.capsKnown = true;
            e.caps.name = kPipeWireName;
            e.caps.formats = 0x0FFF;
            e.caps.channels = 2;
            e.caps.driverVersion = 0x0003;
            // The entry's index is its position before the push_back.
            defaults[d] = static_cast<int>(m_lists[d].size());
            m_lists[d].push_back(std::move(e));
        }
#else
        (void)defaults;
#endif
    }

    void LoadPortAudio(int defaults[2])
    {
#if defined(SONALYX_HAVE_ALSA)
        // Installed before Pa_Initialize, which probes the ALSA cards.
        snd_lib_error_set_handler(&QuietAlsa);
#endif
        if (!m_paReady) {
            // On failure the lists get no PortAudio entries and m_paReady stays false, so the next
            // Load tries again.
            if (Pa_Initialize() != paNoError)
                return;
            m_paReady = true;
        }
        const PaHostApiIndex host = Pa_GetDefaultHostApi();
        // Negative when PortAudio has no JACK host API, so no device's hostApi matches it.
        const PaHostApiIndex jack = Pa_HostApiTypeIdToHostApiIndex(paJACK);
        const PaHostApiInfo* hostInfo = host >= 0 ? Pa_GetHostApiInfo(host) : nullptr;
        const int n = Pa_GetDeviceCount();
        for (int i = 0; i < n; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (!info || (info->hostApi != host && info->hostApi != jack))
                continue;
            // PortAudio keeps the JACK client of a server that went away under a running stream
            // until the process ends: its ports cannot work again.
            if (info->hostApi == jack && PortAudioDevice::AbandonedStreams() > 0)
                continue;
            // A device with both input and output channels gets an entry in each list, each at its
            // own index there.
            for (int d = 0; d < 2; ++d) {
                const int channels = d == 0 ? info->maxInputChannels : info->maxOutputChannels;
                if (channels <= 0)
                    continue;
                Entry e;
                e.real = true;
                e.paIndex = i;
                e.name = info->name ? info->name : "";
                if (info->hostApi == jack)
                    e.name += " (JACK)"; // a JACK server calls its ports just "system"
                const int def = hostInfo ? (d == 0 ? hostInfo->defaultInputDevice : hostInfo->defaultOutputDevice) : -1;
                // Only the first match counts, and a PipeWire default already set keeps its slot.
                if (i == def && defaults[d] < 0)
                    defaults[d] = static_cast<int>(m_lists[d].size());
                m_lists[d].push_back(std::move(e));
            }
        }
    }

    bool m_loaded = false;
    bool m_paReady = false;
    std::vector<Entry> m_lists[2];
    int m_mapper[2] = {-1, -1};
};

// Standard formats probed for the capability bits, in bit order. A device that runs at one fixed
// rate, as a JACK server does, takes them all: the stream converts.
void ProbeCaps(AudioDirection d, Entry& e)
{
    const PaDeviceInfo* info = Pa_GetDeviceInfo(e.paIndex);
    e.caps.name = e.name;
    // A missing device info gives 0 channels.
    e.caps.channels = static_cast<uint16_t>(info ? (d == AudioDirection::Input ? info->maxInputChannels : info->maxOutputChannels) : 0);
    const PaVersionInfo* v = Pa_GetVersionInfo();
    // The PortAudio version packed as AudioCaps expects: 19.7 gives (19 << 8) | 7 = 0x1307.
    e.caps.driverVersion = v ? static_cast<uint32_t>((v->versionMajor << 8) | (v->versionMinor & 0xFF)) : 0;
    const uint32_t rates[3] = {11025, 22050, 44100};
    uint32_t bit = 1;
    for (uint32_t rate : rates) {
        for (uint16_t bits : {8, 16}) {
            for (uint16_t ch : {1, 2}) {
                SampleFormat f;
                f.kind = bits == 8 ? SampleKind::U8 : SampleKind::S16;
                f.channels = ch;
                f.rate = rate;
                f.blockAlign = static_cast<uint16_t>(ch * bits / 8);
                // Bit order within a rate class: mono 8, stereo 8, mono 16, stereo 16.
                const uint32_t b = bit << ((bits == 16 ? 2 : 0) + (ch == 2 ? 1 : 0));
                // At 22050 Hz bit is 0x10; 16-bit stereo shifts it by 2 + 1 = 3, giving 0x80,
                // which is AF_2S16.
                if (PortAudioDevice::Query(d, e.paIndex, f) == AR_NoError)
                    e.caps.formats |= b;
            }
        }
        // The next rate class sits four bits higher: 0x1, 0x10, 0x100.
        bit <<= 4;
    }
    e.capsKnown = true;
}

} // namespace

int AudioService::DeviceCount(AudioDirection direction)
{
    Registry& r = Registry::Instance();
    std::lock_guard lock(r.mutex);
    // The first call of any service method builds the lists.
    r.EnsureLoaded();
    return static_cast<int>(r.List(direction).size());
}

int AudioService::GetCaps(AudioDirection direction, int deviceId, AudioCaps& caps)
{
    Registry& r = Registry::Instance();
    std::lock_guard lock(r.mutex);
    r.EnsureLoaded();
    const int index = r.Resolve(direction, deviceId);
    if (index < 0)
        return AR_BadDeviceId;
    Entry& e = r.List(direction)[index];
    // Probing runs under the registry mutex, once per entry until a Rescan reloads the list.
    if (!e.capsKnown)
        ProbeCaps(direction, e);
    caps = e.caps;
    // The mapper reports the caps of the device it resolves to, under its own name.
    if (deviceId == AudioMapper)
        caps.name = kMapperName;
    return AR_NoError;
}

std::string AudioService::DeviceName(AudioDirection direction, int deviceId)
{
    Registry& r = Registry::Instance();
    std::lock_guard lock(r.mutex);
    r.EnsureLoaded();
    const int index = r.Resolve(direction, deviceId);
    if (index < 0)
        return {};
    return deviceId == AudioMapper ? kMapperName : r.List(direction)[index].name;
}

std::string AudioService::ResolvedDeviceName(AudioDirection direction, int deviceId)
{
    Registry& r = Registry::Instance();
    std::lock_guard lock(r.mutex);
    r.EnsureLoaded();
    const int index = r.Resolve(direction, deviceId);
    return index < 0 ? std::string() : r.List(direction)[index].name;
}

int AudioService::Open(AudioDirection direction, int deviceId, const TWaveFormatEx& format,
                       AudioDevice::Callback callback, std::unique_ptr<AudioDevice>& device, uint32_t flags)
{
    Registry& r = Registry::Instance();
    std::unique_lock lock(r.mutex);
    r.EnsureLoaded();
    // An empty list is AR_NoDriver, checked before the id, so any id gives it then.
    if (r.List(direction).empty())
        return AR_NoDriver;
    const int index = r.Resolve(direction, deviceId);
    if (index < 0)
        return AR_BadDeviceId;
    // A copy, so that the lock can be released before the slow open and the entry no longer refers
    // into the shared list.
    const Entry e = r.List(direction)[index];
    lock.unlock();

    // The format is checked after the id, so an unknown id is reported as AR_BadDeviceId even with
    // a bad format.
    const SampleFormat f = SampleFormat::From(format);
    if (!f.Valid())
        return AR_BadFormat;
    const bool query = (flags & AO_QueryFormat) != 0;
#if defined(SONALYX_HAVE_PIPEWIRE)
    if (e.pipewire) {
        // PipeWire checks the raw wave format and PortAudio the converted SampleFormat; with
        // AO_QueryFormat the query result is returned as it is and device is left untouched.
        const int q = PipeWireDevice::Query(direction, format);
        if (q != AR_NoError || query)
            return q;
        // The list index is passed, not deviceId, so a device opened through AudioMapper reports
        // the resolved index from DeviceId.
        auto d = std::make_unique<PipeWireDevice>(direction, index, format, std::move(callback));
        if (d->OpenResult() != AR_NoError)
            return d->OpenResult();
        device = std::move(d);
        return AR_NoError;
    }
#endif
    if (e.real) {
        const int q = PortAudioDevice::Query(direction, e.paIndex, f);
        if (q != AR_NoError || query)
            return q;
        auto d = std::make_unique<PortAudioDevice>(direction, index, e.paIndex, format, std::move(callback));
        // A failed constructor's object is destroyed when d leaves scope and device keeps its
        // previous value.
        if (d->OpenResult() != AR_NoError)
            return d->OpenResult();
        device = std::move(d);
        return AR_NoError;
    }
    if (!VirtualDevice::Accepts(f))
        return AR_BadFormat;
    if (query)
        return AR_NoError;
    // When the loopback output cannot be claimed, the open fails with AR_Allocated before any
    // object is built.
    if (e.kind == VirtualKind::LoopbackOut && !VirtualHost::Instance().ClaimCableOutput())
        return AR_Allocated;
    device = std::make_unique<VirtualDevice>(e.kind, index, format, std::move(callback));
    return AR_NoError;
}

int AudioService::Rescan()
{
    Registry& r = Registry::Instance();
    std::lock_guard lock(r.mutex);
    // Checked under the registry mutex, so no Open can read the lists while they are cleared.
    if (AudioDevice::Alive() > 0)
        return AR_Allocated;
    r.Unload();
    return AR_NoError;
}

bool AudioErrorText(int result, std::string& text)
{
    if (result >= AR_HostBase && result <= AR_HostLast) {
        // A code maps back as AR_HostBase + k to paNotInitialized + k; 1000 gives paNotInitialized
        // itself.
        const std::string host = Pa_GetErrorText(static_cast<PaError>(result - AR_HostBase + paNotInitialized));
        // PortAudio returns this text for codes it does not know, and the function then reports no
        // text.
        if (host == "Invalid error code")
            return false;
        text = host;
        return true;
    }
    const char* t = nullptr;
    switch (result) {
    case AR_NoError: t = "The operation completed successfully"; break;
    case AR_Error: t = "The audio device reported an unspecified error"; break;
    case AR_BadDeviceId: t = "The device number is out of range"; break;
    case AR_Allocated: t = "The device is already in use"; break;
    case AR_InvalidHandle: t = "The device is not open"; break;
    case AR_NoDriver: t = "No audio device is installed"; break;
    case AR_NoMem: t = "Not enough memory, or too many buffers queued"; break;
    case AR_NotSupported: t = "The device does not support this operation"; break;
    case AR_InvalidParam: t = "An invalid parameter was passed to the audio device"; break;
    case AR_WrongThread: t = "The device cannot be closed from its own notification"; break;
    case AR_DeviceLost: t = "The audio device stopped working: it was removed or its driver failed"; break;
    case AR_BadFormat: t = "The device does not support this wave format"; break;
    case AR_StillPlaying: t = "Buffers are still queued at the device"; break;
    case AR_Unprepared: t = "The buffer has not been prepared"; break;
    // Codes not listed leave text untouched and return false.
    default: return false;
    }
    text = t;
    return true;
}

} // namespace platform
