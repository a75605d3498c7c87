#include "files/MMMpeg.h"
#include "files/MMWaveIO.h"
#include "framework/MMErrors.h"
#include "framework/MMPCMSupport.h"

#include <mpg123.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

// libmpg123's own default for finding the first frame.
constexpr long FirstFrameSearch = 1024;

constexpr const char* Genres[MpegGenreCount] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal",
    "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip",
    "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop",
    "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk",
    "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk",
    "Jungle", "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi",
    "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk",
    "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic", "Bluegrass",
    "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock",
    "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera",
    "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam",
    "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet",
    "Punk Rock", "Drum Solo", "A capella", "Euro-House", "Dance Hall",
};

void InitLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

// ID3 version 1 texts are Latin-1, padded with zeros or spaces.
std::string TagText(const uint8_t* p, size_t n)
{
    size_t len = 0;
    while (len < n && p[len] != 0)
        ++len;
    while (len > 0 && (p[len - 1] == ' ' || p[len - 1] == 0))
        --len;
    size_t start = 0;
    while (start < len && p[start] == ' ')
        ++start;
    std::string s;
    for (size_t i = start; i < len; ++i) {
        const uint8_t c = p[i];
        if (c < 0x80) {
            s += char(c);
        } else {
            s += char(0xC0 | (c >> 6));
            s += char(0x80 | (c & 0x3F));
        }
    }
    return s;
}

int64_t RoundHalfEven(double x)
{
    return int64_t(std::nearbyint(x));
}

} // namespace

const char* MpegGenreName(int Index)
{
    return Index >= 0 && Index < MpegGenreCount ? Genres[Index] : "";
}

// The bytes of the file that libmpg123 sees: the data chunk of a RIFF file, or the whole file
// without its trailing block.
struct TMMMpeg::Source {
    std::FILE* file = nullptr;
    int64_t begin = 0;
    int64_t end = 0;
    int64_t pos = 0; // relative to begin
    int64_t fileSize = 0;
    int64_t filePos = -1; // where the stdio stream stands, -1 unknown

    ~Source()
    {
        if (file)
            std::fclose(file);
    }

    static mpg123_ssize_t Read(void* h, void* buf, size_t n)
    {
        auto* s = static_cast<Source*>(h);
        const int64_t left = std::max<int64_t>(s->end - s->begin - s->pos, 0);
        n = size_t(std::min<int64_t>(int64_t(n), left));
        if (n == 0)
            return 0;
        // A seek of the stream drops its read buffer: only where the decoder has moved.
        if (s->filePos != s->begin + s->pos) {
            if (fseeko(s->file, off_t(s->begin + s->pos), SEEK_SET) != 0) {
                s->filePos = -1;
                return -1;
            }
            s->filePos = s->begin + s->pos;
        }
        const size_t got = std::fread(buf, 1, n, s->file);
        if (got == 0 && std::ferror(s->file)) {
            s->filePos = -1;
            return -1;
        }
        s->pos += int64_t(got);
        s->filePos += int64_t(got);
        return mpg123_ssize_t(got);
    }

    static off_t Seek(void* h, off_t offset, int whence)
    {
        auto* s = static_cast<Source*>(h);
        int64_t to = offset;
        if (whence == SEEK_CUR)
            to += s->pos;
        else if (whence == SEEK_END)
            to += s->end - s->begin;
        else if (whence != SEEK_SET)
            return -1;
        if (to < 0)
            return -1;
        s->pos = to;
        return off_t(to);
    }
};

TMMMpeg::TMMMpeg()
{
    InitLibrary();
    int err = MPG123_OK;
    m_handle = mpg123_new(nullptr, &err);
    if (!m_handle)
        throw EMMMpegError(std::string("Unable to start the MPEG decoder: ") + mpg123_plain_strerror(err));
    BuildPCMFormat(m_pcm, 16, 2, 44100);
}

TMMMpeg::~TMMMpeg()
{
    CloseDecoder();
    mpg123_delete(m_handle);
}

void TMMMpeg::Fail(const std::string& What) const
{
    throw EMMMpegError(What, m_fileName);
}

void TMMMpeg::Forget()
{
    CloseDecoder();
    m_source.reset();
    m_empty = true;
    m_info = TMpegFileInfo{};
    m_closedSample = 0;
    m_done = false;
}

void TMMMpeg::SetFileName(const std::string& Name)
{
    CloseDecoder();
    Forget();
    m_fileName = Name;
    if (!Name.empty()) {
        try {
            Probe();
        } catch (...) {
            Forget();
            mpg123_close(m_handle);
            Changed();
            throw;
        }
        mpg123_close(m_handle);
    }
    ComputePCMFormat();
    Changed();
}

