#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/composition/audio_mix.h"
#include "platform/composition/composition.h"
#include "platform/composition/media_sources.h"
#include "platform/composition/video_composition.h"
#include "platform/foundation/media_time.h"

namespace glimra::composition {

enum class ExportStatus { Unknown, Waiting, Exporting, Completed, Failed, Cancelled };
enum class ExportFileType { Mp4, Mov };

// "Highest quality": H.264 High profile (what the encoder picks for 8-bit 4:2:0 at these
// settings) at constant rate factor 18 with the "medium" speed preset and a key frame every
// two seconds, at the render size and frame rate of the video composition; AAC at 48 kHz,
// stereo, 256 kbit/s.
enum class ExportPreset { HighestQuality };

struct ExportEncoding {
    int crf = 18;
    std::string speedPreset = "medium";
    int audioSampleRate = 48000;
    int audioChannels = 2;
    int audioBitRate = 256000;
};
ExportEncoding encodingFor(ExportPreset preset);

enum class ExportErrorCode {
    InvalidComposition,  // nothing to export, or the video composition fails validation
    InvalidDestination,  // no output path, an unsupported file type, or a folder that is missing or
                         // cannot be written
    SourceUnreadable,    // a source file is missing or cannot be decoded
    EncodingFailed,
    RenderingFailed,  // the video composition's compositor could not draw a frame
    WriteFailed,      // the file could not be written or moved into place
};

struct ExportError {
    ExportErrorCode code = ExportErrorCode::EncodingFailed;
    std::string userMessage;  // a sentence for the alert
    std::string detail;       // for the log
};

// Renders a composition's video (through its video composition, overlay included) and audio
// (through its audio mix) over a time range into a movie file. The output goes to a temporary
// file beside the destination and is moved into place only on success, so a failed or cancelled
// export leaves an existing file at the destination as it was.
//
// Every video track is decoded ahead on a reader thread of its own (SourceReadAhead), frames are
// composited on a few threads when the video composition allows it, and the writer encodes on its
// own; the export's thread hands the frames to the writer in order. All of them have stopped and
// been joined by the time the export ends, cancelled or failed included.
//
// Configure, then start once. status(), progress(), error() and cancel() may be called from any
// thread; the completion runs on the export's own thread.
class ExportSession {
public:
    explicit ExportSession(std::shared_ptr<const Composition> composition,
                           ExportPreset preset = ExportPreset::HighestQuality);
    // Cancels a running export and waits for it to stop. The completion may destroy the session:
    // its thread then ends once the completion returns, and is joined later (see
    // dispatch/leftover_threads.h), at the latest when the dispatcher goes.
    ~ExportSession();
    ExportSession(const ExportSession&) = delete;
    ExportSession& operator=(const ExportSession&) = delete;

    static std::vector<ExportFileType> supportedFileTypes();
    static const char* fileExtension(ExportFileType type);

    // Null: one built from the composition's video tracks with makeDefaultVideoComposition().
    void setVideoComposition(std::shared_ptr<const VideoComposition> video) { video_ = std::move(video); }
    void setAudioMix(std::shared_ptr<const AudioMix> mix) { mix_ = std::move(mix); }
    void setOutputPath(std::string path) { outputPath_ = std::move(path); }
    void setOutputFileType(ExportFileType type) { fileType_ = type; }
    // Invalid (the default): the whole composition.
    void setTimeRange(const MediaTimeRange& range) { timeRange_ = range; }
    void setMediaSources(std::shared_ptr<MediaSources> sources) { sources_ = std::move(sources); }

    void exportAsynchronously(std::function<void()> completion);
    // The same on the calling thread; returns when done.
    void exportSynchronously();
    void cancel() { cancelled_ = true; }

    ExportStatus status() const { return status_.load(); }
    float progress() const { return progress_.load(); }
    std::optional<ExportError> error() const;
    const std::string& outputPath() const { return outputPath_; }

private:
    void run();
    std::optional<ExportError> write(const std::string& temporaryPath);
    void finishWith(ExportStatus status, std::optional<ExportError> error);

    std::shared_ptr<const Composition> composition_;
    ExportEncoding encoding_;
    std::shared_ptr<const VideoComposition> video_;
    std::shared_ptr<const AudioMix> mix_;
    std::shared_ptr<MediaSources> sources_;
    std::string outputPath_;
    ExportFileType fileType_ = ExportFileType::Mp4;
    MediaTimeRange timeRange_;

    std::atomic<ExportStatus> status_{ExportStatus::Unknown};
    std::atomic<float> progress_{0.0f};
    std::atomic<bool> cancelled_{false};
    mutable std::mutex errorMutex_;
    std::optional<ExportError> error_;
    std::thread worker_;
    // Set by the worker as its last step, after the completion.
    std::shared_ptr<std::atomic<bool>> workerEnded_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace glimra::composition
