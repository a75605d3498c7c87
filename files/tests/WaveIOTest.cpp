// Reading and writing RIFF WAVE files through the I/O layer and TMMWave, checked against sox.
#include "WaveFixture.h"
#include "files/MMFileErrors.h"
#include "files/MMWave.h"
#include "files/MMWaveIO.h"

#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace wavetest;

namespace {

// Everything TMMWave delivers from the file, read in pieces of `piece` bytes.
Bytes ReadAll(TMMWave& wave, int64_t piece = 5000)
{
    // The file is opened and closed around the loop; a negative count from ReadData ends the
    // reading.
    wave.OpenFile();
    Bytes all;
    Bytes buf(static_cast<size_t>(piece));
    for (;;) {
        const int64_t n = wave.ReadData(buf.data(), piece);
        if (n < 0)
            break;
        all.insert(all.end(), buf.begin(), buf.begin() + n);
    }
    wave.CloseFile();
    return all;
}

struct SoxCase {
    const char* name;
    const char* options; // sox output options
};

class SoxFiles : public ::testing::TestWithParam<SoxCase> {};

} // namespace

TEST_P(SoxFiles, ReadSampleBySampleAsSoxDecodesThem)
{
    TempDir dir;
    const std::string path = dir / "in.wav";
    SoxSignal(path, GetParam().options, 0.37);
    const Bytes expected = SoxRaw(path);
    ASSERT_FALSE(expected.empty());

    TMMWave wave;
    wave.SetFileName(path);
    // DataSize counts frames: the decoded bytes divided by the bytes per frame.
    EXPECT_EQ(wave.DataSize(), int64_t(expected.size() / wave.WaveFormat()->nBlockAlign));
    // 4099 is prime, so for every format whose frames are longer than one byte, the pieces do not
    // line up with frames.
    EXPECT_EQ(ReadAll(wave, 4099), expected);
}

