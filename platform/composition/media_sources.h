#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/frame.h"
#include "platform/media/audio_reader.h"
#include "platform/media/media_error.h"
#include "platform/media/video_frame_reader.h"

namespace glimra::composition {

// Where renderers get their decoders. The standard one opens files directly; tests put their own in
// to count or fail opens.
//
// Video readers a renderer is done with may be handed back (recycleVideo): the next openVideo of
// the same unchanged file with the same options gets one of them instead of a new decoder, so a
// player that replaces another (a rebuilt preview) starts with decoders whose threads, tables and
// picture memory are already set up. A few are kept, for a short while.
//
// A renderer let go while it still renders a frame hands its readers back only once that frame is
// done. It may announce them first (expectVideo): an openVideo of the same file and options then
// waits a moment for one of them rather than opening a decoder of its own, which costs far more
// than the frame.
//
// Thread: any (internally locked).
class MediaSources {
public:
    virtual ~MediaSources() = default;
    virtual media::MediaResult<std::unique_ptr<media::VideoFrameReader>> openVideo(
        const std::string& path, const media::VideoReaderOptions& options);
    virtual media::MediaResult<std::unique_ptr<media::AudioReader>> openAudio(
        const std::string& path, const media::AudioReaderOptions& options) {
        return media::AudioReader::open(path, options);
    }
    // Takes back a reader openVideo gave for `path` and `options`; it may be handed out again.
    void recycleVideo(const std::string& path, const media::VideoReaderOptions& options,
                      std::unique_ptr<media::VideoFrameReader> reader);
    size_t idleVideoReaders() const;
    // The pool a renderer composes its output frames of one size in. Renderers of the same size
    // share it, so a player that replaces another draws into memory already in use; a pool no
    // renderer holds is let go after a while.
    std::shared_ptr<graphics::FramePool> outputPool(int width, int height);

    // A reader for `path` and `options` is on its way back through recycleVideo. The announcement
    // lapses when that reader comes back or after a short while.
    void expectVideo(const std::string& path, const media::VideoReaderOptions& options);

    // Held by renderers on their threads: never destroyed.
    static std::shared_ptr<MediaSources> standard() {
        static const auto* const shared = new std::shared_ptr<MediaSources>(std::make_shared<MediaSources>());
        return *shared;
    }

private:
    struct FileStamp {
        std::filesystem::file_time_type modified;
        uintmax_t size = 0;
        bool operator==(const FileStamp&) const = default;
    };
    struct IdleReader {
        std::string path;
        media::VideoReaderOptions options;
        FileStamp stamp;
        std::chrono::steady_clock::time_point since;
        std::unique_ptr<media::VideoFrameReader> reader;
    };
    struct SharedPool {
        std::shared_ptr<graphics::FramePool> pool;
        std::chrono::steady_clock::time_point lastHandedOut;
    };
    struct Expected {
        std::string path;
        media::VideoReaderOptions options;
        std::chrono::steady_clock::time_point until;
    };
    static std::optional<FileStamp> stampOf(const std::string& path);
    std::unique_ptr<media::VideoFrameReader> takeIdle(const std::string& path,
                                                      const media::VideoReaderOptions& options);
    // Removes the readers idle too long; returns them for destruction outside the lock.
    std::vector<IdleReader> expireLocked(std::chrono::steady_clock::time_point now);

    // Whether an announced reader for `path` and `options` is still to come.
    bool expectedLocked(const std::string& path, const media::VideoReaderOptions& options,
                        std::chrono::steady_clock::time_point now);

    mutable std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<IdleReader> idle_;  // oldest first
    std::vector<Expected> expected_;
    std::vector<SharedPool> pools_;
};

}  // namespace glimra::composition
