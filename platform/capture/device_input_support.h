#pragma once

// Opening capture devices through libavdevice and moving their stamps onto the monotonic clock.
// Internal to platform/capture: the screen stream and the capture session share it.

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/media_time.h"
#include "platform/foundation/result.h"

namespace glimra::capture::detail {

constexpr int32_t kMicroseconds = 1'000'000;

class DeviceReadStop;

// Closes an input, and the file it reads when openFileInput opened it.
struct InputCloser {
    void operator()(AVFormatContext* format) const;
};
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;

// Options handed to a device when it opens; freed with the holder.
struct DictionaryPtr {
    AVDictionary* dictionary = nullptr;
    DictionaryPtr() = default;
    DictionaryPtr(const DictionaryPtr&) = delete;
    DictionaryPtr& operator=(const DictionaryPtr&) = delete;
    ~DictionaryPtr() { av_dict_free(&dictionary); }
    void set(const char* key, const std::string& value) { av_dict_set(&dictionary, key, value.c_str(), 0); }
};

int64_t monotonicMicroseconds();

// A device stamp in wall-clock microseconds moved onto the monotonic clock by the current distance
// between the two clocks; a missing stamp gives the current monotonic time.
MediaTime monotonicTime(int64_t wallMicroseconds);

std::string averrorText(int code);

// Opens `url` with the libavdevice input named `deviceName` ("v4l2", "pulse", "lavfi", "x11grab").
// The options the device did not use stay in `options`.
Result<InputPtr> openDevice(const char* deviceName, const std::string& url, DictionaryPtr& options, bool nonBlocking);

// Opens the file at `path`, which may be a pipe, with the libavformat input named `formatName`
// ("h264", "mjpeg"). The input's reads wait for the file through `stop`, so that nothing waits for
// a pipe's writer once the stop is asked: a read then fails with AVERROR_EXIT. `stop` outlives the
// input. The options the input did not use stay in `options`.
Result<InputPtr> openFileInput(const char* formatName, const std::string& path, DictionaryPtr& options,
                               const DeviceReadStop& stop);

}  // namespace glimra::capture::detail