// -t wavpcm makes sox write a plain PCM header where it would otherwise write an extensible one,
// so the _ext and _pcm pairs cover both header kinds.
INSTANTIATE_TEST_SUITE_P(Formats, SoxFiles,
                         ::testing::Values(SoxCase{"u8_mono", "-r 8000 -b 8 -c 1"}, SoxCase{"u8_stereo", "-r 22050 -b 8 -c 2"},
                                           SoxCase{"s16_mono", "-r 44100 -b 16 -c 1"},
                                           SoxCase{"s16_stereo", "-r 48000 -b 16 -c 2"},
                                           SoxCase{"s24_stereo_ext", "-r 44100 -b 24 -c 2"},
                                           SoxCase{"s24_mono_pcm", "-r 44100 -b 24 -c 1 -t wavpcm"},
                                           SoxCase{"s32_stereo_ext", "-r 96000 -b 32 -c 2"},
                                           SoxCase{"s32_stereo_pcm", "-r 32000 -b 32 -c 2 -t wavpcm"},
                                           SoxCase{"f32_stereo", "-r 44100 -e floating-point -b 32 -c 2"},
                                           SoxCase{"f64_mono", "-r 8000 -e floating-point -b 64 -c 1"},
                                           SoxCase{"alaw_mono", "-r 8000 -e a-law -c 1"},
                                           SoxCase{"ulaw_stereo", "-r 8000 -e mu-law -c 2"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WaveChunks, ForeignChunksInfoListsAndTrailingJunkLeaveTheSamplesAlone)
{
    TempDir dir;
    const std::string src = dir / "src.wav";
    SoxSignal(src, "-r 8000 -b 16 -c 2", 0.2);
    const Bytes expected = SoxRaw(src);
    const Bytes fmt = PcmFormat(2, 8000, 16);
    // IXYZ sits between two known identifiers; the texts on either side must still be read.
    const Bytes info = Chunk("LIST", Cat({Bytes{'I', 'N', 'F', 'O'}, Chunk("INAM", Text("Pink sweep")),
                                          Chunk("IXYZ", Text("not in the table")), Chunk("ICMT", Text("odd"))}));
    const Bytes odd = Chunk("odd ", Bytes(7, 0xAB)); // odd size, padded
    // Junk appended after the RIFF chunk, outside its stated size.
    const Bytes junk = Bytes{'g', 'a', 'r', 'b', 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3};

    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"odd chunk before fmt", Riff(Cat({odd, Chunk("fmt ", fmt), Chunk("data", expected)}))},
        {"odd chunk and INFO between fmt and data", Riff(Cat({Chunk("fmt ", fmt), odd, info, Chunk("data", expected)}))},
        {"INFO and odd chunk after data", Riff(Cat({Chunk("fmt ", fmt), Chunk("data", expected), info, odd}))},
        {"fact that disagrees", Riff(Cat({Chunk("fmt ", fmt), Chunk("fact", Bytes{1, 0, 0, 0}), Chunk("data", expected)}))},
        {"junk behind the RIFF chunk", Cat({Riff(Cat({Chunk("fmt ", fmt), Chunk("data", expected)})), junk})},
        {"18-byte fmt", Riff(Cat({Chunk("fmt ", Cat({fmt, Bytes{0, 0}})), Chunk("data", expected)}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "case.wav";
        WriteFile(path, c.file);
        EXPECT_EQ(SoxRaw(path), expected); // sox agrees the file is sound
        TMMWave wave;
        wave.SetFileName(path);
        // 2-channel 16-bit audio has 4 bytes per frame.
        EXPECT_EQ(wave.DataSize(), int64_t(expected.size() / 4));
        EXPECT_EQ(ReadAll(wave), expected);
        // Only the cases that carry the INFO list check its texts.
        if (std::string(c.name).find("INFO") != std::string::npos) {
            EXPECT_EQ(wave.InfoText("INAM"), "Pink sweep");
            EXPECT_EQ(wave.InfoText("ICMT"), "odd");
        }
    }
}

TEST(WaveChunks, DataSizeFieldsThatDisagreeWithTheFile)
{
    TempDir dir;
    const Bytes fmt = PcmFormat(2, 8000, 16);
    Bytes samples(4000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint8_t(i * 7);

    // A data chunk whose size field is 0 or too small, as a writer that never finished leaves it.
    for (uint32_t field : {0u, 1000u}) {
        Bytes file = Riff(Cat({Chunk("fmt ", fmt), Chunk("data", samples)}));
        // The last chunk is the data chunk; 4 bytes past its header's offset lies its size field,
        // which is overwritten in little-endian order.
        const size_t at = Chunks(file).back().offset + 4;
        file[at] = uint8_t(field);
        file[at + 1] = uint8_t(field >> 8);
        file[at + 2] = file[at + 3] = 0;
        const std::string path = dir / "short-field.wav";
        WriteFile(path, file);
        TMMWave wave;
        wave.SetFileName(path);
        EXPECT_EQ(wave.DataSize(), 1000) << field; // frames of 4 bytes: all 4000 bytes count
        EXPECT_EQ(ReadAll(wave), samples) << field;
    }

    // A file cut off inside its data reports and plays the whole frames present.
    Bytes file = Riff(Cat({Chunk("fmt ", fmt), Chunk("data", samples)}));
    // Cutting 1001 bytes leaves 2999 data bytes, which make 749 whole frames of 4 (2996 bytes);
    // the 3 bytes left over are dropped.
    file.resize(file.size() - 1001);
    const std::string path = dir / "truncated.wav";
    WriteFile(path, file);
    TMMWave wave;
    wave.SetFileName(path);
    EXPECT_EQ(wave.DataSize(), (4000 - 1001) / 4);
    EXPECT_EQ(ReadAll(wave), Bytes(samples.begin(), samples.begin() + (4000 - 1001) / 4 * 4));
}

TEST(WaveChunks, PcmFormatIsNormalisedFromBitsAndChannels)
{
    TempDir dir;
    Bytes fmt = PcmFormat(2, 44100, 16);
    // In the 16-byte fmt body, byte 8 is the low byte of nAvgBytesPerSec and byte 12 the low byte
    // of nBlockAlign.
    fmt[8] = 3;                    // wrong nAvgBytesPerSec
    fmt[12] = 6;                   // wrong nBlockAlign
    const std::string path = dir / "wrong.wav";
    WriteFile(path, Riff(Cat({Chunk("fmt ", fmt), Chunk("data", Bytes(4096, 1))})));
    TMMWave wave;
    wave.SetFileName(path);
    // Expected values follow from 2 channels of 16 bits: align 4, 44100 × 4 = 176400 bytes per
    // second, and 4096 bytes making 1024 frames.
    EXPECT_EQ(wave.WaveFormat()->nBlockAlign, 4);
    EXPECT_EQ(wave.WaveFormat()->nAvgBytesPerSec, 176400u);
    EXPECT_EQ(wave.DataSize(), 1024);
}

TEST(WaveChunks, BadFilesAreRefusedWhenNamed)
{
    TempDir dir;
    const Bytes fmt = PcmFormat(1, 8000, 16);
    const Bytes good = Riff(Cat({Chunk("fmt ", fmt), Chunk("data", Bytes(100, 0))}));
    Bytes zeroAlign = good;
    // 12 + 8 skips the RIFF header and the fmt chunk header. Body offset 12 is nBlockAlign and
    // offset 2 is the channel count. Clearing the low byte zeroes each value, because their high
    // bytes are already 0.
    zeroAlign[12 + 8 + 12] = 0;
    Bytes zeroChannels = good;
    zeroChannels[12 + 8 + 2] = 0;
    Bytes fmtPastEnd = Riff(Chunk("fmt ", fmt));
    // Byte 16 is the low byte of the fmt size field, which becomes 240 while only 10 body bytes
    // remain after the resize.
    fmtPastEnd[16] = 0xF0; // fmt size far past the end of the file
    fmtPastEnd.resize(12 + 8 + 10);
    Bytes notWave = good;
    // Byte 8 is where the 'WAVE' form type begins.
    notWave[8] = 'A';

    struct Case {
        const char* name;
        Bytes file;
        const char* detail;
    };
    // Each detail is a substring expected in the error's Detail text. A fmt body cut after 6 of
    // its 16 bytes (26 bytes in all) is expected to report the missing data chunk.
    const Case cases[] = {
        {"empty file", {}, "empty"},
        {"only 'RIFF'", Bytes(good.begin(), good.begin() + 4), "too short"},
        {"RIFF header cut", Bytes(good.begin(), good.begin() + 11), "too short"},
        {"no chunks", Bytes(good.begin(), good.begin() + 12), "no format chunk"},
        {"fmt header cut", Bytes(good.begin(), good.begin() + 18), "no format chunk"},
        {"fmt body cut", Bytes(good.begin(), good.begin() + 26), "no data chunk"},
        {"no data chunk", Riff(Chunk("fmt ", fmt)), "no data chunk"},
        {"zero nBlockAlign", zeroAlign, "block alignment of 0"},
        {"zero channels", zeroChannels, "no channels"},
        {"fmt size past the end", fmtPastEnd, "no data chunk"},
        {"not WAVE", notWave, "not a RIFF WAVE"},
        {"text file", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n', 'x'}, "not a RIFF WAVE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "bad.wav";
        WriteFile(path, c.file);
        // IsWaveFile and SetFileName must agree in refusing the file.
        EXPECT_FALSE(IsWaveFile(path));
        TMMWave wave;
        try {
            wave.SetFileName(path);
            ADD_FAILURE() << "accepted";
        } catch (const EMMWaveError& e) {
            EXPECT_STREQ(e.what(), "Invalid wave file...");
            EXPECT_NE(e.Detail().find(c.detail), std::string::npos) << e.Detail();
        }
        // A refused name leaves the object with no format and no file name.
        EXPECT_EQ(wave.WaveFormat(), nullptr);
        EXPECT_TRUE(wave.FileName().empty());
    }
}

TEST(WaveChunks, NamesThatAreNoReadableFile)
{
    TempDir dir;
    TMMWave wave;
    // A folder is not accepted as a wave file.
    EXPECT_THROW(wave.SetFileName(dir.Path().string()), EMMWaveError);
    try {
        wave.SetFileName(dir / "missing.wav");
        ADD_FAILURE();
    } catch (const EMMWaveError& e) {
        EXPECT_STREQ(e.what(), "Error reading wave file");
    }
    // A name for a file still to be created is taken when it need not exist.
    wave.SetFileMustExist(false);
    wave.SetFileName(dir / "new.wav");
    EXPECT_EQ(wave.FileName(), dir / "new.wav");
    EXPECT_EQ(wave.WaveFormat(), nullptr);
}

TEST(WaveChunks, FileWithoutReadPermission)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root: permissions do not stop root from reading";
    TempDir dir;
    const std::string path = dir / "locked.wav";
    WriteFile(path, Riff(Cat({Chunk("fmt ", PcmFormat(1, 8000, 16)), Chunk("data", Bytes(100, 0))})));
    chmod(path.c_str(), 0);
    TMMWave wave;
    EXPECT_THROW(wave.SetFileName(path), EMMWaveError);
}

TEST(WaveRead, EndOfDataAndRepeatedNames)
{
    TempDir dir;
    const std::string path = dir / "a.wav";
    WriteFile(path, Riff(Cat({Chunk("fmt ", PcmFormat(1, 8000, 16)), Chunk("data", Bytes(200, 5))})));
    TMMWave wave;
    int changes = 0;
    TMMObserver observer;
    // The observer counts change notifications.
    observer.OnNotify = [&](TMMObserver*, TObject*) { ++changes; };
    wave.AttachObserver(&observer);
    wave.SetFileName(path);
    EXPECT_EQ(changes, 1);
    wave.SetFileName(path);
    // Repeating the same name with the same file size must not count as a change.
    EXPECT_EQ(changes, 1); // same name, same size: nothing

    wave.OpenFile();
    // 200 bytes of 16-bit mono are 100 frames, so position 100 is the end, and a read there gives
    // -1 rather than 0.
    wave.SetPosition(100); // the end
    uint8_t buf[16];
    EXPECT_EQ(wave.ReadData(buf, sizeof buf), -1);
    wave.SetPosition(98);
    // From frame 98 only two frames remain: 4 bytes, though 16 were asked for.
    EXPECT_EQ(wave.ReadData(buf, sizeof buf), 4);
    EXPECT_EQ(wave.Position(), 100);
    EXPECT_EQ(wave.ReadData(buf, sizeof buf), -1);
    wave.CloseFile();

    // The file grew: the same name reads it again.
    WriteFile(path, Riff(Cat({Chunk("fmt ", PcmFormat(1, 8000, 16)), Chunk("data", Bytes(400, 5))})));
    // The same name with a different file size counts as a change.
    wave.SetFileName(path);
    EXPECT_EQ(changes, 2);
    // 400 bytes at 2 per frame give 200 frames; 200 frames at 8000 Hz are 25 ms, and in bytes the
    // size is 400.
    EXPECT_EQ(wave.DataSize(), 200);

    wave.SetTimeFormat(tfMillisecond);
    EXPECT_EQ(wave.DataSize(), 25);
    wave.SetTimeFormat(tfByte);
    EXPECT_EQ(wave.DataSize(), 400);
}

TEST(WaveRead, RegionClaimsBytesThatCannotBeRead)
{
    TempDir dir;
    const std::string path = dir / "a.wav";
    WriteFile(path, Riff(Cat({Chunk("fmt ", PcmFormat(1, 8000, 16)), Chunk("data", Bytes(200, 5))})));
    TMMWave wave;
    wave.SetFileName(path);
    wave.OpenFile();
    // The file loses its data behind the reader's back.
    std::filesystem::resize_file(path, 44);
    uint8_t buf[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // Expected: one read of 4 zero bytes that overwrites the 9s, then the end.
    EXPECT_EQ(wave.ReadData(buf, 8), 4);
    EXPECT_EQ(Bytes(buf, buf + 4), Bytes(4, 0));
    EXPECT_EQ(wave.ReadData(buf, 8), -1);
}

TEST(WaveFormatNames, Table)
{
    const std::pair<uint16_t, const char*> cases[] = {
        {0x0001, "PCM"}, {0x0011, "IMA ADPCM"}, {0x0055, "MPEG Layer-3"}, {0x0209, "Dolby AC2"},
        {0xFFFF, "*DEVELOPMENT ONLY TAG*"}, {0x1234, "Unknown"}, {0x0000, "Unknown"}, {0x0003, "Mediavision's ADPCM"},
    };
    for (const auto& [tag, name] : cases)
        EXPECT_STREQ(WaveFormatTagName(tag), name) << tag;
    TMMWave wave;
    // A TMMWave without a file reports an unknown format, 11025 Hz and position -1.
    EXPECT_EQ(wave.FormatString(), "Unknown");
    EXPECT_EQ(wave.SampleRate(), 11025u);
    EXPECT_EQ(wave.Position(), -1);
}

TEST(WaveWrite, NewFileReadsBackWithSoxBitForBit)
{
    TempDir dir;
    struct Case {
        uint16_t channels, bits;
        size_t bytes;
    };
    // The cases include an empty data chunk and odd sizes (12345 and 3) that need a pad byte.
    for (const Case c : {Case{2, 16, 40000}, Case{1, 8, 12345}, Case{1, 16, 0}, Case{1, 8, 3}}) {
        SCOPED_TRACE(std::to_string(c.channels) + "ch " + std::to_string(c.bits) + "bit " + std::to_string(c.bytes));
        const std::string path = dir / "out.wav";
        // Average rate and block align start at 0 and are computed on the next two lines from
        // channels and bits.
        TWaveFormatEx fmt{1, c.channels, 22050, 0, 0, c.bits, 0};
        fmt.nBlockAlign = uint16_t(c.channels * c.bits / 8);
        fmt.nAvgBytesPerSec = fmt.nBlockAlign * 22050u;
        Bytes samples(c.bytes);
        std::mt19937 rng(c.bytes);
        for (auto& b : samples)
            b = uint8_t(rng());
        {
            TMMWave wave;
            wave.CreateFile(path, &fmt);
            size_t at = 0;
            while (at < samples.size()) {
                // Pieces of 777 bytes split 16-bit frames, so the writer has to join them.
                const size_t n = std::min<size_t>(777, samples.size() - at);
                ASSERT_EQ(wave.WriteData(samples.data() + at, int64_t(n)), int64_t(n));
                at += n;
            }
            wave.CloseFile();
        }
        const Bytes file = ReadFile(path);
        uint32_t riff = 0;
        const auto chunks = Chunks(file, &riff);
        EXPECT_EQ(riff, file.size() - 8);
        ASSERT_EQ(chunks.size(), 2u);
        EXPECT_EQ(chunks[0].id, "fmt ");
        // A plain PCM format is written with a 16-byte fmt body, giving a 44-byte header: 12 bytes
        // of RIFF, 8 + 16 of fmt and 8 for the data header.
        EXPECT_EQ(chunks[0].size, 16u);
        EXPECT_EQ(chunks[1].id, "data");
        EXPECT_EQ(chunks[1].size, c.bytes);
        EXPECT_EQ(file.size(), 44 + c.bytes + (c.bytes & 1));
        // The empty case checks only the layout.
        if (c.bytes) {
            EXPECT_EQ(SoxRaw(path), samples);
        }
    }
}

TEST(WaveWrite, AppendingToAnExistingFileKeepsItsInfoTexts)
{
    TempDir dir;
    const std::string path = dir / "keep.wav";
    const Bytes info = Chunk("LIST", Cat({Bytes{'I', 'N', 'F', 'O'}, Chunk("IART", Text("Someone")), Chunk("INAM", Text("Take 1"))}));
    WriteFile(path, Riff(Cat({Chunk("fmt ", PcmFormat(1, 8000, 16)), Chunk("data", Bytes(100, 1)), info})));
    {
        TMMWave wave;
        wave.SetFileName(path);
        wave.SetInfoText("INAM", "Take 2");
        wave.OpenFile();
        // 100 bytes of 16-bit mono are 50 frames, so position 50 is the end and writing there
        // appends.
        wave.SetPosition(50); // the end: append
        Bytes more(60, 2);
        EXPECT_EQ(wave.WriteData(more.data(), 60), 60);
        wave.CloseFile();
    }
    TMMWave wave;
    wave.SetFileName(path);
    // 100 + 60 = 160 bytes, which are 80 frames; the new INAM text is kept and the IART text
    // survives.
    EXPECT_EQ(wave.DataSize(), 80);
    EXPECT_EQ(wave.InfoText("IART"), "Someone");
    EXPECT_EQ(wave.InfoText("INAM"), "Take 2");
    Bytes expected(100, 1);
    expected.resize(160, 2);
    EXPECT_EQ(ReadAll(wave), expected);
    EXPECT_EQ(SoxRaw(path), expected);
    uint32_t riff = 0;
    Chunks(ReadFile(path), &riff);
    // The RIFF size must be rewritten to cover the grown file, including the LIST chunk behind the
    // data.
    EXPECT_EQ(riff + 8, std::filesystem::file_size(path));
}

TEST(WaveFuzz, RandomMutationsAreRefusedOrReadSafely)
{
    TempDir dir;
    const std::string path = dir / "fuzz.wav";
    const Bytes info = Chunk("LIST", Cat({Bytes{'I', 'N', 'F', 'O'}, Chunk("INAM", Text("n"))}));
    const Bytes disp = Chunk("DISP", Cat({Bytes{1, 0, 0, 0}, Text("shown")}));
    // The ima seed adds a fact chunk, so the mutations also reach a second format layout.
    Bytes ima = Cat({Bytes{0x11, 0, 1, 0}, Bytes{0x40, 0x1f, 0, 0, 0xd7, 0x0f, 0, 0, 0, 1, 4, 0, 2, 0, 0xf9, 1}});
    const Bytes seeds[] = {
        Riff(Cat({Chunk("fmt ", PcmFormat(2, 8000, 16)), info, Chunk("data", Bytes(256, 3)), disp})),
        Riff(Cat({Chunk("fmt ", ima), Chunk("fact", Bytes{0, 2, 0, 0}), Chunk("data", Bytes(512, 0x77))})),
    };
    std::mt19937 rng(12345);
    int accepted = 0, refused = 0;
    Bytes buf(1024);
    // 20000 files alternate between the seeds. Each gets 1 to 4 random edits: setting a byte,
    // flipping a bit, truncating, writing a boundary size value over 4 bytes, or inserting a byte.
    for (int i = 0; i < 20000; ++i) {
        Bytes f = seeds[i % 2];
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 5) {
            case 0: f[rng() % f.size()] = uint8_t(rng()); break;
            case 1: f[rng() % f.size()] ^= uint8_t(1u << (rng() % 8)); break;
            case 2: f.resize(rng() % (f.size() + 1)); break;
            case 3: { // a size field gets a boundary value
                // For files of 4 bytes or more, `at` leaves room for all 4 bytes; shorter files
                // write from 0, and the inner loop stops at the end.
                const size_t at = rng() % (f.size() >= 4 ? f.size() - 3 : 1);
                // uint32_t(f.size()) gives a field that claims exactly the file's length.
                const uint32_t v[] = {0, 1, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFF8, uint32_t(f.size())};
                for (int k = 0; k < 4 && at + size_t(k) < f.size(); ++k)
                    f[at + size_t(k)] = uint8_t(v[rng() % 6] >> (8 * k));
                break;
            }
            default: f.insert(f.begin() + long(rng() % (f.size() + 1)), uint8_t(rng())); break;
            }
            // Truncating to nothing ends the editing, because the next edit's modulo by f.size()
            // would divide by zero.
            if (f.empty())
                break;
        }
        WriteFile(path, f);
        TMMWaveIOInfo* rec = nullptr;
        // A refused open must leave rec null; an accepted one must describe data that lies inside
        // the file and is made of whole blocks.
        if (WaveFileOpen(rec, path, WIOF_ORDINARYFILE) != WIOERR_NOERROR) {
            ASSERT_EQ(rec, nullptr);
            ++refused;
            continue;
        }
        ++accepted;
        ASSERT_LE(rec->dwDataOffset + rec->dwDataBytes, int64_t(f.size()));
        ASSERT_GT(rec->wfx()->nBlockAlign, 0);
        ASSERT_EQ(rec->dwDataBytes % rec->wfx()->nBlockAlign, 0);
        WaveFileFree(rec);
        TMMWave wave;
        wave.SetFileName(path);
        wave.OpenFile();
        int64_t total = 0;
        // The read loop also stops once more than the file's length has come back, so a reader
        // that never ends cannot hang the test.
        for (int64_t n; (n = wave.ReadData(buf.data(), int64_t(buf.size()))) >= 0 && total <= int64_t(f.size());)
            total += n;
        ASSERT_LE(total, int64_t(f.size()) + 4);
        // A random seek below 1000 and one read follow, whatever the data size.
        wave.SetPosition(int64_t(rng() % 1000));
        wave.ReadData(buf.data(), int64_t(buf.size()));
        wave.CloseFile();
    }
    RecordProperty("accepted", accepted);
    RecordProperty("refused", refused);
    std::printf("fuzz: %d accepted, %d refused\n", accepted, refused);
    // Both counts above 1000 show that the mutations reach the refusal path and the reading path
    // alike.
    EXPECT_GT(accepted, 1000);
    EXPECT_GT(refused, 1000);
}
