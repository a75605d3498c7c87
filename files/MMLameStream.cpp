#include "files/MMLameStream.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

struct TBEStreamState {
    lame_global_flags* gf = nullptr;
    int channels = 2;
    uint32_t chunkFrames = 1152;
    uint32_t bufferSize = 0;
};

namespace {

void Quiet(const char*, va_list) {}

// Output bytes the library may produce for a number of sample frames, as it recommends.
uint32_t OutputBytesFor(uint32_t Frames)
{
    return Frames + Frames / 4 + 7200;
}

const uint32_t Mpeg1Rates[] = {44100, 48000, 32000};
const uint32_t Mpeg2Rates[] = {22050, 24000, 16000};
const uint32_t Mpeg25Rates[] = {11025, 12000, 8000};

bool IsMpegRate(uint32_t Rate)
{
    for (const uint32_t* family : {Mpeg1Rates, Mpeg2Rates, Mpeg25Rates})
        if (std::find(family, family + 3, Rate) != family + 3)
            return true;
    return false;
}

// 0 keeps the input rate; a rate no MPEG version has goes to the nearest rate of the version asked for.
int OutputRate(const TBEConfig& c)
{
    if (c.LHV1.dwReSampleRate != 0)
        return int(c.LHV1.dwReSampleRate);
    const uint32_t in = c.LHV1.dwSampleRate;
    if (IsMpegRate(in))
        return int(in);
    const uint32_t* family = c.LHV1.dwMpegVersion == BE_MPEG2 ? Mpeg2Rates : c.LHV1.dwMpegVersion == BE_MPEG25 ? Mpeg25Rates : Mpeg1Rates;
    return int(*std::min_element(family, family + 3, [in](uint32_t a, uint32_t b) {
        return std::abs(int64_t(a) - int64_t(in)) < std::abs(int64_t(b) - int64_t(in));
    }));
}

// The preset codes of the record: -1 none, 0..12 quality and named presets, 1000..10000 the
// classic bit-rate presets.
bool ApplyPreset(lame_global_flags* gf, const TBEConfig& c)
{
    const int kbps = int(c.LHV1.dwBitrate);
    // The low rates of these presets need a lower sample rate: the library picks it, unless one is set.
    auto cbr = [gf, &c](int rate, MPEG_mode mode) {
        lame_set_VBR(gf, vbr_off);
        lame_set_brate(gf, rate);
        lame_set_mode(gf, mode);
        if (c.LHV1.dwReSampleRate == 0)
            lame_set_out_samplerate(gf, 0);
    };
    switch (c.LHV1.nPreset) {
    case -1: return true;
    case 0: lame_set_quality(gf, 5); return true;  // normal quality
    case 1: lame_set_quality(gf, 9); return true;  // low quality
    case 2: lame_set_quality(gf, 2); return true;  // high quality
    case 3: cbr(56, MONO); return true;            // voice quality
    case 4: return lame_set_preset(gf, R3MIX) >= 0;
    case 5: lame_set_quality(gf, 0); return true;  // very high quality
    case 6: return lame_set_preset(gf, STANDARD) >= 0;
    case 7: return lame_set_preset(gf, STANDARD_FAST) >= 0;
    case 8: return lame_set_preset(gf, EXTREME) >= 0;
    case 9: return lame_set_preset(gf, EXTREME_FAST) >= 0;
    case 10: return lame_set_preset(gf, INSANE) >= 0;
    case 11: return lame_set_preset(gf, std::clamp(kbps, 8, 320)) >= 0; // ABR at the bit rate
    case 12:                                                             // CBR at the bit rate
        lame_set_preset(gf, std::clamp(kbps, 8, 320));
        lame_set_VBR(gf, vbr_off);
        lame_set_brate(gf, kbps);
        return true;
    case 1000: cbr(16, MONO); return true;          // phone
    case 2000: cbr(24, MONO); return true;          // short wave
    case 3000: cbr(40, MONO); return true;          // AM
    case 4000: cbr(112, JOINT_STEREO); return true; // FM
    case 5000: cbr(56, MONO); return true;          // voice
    case 6000: cbr(112, JOINT_STEREO); return true; // radio
    case 7000: cbr(112, JOINT_STEREO); return true; // tape
    case 8000: cbr(160, JOINT_STEREO); return true; // hifi
    case 9000: cbr(192, STEREO); return true;       // CD
    case 10000: cbr(256, STEREO); return true;      // studio
    default: return false;
    }
}

vbr_mode VbrMode(int Method)
{
    switch (Method) {
    case 1: return vbr_rh;
    case 2: return vbr_mtrh;
    case 3: return vbr_mtrh;
    case 4: return vbr_abr;
    default: return vbr_default;
    }
}

bool Configure(lame_global_flags* gf, const TBEConfig& c, int channels)
{
    lame_set_errorf(gf, Quiet);
    lame_set_debugf(gf, Quiet);
    lame_set_msgf(gf, Quiet);
    lame_set_write_id3tag_automatic(gf, 0);
    lame_set_num_channels(gf, channels);
    lame_set_in_samplerate(gf, int(c.LHV1.dwSampleRate));
    lame_set_out_samplerate(gf, OutputRate(c));
    // The library does not code dual channel; plain stereo keeps the channels apart as well.
    static const MPEG_mode modes[] = {STEREO, JOINT_STEREO, STEREO, MONO};
    lame_set_mode(gf, c.LHV1.nMode >= 0 && c.LHV1.nMode <= 3 ? modes[c.LHV1.nMode] : JOINT_STEREO);
    lame_set_brate(gf, int(c.LHV1.dwBitrate));
    lame_set_emphasis(gf, int(c.LHV1.dwEmphasis));
    lame_set_extension(gf, c.LHV1.bPrivate != 0);
    lame_set_error_protection(gf, c.LHV1.bCRC != 0);
    lame_set_copyright(gf, c.LHV1.bCopyright != 0);
    lame_set_original(gf, c.LHV1.bOriginal != 0);
    lame_set_bWriteVbrTag(gf, c.LHV1.bWriteVBRHeader != 0);
    lame_set_disable_reservoir(gf, c.LHV1.bNoRes != 0);
    lame_set_strict_ISO(gf, c.LHV1.bStrictIso != 0);
    lame_set_quality(gf, std::clamp(int(c.LHV1.nQuality), 0, 9));
    if (c.LHV1.bEnableVBR && c.LHV1.nVbrMethod >= 0) {
        const vbr_mode mode = VbrMode(c.LHV1.nVbrMethod);
        lame_set_VBR(gf, mode);
        lame_set_VBR_q(gf, std::clamp(c.LHV1.nVBRQuality, 0, 9));
        lame_set_VBR_min_bitrate_kbps(gf, int(c.LHV1.dwBitrate));
        lame_set_VBR_max_bitrate_kbps(gf, int(std::max(c.LHV1.dwMaxBitrate, c.LHV1.dwBitrate)));
        if (mode == vbr_abr) {
            const uint32_t abr = c.LHV1.dwVbrAbr_bps;
            lame_set_VBR_mean_bitrate_kbps(gf, std::clamp(int(abr < 1000 ? abr : (abr + 500) / 1000), 8, 320));
        }
    } else {
        lame_set_VBR(gf, vbr_off);
    }
    if (!ApplyPreset(gf, c))
        return false;
    // Every preset keeps the information frame that makes a stream seekable and gapless.
    lame_set_bWriteVbrTag(gf, c.LHV1.bWriteVBRHeader != 0);
    return lame_init_params(gf) >= 0;
}

TBEErr InitStream(TBEConfig* Config, uint32_t* Samples, uint32_t* BufferSize, HBE_STREAM* Stream)
{
    if (!Config || !Samples || !BufferSize || !Stream)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    *Stream = nullptr;
    if (Config->dwConfig != BE_CONFIG_LAME || Config->LHV1.dwStructVersion < 1 ||
        Config->LHV1.dwStructSize < sizeof(TBEConfig) || Config->LHV1.dwSampleRate == 0)
        return BE_ERR_INVALID_FORMAT;
    auto* state = new TBEStreamState;
    // Mono coding is how the record says that the input has one channel.
    state->channels = Config->LHV1.nMode == 3 ? 1 : 2;
    state->gf = lame_init();
    if (!state->gf) {
        delete state;
        return BE_ERR_NO_MORE_HANDLES;
    }
    if (!Configure(state->gf, *Config, state->channels)) {
        lame_close(state->gf);
        delete state;
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    state->chunkFrames = uint32_t(lame_get_framesize(state->gf));
    state->bufferSize = OutputBytesFor(state->chunkFrames);
    *Samples = state->chunkFrames * uint32_t(state->channels);
    *BufferSize = state->bufferSize;
    *Stream = state;
    return BE_ERR_SUCCESSFUL;
}

TBEErr EncodeChunk(HBE_STREAM Stream, uint32_t Samples, const int16_t* Pcm, uint8_t* Output, uint32_t* OutputBytes)
{
    if (!Stream || !Stream->gf || !Output || !OutputBytes)
        return BE_ERR_INVALID_HANDLE;
    *OutputBytes = 0;
    const uint32_t frames = Samples / uint32_t(Stream->channels);
    if (frames == 0)
        return BE_ERR_SUCCESSFUL;
    if (!Pcm)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    if (frames > Stream->chunkFrames)
        return BE_ERR_BUFFER_TOO_SMALL;
    // The library does not write to the samples; its interface predates const.
    auto* pcm = const_cast<short*>(reinterpret_cast<const short*>(Pcm));
    const int n = Stream->channels == 1
                      ? lame_encode_buffer(Stream->gf, pcm, pcm, int(frames), Output, int(Stream->bufferSize))
                      : lame_encode_buffer_interleaved(Stream->gf, pcm, int(frames), Output, int(Stream->bufferSize));
    if (n < 0)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    *OutputBytes = uint32_t(n);
    return BE_ERR_SUCCESSFUL;
}

TBEErr DeinitStream(HBE_STREAM Stream, uint8_t* Output, uint32_t* OutputBytes)
{
    if (!Stream || !Stream->gf || !Output || !OutputBytes)
        return BE_ERR_INVALID_HANDLE;
    const int n = lame_encode_flush(Stream->gf, Output, int(Stream->bufferSize));
    if (n < 0) {
        *OutputBytes = 0;
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    *OutputBytes = uint32_t(n);
    return BE_ERR_SUCCESSFUL;
}

TBEErr CloseStream(HBE_STREAM Stream)
{
    if (!Stream)
        return BE_ERR_INVALID_HANDLE;
    if (Stream->gf)
        lame_close(Stream->gf);
    delete Stream;
    return BE_ERR_SUCCESSFUL;
}

TBEErr Version(TBEVersion* V)
{
    if (!V)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    *V = TBEVersion{};
    lame_version_t lv;
    get_lame_version_numerical(&lv);
    V->byDLLMajorVersion = 1;
    V->byDLLMinorVersion = 32;
    V->byMajorVersion = uint8_t(lv.major);
    V->byMinorVersion = uint8_t(lv.minor);
    std::snprintf(V->zHomepage, sizeof V->zHomepage, "%s", get_lame_url());
    return BE_ERR_SUCCESSFUL;
}

// The header can only be made from a stream's state; files are tagged through beWriteInfoTag.
TBEErr WriteVBRHeader(const char*)
{
    return BE_ERR_INVALID_HANDLE;
}

TBEErr WriteInfoTag(HBE_STREAM Stream, const char* FileName)
{
    if (!Stream || !Stream->gf || !FileName)
        return BE_ERR_INVALID_HANDLE;
    unsigned char frame[2880];
    const size_t n = lame_get_lametag_frame(Stream->gf, frame, sizeof frame);
    if (n == 0 || n > sizeof frame)
        return BE_ERR_SUCCESSFUL; // no frame was reserved: nothing to write
    // The stream starts the file, so its reserved first frame lies at offset 0.
    std::FILE* f = std::fopen(FileName, "r+b");
    if (!f)
        return BE_ERR_INVALID_HANDLE;
    const bool ok = std::fwrite(frame, 1, n, f) == n;
    return std::fclose(f) == 0 && ok ? BE_ERR_SUCCESSFUL : BE_ERR_INVALID_HANDLE;
}

const TMMLameBinding Binding{InitStream, EncodeChunk, DeinitStream, CloseStream, Version, WriteVBRHeader, WriteInfoTag};

} // namespace

const TMMLameBinding* LoadLameBinding()
{
    return &Binding;
}
