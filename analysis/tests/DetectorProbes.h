#pragma once
// Tiny stream components for the detector and trigger tests: a source that serves a known byte
// pattern when pulled, and a sink that records every byte pushed into it.
#include "framework/MMDSPComponent.h"
#include "framework/MMPCMSupport.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Byte i of every probe stream.
inline uint8_t PatternByte(size_t i)
{
    return static_cast<uint8_t>((i * 7 + (i >> 8) * 13) & 0xFF);
}

struct CommandTrace {
    std::vector<std::string> entries;
    void Add(const std::string& e) { entries.push_back(e); }
    int Count(const std::string& e) const
    {
        int n = 0;
        for (const auto& x : entries)
            n += x == e;
        return n;
    }
};

// Publishes only Output: a pure source.
class ProbeSource : public TMMDSPComponent {
public:
    ProbeSource(size_t totalBytes, int bits = 16, int channels = 2, uint32_t rate = 44100) : m_total(totalBytes)
    {
        SetName("source");
        TWaveFormatEx f{};
        BuildPCMFormat(f, bits, channels, rate);
        SetWaveFormat(&f);
    }
    bool PublishesInput() const override { return false; }

    // Pull number (1-based) that comes back empty although more was promised; 0 for none.
    int failAtPull = 0;
    // Every pull answers everything that is left, in one buffer of any size.
    bool allAtOnce = false;
    CommandTrace* trace = nullptr;
    std::function<void(int pull)> onPull; // called on the pulling thread before the data is written

    std::atomic<int> pulls{0};
    std::atomic<size_t> served{0};
    std::thread::id firstPullThread;
    std::thread::id lastPullThread;

    void Opened() override { Note("Opened"); TMMDSPComponent::Opened(); }
    void Closed() override { Note("Closed"); TMMDSPComponent::Closed(); }
    // Like a file, a start plays from the beginning.
    void Started() override
    {
        Note("Started");
        served = 0;
        TMMDSPComponent::Started();
    }
    void Stopped() override { Note("Stopped"); TMMDSPComponent::Stopped(); }

    void BufferLoad(PWaveHdr h, bool& MoreBuffers) override
    {
        const int n = ++pulls;
        if (n == 1)
            firstPullThread = std::this_thread::get_id();
        lastPullThread = std::this_thread::get_id();
        if (onPull)
            onPull(n);
        if (n == failAtPull) {
            h->dwBytesRecorded = 0;
            MoreBuffers = false;
            return;
        }
        const size_t pos = served;
        const size_t want = allAtOnce ? m_total - pos : std::min<size_t>(h->dwBufferLength, m_total - pos);
        uint8_t* d = h->lpData();
        for (size_t i = 0; i < want; ++i)
            d[i] = PatternByte(pos + i);
        served = pos + want;
        h->dwBytesRecorded = static_cast<uint32_t>(want);
        MoreBuffers = served < m_total;
    }

private:
    void Note(const char* c)
    {
        if (trace)
            trace->Add(std::string("source.") + c);
    }
    size_t m_total;
};

// Publishes only Input: a pure sink. Keeps what it receives in storage sized beforehand.
class ProbeSink : public TMMDSPComponent {
public:
    explicit ProbeSink(size_t capacity) { SetName("sink"); received.reserve(capacity); }
    bool PublishesOutput() const override { return false; }

    CommandTrace* trace = nullptr;
    std::function<void(int push)> onPush; // called on the pushing thread after recording
    std::atomic<int> pushes{0};
    std::thread::id pushThread;
    bool pushThreadsAgree = true;
    std::vector<uint8_t> received;

    void Opened() override { Note("Opened"); TMMDSPComponent::Opened(); }
    void Closed() override { Note("Closed"); TMMDSPComponent::Closed(); }
    void Started() override { Note("Started"); TMMDSPComponent::Started(); }
    void Stopped() override { Note("Stopped"); TMMDSPComponent::Stopped(); }

    void BufferReady(PWaveHdr h) override
    {
        const int n = ++pushes;
        if (n == 1)
            pushThread = std::this_thread::get_id();
        else if (pushThread != std::this_thread::get_id())
            pushThreadsAgree = false;
        const uint8_t* d = h->lpData();
        received.insert(received.end(), d, d + h->dwBytesRecorded);
        if (onPush)
            onPush(n);
        TMMDSPComponent::BufferReady(h);
    }

    // Index of the first byte from From on that differs from the probe pattern (which starts
    // again at From), or -1.
    long long FirstMismatch(size_t From = 0) const
    {
        for (size_t i = From; i < received.size(); ++i)
            if (received[i] != PatternByte(i - From))
                return static_cast<long long>(i);
        return -1;
    }

private:
    void Note(const char* c)
    {
        if (trace)
            trace->Add(std::string("sink.") + c);
    }
};