void TMMMpeg::Probe()
{
    std::error_code ec;
    const auto status = std::filesystem::status(m_fileName, ec);
    if (ec || !std::filesystem::exists(status))
        Fail("The MPEG file does not exist");
    if (!std::filesystem::is_regular_file(status))
        Fail("This is not an MPEG file but a folder or device");
    auto source = std::make_unique<Source>();
    source->file = std::fopen(m_fileName.c_str(), "rb");
    if (!source->file)
        Fail(std::string("Unable to open the MPEG file: ") + std::strerror(errno));
    source->fileSize = int64_t(std::filesystem::file_size(m_fileName, ec));
    source->end = source->fileSize;
    if (IsWaveFile(m_fileName)) {
        // MPEG inside RIFF: only the data chunk is audio.
        PMMWaveIOInfo rec = nullptr;
        std::string why;
        if (WaveFileOpen(rec, m_fileName, WIOF_ORDINARYFILE, &why) != WIOERR_NOERROR)
            Fail("Invalid wave file: " + why);
        const uint16_t tag = rec->wfx() ? rec->wfx()->wFormatTag : 0;
        source->begin = rec->dwDataOffset;
        source->end = rec->dwDataOffset + rec->dwDataBytes;
        WaveFileFree(rec);
        if (tag != 0x0050 && tag != 0x0055)
            Fail("This wave file does not carry MPEG audio");
    }
    source->end = std::max(source->begin, source->end - m_trailingHeader);
    if (source->end <= source->begin)
        Fail("The MPEG file is empty");
    m_source = std::move(source);

    Attach();
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK)
        Fail("Not an MPEG audio file: no valid frame found");
    SearchPastDamage();
    if (mpg123_scan(m_handle) != MPG123_OK)
        Fail(std::string("The MPEG file cannot be read: ") + mpg123_strerror(m_handle));
    mpg123_frameinfo2 fi{};
    if (mpg123_info2(m_handle, &fi) != MPG123_OK)
        Fail(std::string("Not an MPEG audio file: ") + mpg123_strerror(m_handle));
    const off_t frames = mpg123_framelength(m_handle);
    const off_t samples = mpg123_length(m_handle);
    const int spf = mpg123_spf(m_handle);
    if (frames <= 0 || samples <= 0 || fi.rate <= 0 || spf <= 0)
        Fail("Not an MPEG audio file: no whole frame found");

    m_info.Version = fi.version == MPG123_1_0 ? v1 : v2LSF;
    m_info.Layer = fi.layer;
    m_info.SampleRate = uint32_t(fi.rate);
    switch (fi.mode) {
    case MPG123_M_JOINT: m_info.SampleMode = smJointStereo; break;
    case MPG123_M_DUAL: m_info.SampleMode = smDualChannel; break;
    case MPG123_M_MONO: m_info.SampleMode = smSingleChannel; break;
    default: m_info.SampleMode = smStereo; break;
    }
    m_info.Frames = frames;
    m_info.Samples = samples;
    m_info.MsPerFrame = 1000.0 * spf / double(fi.rate);
    m_info.LengthMs = RoundHalfEven(1000.0 * double(samples) / double(fi.rate));
    if (fi.vbr == MPG123_CBR || m_info.LengthMs == 0) {
        m_info.BitRate = fi.bitrate;
    } else {
        // A variable rate shows as its mean over the stream.
        const double seconds = double(frames) * spf / double(fi.rate);
        m_info.BitRate = int(std::lround(double(m_source->end - m_source->begin) * 8.0 / seconds / 1000.0));
    }
    m_empty = false;
}

void TMMMpeg::Attach()
{
    ApplyOutputFormat();
    mpg123_close(m_handle);
    m_source->pos = 0;
    // Until a first frame is found, a short search keeps other files from passing as MPEG.
    mpg123_param(m_handle, MPG123_RESYNC_LIMIT, FirstFrameSearch, 0);
    int err = mpg123_replace_reader_handle(m_handle, Source::Read, Source::Seek, nullptr);
    if (err == MPG123_OK)
        err = mpg123_open_handle(m_handle, m_source.get());
    if (err != MPG123_OK)
        Fail(std::string("Unable to open the MPEG stream: ") + mpg123_strerror(m_handle));
}

