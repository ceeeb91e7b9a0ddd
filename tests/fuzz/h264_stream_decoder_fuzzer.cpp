// Feeds arbitrary bytes to the live H.264 decoder the way a phone's stream arrives: cut into chunks
// of sizes taken from the input's first bytes, then flushed. The decoder is bound to a size limit
// the program gives it, the phone's or the movie files', chosen by another of those bytes, so that
// parameter sets stating larger pictures are dropped before a decoder is sized for them, as they are
// in the program.
#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/log.h>
}

#include "Glimra/remote_camera/first_message_check.h"
#include "platform/media/h264_stream_decoder.h"
#include "platform/media/picture_size_limit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);  // the decoder's complaints about garbage only slow the run
        return true;
    }();
    (void)quiet;

    // First four bytes: chunk sizes 1..256 used in turn; the fifth: the limit, by its lowest bit;
    // the rest is the stream.
    constexpr size_t kChunkSizes = 4;
    constexpr size_t kHeader = kChunkSizes + 1;
    if (size < kHeader)
        return 0;
    size_t chunkSizes[kChunkSizes];
    for (size_t i = 0; i < kChunkSizes; ++i)
        chunkSizes[i] = size_t(data[i]) + 1;
    const bool phone = (data[kChunkSizes] & 1) == 0;
    data += kHeader;
    size -= kHeader;

    glimra::media::H264DecoderOptions options;
    options.outputSize = {64, 64};
    options.converterThreads = 1;
    options.sizeLimit = phone ? glimra::remote_camera::kPhonePictureLimit : glimra::media::kLargestMoviePicture;
    int64_t frames = 0;
    glimra::media::H264StreamDecoder decoder([&](glimra::graphics::Frame) { ++frames; }, options);

    size_t offset = 0;
    for (size_t turn = 0; offset < size; ++turn) {
        size_t chunk = std::min(chunkSizes[turn % kChunkSizes], size - offset);
        decoder.feed(data + offset, chunk);
        offset += chunk;
    }
    decoder.flush();
    return 0;
}
