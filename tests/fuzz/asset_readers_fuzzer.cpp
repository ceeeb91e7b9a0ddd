// Arbitrary file bytes through the asset probe and both readers, as when the user adds a file of
// unknown origin. The first byte picks the file name extension, the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/media/asset_probe.h"
#include "platform/media/audio_reader.h"
#include "platform/media/video_frame_reader.h"

namespace {

namespace fs = std::filesystem;

// One file per process, removed after every input: libFuzzer may end a process without running
// exit handlers, so nothing is left for later.
struct InputFile {
    fs::path path;
    InputFile(const uint8_t* data, size_t size, uint8_t selector) {
        static const char* const kExtensions[] = {".mov", ".mp4", ".m4a", ".mkv", ".wav", ""};
        path = fs::temp_directory_path() / ("glimra-fuzz-" + std::to_string(::getpid()) + kExtensions[selector % 6]);
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (!out)
            std::abort();
        if (size > 0 && std::fwrite(data, 1, size, out) != size)
            std::abort();
        std::fclose(out);
    }
    ~InputFile() {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace glimra::media;
    static const bool ready = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)ready;
    if (size < 1)
        return 0;

    const InputFile input(data + 1, size - 1, data[0]);
    const std::string path = input.path.string();
    auto info = probeAsset(path);
    if (!info)
        return 0;

    if (info->hasVideo()) {
        VideoReaderOptions options;
        options.outputSize = {64, 64};
        options.decoderThreads = 1;
        options.converterThreads = 1;
        if (auto reader = VideoFrameReader::open(path, options)) {
            for (int i = 0; i < 4; ++i) {
                if (!(*reader)->next())
                    break;
            }
            (void)(*reader)->seek(glimra::MediaTime{1, 2});
            for (int i = 0; i < 2; ++i) {
                if (!(*reader)->next())
                    break;
            }
        }
    }
    if (info->hasAudio()) {
        AudioReaderOptions options;
        options.format.sampleRate = 48000;
        options.format.channels = 2;
        if (auto reader = AudioReader::open(path, options)) {
            std::vector<float> samples(2 * 1024);
            for (int i = 0; i < 4; ++i) {
                auto got = (*reader)->read(samples.data(), 1024);
                if (!got || *got == 0)
                    break;
            }
            (void)(*reader)->seek(glimra::MediaTime{1, 2});
            (void)(*reader)->read(samples.data(), 1024);
        }
    }
    return 0;
}
