#include "platform/capture/capture_outputs.h"

#include <algorithm>
#include <filesystem>
#include <vector>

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

namespace {

// A sample that came while its take's file was not ready yet, kept for the take's writer.
struct HeldSample {
    enum class Kind { picture, packet, sound };
    Kind kind = Kind::picture;
    VideoSampleBuffer picture;
    media::EncodedVideoPacket packet;
    std::vector<float> sound;  // interleaved, in the writer's format
    int frames = 0;
    MediaTime time;
};

// What a take holds while its file is not ready: the samples of its first two seconds, their
// pictures within 256 MiB. Pictures beyond that are refused and counted as dropped; sound goes.
constexpr double kMostHeldSeconds = 2.0;
constexpr int64_t kMostHeldPictureBytes = int64_t{256} << 20;

// What the writer of a take is made from, besides its first sample.
struct TakeWriterBasis {
    std::string path;
    bool video = false;
    bool audio = false;
    double frameRate = 30;
    std::shared_ptr<media::TakeFile> takeFile;
};

// The writer of a take whose file starts with `first`: with its pictures' size (a picture), its
// compressed pictures' format (a packet), or without pictures (sound).
media::MediaResult<std::unique_ptr<media::AssetWriter>> makeTakeWriter(const TakeWriterBasis& basis,
                                                                       const HeldSample& first,
                                                                       std::error_code* system) {
    media::AssetWriterSettings settings;
    if (first.kind == HeldSample::Kind::packet) {
        settings.copiedVideo = media::CopiedVideoSettings{first.packet.format, basis.frameRate};
    } else if (basis.video) {
        media::VideoEncoderSettings video;
        video.size = {first.picture.image.width(), first.picture.image.height()};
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

// Whether `sample` starts the file of a take that expects pictures or not.
bool startsFile(const HeldSample& sample, bool video) {
    switch (sample.kind) {
        case HeldSample::Kind::picture:
            return true;
        case HeldSample::Kind::packet:
            return sample.packet.startsFile;
        case HeldSample::Kind::sound:
            return !video;
    }
    return false;
}

void append(media::AssetWriter& writer, const HeldSample& sample) {
    switch (sample.kind) {
        case HeldSample::Kind::picture:
            writer.appendVideo(sample.picture.image, sample.time);
            break;
        case HeldSample::Kind::packet:
            writer.appendVideoPacket(sample.packet);
            break;
        case HeldSample::Kind::sound:
            writer.appendAudio(sample.sound.data(), sample.frames, sample.time);
            break;
    }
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
    // The take's file, made and recorded as the recording started, until its writer takes it.
    std::shared_ptr<media::TakeFile> takeFile;
    // The samples that came before the take's file was ready, in the order they came.
    std::vector<HeldSample> held;
    int64_t heldPictureBytes = 0;
    int64_t picturesRefusedWhileHeld = 0;
    bool expectsVideo = false;
    bool expectsAudio = false;
    bool passthrough = false;
    double frameRate = 30;
    bool packetsArrive = false;  // the camera hands its compressed pictures over (passthrough)
    // Why the session's camera ended while no recording ran; none once the inputs start again.
    std::optional<std::string> endedCamera;
    std::thread finisher;

    TakeWriterBasis basis() const { return {path, expectsVideo, expectsAudio, frameRate, takeFile}; }

    // Whether the take's samples wait for its file; under the lock.
    bool holding() const { return state == State::waitingForFirstSample && takeFile && !takeFile->ready(); }

    // Keeps a sample that came while holding(), within the bound; under the lock.
    void hold(HeldSample sample) {
        if (held.empty() && !startsFile(sample, expectsVideo))
            return;
        const bool picture = sample.kind == HeldSample::Kind::picture;
        const int64_t bytes = picture ? int64_t{sample.picture.image.stride()} * sample.picture.image.height() : 0;
        if (!held.empty() && ((sample.time - held.front().time).seconds() > kMostHeldSeconds ||
                              heldPictureBytes + bytes > kMostHeldPictureBytes)) {
            picturesRefusedWhileHeld += sample.kind != HeldSample::Kind::sound;
            return;
        }
        heldPictureBytes += bytes;
        held.push_back(std::move(sample));
    }

    // Once the take's file is ready: the samples held go to the writer the first of them creates;
    // under the lock.
    void releaseHeld() {
        if (held.empty() || state != State::waitingForFirstSample)
            return;
        std::vector<HeldSample> samples = std::exchange(held, {});
        heldPictureBytes = 0;
        if (!create(samples.front()))
            return;
        for (const HeldSample& sample : samples) {
            if (state == State::writing && writerHealthy())
                append(*writer, sample);
        }
    }

    // Creates the writer for the first sample; under the lock. A file that cannot be created ends
    // the recording with the reason.
    bool create(const HeldSample& first) {
        std::error_code system;
        auto created = makeTakeWriter(basis(), first, &system);
        if (!created) {
            const Error error = movieFileError(created.error(), system, path, true);
            logMessage(LogCategory::error, logSafe(error.message) + " (" + logSafe(path) + ")");
            end(error);
            return false;
        }
        writer = std::move(created.value());
        state = State::writing;
        if (first.kind == HeldSample::Kind::packet)
            logMessage(LogCategory::info,
                       "Keeping the camera's " + first.packet.format->codecName() + " pictures in " + path);
        if (const auto started = delegate.didStartRecording)
            queue->async([started, file = path] { started(file); });
        return true;
    }

    // Takes a sample for the file, creating the writer where it starts the file; under the lock.
    void take(const HeldSample& sample) {
        if (state == State::waitingForFirstSample && (!startsFile(sample, expectsVideo) || !create(sample)))
            return;
        if (state == State::writing && writerHealthy())
            append(*writer, sample);
    }

    // A sample as it arrives: held while the take's file is not ready, else taken; under the lock.
    void arrived(HeldSample sample) {
        if (holding()) {
            hold(std::move(sample));
            return;
        }
        releaseHeld();
        take(sample);
    }

    // Ends the recording under way; under the lock. The file is completed off the calling thread
    // and the finish callback says how it went: with `failure` when the recording could not go on.
    // A take stopped while its samples waited for its file gets its writer there once the file is
    // ready.
    void end(std::optional<Error> failure) {
        state = State::idle;
        auto ending = std::shared_ptr<media::AssetWriter>(std::move(writer));
        const auto finished = delegate.didFinishRecording;
        const auto started = delegate.didStartRecording;
        delegate = {};
        const int64_t refused = std::exchange(picturesRefusedWhileHeld, 0);
        std::vector<HeldSample> waiting = failure ? std::vector<HeldSample>{} : std::exchange(held, {});
        held.clear();
        heldPictureBytes = 0;
        // The previous finisher was joined when this recording started.
        finisher = std::thread([writer = std::move(ending), finished, started, failure = std::move(failure),
                                queue = queue, plan = basis(), waiting = std::move(waiting), refused]() mutable {
            MovieRecordingResult result{plan.path, failure};
            if (!writer && !waiting.empty() && plan.takeFile)
                writer = writerForHeld(plan, waiting, started, queue, result);
            // A file made for a take that never started goes, with its entry in the record.
            plan.takeFile.reset();
            if (!writer) {
                if (!result.error)
                    result.error = Error{"Nothing was recorded: no sample arrived from the devices.",
                                         std::make_error_code(std::errc::no_message_available)};
            } else {
                finishWriter(*writer, refused, result);
            }
            if (finished)
                queue->async([finished, result] { finished(result); });
        });
        takeFile.reset();
    }

    // The writer of a take stopped while its samples waited for its file, with those samples;
    // none where it cannot be created (`result` then says why). On the finisher.
    static std::shared_ptr<media::AssetWriter> writerForHeld(const TakeWriterBasis& basis,
                                                             const std::vector<HeldSample>& samples,
                                                             const std::function<void(const std::string&)>& started,
                                                             const std::shared_ptr<dispatch::Queue>& queue,
                                                             MovieRecordingResult& result) {
        basis.takeFile->waitUntilReady();
        std::error_code system;
        auto created = makeTakeWriter(basis, samples.front(), &system);
        if (!created) {
            result.error = movieFileError(created.error(), system, basis.path, true);
            logMessage(LogCategory::error, logSafe(result.error->message) + " (" + logSafe(basis.path) + ")");
            return nullptr;
        }
        std::shared_ptr<media::AssetWriter> writer = std::move(created.value());
        if (started)
            queue->async([started, file = basis.path] { started(file); });
        for (const HeldSample& sample : samples)
            append(*writer, sample);
        return writer;
    }

    // Completes the file of a recording that ended; on the finisher.
    static void finishWriter(media::AssetWriter& writer, int64_t refused, MovieRecordingResult& result) {
        if (const media::MediaError error = writer.finish(); error != media::MediaError::None && !result.error)
            result.error = movieFileError(error, writer.systemError(), result.path, false);
        result.videoFramesDropped = writer.videoFramesDropped() + refused;
        result.keptWrittenPart = writer.keptWrittenPart();
        result.indexingFailure = writer.indexingFailure();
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
    impl_->held.clear();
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
    // pictures and the sound, which hold what they deliver meanwhile: its writer waits for no disk.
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
    HeldSample picture;
    picture.picture = sample;
    picture.time = sample.presentationTime;
    impl_->arrived(std::move(picture));
}

void MovieFileOutput::deliverVideoPacket(const media::EncodedVideoPacket& packet) {
    const std::lock_guard lock(impl_->mutex);
    if (!impl_->expectsVideo || !impl_->passthrough || !packet.format || !packet.data)
        return;
    // From now on the decoded pictures of these packets stay out of the file.
    impl_->packetsArrive = true;
    HeldSample compressed;
    compressed.kind = HeldSample::Kind::packet;
    compressed.packet = packet;
    compressed.time = packet.presentationTime;
    impl_->arrived(std::move(compressed));
}

void MovieFileOutput::deliverAudio(const float* interleaved, int frames, int sampleRate, int channels,
                                   const MediaTime& presentationTime) {
    const std::lock_guard lock(impl_->mutex);
    const media::AudioEncoderSettings wanted;
    if (!impl_->expectsAudio || sampleRate != wanted.sampleRate || channels != wanted.channels || frames <= 0)
        return;
    if (impl_->state == Impl::State::writing) {
        if (impl_->writerHealthy())
            impl_->writer->appendAudio(interleaved, frames, presentationTime);
        return;
    }
    if (impl_->state != Impl::State::waitingForFirstSample)
        return;
    HeldSample sound;
    sound.kind = HeldSample::Kind::sound;
    sound.sound.assign(interleaved, interleaved + static_cast<ptrdiff_t>(frames) * channels);
    sound.frames = frames;
    sound.time = presentationTime;
    impl_->arrived(std::move(sound));
}

}  // namespace glimra::capture
