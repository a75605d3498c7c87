// The wave recorder: input device -> wave file -> recorder -> Output, checked against sox.
#include "DeviceTestSupport.h"
#include "devices/MMWaveIn.h"
#include "devices/MMWaveRecorder.h"
#include "files/MMWave.h"
#include "framework/MMPCMSupport.h"
#include "platform/AppServices.h"
#include "platform/audio/AudioDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace devtest;

namespace {

// What sox decodes from a file, as raw samples in the file's own format.
std::vector<uint8_t> SoxRaw(const std::string& file)
{
    std::vector<uint8_t> out;
    FILE* p = popen(("sox -q '" + file + "' -t raw - 2>/dev/null").c_str(), "r");
    if (!p)
        return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.insert(out.end(), buf, buf + n);
    pclose(p);
    return out;
}

std::string SoxInfo(const std::string& file, const char* what)
{
    std::string out;
    FILE* p = popen(("sox --i " + std::string(what) + " '" + file + "' 2>/dev/null").c_str(), "r");
    char buf[256];
    while (p && fgets(buf, sizeof buf, p))
        out += buf;
    if (p)
        pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Each test gets its own temporary folder, named after the process id and the test, and the folder
// is removed afterwards.
class WaveRecorder : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseVirtualDevices();
        dir = std::filesystem::temp_directory_path() / ("recorder_" + std::to_string(::getpid()) + "_" +
                                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        // Every test must close every device it opened; a device still alive after a test fails
        // it.
        EXPECT_EQ(platform::AudioDevice::Alive(), 0) << "a device was left open";
        std::filesystem::remove_all(dir);
    }
    std::string File(const char* name) const { return (dir / name).string(); }

    // 44100 Hz, 16 bits, stereo, 16384-byte buffers, limited to Ms milliseconds.
    static void Configure(TMMWaveRecorder& r, int Ms)
    {
        r.SetSampleRate(44100);
        r.SetBitLength(b16Bit);
        r.SetMode(mStereo);
        r.SetBufferSize(16384);
        r.SetTimeFormat(tfMillisecond);
        r.SetMaxRecordTime(Ms);
    }

    std::filesystem::path dir;
};

} // namespace

TEST_F(WaveRecorder, RecordingReadsBackWithSoxAsCaptured)
{
    // The same checks run in both callback modes, each writing its own file so sox never reads the
    // other mode's output.
    for (TMMCBMode mode : {cmWindow, cmThread}) {
        SCOPED_TRACE(mode == cmWindow ? "cmWindow" : "cmThread");
        TMMWaveRecorder rec;
        ProbeSink sink;
        rec.SetOutput(&sink);
        Configure(rec, 500);
        rec.SetCallBackMode(mode);
        const std::string file = File(mode == cmWindow ? "window.wav" : "thread.wav");
        rec.Wave().SetFileName(file);
        int starts = 0, stops = 0, data = 0;
        rec.OnStart = [&](TObject* s) {
            EXPECT_EQ(s, &rec);
            ++starts;
        };
        rec.OnStop = [&](TObject*) { ++stops; };
        rec.OnData = [&](TObject*, PWaveHdr) { ++data; };
        rec.StartRecording();
        EXPECT_TRUE(rec.State() & wsStarted);
        // No stop is requested: the 500 ms limit has to end the recording by itself, and the test
        // waits for OnStop.
        ASSERT_TRUE(WaitUntil([&] { return stops > 0; }));
        EXPECT_EQ(rec.State(), wsClosed) << "the limit stops and closes the device";
        EXPECT_EQ(starts, 1);
        // OnData must fire exactly once for each buffer the sink receives.
        EXPECT_EQ(data, sink.Count());
        const std::vector<uint8_t> captured = sink.Bytes();
        // 88200 is not a multiple of 16384, so the limit has to cut the last buffer at the exact
        // byte rather than at a buffer boundary.
        EXPECT_EQ(captured.size(), 88200u) << "exactly 500 ms passed on";
        // The sox comparison shows both that the header is valid and that the file holds exactly
        // the bytes passed on.
        EXPECT_TRUE(SoxRaw(file) == captured) << "the file holds what passed";
        EXPECT_EQ(SoxInfo(file, "-r"), "44100");
        EXPECT_EQ(SoxInfo(file, "-c"), "2");
        EXPECT_EQ(SoxInfo(file, "-b"), "16");
        EXPECT_EQ(rec.RecordedTime(), 0) << "overwriting: nothing counted after the recording";
    }
}

TEST_F(WaveRecorder, StartWithoutAFileNameDoesNothing)
{
    TMMWaveRecorder rec;
    int starts = 0;
    rec.OnStart = [&](TObject*) { ++starts; };
    rec.StartRecording();
    // Without a file name, StartRecording neither opens the device nor fires OnStart.
    EXPECT_EQ(rec.State(), wsClosed);
    EXPECT_EQ(starts, 0);
}

