#include "platform/capture/capture_outputs.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/capture/audio_format_converter.h"
#include "platform/capture/device_input_support.h"
#include "platform/foundation/log.h"
#include "platform/media/asset_writer.h"
#include "platform/media/take_file.h"

namespace glimra::capture {

// ---- AudioDataOutput

struct AudioDataOutput::Impl {
    // Held while a buffer is handed on, so that a replaced delegate is never called afterwards.
    std::mutex mutex;
    Delegate delegate;
    Format format;
    std::unique_ptr<detail::AudioFormatConverter> converter;
    AudioSampleBuffer buffer;
};

AudioDataOutput::AudioDataOutput() : impl_(std::make_unique<Impl>()) {}
AudioDataOutput::~AudioDataOutput() = default;

void AudioDataOutput::setSampleBufferDelegate(Delegate delegate, Format format) {
    format.channels = std::clamp(format.channels, 1, 2);
    format.sampleRate = std::max(format.sampleRate, 8000);
    const std::lock_guard lock(impl_->mutex);
    impl_->delegate = std::move(delegate);
    if (!impl_->converter || impl_->format != format)
        impl_->converter = std::make_unique<detail::AudioFormatConverter>(format.sampleRate, format.channels);
    impl_->format = format;
}

void AudioDataOutput::deliverAudio(const float* interleaved, int frames, int sampleRate, int channels,
                                   const MediaTime& presentationTime) {
    const std::lock_guard lock(impl_->mutex);
    if (!impl_->delegate)
        return;
    AudioSampleBuffer& buffer = impl_->buffer;
    buffer.samples.clear();
    auto& converter = *impl_->converter;
    buffer.frames = converter.convert(interleaved, frames, sampleRate, channels, buffer.samples);
    if (buffer.frames <= 0)
        return;
    buffer.sampleRate = converter.sampleRate();
    buffer.channels = converter.channels();
    buffer.presentationTime = converter.convertedStart(presentationTime, frames, sampleRate, buffer.frames);
    impl_->delegate(buffer);
}

// ---- VideoDataOutput

VideoDataOutput::VideoDataOutput() : thread_([this] { run(); }) {}

VideoDataOutput::~VideoDataOutput() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void VideoDataOutput::setSampleBufferDelegate(Delegate delegate) {
    const std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

int64_t VideoDataOutput::droppedFrames() const {
    const std::lock_guard lock(mutex_);
    return dropped_;
}

void VideoDataOutput::deliverVideo(const VideoSampleBuffer& sample) {
    {
        const std::lock_guard lock(mutex_);
        if (!delegate_)
            return;
        if (waiting_)
            ++dropped_;
        waiting_ = sample;
    }
    wake_.notify_one();
}

void VideoDataOutput::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || waiting_.has_value(); });
        if (stopping_)
            return;
        VideoSampleBuffer sample = std::move(*waiting_);
        waiting_.reset();
        Delegate delegate = delegate_;
        lock.unlock();
        if (delegate)
            delegate(sample);
        lock.lock();
    }
}

// ---- MovieFileOutput

Error movieFileError(media::MediaError error, std::error_code system, const std::string& path, bool creating) {
    const std::filesystem::path file(path);
    if (system == std::errc::no_space_on_device)
        return Error{"Disk full - there is no space left to write " + file.filename().string() + ".", system};
    if (system == std::errc::file_too_large)
        return Error{"The movie file " + file.filename().string() + " reached the maximum file size.", system};
    if (system && creating)
        return Error{"Could not create the movie file in " + file.parent_path().string() + ": " + system.message(),
                     system};
    if (system)
        return Error{"Could not write the movie file " + file.filename().string() + ": " + system.message(), system};
    return Error{media::errorText(error), {}};
}

std::function<void(const std::string&)> recordingNoteLogger(const std::string& path) {
    return [file = logSafe(std::filesystem::path(path).filename().string())](const std::string& note) {
        logMessage(LogCategory::warning, "Recording into " + file + ": " + logSafe(note));
    };
}

void logDroppedFrames(const std::string& path, int64_t dropped, int64_t written) {
    if (dropped <= 0)
        return;
    logMessage(LogCategory::warning, "Recording into " + logSafe(std::filesystem::path(path).filename().string()) +
                                         " dropped " + std::to_string(dropped) + " of " +
                                         std::to_string(dropped + written) + " frames: the encoder could not keep up");
}

