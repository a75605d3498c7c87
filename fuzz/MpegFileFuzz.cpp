// MPEG audio files: probing, the ID3 tag, decoding to the end, seeking by frame and by sample.
#include "FuzzSupport.h"
#include "files/MMMpeg.h"

#include <exception>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    fuzz::InitQt();
    const std::string& path = fuzz::InputFile(Data, Size, ".mp3");
    try {
        TMMMpeg mpeg;
        mpeg.SetFileName(path);
        TMMID3Tag tag;
        mpeg.ReadID3Tag(tag);
        // An input without playable content ends here, before the decoder is opened.
        if (mpeg.IsEmpty())
            return 0;
        mpeg.OpenDecoder();
        std::vector<uint8_t> buf(8192);
        // At most 256 reads of 8192 bytes each, so a long stream is cut off rather than timed out.
        for (int i = 0; i < 256 && mpeg.ReadDecoded(buf.data(), int(buf.size())) > 0; ++i) {
        }
        // Seeks by frame to the middle, then by sample near the start, with one read after each,
        // to decode after a jump.
        mpeg.SetFramePosition(mpeg.Frames() / 2);
        mpeg.ReadDecoded(buf.data(), int(buf.size()));
        mpeg.SetSamplePosition(1);
        mpeg.ReadDecoded(buf.data(), int(buf.size()));
        mpeg.CloseDecoder();
    } catch (const std::exception&) {
    }
    return 0;
}