TEST_F(WaveRecorder, AppendingCountsOnFromTheExistingData)
{
    const std::string file = File("append.wav");
    std::vector<uint8_t> first;
    {
        TMMWaveRecorder rec;
        ProbeSink sink;
        rec.SetOutput(&sink);
        Configure(rec, 1000);
        rec.Wave().SetFileName(file);
        int stops = 0;
        rec.OnStop = [&](TObject*) { ++stops; };
        rec.StartRecording();
        ASSERT_TRUE(WaitUntil([&] { return stops > 0; }));
        first = sink.Bytes();
        ASSERT_EQ(first.size(), 176400u);
    }
    TMMWaveRecorder rec;
    ProbeSink sink;
    rec.SetOutput(&sink);
    Configure(rec, 500);
    rec.SetOverwriteExisting(false);
    rec.Wave().SetFileName(file);
    // With overwriting off, setting the file name already reports the existing file's 1000 ms
    // before anything is recorded.
    EXPECT_EQ(rec.RecordedTime(), 1000);
    int stops = 0, below = 0;
    rec.OnStop = [&](TObject*) { ++stops; };
    // This counts buffers delivered while RecordedTime is below the existing length; it must stay
    // at zero.
    rec.OnData = [&](TObject*, PWaveHdr) { below += rec.RecordedTime() < 1000; };
    rec.StartRecording();
    ASSERT_TRUE(WaitUntil([&] { return stops > 0; }));
    EXPECT_EQ(below, 0) << "RecordedTime counts on from the existing 1000 ms";
    EXPECT_EQ(rec.RecordedTime(), 1500);
    std::vector<uint8_t> both = first;
    const std::vector<uint8_t> second = sink.Bytes();
    both.insert(both.end(), second.begin(), second.end());
    // The appended file must decode as the first recording followed by the second.
    EXPECT_TRUE(SoxRaw(file) == both);
}

TEST_F(WaveRecorder, ChangingTheFileStopsTheRecordingAndKeepsTheOldFile)
{
    TMMWaveRecorder rec;
    ProbeSink sink;
    rec.SetOutput(&sink);
    // With no time limit, the recording here is stopped by changing the file. Each 4096-byte
    // buffer is about 23 ms (4096 / 176400 s), so five arrive quickly.
    Configure(rec, -1);
    rec.SetBufferSize(4096);
    const std::string file = File("first.wav");
    rec.Wave().SetFileName(file);
    int stops = 0, changes = 0;
    rec.OnStop = [&](TObject*) { ++stops; };
    rec.OnChange = [&](TObject*) { ++changes; };
    rec.StartRecording();
    ASSERT_TRUE(WaitUntil([&] { return sink.Count() >= 5; }));
    // The stop happens inside the setter: the counts are checked right after it, without waiting.
    rec.Wave().SetFileName(File("second.wav"));
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(rec.State(), wsClosed);
    // The first file must hold exactly what the sink received before the change, so it was closed
    // properly.
    EXPECT_TRUE(SoxRaw(file) == sink.Bytes()) << "the first file is complete and valid";
}

TEST_F(WaveRecorder, InputFormatDescribesTheDeviceFormat)
{
    TMMWaveRecorder rec;
    rec.SetSampleRate(44100);
    rec.SetBitLength(b16Bit);
    rec.SetMode(mStereo);
    // The rate is written in kHz with three decimals, so 44100 Hz reads 44.100.
    EXPECT_EQ(rec.InputFormat(), "PCM 44.100 kHz, 16 Bit, Stereo");
    rec.SetSampleRate(8000);
    rec.SetBitLength(b8Bit);
    rec.SetMode(mMono);
    EXPECT_EQ(rec.InputFormat(), "PCM 8.000 kHz, 8 Bit, Mono");
    TWaveFormatEx six{};
    BuildPCMFormat(six, 16, 6, 48000);
    // Above two channels the count is written out, and a null format reads "Unknown".
    EXPECT_EQ(WaveFormatDescription(&six), "PCM 48.000 kHz, 16 Bit, 6 Channels");
    EXPECT_EQ(WaveFormatDescription(nullptr), "Unknown");

    std::string text;
    // The handler catches the message box text so the read-only setter can be checked without a
    // dialog; it is cleared again straight afterwards.
    platform::SetMessageBoxHandler([&](const std::string&, const std::string& t) { text = t; });
    rec.SetInputFormat("PCM 8.000 kHz, 16 Bit, Stereo");
    platform::SetMessageBoxHandler(nullptr);
    EXPECT_EQ(text, "This is a read-only property, please use SelectFormat.");
    // The rejected setter leaves the format as it was.
    EXPECT_EQ(rec.InputFormat(), "PCM 8.000 kHz, 8 Bit, Mono");
}

TEST_F(WaveRecorder, DeviceErrorsReachTheCaller)
{
    TMMWaveRecorder rec;
    rec.SetDeviceID(9);
    rec.Wave().SetFileName(File("never.wav"));
    // A failed device open must reach the caller as EMMWaveInError and leave nothing behind: no
    // open state and no wave file.
    EXPECT_THROW(rec.StartRecording(), EMMWaveInError);
    EXPECT_EQ(rec.State(), wsClosed);
    EXPECT_FALSE(std::filesystem::exists(File("never.wav")));
}