void TMMMpeg::ApplyOutputFormat()
{
    long flags = MPG123_QUIET | MPG123_GAPLESS;
    if (m_empty) {
        // While probing, take what the stream carries.
        mpg123_param(m_handle, MPG123_FLAGS, flags, 0);
        mpg123_format_all(m_handle);
        return;
    }
    if (m_pcm.nChannels == 1 && m_info.SampleMode != smSingleChannel)
        flags |= m_channelMode == cmLeft ? MPG123_MONO_LEFT : m_channelMode == cmRight ? MPG123_MONO_RIGHT : MPG123_MONO_MIX;
    mpg123_param(m_handle, MPG123_FLAGS, flags, 0);
    mpg123_format_none(m_handle);
    // Every rate is let through, so that a frame of another rate (most often one "found" in junk
    // behind the audio) is announced as a new format, which ends the stream, instead of failing
    // inside the library, which then prints to stderr whatever its flags say.
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(m_handle, rates[i], m_pcm.nChannels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
}

void TMMMpeg::ComputePCMFormat()
{
    if (m_empty)
        return;
    const int channels = m_info.SampleMode == smSingleChannel || m_channelMode != cmBoth ? 1 : 2;
    BuildPCMFormat(m_pcm, 16, channels, m_info.SampleRate);
}

void TMMMpeg::SetChannelMode(TChannelMode Value)
{
    if (m_open)
        throw EMMMpegError(MMString(SChangePropertyWhileOpen));
    m_channelMode = Value;
    ComputePCMFormat();
    Changed();
}

void TMMMpeg::SetTrailingHeader(int Value)
{
    Value = std::max(Value, 0);
    if (Value == m_trailingHeader)
        return;
    if (m_open)
        throw EMMMpegError(MMString(SChangePropertyWhileOpen));
    m_trailingHeader = Value;
    if (!m_empty)
        SetFileName(std::string(m_fileName));
}

int TMMMpeg::FrameBytes() const
{
    if (m_empty)
        return 0;
    const int64_t bytes = RoundHalfEven(double(m_pcm.nAvgBytesPerSec) * m_info.MsPerFrame / 1000.0);
    return int(bytes - bytes % 4);
}

void TMMMpeg::OpenDecoder()
{
    if (m_empty || m_open)
        return;
    // No scan here: a scan that finds fewer frames than the stream's info tag names (a file
    // cut short) turns gapless decoding off, and the encoder delay would play.
    Attach();
    // The first frame is parsed before any seek, so the decoder knows the stream it seeks in.
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK)
        Fail(std::string("The MPEG file cannot be read: ") + mpg123_strerror(m_handle));
    SearchPastDamage();
    m_open = true;
    m_done = false;
    m_damagedAt = -1;
    m_abort.store(false);
    if (m_closedSample > 0)
        SetSamplePosition(m_closedSample);
}

void TMMMpeg::CloseDecoder()
{
    if (!m_open)
        return;
    // A stream opened again starts from the beginning, unless told otherwise meanwhile.
    m_closedSample = 0;
    mpg123_close(m_handle);
    m_open = false;
    m_done = false;
}

void TMMMpeg::SearchPastDamage()
{
    // Once the stream is known, damage inside it is skipped up to the next good frame, as far
    // away as it may be.
    mpg123_param(m_handle, MPG123_RESYNC_LIMIT, -1, 0);
}

void TMMMpeg::ResetDecoder()
{
    if (!m_open)
        return;
    SetSamplePosition(0);
}

int TMMMpeg::ReadDecoded(void* Buffer, int Count)
{
    if (!m_open || Count <= 0)
        return 0;
    const int align = m_pcm.nBlockAlign;
    Count -= Count % align;
    // Read frame by frame so AbortRead takes effect soon.
    const size_t step = size_t(std::max(FrameBytes(), align));
    auto* out = static_cast<unsigned char*>(Buffer);
    const int64_t start = std::max<int64_t>(mpg123_tell(m_handle), 0);
    size_t got = 0;
    // Behind good audio, what cannot be decoded is a damaged tail (a download cut off, junk
    // appended, frames "found" in junk): the stream ends there, as it does for mpg123.
    auto endAtDamage = [&] {
        m_damagedAt = start + int64_t(got) / align;
        m_done = true;
    };
    while (got < size_t(Count) && !m_done) {
        if (m_abort.exchange(false, std::memory_order_relaxed))
            break;
        size_t done = 0;
        const int r = mpg123_read(m_handle, out + got, std::min(step, size_t(Count) - got), &done);
        got += done;
        if (r == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(m_handle, &rate, &channels, &encoding);
            if (rate != long(m_pcm.nSamplesPerSec) || channels != m_pcm.nChannels)
                endAtDamage();
        } else if (r == MPG123_DONE) {
            m_done = true;
        } else if (r != MPG123_OK) {
            if (got == 0 && start == 0)
                throw EMMMpegError(std::string("Error decoding the MPEG file: ") + mpg123_strerror(m_handle), m_fileName);
            endAtDamage();
        } else if (done == 0 && r == MPG123_OK) {
            m_done = true; // nothing more comes
        }
    }
    return int(got);
}

