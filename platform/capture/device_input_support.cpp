/*
 * Opens libavformat inputs, either a capture device through libavdevice or a file or pipe whose
 * reads go through a DeviceReadStop, and converts clock stamps. openFileInput hands libavformat
 * its own AVIOContext, whose opaque is a FileSource with the descriptor and the stop;
 * readFileSource serves the reads from it, and InputCloser takes the pair apart again after the
 * input. Both openers register FFmpeg's devices once, before they look up a format.
 */
#include "platform/capture/device_input_support.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/time.h>
}

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "platform/capture/device_read_stop.h"
#include "platform/media/ffmpeg_support.h"

namespace glimra::capture::detail {
namespace {

constexpr int kFileBufferSize = 64 * 1024;

// The file an input made by openFileInput reads, as its AVIOContext's opaque.
struct FileSource {
    int fd = -1;
    const DeviceReadStop* stop = nullptr;
    ~FileSource() {
        if (fd >= 0)
            close(fd);
    }
};

// Waits for the file through the stop, so that a pipe nobody writes holds no read after it.
int readFileSource(void* opaque, uint8_t* buffer, int size) {
    const auto* source = static_cast<const FileSource*>(opaque);
    // The wait comes before the read because a non-blocking read of a pipe that has no writer yet
    // returns 0, which would count as the end of the file. EAGAIN and EINTR go back to the wait.
    for (;;) {
        if (!source->stop->waitReadable(source->fd))
            return AVERROR_EXIT;
        const ssize_t got = read(source->fd, buffer, size_t(size));
        if (got > 0)
            return int(got);
        if (got == 0)
            return AVERROR_EOF;
        if (errno != EAGAIN && errno != EINTR)
            return AVERROR(errno);
    }
}

// Asked by libavformat during its own blocking work; 1 makes it give up.
int stopAsked(void* opaque) {
    return static_cast<const DeviceReadStop*>(opaque)->asked() ? 1 : 0;
}

void closeFileSource(AVIOContext* io) {
    delete static_cast<FileSource*>(io->opaque);
    // Freed through the context, as libavformat may have replaced the buffer it was given;
    // avio_context_free leaves the buffer alone.
    av_freep(&io->buffer);
    avio_context_free(&io);
}

void registerDevices() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        media::detail::initialiseFfmpeg();
        avdevice_register_all();
    });
}

}  // namespace

void InputCloser::operator()(AVFormatContext* format) const {
    // Only openFileInput gives an input reads of its own.
    AVIOContext* own = (format->flags & AVFMT_FLAG_CUSTOM_IO) != 0 ? format->pb : nullptr;
    // Frees `format`, so its reads had to be noted before; a custom pb is left to the caller.
    avformat_close_input(&format);
    if (own != nullptr)
        closeFileSource(own);
}

int64_t monotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 5 s and 1,234,567 ns give 5,001,234.
    return int64_t(now.tv_sec) * kMicroseconds + now.tv_nsec / 1000;
}

MediaTime monotonicTime(int64_t wallMicroseconds) {
    if (wallMicroseconds == AV_NOPTS_VALUE)
        return {monotonicMicroseconds(), kMicroseconds};
    // With the wall clock at 9,000,000 and the monotonic one at 2,000,000 the offset is 7,000,000,
    // and a stamp of 8,900,000 becomes 1,900,000.
    const int64_t offset = av_gettime() - monotonicMicroseconds();
    return {wallMicroseconds - offset, kMicroseconds};
}

std::string averrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

Result<InputPtr> openDevice(const char* deviceName, const std::string& url, DictionaryPtr& options, bool nonBlocking) {
    registerDevices();
    const AVInputFormat* device = av_find_input_format(deviceName);
    if (device == nullptr)
        return Error{std::string("the ") + deviceName + " capture device is not available", {}};
    AVFormatContext* format = avformat_alloc_context();
    if (format == nullptr)
        return Error{"out of memory", {}};
    if (nonBlocking)
        format->flags |= AVFMT_FLAG_NONBLOCK;
    // A failed open frees the context and sets `format` to null, so the error path has nothing to
    // free.
    const int status = avformat_open_input(&format, url.c_str(), device, &options.dictionary);
    if (status < 0)
        return Error{std::string("could not open ") + deviceName + ": " + averrorText(status), {}};
    return InputPtr(format);
}

Result<InputPtr> openFileInput(const char* formatName, const std::string& path, DictionaryPtr& options,
                               const DeviceReadStop& stop) {
    registerDevices();
    const AVInputFormat* input = av_find_input_format(formatName);
    if (input == nullptr)
        return Error{std::string("the ") + formatName + " input is not available", {}};
    // Without waiting: a pipe opens before its writer comes, and its reads wait through the stop.
    auto source = std::make_unique<FileSource>();
    source->fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (source->fd < 0)
        return Error{"could not open " + path + ": " + averrorText(AVERROR(errno)), {}};
    source->stop = &stop;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kFileBufferSize));
    AVIOContext* io = buffer != nullptr
                          ? avio_alloc_context(buffer, kFileBufferSize, 0, nullptr, readFileSource, nullptr, nullptr)
                          : nullptr;
    if (io == nullptr) {
        // `source` still owns the descriptor here and closes it on return.
        av_free(buffer);
        return Error{"out of memory", {}};
    }
    io->opaque = source.release();  // the reads' own from here: closeFileSource frees it
    AVFormatContext* format = avformat_alloc_context();
    if (format == nullptr) {
        closeFileSource(io);
        return Error{"out of memory", {}};
    }
    // Setting pb before the open makes libavformat mark the input AVFMT_FLAG_CUSTOM_IO, by which
    // InputCloser knows it.
    format->pb = io;
    format->interrupt_callback = {stopAsked, const_cast<DeviceReadStop*>(&stop)};
    // A failed open frees the context but leaves the reads it was given.
    const int status = avformat_open_input(&format, path.c_str(), input, &options.dictionary);
    if (status < 0) {
        closeFileSource(io);
        return Error{std::string("could not open ") + path + ": " + averrorText(status), {}};
    }
    return InputPtr(format);
}

}  // namespace glimra::capture::detail
