#include "platform/composition/export_session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/composition/audio_renderer.h"
#include "platform/composition/source_read_ahead.h"
#include "platform/composition/video_renderer.h"
#include "platform/dispatch/leftover_threads.h"
#include "platform/foundation/log.h"
#include "platform/media/asset_writer.h"

namespace glimra::composition {
namespace {

namespace fs = std::filesystem;

constexpr int kAudioChunkFrames = 1024;
constexpr auto kWriterPoll = std::chrono::milliseconds(1);
// How long a wait for room in the writer goes before it looks for a cancellation.
constexpr auto kCancelCheck = std::chrono::milliseconds(10);
// Bytes of source pictures the frames being composited at once may hold, the next one's counted
// before it is taken: the largest pictures (8K) are drawn one at a time while the next is decoded,
// two 4K pictures fit, and smaller pictures (1080p and below) fill every compositing thread.
constexpr int64_t kCompositingBytes = int64_t{72} << 20;
// Bytes of drawn frames the writer may hold waiting for their conversion, at least one frame (the
// size of 1080p and above) and at most its usual eight: an export waits for room rather than
// stocking frames ahead of an encoder that is slower than everything before it, and the writer's
// converted pictures keep the encoder fed meanwhile.
constexpr int64_t kWriterQueueBytes = int64_t{8} << 20;
constexpr int kWriterQueueFrames = 8;
// Frames composited at once at most, on as many threads: each holds its sources and its drawn
// frame, and a frame's drawing splits its rows over the shared pool besides.
constexpr size_t kCompositingFrames = 2;
// What each track's reader may decode ahead of the compositing: two frames, and one picture of
// 1080p (8 MB as BGRA) and above alone; the frames in flight and the writer's queue are the rest
// of the buffer.
constexpr size_t kReadAheadFrames = 2;
constexpr int64_t kReadAheadBytes = int64_t{12} << 20;

// Frame threads for each of an export's decoders: the encoder keeps every processor busy, so
// decoders with a thread per processor would only race ahead of it while every thread holds a
// picture of its own; a quarter of the processors, shared by the tracks that decode side by side,
// still decode well ahead of the encoder.
int exportDecoderThreads(size_t videoTracks) {
    const unsigned quarter = std::thread::hardware_concurrency() / 4;
    return static_cast<int>(std::max<unsigned>(2, quarter / std::max<unsigned>(1, static_cast<unsigned>(videoTracks))));
}

ExportError makeError(ExportErrorCode code, std::string detail) {
    const char* message = "The movie could not be exported.";
    switch (code) {
        case ExportErrorCode::InvalidComposition:
            message = "The movie could not be exported because the project has nothing to export or is damaged.";
            break;
        case ExportErrorCode::InvalidDestination:
            message = "The movie could not be saved there. Choose another location or file type.";
            break;
        case ExportErrorCode::SourceUnreadable:
            message = "The movie could not be exported because one of its recordings cannot be read.";
            break;
        case ExportErrorCode::EncodingFailed:
            message = "The movie could not be encoded.";
            break;
        case ExportErrorCode::RenderingFailed:
            message = "The movie could not be exported because a frame could not be drawn.";
            break;
        case ExportErrorCode::WriteFailed:
            message = "The movie could not be written. Check that there is enough free disk space.";
            break;
    }
    return {code, message, std::move(detail)};
}

// Claims a new hidden file beside the destination, created exclusively so that it is ours alone:
// nothing that was already there is ever overwritten or, later, removed. Empty when none could be
// made; `failure` then holds the system's reason.
std::string claimTemporaryPathFor(const std::string& destination, std::error_code& failure) {
    static std::atomic<int> counter{0};
    const fs::path path(destination);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "." + path.stem().string() + ".partial-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(++counter) + path.extension().string();
        const std::string candidate = (path.parent_path() / name).string();
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST) {
            failure = std::error_code(errno, std::generic_category());
            return {};
        }
    }
    failure = std::make_error_code(std::errc::file_exists);
    return {};
}