void TMMMpeg::SetFramePosition(int64_t Frame)
{
    Frame = std::clamp<int64_t>(Frame, 0, m_info.Frames);
    if (!m_open) {
        m_closedSample = std::max<int64_t>(RoundHalfEven(double(Frame) * m_info.MsPerFrame * m_info.SampleRate / 1000.0), 0);
        return;
    }
    // libmpg123 starts decoding two frames ahead of the target and drops their output, so the
    // bit reservoir is filled when the target frame plays.
    if (mpg123_seek_frame(m_handle, off_t(Frame), SEEK_SET) < 0)
        throw EMMMpegError(std::string(mpg123_strerror(m_handle)) + ": " + std::to_string(Frame), m_fileName);
    m_done = false;
}

int64_t TMMMpeg::GetFramePosition() const
{
    if (m_empty)
        return 0;
    if (!m_open)
        return int64_t(double(m_closedSample) * 1000.0 / m_info.SampleRate / m_info.MsPerFrame);
    return std::max<int64_t>(mpg123_tellframe(m_handle), 0);
}

void TMMMpeg::SetSamplePosition(int64_t Sample)
{
    Sample = std::clamp<int64_t>(Sample, 0, m_info.Samples);
    if (!m_open) {
        m_closedSample = Sample;
        return;
    }
    // A seek restarts the decoder, and in streams of the lower sample rates that changes the
    // rounding of some samples: where the stream already stands, none is made.
    if (!m_done && mpg123_tell(m_handle) == off_t(Sample))
        return;
    if (mpg123_seek(m_handle, off_t(Sample), SEEK_SET) < 0)
        throw EMMMpegError(std::string(mpg123_strerror(m_handle)) + ": sample " + std::to_string(Sample), m_fileName);
    m_done = false;
}

int64_t TMMMpeg::GetSamplePosition() const
{
    if (!m_open)
        return m_closedSample;
    return std::max<int64_t>(mpg123_tell(m_handle), 0);
}

void TMMMpeg::SetPositionMs(int64_t Ms)
{
    if (m_empty)
        return;
    if (m_exactPosition)
        SetSamplePosition(RoundHalfEven(double(Ms) * m_info.SampleRate / 1000.0));
    else
        SetFramePosition(RoundHalfEven(double(Ms) / m_info.MsPerFrame));
}

int64_t TMMMpeg::GetPositionMs() const
{
    if (m_empty)
        return 0;
    if (m_exactPosition)
        return RoundHalfEven(double(GetSamplePosition()) * 1000.0 / m_info.SampleRate);
    return RoundHalfEven(double(GetFramePosition()) * m_info.MsPerFrame);
}

bool TMMMpeg::ReadID3Tag(TMMID3Tag& Tag) const
{
    if (m_empty || !m_source)
        return false;
    const int64_t at = m_source->fileSize - m_trailingHeader - 128;
    if (at < 0)
        return false;
    uint8_t b[128];
    std::FILE* f = std::fopen(m_fileName.c_str(), "rb");
    if (!f)
        return false;
    const bool ok = fseeko(f, off_t(at), SEEK_SET) == 0 && std::fread(b, 1, 128, f) == 128;
    std::fclose(f);
    if (!ok || std::memcmp(b, "TAG", 3) != 0)
        return false;
    Tag = TMMID3Tag{};
    Tag.Title = TagText(b + 3, 30);
    Tag.Artist = TagText(b + 33, 30);
    Tag.Album = TagText(b + 63, 30);
    Tag.Year = TagText(b + 93, 4);
    const uint8_t* comment = b + 97;
    // Version 1.1 keeps the track number in the last byte of the comment.
    if (comment[28] == 0 && comment[29] != 0) {
        Tag.Comment = TagText(comment, 28);
        Tag.Track = comment[29];
    } else {
        Tag.Comment = TagText(comment, 30);
    }
    Tag.Genre = b[127];
    Tag.GenreName = MpegGenreName(Tag.Genre);
    return true;
}

void TMMMpeg::ScanFile()
{
    if (m_empty || m_open)
        return;
    SetFileName(std::string(m_fileName));
}
