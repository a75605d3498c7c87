// The analyzer's real-time chain as the main window wires it, fed generated 44.1 kHz 16-bit
// stereo in 16384-byte buffers as fast as it goes. Every block that real time would hand the
// displays is handed to them and drawn into their off-screen images, and the 25 ms peak timer
// ticks as often as it would in real time, so the CPU time measured here is what the same
// stretch of audio costs live.
//
// First line: chain audio_s=<s> cpu_s=<s> load_pct=<cpu_s/audio_s*100> (process CPU time,
// set-up excluded). Then a second, instrumented run prints one "component" line each, self
// CPU time only, so the next person knows what to optimise.
// Options: --seconds=<audio seconds> (default 600), --no-breakdown.
#include "analysis/MMLevel.h"
#include "analysis/MMOscope.h"
#include "analysis/MMPeakDetect.h"
#include "analysis/MMSpectrum.h"
#include "framework/MMAllocator.h"
#include "framework/MMConnector.h"
#include "framework/MMPCMSupport.h"
#include "framework/MMSoundComponent.h"
#include "framework/PeakTimerService.h"
#include "platform/MessageWindow.h"

#include <QApplication>
#include <QWidget>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int SampleRate = 44100;
constexpr int BytesPerSecond = SampleRate * 4;
constexpr int BufferBytes = 16384;
// The signal repeats after this many frames; a power of two so that every tone below fits a
// whole number of cycles and the loop has no seam.
constexpr int TableFrames = 1 << 18;

double ProcessCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

// Self-time accounting: a section's time excludes the sections entered inside it.
struct Section {
    std::string name;
    double selfSeconds = 0;
    long calls = 0;
};

bool g_timing = false;
long g_deliveries = 0;
struct Scope;
Scope* g_current = nullptr;

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Thread CPU time, not the wall clock: other work on a busy machine must not land in a section.
// Reading it costs about 0.2 us, part of which each section carries.
struct Scope {
    Section& section;
    Scope* parent = nullptr;
    double start = 0;
    double childSeconds = 0;
    bool active;

