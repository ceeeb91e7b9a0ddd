// Feeds arbitrary bytes to the live H.264 decoder the way a phone's stream arrives: cut into chunks
// of sizes taken from the input's first bytes, then flushed.
#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/media/h264_stream_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);  // the decoder's complaints about garbage only slow the run
        return true;
    }();
    (void)quiet;

    // First four bytes: chunk sizes 1..256 used in turn; the rest is the stream.
    constexpr size_t kHeader = 4;
    if (size < kHeader)
        return 0;
    size_t chunkSizes[kHeader];
    for (size_t i = 0; i < kHeader; ++i)
        chunkSizes[i] = size_t(data[i]) + 1;
    data += kHeader;
    size -= kHeader;

    glimra::media::H264DecoderOptions options;
    options.outputSize = {64, 64};
    options.converterThreads = 1;
    int64_t frames = 0;
    glimra::media::H264StreamDecoder decoder([&](glimra::graphics::Frame) { ++frames; }, options);

    size_t offset = 0;
    for (size_t turn = 0; offset < size; ++turn) {
        size_t chunk = std::min(chunkSizes[turn % kHeader], size - offset);
        decoder.feed(data + offset, chunk);
        offset += chunk;
    }
    decoder.flush();
    return 0;
}