Instant captureWallClock(const MediaTime& captureTime) {
    const MediaTime now{detail::monotonicMicroseconds(), detail::kMicroseconds};
    const auto age = std::chrono::duration<double>((now - captureTime).seconds());
    return Instant::now() - std::chrono::duration_cast<Instant::Clock::duration>(age);
}

std::optional<std::string> samplesLeftOutMessage(const media::AssetWriter& writer, const std::string& path) {
    return samplesLeftOutMessage(writer.leftOutWhileFileWasMade(), path);
}

std::optional<std::string> samplesLeftOutMessage(const media::LeftOutSamples& left, const std::string& path) {
    if (!left.any())
        return std::nullopt;
    char sound[32];
    std::snprintf(sound, sizeof sound, "%.1f", left.soundSeconds);
    return "The disk was too slow for " + std::filesystem::path(path).filename().string() + ": " +
           std::to_string(left.pictures) + (left.pictures == 1 ? " picture and " : " pictures and ") + sound +
           " s of sound were left out while its file was being made.";
}

Status fileCanBeMadeAt(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    const char* folder = parent.empty() ? "." : parent.c_str();
    struct stat seen {};
    int problem = 0;
    if (::stat(folder, &seen) != 0)
        problem = errno;
    else if (!S_ISDIR(seen.st_mode))
        problem = ENOTDIR;
    else if (::access(folder, W_OK | X_OK) != 0)
        problem = errno;
    if (problem == 0)
        return Status::success();
    return movieFileError(media::MediaError::WriteFailed, std::error_code(problem, std::generic_category()), path,
                          true);
}

namespace {

// The sample a take's file starts with: a picture (its size sets the encoded size), a camera's
// compressed picture (its format is kept) or, without pictures, sound.
struct FirstSample {
    enum class Kind { picture, packet, sound };
    Kind kind = Kind::picture;
    media::PixelSize size;
    std::shared_ptr<const media::EncodedVideoFormat> format;
    MediaTime time;
};

// What the writer of a take is made from, besides its first sample.
struct TakeWriterBasis {
    std::string path;
    bool video = false;
    bool audio = false;
    double frameRate = 30;
    std::shared_ptr<media::TakeFile> takeFile;
};

// The writer of a take whose file starts with `first`. It takes the samples at once: while the
// take's file is being made their encoded packets wait for it in memory.
media::MediaResult<std::unique_ptr<media::AssetWriter>> makeTakeWriter(const TakeWriterBasis& basis,
                                                                       const FirstSample& first,
                                                                       std::error_code* system) {
    media::AssetWriterSettings settings;
    if (first.kind == FirstSample::Kind::packet) {
        settings.copiedVideo = media::CopiedVideoSettings{first.format, basis.frameRate};
    } else if (basis.video) {
        media::VideoEncoderSettings video;
        video.size = first.size;
        video.frameRate = basis.frameRate;
        settings.video = video;
    }
    settings.sessionStart = first.time;
    settings.path = basis.path;
    settings.live = true;
    settings.playableWhenCutOff = true;
    settings.takeFile = basis.takeFile;  // kept until the recording ends, so that it goes off this thread
    settings.onNote = recordingNoteLogger(basis.path);
    if (basis.audio)
        settings.audio = media::AudioEncoderSettings{};
    return media::AssetWriter::create(settings, system);
}

}  // namespace

struct MovieFileOutput::Impl {
    enum class State { idle, waitingForFirstSample, writing };

    std::shared_ptr<dispatch::Queue> queue;
    mutable std::mutex mutex;
    State state = State::idle;
    std::string path;
    Delegate delegate;
    std::unique_ptr<media::AssetWriter> writer;
    // The take's file, made and recorded as the recording started, until the recording ends.
    std::shared_ptr<media::TakeFile> takeFile;
    bool expectsVideo = false;
    bool expectsAudio = false;
    bool passthrough = false;
    double frameRate = 30;
    bool packetsArrive = false;  // the camera hands its compressed pictures over (passthrough)
    // Why the session's camera ended while no recording ran; none once the inputs start again.
    std::optional<std::string> endedCamera;
    std::thread finisher;

    TakeWriterBasis basis() const { return {path, expectsVideo, expectsAudio, frameRate, takeFile}; }