    explicit Scope(Section& s) : section(s), active(g_timing)
    {
        ++section.calls;
        if (!active)
            return;
        parent = g_current;
        g_current = this;
        start = ThreadCpuSeconds();
    }
    ~Scope()
    {
        if (!active)
            return;
        const double dt = ThreadCpuSeconds() - start;
        section.selfSeconds += dt - childSeconds;
        if (parent)
            parent->childSeconds += dt;
        g_current = parent;
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// The real components with a timing shell around the calls the chain makes.
template <class Display> class Timed : public Display {
public:
    Timed(QWidget* parent, const char* name)
        : Display(parent), section{name}, paintSection{std::string(name) + " paint"}
    {
        this->setObjectName(name);
    }
    void ProcessPCMBlock(const void* Data) override
    {
        Scope s(section);
        ++g_deliveries;
        Display::ProcessPCMBlock(Data);
    }
    Section section;
    Section paintSection;

protected:
    // The screen copies that Qt merges and paints when the event loop runs.
    void paintEvent(QPaintEvent* Event) override
    {
        Scope s(paintSection);
        Display::paintEvent(Event);
    }
};

class TimedConnector : public TMMConnector {
public:
    explicit TimedConnector(const char* name) : section{name} { SetName(name); }
    void BufferReady(PWaveHdr lpWaveHdr) override
    {
        Scope s(section);
        TMMConnector::BufferReady(lpWaveHdr);
    }
    void Pass()
    {
        Scope s(section);
        RefreshDisplays();
    }
    Section section;
};

class TimedPeakDetect : public TMMPeakDetect {
public:
    explicit TimedPeakDetect(const char* name) : section{name} { SetName(name); }
    void BufferReady(PWaveHdr lpWaveHdr) override
    {
        Scope s(section);
        TMMPeakDetect::BufferReady(lpWaveHdr);
    }
    Section section;
};

// Stands in for the input device: a sound component that pushes what it captured.
class GeneratorSource : public TMMCustomSoundComponent {
public:
    GeneratorSource() { SetName("source"); }
    void SetNumBuffers(int) override {}
    int GetNumBuffers() const override { return 2; }
    void SetDeviceID(TMMDeviceId) override {}
    TMMDeviceId GetDeviceID() const override { return 0; }
    void SetProductName(const std::string&) override {}
    std::string GetProductName() const override { return "generated"; }
    void SetCallBackMode(TMMCBMode) override {}
    TMMCBMode GetCallBackMode() const override { return cmWindow; }
};

// A tone mix plus noise, different on the two channels, made once at set-up: producing it per
// buffer would measure the generator, not the chain. Tones sit on exact cycles of the table.
std::vector<int16_t> MakeSignal()
{
    std::vector<int16_t> table(2 * static_cast<size_t>(TableFrames));
    std::mt19937 gen(4711);
    std::normal_distribution<double> noise(0.0, 300.0);
    const double twoPi = 2 * 3.14159265358979323846;
    auto cycles = [](double hz) { return std::round(hz * TableFrames / SampleRate); };
    const double left[][2] = {{cycles(440), 9000}, {cycles(1000), 6000}, {cycles(6300), 2500}};
    const double right[][2] = {{cycles(220), 8000}, {cycles(2500), 5000}, {cycles(12000), 1500}};
    for (int n = 0; n < TableFrames; ++n) {
        double l = noise(gen), r = noise(gen);
        const double phase = twoPi * n / TableFrames;
        for (const auto& t : left)
            l += t[1] * std::sin(phase * t[0]);
        for (const auto& t : right)
            r += t[1] * std::sin(phase * t[0]);
        table[2 * size_t(n)] = static_cast<int16_t>(std::lround(std::clamp(l, -32768.0, 32767.0)));
        table[2 * size_t(n) + 1] = static_cast<int16_t>(std::lround(std::clamp(r, -32768.0, 32767.0)));
    }
    return table;
}

// The wiring of the main window's live mode: input -> MMConnector1 (both level meters, the two
// scopes of the correlation store, the spectrum) -> conect2 (player meters, generator scope)
// -> MMPeakDetect1 -> MMPeakDetect2. All displays are on one shown window, since hidden ones
// skip their work; in the program the panels of conect2's displays are shown one at a time.
struct Chain {
    QWidget window;
    QWidget* pan_Level;
    QWidget* pan_top;
    QWidget* PanPlayer;
    QWidget* PanGenerat;
    GeneratorSource source;
    TimedConnector MMConnector1{"MMConnector1"};
    TimedConnector conect2{"conect2"};
    TimedPeakDetect MMPeakDetect1{"MMPeakDetect1"};
    TimedPeakDetect MMPeakDetect2{"MMPeakDetect2"};
    Timed<TMMLevel>* MMLevel1;
    Timed<TMMLevel>* MMLevel2;
    Timed<TMMLevel>* MMLevel3;
    Timed<TMMLevel>* MMLevel4;
    Timed<TMMOscope>* os_l;
    Timed<TMMOscope>* os_r;
    Timed<TMMOscope>* MMOscope1;
    Timed<TMMSpectrum>* MMSpectrum1;
    Section sourceSection{"source (buffer fill)"};
    Section timerSection{"peak timer ticks (level and spectrum peaks)"};
    Section eventsSection{"event processing (besides the paints)"};

    TMMAllocator pool;
    void* block = nullptr;
    PWaveHdr hdr = nullptr;
    std::vector<int16_t> signal = MakeSignal();
    size_t signalFrame = 0;
    static constexpr long PassesPerFrame = 16;
    long passes = 0;

    Chain()
    {
        window.resize(1200, 1000);
        pan_top = Panel(0, 0, 1024, 57);
        pan_Level = Panel(1030, 60, 115, 420);
        PanPlayer = Panel(0, 480, 990, 213);
        PanGenerat = Panel(0, 700, 990, 213);

        auto level = [this](const char* name, int left, int width, TMMChannel channel) {
            auto* l = new Timed<TMMLevel>(pan_Level, name);
            l->SetKind(lkVertical);
            l->SetBitLength(b16Bit);
            l->SetMode(mStereo);
            l->setGeometry(left, 11, width, 400);
            l->SetChannel(channel);
            return l;
        };
        MMLevel1 = level("MMLevel1", 4, 22, chLeft);
        MMLevel2 = level("MMLevel2", 88, 22, chRight);
        MMLevel3 = new Timed<TMMLevel>(PanPlayer, "MMLevel3");
        MMLevel3->setGeometry(600, 40, 300, 14);
        MMLevel3->SetChannel(chLeft);
        MMLevel4 = new Timed<TMMLevel>(PanPlayer, "MMLevel4");
        MMLevel4->setGeometry(600, 60, 300, 14);
        MMLevel4->SetChannel(chRight);

        // The main window keeps these two just above its visible area; here they are on screen.
        os_l = new Timed<TMMOscope>(pan_top, "os_l");
        // Above the strip, as the main window places them: nobody sees them.
        os_l->setGeometry(0, -200, 200, 200);
        os_l->SetChannel(chLeft);
        os_r = new Timed<TMMOscope>(pan_top, "os_r");
        os_r->setGeometry(210, -200, 200, 200);
        os_r->SetChannel(chRight);
        MMOscope1 = new Timed<TMMOscope>(PanGenerat, "MMOscope1");
        MMOscope1->setGeometry(700, 10, 280, 185);

        MMSpectrum1 = new Timed<TMMSpectrum>(&window, "MMSpectrum1");
        MMSpectrum1->setGeometry(0, 60, 1024, 400);
        MMSpectrum1->SetSampleRate(SampleRate);
        MMSpectrum1->SetBitLength(b16Bit);
        MMSpectrum1->SetMode(mStereo);
        MMSpectrum1->SetFFTLength(2048);
        MMSpectrum1->SetLogFreq(true);
        MMSpectrum1->SetLogAmp(true);
        MMSpectrum1->SetWindow(fwWelch);
        MMSpectrum1->SetDecayMode(dmStepUp);
        MMSpectrum1->SetDecay(7);
        MMSpectrum1->SetVerticalScale(7);
        MMSpectrum1->SetPeakSpeed(1);
        MMSpectrum1->SetDisplayPeak(true);
        MMSpectrum1->SetDrawFreqScale(true);
        MMSpectrum1->SetDrawAmpScale(true);
        MMSpectrum1->SetDrawGrid(true);
        MMSpectrum1->SetColors(scBar1, Qt::yellow);
        MMSpectrum1->SetColors(scBar2, Qt::yellow);
        MMSpectrum1->SetPoint1(85);
        MMSpectrum1->SetPoint2(86);
        MMSpectrum1->SetSpotSpace(0);

        MMConnector1.TriggerMode = tmDownFlank;
        conect2.SetSpeed(1000);
        conect2.TriggerMode = tmUpFlank;
        // The bench runs the refresh passes itself instead of waiting for the clock: without
        // synchronisation each pass hands every group its next block.
        for (TMMConnector* c : {static_cast<TMMConnector*>(&MMConnector1), static_cast<TMMConnector*>(&conect2)}) {
            c->Synchronize = false;
            c->SetRealTime(false);
        }
        MMPeakDetect1.SetFFTLength(16384);
        MMPeakDetect1.SetWindow(fwWelch);
        MMPeakDetect2.SetFFTLength(8192);

        source.SetOutput(&MMConnector1);
        MMConnector1.SetOutput(&conect2);
        conect2.SetOutput(&MMPeakDetect1);
        MMPeakDetect1.SetOutput(&MMPeakDetect2);
        MMConnector1.SetLevel1(MMLevel1);
        MMConnector1.SetLevel2(MMLevel2);
        conect2.SetLevel1(MMLevel3);
        conect2.SetLevel2(MMLevel4);
        MMConnector1.SetOscope1(os_l);
        MMConnector1.SetOscope2(os_r);
        conect2.SetOscope1(MMOscope1);
        MMConnector1.SetSpectrum(0, MMSpectrum1);

        window.show();

        TWaveFormatEx f{};
        BuildPCMFormat(f, 16, 2, SampleRate);
        source.SetWaveFormat(&f);
        source.SetBufferSize(BufferBytes);
        source.Opened();
        source.Started();
        block = pool.Alloc(GMEM_ZEROINIT, sizeof(TMMWaveHdr) + BufferBytes);
        hdr = InitWaveHdr(block, BufferBytes);
    }
    ~Chain()
    {
        source.Stopped();
        source.Closed();
        pool.Free(block);
    }
    QWidget* Panel(int x, int y, int w, int h)
    {
        auto* p = new QWidget(&window);
        p->setGeometry(x, y, w, h);
        return p;
    }

    std::vector<Section*> Sections()
    {
        std::vector<Section*> all;
        auto add = [&all](auto* d) {
            all.push_back(&d->section);
            all.push_back(&d->paintSection);
        };
        add(MMLevel1);
        add(MMLevel2);
        add(MMLevel3);
        add(MMLevel4);
        add(os_l);
        add(os_r);
        add(MMOscope1);
        add(MMSpectrum1);
        for (Section* x : {&MMConnector1.section, &conect2.section, &MMPeakDetect1.section, &MMPeakDetect2.section,
                           &timerSection, &sourceSection, &eventsSection})
            all.push_back(x);
        return all;
    }

    // One buffer as the input device delivers it, then every block real time would hand out
    // before the next one arrives.
    void Deliver()
    {
        {
            Scope s(sourceSection);
            auto* out = reinterpret_cast<int16_t*>(hdr->lpData());
            const size_t frames = BufferBytes / 4;
            for (size_t done = 0; done < frames;) {
                const size_t n = std::min(frames - done, static_cast<size_t>(TableFrames) - signalFrame);
                std::memcpy(out + 2 * done, signal.data() + 2 * signalFrame, n * 4);
                done += n;
                signalFrame = (signalFrame + n) % TableFrames;
            }
            hdr->dwBytesRecorded = BufferBytes;
        }
        source.BufferReady(hdr);
        // The connectors' loop: one pass of each connector per millisecond of its clock, until a
        // pass hands out nothing: then every group has taken all its blocks. Live, the loop makes
        // the passes of a display frame together and the application handles its pending events
        // (the merged paints among them) once a frame, every PassesPerFrame passes.
        long before;
        do {
            before = g_deliveries;
            if (passes++ % PassesPerFrame == 0) {
                Scope s(eventsSection);
                platform::ProcessPendingEvents(0);
            }
            MMConnector1.Pass();
            conect2.Pass();
        } while (g_deliveries != before);
    }
};

struct RunResult {
    double audioSeconds, cpuSeconds;
    long buffers;
};

RunResult Run(Chain& chain, double seconds)
{
    const long buffers = std::lround(std::ceil(seconds * BytesPerSecond / BufferBytes));
    const double cpu0 = ProcessCpuSeconds();
    long long ticksDone = 0;
    for (long b = 0; b < buffers; ++b) {
        chain.Deliver();
        // The peak timer ticks every 25 ms of real time.
        const long long ticksDue = (b + 1) * static_cast<long long>(BufferBytes) * 1000 / (BytesPerSecond * PeakTimerService::TickMs);
        for (; ticksDone < ticksDue; ++ticksDone) {
            Scope s(chain.timerSection);
            PeakTimerService::Tick();
        }
    }
    const double cpu = ProcessCpuSeconds() - cpu0;
    return {static_cast<double>(buffers) * BufferBytes / BytesPerSecond, cpu, buffers};
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 600;
    bool breakdown = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--seconds=", 0) == 0) {
            char* end = nullptr;
            seconds = std::strtod(a.c_str() + 10, &end);
            if (*end != '\0' || !(seconds > 0)) {
                std::fprintf(stderr, "bench_chain: --seconds wants a positive number, got \"%s\"\n", a.c_str() + 10);
                return 2;
            }
        } else if (a == "--no-breakdown") {
            breakdown = false;
        } else {
            std::fprintf(stderr, "usage: bench_chain [--seconds=<audio seconds>] [--no-breakdown]\n");
            return 2;
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The bench drives the 25 ms timer itself, at the audio's pace rather than the wall clock's.
    PeakTimerService::UseManualTicks(true);

    {
        Chain chain;
        const RunResult r = Run(chain, seconds);
        std::printf("chain audio_s=%.3f cpu_s=%.3f load_pct=%.3f\n", r.audioSeconds, r.cpuSeconds,
                    r.cpuSeconds / r.audioSeconds * 100.0);
        std::fflush(stdout);
    }
    if (!breakdown)
        return 0;

    Chain chain;
    g_timing = true;
    const RunResult r = Run(chain, seconds);
    double sum = 0;
    for (const Section* s : chain.Sections())
        sum += s->selfSeconds;
    std::printf("breakdown audio_s=%.3f cpu_s=%.3f timed_s=%.3f (second run, self time per section in thread CPU time)\n",
                r.audioSeconds, r.cpuSeconds, sum);
    for (const Section* s : chain.Sections())
        std::printf("component name=\"%s\" calls=%ld self_s=%.3f us_per_call=%.2f load_pct=%.4f share_pct=%.1f\n",
                    s->name.c_str(), s->calls, s->selfSeconds, s->calls ? s->selfSeconds / s->calls * 1e6 : 0.0,
                    s->selfSeconds / r.audioSeconds * 100.0, sum > 0 ? s->selfSeconds / sum * 100.0 : 0.0);
    return 0;
}