// Why no file could be made beside the destination: a folder that is missing or cannot be written
// is the destination's fault, a full disk is a write failure.
ExportError temporaryFileError(const std::string& destination, std::error_code failure) {
    const std::string detail =
        "could not create a file in " + fs::path(destination).parent_path().string() + ": " + failure.message();
    if (failure == std::errc::no_space_on_device || failure.value() == EDQUOT || failure == std::errc::io_error)
        return makeError(ExportErrorCode::WriteFailed, detail);
    return makeError(ExportErrorCode::InvalidDestination, detail);
}

// A few threads that composite frames side by side for one export, started once and kept until the
// export ends (a thread per frame would be made and torn down 30 times a second). A frame's drawing
// still splits its rows over the shared pool: a heavy film look on one thread would otherwise hold
// the frames behind it while cores the encoder leaves idle wait. Frames are taken in
// the order given; destroying it finishes the frame being composited on each thread, drops the rest
// (their futures report a broken promise) and joins.
class CompositingThreads {
public:
    using Task = std::packaged_task<Result<graphics::Frame>()>;

    explicit CompositingThreads(size_t count) {
        for (size_t i = 0; i < count; ++i)
            threads_.emplace_back([this] { run(); });
    }
    ~CompositingThreads() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            tasks_.clear();
        }
        wake_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }
    CompositingThreads(const CompositingThreads&) = delete;
    CompositingThreads& operator=(const CompositingThreads&) = delete;

    std::future<Result<graphics::Frame>> submit(Task task) {
        std::future<Result<graphics::Frame>> done = task.get_future();
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
        return done;
    }