    // Whether a sample of this kind starts the file of a take that expects pictures or not.
    bool startsFile(FirstSample::Kind kind, bool startsCopiedFile) const {
        switch (kind) {
            case FirstSample::Kind::picture:
                return true;
            case FirstSample::Kind::packet:
                return startsCopiedFile;
            case FirstSample::Kind::sound:
                return !expectsVideo;
        }
        return false;
    }

    // Whether the recording's writer takes a sample now, making it where `first` starts the file;
    // under the lock. The writer does not wait for the take's file: a file that cannot be made in
    // its folder ends the recording with the reason.
    bool writing(const FirstSample& first, bool startsCopiedFile) {
        if (state == State::waitingForFirstSample) {
            if (!startsFile(first.kind, startsCopiedFile))
                return false;
            std::optional<Error> error;
            std::error_code system;
            if (const Status folder = fileCanBeMadeAt(path); !folder)
                error = folder.error();
            else if (auto created = makeTakeWriter(basis(), first, &system); !created)
                error = movieFileError(created.error(), system, path, true);
            else
                writer = std::move(created.value());
            if (error) {
                logMessage(LogCategory::error, logSafe(error->message) + " (" + logSafe(path) + ")");
                end(*error);
                return false;
            }
            state = State::writing;
            if (first.kind == FirstSample::Kind::packet)
                logMessage(LogCategory::info,
                           "Keeping the camera's " + first.format->codecName() + " pictures in " + path);
            if (const auto started = delegate.didStartRecording)
                queue->async([started, file = path, at = captureWallClock(first.time)] { started(file, at); });
        }
        return state == State::writing && writerHealthy();
    }

    // Ends the recording under way; under the lock. The file is completed off the calling thread
    // (also where it is still being made) and the finish callback says how it went: with `failure`
    // when the recording could not go on.
    void end(std::optional<Error> failure) {
        state = State::idle;
        auto ending = std::shared_ptr<media::AssetWriter>(std::move(writer));
        const auto finished = delegate.didFinishRecording;
        delegate = {};
        // The previous finisher was joined when this recording started.
        finisher = std::thread([writer = std::move(ending), finished, failure = std::move(failure), queue = queue,
                                path = path, takeFile = std::move(takeFile)]() mutable {
            MovieRecordingResult result{path, failure};
            if (!writer) {
                if (!result.error)
                    result.error = Error{"Nothing was recorded: no sample arrived from the devices.",
                                         std::make_error_code(std::errc::no_message_available)};
            } else {
                finishWriter(*writer, result);
            }
            // A file made for a take that never started goes, with its entry in the record.
            takeFile.reset();
            if (finished)
                queue->async([finished, result] { finished(result); });
        });
    }

    // Completes the file of a recording that ended; on the finisher.
    static void finishWriter(media::AssetWriter& writer, MovieRecordingResult& result) {
        if (const media::MediaError error = writer.finish(); error != media::MediaError::None && !result.error)
            result.error = movieFileError(error, writer.systemError(), result.path, false);
        result.videoFramesDropped = writer.videoFramesDropped();
        result.keptWrittenPart = writer.keptWrittenPart();
        result.indexingFailure = writer.indexingFailure();
        result.samplesLeftOut = samplesLeftOutMessage(writer, result.path);
        // Pictures refused after a failure were not the encoder's fault: the failure says why.
        if (!result.error)
            logDroppedFrames(result.path, result.videoFramesDropped, writer.videoFramesWritten());
    }

    // Whether a recording can start now; under the lock.
    Status readyToStart() const {
        if (state != State::idle)
            return Error{"a recording is already running", {}};
        // No picture would come from a camera that has ended: its reason, rather than an empty file.
        if (endedCamera)
            return Error{*endedCamera, std::make_error_code(std::errc::no_such_device)};
        return Status::success();
    }

    // Ends the recording when its writer failed (a full disk, the file size limit); under the lock.
    // True while the writer takes samples.
    bool writerHealthy() {
        if (writer->status() != media::WriterStatus::Failed)
            return true;
        const Error error = movieFileError(writer->error(), writer->systemError(), path, false);
        logMessage(LogCategory::error, "The movie file " + path + " failed: " + error.message);
        end(error);
        return false;
    }
};

MovieFileOutput::MovieFileOutput(std::shared_ptr<dispatch::Queue> delegateQueue) : impl_(std::make_shared<Impl>()) {
    impl_->queue = std::move(delegateQueue);
}

