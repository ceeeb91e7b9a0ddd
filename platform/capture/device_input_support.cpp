#include "platform/capture/device_input_support.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/time.h>
}

#include <mutex>

#include <time.h>

#include "platform/media/ffmpeg_support.h"

namespace glimra::capture::detail {

int64_t monotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * kMicroseconds + now.tv_nsec / 1000;
}

MediaTime monotonicTime(int64_t wallMicroseconds) {
    if (wallMicroseconds == AV_NOPTS_VALUE)
        return {monotonicMicroseconds(), kMicroseconds};
    const int64_t offset = av_gettime() - monotonicMicroseconds();
    return {wallMicroseconds - offset, kMicroseconds};
}

std::string averrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

Result<InputPtr> openDevice(const char* deviceName, const std::string& url, DictionaryPtr& options, bool nonBlocking) {
    static std::once_flag registered;
    std::call_once(registered, [] {
        media::detail::initialiseFfmpeg();
        avdevice_register_all();
    });
    const AVInputFormat* device = av_find_input_format(deviceName);
    if (device == nullptr)
        return Error{std::string("the ") + deviceName + " capture device is not available", {}};
    AVFormatContext* format = avformat_alloc_context();
    if (format == nullptr)
        return Error{"out of memory", {}};
    if (nonBlocking)
        format->flags |= AVFMT_FLAG_NONBLOCK;
    const int status = avformat_open_input(&format, url.c_str(), device, &options.dictionary);
    if (status < 0)
        return Error{std::string("could not open ") + deviceName + ": " + averrorText(status), {}};
    return InputPtr(format);
}

}  // namespace glimra::capture::detail