private:
    void run() {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
                if (stopping_)
                    return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace

ExportEncoding encodingFor(ExportPreset) {
    return {};
}

ExportSession::ExportSession(std::shared_ptr<const Composition> composition, ExportPreset preset)
    : composition_(std::move(composition)), encoding_(encodingFor(preset)) {}

ExportSession::~ExportSession() {
    cancel();
    if (!worker_.joinable())
        return;
    // Destroyed by its own completion: the completion is the worker's last step and touches nothing
    // of the session afterwards, so the thread is joined once it has ended.
    if (worker_.get_id() == std::this_thread::get_id()) {
        dispatch::joinLater(std::move(worker_), workerEnded_);
        return;
    }
    worker_.join();
}

std::vector<ExportFileType> ExportSession::supportedFileTypes() {
    return {ExportFileType::Mp4, ExportFileType::Mov};
}

const char* ExportSession::fileExtension(ExportFileType type) {
    return type == ExportFileType::Mov ? ".mov" : ".mp4";
}

std::optional<ExportError> ExportSession::error() const {
    std::lock_guard lock(errorMutex_);
    return error_;
}

void ExportSession::exportAsynchronously(std::function<void()> completion) {
    ExportStatus expected = ExportStatus::Unknown;
    if (!status_.compare_exchange_strong(expected, ExportStatus::Waiting))
        return;
    // The worker waits until worker_ holds it: a completion that destroys the session reads worker_
    // to tell that it runs on the worker, and may do so before an export that fails at once returns.
    std::promise<void> held;
    worker_ = std::thread(
        [this, completion = std::move(completion), held = held.get_future(), ended = workerEnded_]() mutable {
            held.wait();
            run();
            if (completion)
                completion();
            completion = nullptr;  // what it holds goes here, before the thread counts as ended
            *ended = true;
        });
    held.set_value();
}

void ExportSession::exportSynchronously() {
    ExportStatus expected = ExportStatus::Unknown;
    if (!status_.compare_exchange_strong(expected, ExportStatus::Waiting))
        return;
    run();
}

void ExportSession::finishWith(ExportStatus status, std::optional<ExportError> error) {
    if (error)
        logMessage(LogCategory::exporting, "Export failed: " + error->detail);
    {
        std::lock_guard lock(errorMutex_);
        error_ = std::move(error);
    }
    if (status == ExportStatus::Completed)
        progress_ = 1.0f;
    status_ = status;
}

void ExportSession::run() {
    status_ = ExportStatus::Exporting;
    if (cancelled_)
        return finishWith(ExportStatus::Cancelled, std::nullopt);
    if (outputPath_.empty())
        return finishWith(ExportStatus::Failed, makeError(ExportErrorCode::InvalidDestination, "no output path"));

    std::error_code claimFailure;
    const std::string temporary = claimTemporaryPathFor(outputPath_, claimFailure);
    if (temporary.empty())
        return finishWith(ExportStatus::Failed, temporaryFileError(outputPath_, claimFailure));
    std::optional<ExportError> failure = write(temporary);
    std::error_code ignored;
    if (failure || cancelled_) {
        // Only the partial file this export created goes; the destination is never touched.
        fs::remove(temporary, ignored);
        // A failure caused by the cancellation itself is not reported as one.
        if (cancelled_)
            return finishWith(ExportStatus::Cancelled, std::nullopt);
        return finishWith(ExportStatus::Failed, std::move(failure));
    }
    std::error_code moved;
    fs::rename(temporary, outputPath_, moved);
    if (moved) {
        fs::remove(temporary, ignored);
        return finishWith(ExportStatus::Failed, makeError(ExportErrorCode::WriteFailed,
                                                          "could not move the export into place: " + moved.message()));
    }
    finishWith(ExportStatus::Completed, std::nullopt);
}

std::optional<ExportError> ExportSession::write(const std::string& temporaryPath) {
    if (!composition_)
        return makeError(ExportErrorCode::InvalidComposition, "no composition");
    const Composition& composition = *composition_;
    MediaTimeRange range = timeRange_;
    if (!range.isValid())
        range = {MediaTime::zero(), composition.duration()};
    range = range.intersection({MediaTime::zero(), composition.duration()});
    if (range.isEmpty())
        return makeError(ExportErrorCode::InvalidComposition, "the time range to export is empty");

    const size_t videoTracks = composition.tracksOfType(MediaType::Video).size();
    const bool hasVideo = videoTracks > 0;
    const bool hasAudio = !composition.tracksOfType(MediaType::Audio).empty();
    std::shared_ptr<const VideoComposition> video = video_;
    if (hasVideo && !video)
        video = std::make_shared<VideoComposition>(makeDefaultVideoComposition(composition));
    if (hasVideo) {
        const ValidationResult valid = validate(*video, composition, range);
        if (!valid)
            return makeError(ExportErrorCode::InvalidComposition, "invalid video composition: " + valid.reason);
    }

    // The readers open their files and decode the first pictures while the encoder is set up.
    const MediaTime step = hasVideo ? video->frameDuration : MediaTime{};
    const MediaTime firstFrame = hasVideo ? video->frameTimeAt(range.start) : range.start;
    // Counted from the grid frame holding the start, which may begin before the range does.
    const int64_t frameCount =
        hasVideo ? std::max<int64_t>(
                       1, static_cast<int64_t>(std::ceil((range.end() - firstFrame).seconds() / step.seconds() - 1e-9)))
                 : 0;
    std::optional<SourceReadAhead> readAhead;
    if (hasVideo)
        readAhead.emplace(composition, video, firstFrame, step, frameCount,
                          SourceReadAhead::Options{.sources = sources_,
                                                   .depth = kReadAheadFrames,
                                                   .byteLimit = kReadAheadBytes,
                                                   .keepsPlainPictures = true,
                                                   .decoderThreads = exportDecoderThreads(videoTracks)});

    media::AssetWriterSettings settings;
    settings.path = temporaryPath;
    settings.container = fileType_ == ExportFileType::Mov ? media::ContainerKind::Mov : media::ContainerKind::Mp4;
    settings.sessionStart = range.start;
    if (hasVideo) {
        media::VideoEncoderSettings v;
        v.size = video->renderSize;
        v.frameRate = 1.0 / video->frameDuration.seconds();
        v.crf = encoding_.crf;
        v.preset = encoding_.speedPreset;
        settings.video = v;
        const int64_t frameBytes = int64_t{graphics::frameStride(v.size.width)} * std::max(1, v.size.height);
        settings.videoQueueFrames =
            static_cast<int>(std::clamp<int64_t>(kWriterQueueBytes / frameBytes, 1, kWriterQueueFrames));
        // Pictures beyond the few the writer always keeps would only stock up what the encoder,
        // which copies each picture it is given, has not yet asked for.
        settings.videoQueueBytes = 0;
    }
    if (hasAudio || !hasVideo) {
        media::AudioEncoderSettings a;
        a.sampleRate = encoding_.audioSampleRate;
        a.channels = encoding_.audioChannels;
        a.bitRate = encoding_.audioBitRate;
        settings.audio = a;
    }
    auto created = media::AssetWriter::create(settings);
    if (!created) {
        const auto code = created.error() == media::MediaError::WriteFailed ? ExportErrorCode::WriteFailed
                                                                            : ExportErrorCode::EncodingFailed;
        return makeError(code, std::string("could not create the movie file: ") + media::errorText(created.error()));
    }
    media::AssetWriter& writer = **created;

    auto waitForWriter = [&](media::TrackKind kind) {
        while (!writer.waitForReadiness(kind, kCancelCheck)) {
            if (cancelled_ || writer.status() != media::WriterStatus::Writing)
                return false;
        }
        return true;
    };
    auto writerError = [&](const char* what) {
        const media::MediaError e = writer.error();
        const auto code =
            e == media::MediaError::WriteFailed ? ExportErrorCode::WriteFailed : ExportErrorCode::EncodingFailed;
        return makeError(code, std::string(what) + ": " + media::errorText(e));
    };

    AudioRenderer audio(composition_, mix_, {encoding_.audioSampleRate, encoding_.audioChannels}, sources_);
    audio.seek(range.start);
    const int audioRate = encoding_.audioSampleRate;
    const int64_t audioEnd = range.end().convertedTo(audioRate).value;
    std::vector<float> audioBuffer(static_cast<size_t>(kAudioChunkFrames) * encoding_.audioChannels);
    // Writes audio up to a sample position (the end of the last video frame appended).
    auto writeAudioUntil = [&](int64_t until) -> std::optional<ExportError> {
        if (!settings.audio)
            return std::nullopt;
        until = std::min(until, audioEnd);
        const int64_t audioStart = range.start.convertedTo(audioRate).value;
        while (audio.position().value < until && !cancelled_) {
            const MediaTime at = audio.position();
            const int frames = static_cast<int>(std::min<int64_t>(kAudioChunkFrames, until - at.value));
            if (Status rendered = audio.render(audioBuffer.data(), frames); !rendered)
                return makeError(ExportErrorCode::SourceUnreadable, rendered.error().message);
            // The writer can be ready for more sound yet short of room for a whole chunk: a refused append
            // while it is still writing means "not yet", so wait and offer the chunk again.
            bool appended = false;
            while (!appended && waitForWriter(media::TrackKind::Audio)) {
                appended = writer.appendAudio(audioBuffer.data(), frames, at);
                if (!appended)
                    std::this_thread::sleep_for(kWriterPoll);
            }
            if (!appended) {
                if (cancelled_)
                    return std::nullopt;
                return writerError("the audio encoder stopped");
            }
            // Without video the audio is all the work there is.
            if (!hasVideo && audioEnd > audioStart)
                progress_ = static_cast<float>(std::min(0.99, static_cast<double>(audio.position().value - audioStart) /
                                                                  static_cast<double>(audioEnd - audioStart)));
        }
        return std::nullopt;
    };

    if (hasVideo) {
        VideoRendererOptions options;
        options.sources = sources_;
        options.applyOverlay = true;
        VideoRenderer renderer(composition_, video, options);
        // Every track decodes ahead on a thread of its own; compositing may overlap across frames when
        // allowed, and frames reach the writer in order.
        const size_t inFlightLimit =
            video->allowsConcurrentRendering()
                ? std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, kCompositingFrames)
                : 1;
        struct Pending {
            MediaTime time;
            std::future<Result<graphics::Frame>> frame;
            int64_t sourceBytes = 0;
            media::DecodedPicture picture;  // the frame, written as it is, in place of a composited one
        };
        int64_t inFlightBytes = 0;
        // Stopped before the renderer its frames use, and before the read-ahead.
        std::optional<CompositingThreads> compositing;
        if (inFlightLimit > 1)
            compositing.emplace(inFlightLimit);
        std::deque<Pending> inFlight;
        auto appendOldest = [&]() -> std::optional<ExportError> {
            Pending pending = std::move(inFlight.front());
            inFlight.pop_front();
            inFlightBytes -= pending.sourceBytes;
            if (pending.picture) {
                if (!waitForWriter(media::TrackKind::Video) ||
                    !writer.appendPicture(pending.picture, maxTime(pending.time, range.start))) {
                    if (cancelled_)
                        return std::nullopt;
                    return writerError("the video encoder stopped");
                }
                return writeAudioUntil((pending.time + step).convertedTo(audioRate).value);
            }
            Result<graphics::Frame> frame = pending.frame.get();
            if (!frame) {
                ExportError failed = makeError(ExportErrorCode::RenderingFailed, frame.error().message);
                // The compositor's own sentence says what went wrong with the frame.
                failed.userMessage.pop_back();
                failed.userMessage += ": " + frame.error().message + ".";
                return failed;
            }
            if (!waitForWriter(media::TrackKind::Video) ||
                !writer.appendVideo(*frame, maxTime(pending.time, range.start))) {
                if (cancelled_)
                    return std::nullopt;
                return writerError("the video encoder stopped");
            }
            if (auto failed = writeAudioUntil((pending.time + step).convertedTo(audioRate).value))
                return failed;
            return std::nullopt;
        };
        int64_t lastSourceBytes = 0;  // of the frame taken last, as the next one's likely size
        bool lastPlain = false;       // whether that frame was a picture written as decoded
        for (int64_t i = 0; i < frameCount && !cancelled_; ++i) {
            const MediaTime time = firstFrame + MediaTime{i * step.value, step.timescale};
            if (time >= range.end())
                break;
            // Room is made before the frame's sources are taken: taking them lets the readers decode
            // the next ones, which would otherwise be alive beside every frame still in flight. A
            // picture written as decoded needs no compositing: it goes to the writer first, and the
            // next such picture is taken once the writer has room for it, so that it waits in the
            // read-ahead alone rather than held here as well.
            while (
                inFlight.size() >= inFlightLimit ||
                (!inFlight.empty() && (inFlight.back().picture || inFlightBytes + lastSourceBytes > kCompositingBytes)))
                if (auto failed = appendOldest())
                    return failed;
            if (lastPlain && !waitForWriter(media::TrackKind::Video)) {
                if (cancelled_)
                    break;
                return writerError("the video encoder stopped");
            }
            Result<SourceFrames> sources = readAhead->next();
            if (!sources)
                return makeError(ExportErrorCode::SourceUnreadable, sources.error().message);
            auto shared = std::make_shared<SourceFrames>(std::move(sources.value()));
            const int64_t sourceBytes = shared->pictureBytes();
            lastSourceBytes = sourceBytes;
            lastPlain = static_cast<bool>(shared->plainPicture);
            inFlightBytes += sourceBytes;
            if (shared->plainPicture) {
                inFlight.push_back({time, {}, sourceBytes, std::move(shared->plainPicture)});
            } else if (inFlightLimit == 1) {
                std::promise<Result<graphics::Frame>> done;
                done.set_value(renderer.composite(std::move(*shared)));
                inFlight.push_back({time, done.get_future(), sourceBytes});
            } else {
                inFlight.push_back({time, compositing->submit(CompositingThreads::Task([&renderer, shared] {
                                        return renderer.composite(std::move(*shared));
                                    })),
                                    sourceBytes});
            }
            shared.reset();
            // Frames already composited go to the writer while it has room, and the first as soon as it
            // is drawn: the encoder has nothing else to do, and the readers decode on meanwhile.
            while (!inFlight.empty() && writer.isReadyForMoreData(media::TrackKind::Video) &&
                   (i == 0 || inFlight.front().picture ||
                    inFlight.front().frame.wait_for(std::chrono::seconds(0)) == std::future_status::ready))
                if (auto failed = appendOldest())
                    return failed;
            progress_ =
                static_cast<float>(std::min(0.99, static_cast<double>(i + 1) / static_cast<double>(frameCount)));
        }
        while (!inFlight.empty()) {
            if (cancelled_) {
                if (inFlight.front().frame.valid())
                    inFlight.front().frame.wait();
                inFlight.pop_front();
                continue;
            }
            if (auto failed = appendOldest())
                return failed;
        }
    }
    if (auto failed = writeAudioUntil(audioEnd))
        return failed;
    if (cancelled_) {
        writer.cancel();
        return std::nullopt;
    }
    if (media::MediaError finished = writer.finish(); finished != media::MediaError::None)
        return writerError("the movie could not be completed");
    return std::nullopt;
}

}  // namespace glimra::composition