MovieFileOutput::~MovieFileOutput() {
    std::unique_lock lock(impl_->mutex);
    // Cancelled outside the lock: taking the file out of the record waits for the disk, and the
    // sound delivered meanwhile takes the same lock.
    const std::unique_ptr<media::AssetWriter> cancelled = std::move(impl_->writer);
    impl_->state = Impl::State::idle;
    std::thread finisher = std::move(impl_->finisher);
    const std::shared_ptr<media::TakeFile> unused = std::move(impl_->takeFile);
    lock.unlock();
    if (cancelled)
        cancelled->cancel();
    if (finisher.joinable())
        finisher.join();
}

Status MovieFileOutput::startRecording(const std::string& path, Delegate delegate) {
    std::unique_lock lock(impl_->mutex);
    if (const Status ready = impl_->readyToStart(); !ready)
        return ready;
    std::thread finisher = std::move(impl_->finisher);
    impl_->path = path;
    impl_->delegate = std::move(delegate);
    // The take goes in the record and its file is made off this thread and the threads of the
    // pictures and the sound; its writer takes their samples meanwhile and waits for no disk.
    impl_->takeFile = media::TakeFile::make(path, media::TakeRecord::shared());
    impl_->state = Impl::State::waitingForFirstSample;
    lock.unlock();
    if (finisher.joinable())
        finisher.join();
    return Status::success();
}

void MovieFileOutput::stopRecording() {
    const std::lock_guard lock(impl_->mutex);
    if (impl_->state == Impl::State::idle)
        return;
    impl_->end(std::nullopt);
}

void MovieFileOutput::inputEnded(const std::string& reason, bool camera) {
    const std::lock_guard lock(impl_->mutex);
    if (impl_->state == Impl::State::idle) {
        if (camera)
            impl_->endedCamera = reason;
        return;
    }
    logMessage(LogCategory::error, "Recording into " + impl_->path + " ends: " + reason);
    impl_->end(Error{reason, {}});
}

bool MovieFileOutput::isRecording() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->state != Impl::State::idle;
}

void MovieFileOutput::setPassthrough(bool passthrough) {
    const std::lock_guard lock(impl_->mutex);
    impl_->passthrough = passthrough;
}

bool MovieFileOutput::passthrough() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->passthrough;
}

void MovieFileOutput::setVideoFrameRate(double framesPerSecond) {
    const std::lock_guard lock(impl_->mutex);
    if (framesPerSecond > 0)
        impl_->frameRate = framesPerSecond;
}

void MovieFileOutput::setExpectedTracks(bool video, bool audio) {
    const std::lock_guard lock(impl_->mutex);
    impl_->expectsVideo = video;
    impl_->expectsAudio = audio;
    impl_->packetsArrive = false;  // the inputs start again
    impl_->endedCamera.reset();
}

void MovieFileOutput::deliverVideo(const VideoSampleBuffer& sample) {
    const std::lock_guard lock(impl_->mutex);
    if (!impl_->expectsVideo || !sample.image || (impl_->passthrough && impl_->packetsArrive))
        return;
    const FirstSample first{
        FirstSample::Kind::picture, {sample.image.width(), sample.image.height()}, nullptr, sample.presentationTime};
    if (impl_->writing(first, false))
        impl_->writer->appendVideo(sample.image, sample.presentationTime);
}

void MovieFileOutput::deliverVideoPacket(const media::EncodedVideoPacket& packet) {
    const std::lock_guard lock(impl_->mutex);
    if (!impl_->expectsVideo || !impl_->passthrough || !packet.format || !packet.data)
        return;
    // From now on the decoded pictures of these packets stay out of the file.
    impl_->packetsArrive = true;
    const FirstSample first{FirstSample::Kind::packet, {}, packet.format, packet.presentationTime};
    if (impl_->writing(first, packet.startsFile))
        impl_->writer->appendVideoPacket(packet);
}

void MovieFileOutput::deliverAudio(const float* interleaved, int frames, int sampleRate, int channels,
                                   const MediaTime& presentationTime) {
    const std::lock_guard lock(impl_->mutex);
    const media::AudioEncoderSettings wanted;
    if (!impl_->expectsAudio || sampleRate != wanted.sampleRate || channels != wanted.channels || frames <= 0)
        return;
    const FirstSample first{FirstSample::Kind::sound, {}, nullptr, presentationTime};
    if (impl_->writing(first, false))
        impl_->writer->appendAudio(interleaved, frames, presentationTime);
}

}  // namespace glimra::capture
