#include "platform/capture/capture_outputs.h"

#include <algorithm>
#include <filesystem>

#include "platform/capture/audio_format_converter.h"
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

struct MovieFileOutput::Impl {
    enum class State { idle, waitingForFirstSample, writing };

    std::shared_ptr<dispatch::Queue> queue;
    mutable std::mutex mutex;
    State state = State::idle;
    std::string path;
    Delegate delegate;
    std::unique_ptr<media::AssetWriter> writer;
    // The take's file, made and recorded as the recording started, until its writer takes it.
    std::shared_ptr<media::TakeFile> takeFile;
    bool expectsVideo = false;
    bool expectsAudio = false;
    bool passthrough = false;
    double frameRate = 30;
    bool packetsArrive = false;  // the camera hands its compressed pictures over (passthrough)
    // Why the session's camera ended while no recording ran; none once the inputs start again.
    std::optional<std::string> endedCamera;
    std::thread finisher;

    // Creates the writer for the first sample; under the lock. A file that cannot be created ends
    // the recording with the reason.
    bool open(media::PixelSize size, const MediaTime& start) {
        media::AssetWriterSettings settings;
        if (expectsVideo) {
            media::VideoEncoderSettings video;
            video.size = size;
            video.frameRate = frameRate;
            settings.video = video;
        }
        settings.sessionStart = start;
        return create(std::move(settings));
    }

    // Creates the writer of a passthrough recording at its first compressed picture; under the lock.
    bool openCopying(const media::EncodedVideoPacket& packet) {
        media::AssetWriterSettings settings;
        settings.copiedVideo = media::CopiedVideoSettings{packet.format, frameRate};
        settings.sessionStart = packet.presentationTime;
        if (!create(std::move(settings)))
            return false;
        logMessage(LogCategory::info, "Keeping the camera's " + packet.format->codecName() + " pictures in " + path);
        return true;
    }

    // Opens the file with the video settings given and the sound this recording expects; under the
    // lock. On failure the recording ends with the reason.
    bool create(media::AssetWriterSettings settings) {
        settings.path = path;
        settings.live = true;
        settings.playableWhenCutOff = true;
        settings.takeFile = takeFile;  // kept until the recording ends, so that it goes off this thread
        settings.onNote = recordingNoteLogger(path);
        if (expectsAudio)
            settings.audio = media::AudioEncoderSettings{};
        std::error_code system;
        auto created = media::AssetWriter::create(settings, &system);
        if (!created) {
            const Error error = movieFileError(created.error(), system, path, true);
            logMessage(LogCategory::error, logSafe(error.message) + " (" + logSafe(path) + ")");
            end(error);
            return false;
        }
        writer = std::move(created.value());
        state = State::writing;
        if (const auto started = delegate.didStartRecording)
            queue->async([started, file = path] { started(file); });
        return true;
    }

    // Ends the recording under way; under the lock. The file is completed off the calling thread
    // and the finish callback says how it went: with `failure` when the recording could not go on.
    void end(std::optional<Error> failure) {
        state = State::idle;
        auto ending = std::shared_ptr<media::AssetWriter>(std::move(writer));
        const auto finished = delegate.didFinishRecording;
        delegate = {};
        // The previous finisher was joined when this recording started.
        finisher = std::thread([writer = std::move(ending), finished, failure = std::move(failure), queue = queue,
                                path = path, unused = std::move(takeFile)]() mutable {
            // A file made for a take that never started goes, with its entry in the record.
            unused.reset();
            MovieRecordingResult result{path, failure};
            if (!writer) {
                if (!result.error)
                    result.error = Error{"Nothing was recorded: no sample arrived from the devices.",
                                         std::make_error_code(std::errc::no_message_available)};
            } else {
                if (const media::MediaError error = writer->finish();
                    error != media::MediaError::None && !result.error) {
                    result.error = movieFileError(error, writer->systemError(), path, false);
                }
                result.videoFramesDropped = writer->videoFramesDropped();
                result.keptWrittenPart = writer->keptWrittenPart();
                result.indexingFailure = writer->indexingFailure();
                // Pictures refused after a failure were not the encoder's fault: the failure says why.
                if (!result.error)
                    logDroppedFrames(path, result.videoFramesDropped, writer->videoFramesWritten());
            }
            if (finished)
                queue->async([finished, result] { finished(result); });
        });
    }

    // Whether a recording can start now; under the lock.
    Status readyToStartLocked() const {
        if (state != State::idle)
            return Error{"a recording is already running", {}};
        // No picture would come from a camera that has ended: its reason, rather than an empty file.
        if (endedCamera)
            return Error{*endedCamera, std::make_error_code(std::errc::no_such_device)};
        return Status::success();
    }
    Status readyToStart() const {
        const std::lock_guard lock(mutex);
        return readyToStartLocked();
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
    if (impl_->writer)
        impl_->writer->cancel();
    impl_->writer.reset();
    impl_->state = Impl::State::idle;
    std::thread finisher = std::move(impl_->finisher);
    const std::shared_ptr<media::TakeFile> unused = std::move(impl_->takeFile);
    lock.unlock();
    if (finisher.joinable())
        finisher.join();
}

Status MovieFileOutput::startRecording(const std::string& path, Delegate delegate) {
    if (const Status ready = impl_->readyToStart(); !ready)
        return ready;
    // The take is in the record and its file made before its first sample comes, off the locks
    // and threads of the pictures and the sound: the writer that sample creates waits for no disk.
    std::shared_ptr<media::TakeFile> takeFile = media::TakeFile::make(path, media::TakeRecord::shared());
    std::unique_lock lock(impl_->mutex);
    // The camera may have ended meanwhile (the file made goes as `takeFile` does, unlocked).
    if (const Status ready = impl_->readyToStartLocked(); !ready)
        return ready;
    std::thread finisher = std::move(impl_->finisher);
    impl_->path = path;
    impl_->delegate = std::move(delegate);
    impl_->takeFile = std::move(takeFile);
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
    if (impl_->state == Impl::State::waitingForFirstSample &&
        !impl_->open({sample.image.width(), sample.image.height()}, sample.presentationTime))
        return;
    if (impl_->state == Impl::State::writing && impl_->writerHealthy())
        impl_->writer->appendVideo(sample.image, sample.presentationTime);
}

void MovieFileOutput::deliverVideoPacket(const media::EncodedVideoPacket& packet) {
    const std::lock_guard lock(impl_->mutex);
    if (!impl_->expectsVideo || !impl_->passthrough || !packet.format || !packet.data)
        return;
    // From now on the decoded pictures of these packets stay out of the file.
    impl_->packetsArrive = true;
    if (impl_->state == Impl::State::waitingForFirstSample && (!packet.startsFile || !impl_->openCopying(packet)))
        return;
    if (impl_->state == Impl::State::writing && impl_->writerHealthy())
        impl_->writer->appendVideoPacket(packet);
}

void MovieFileOutput::deliverAudio(const float* interleaved, int frames, int sampleRate, int channels,
                                   const MediaTime& presentationTime) {
    const std::lock_guard lock(impl_->mutex);
    const media::AudioEncoderSettings wanted;
    if (!impl_->expectsAudio || sampleRate != wanted.sampleRate || channels != wanted.channels)
        return;
    if (impl_->state == Impl::State::waitingForFirstSample && !impl_->expectsVideo &&
        !impl_->open({}, presentationTime))
        return;
    if (impl_->state == Impl::State::writing && impl_->writerHealthy())
        impl_->writer->appendAudio(interleaved, frames, presentationTime);
}

}  // namespace glimra::capture
