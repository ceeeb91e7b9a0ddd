#include "platform/capture/capture_outputs.h"

#include <algorithm>

#include "platform/capture/audio_format_converter.h"
#include "platform/foundation/log.h"
#include "platform/media/asset_writer.h"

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

struct MovieFileOutput::Impl {
    enum class State { idle, waitingForFirstSample, writing };

    std::shared_ptr<dispatch::Queue> queue;
    mutable std::mutex mutex;
    State state = State::idle;
    std::string path;
    Delegate delegate;
    std::unique_ptr<media::AssetWriter> writer;
    bool expectsVideo = false;
    bool expectsAudio = false;
    bool passthrough = false;
    double frameRate = 30;
    bool packetsArrive = false;  // the camera hands its compressed pictures over (passthrough)
    std::thread finisher;

    // Creates the writer for the first sample; under the lock.
    bool open(media::PixelSize size, const MediaTime& start) {
        media::AssetWriterSettings settings;
        settings.path = path;
        if (expectsVideo) {
            media::VideoEncoderSettings video;
            video.size = size;
            video.frameRate = frameRate;
            settings.video = video;
        }
        if (expectsAudio)
            settings.audio = media::AudioEncoderSettings{};
        settings.sessionStart = start;
        auto created = media::AssetWriter::create(settings);
        if (!created) {
            logMessage(LogCategory::error,
                       "Could not create the movie file " + path + ": " + media::errorText(created.error()));
            return false;
        }
        writer = std::move(created.value());
        state = State::writing;
        const auto started = delegate.didStartRecording;
        if (started)
            queue->async([started, file = path] { started(file); });
        return true;
    }

    // Creates the writer of a passthrough recording at its first compressed picture; under the lock.
    bool openCopying(const media::EncodedVideoPacket& packet) {
        media::AssetWriterSettings settings;
        settings.path = path;
        settings.copiedVideo = media::CopiedVideoSettings{packet.format, frameRate};
        if (expectsAudio)
            settings.audio = media::AudioEncoderSettings{};
        settings.sessionStart = packet.presentationTime;
        auto created = media::AssetWriter::create(settings);
        if (!created) {
            logMessage(LogCategory::error,
                       "Could not create the movie file " + path + ": " + media::errorText(created.error()));
            return false;
        }
        logMessage(LogCategory::info, "Keeping the camera's " + packet.format->codecName() + " pictures in " + path);
        writer = std::move(created.value());
        state = State::writing;
        if (const auto started = delegate.didStartRecording)
            queue->async([started, file = path] { started(file); });
        return true;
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
    lock.unlock();
    if (finisher.joinable())
        finisher.join();
}

Status MovieFileOutput::startRecording(const std::string& path, Delegate delegate) {
    std::unique_lock lock(impl_->mutex);
    if (impl_->state != Impl::State::idle)
        return Error{"a recording is already running", {}};
    std::thread finisher = std::move(impl_->finisher);
    impl_->path = path;
    impl_->delegate = std::move(delegate);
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
    impl_->state = Impl::State::idle;
    auto writer = std::move(impl_->writer);
    const auto finished = impl_->delegate.didFinishRecording;
    impl_->delegate = {};
    // The previous finisher was joined when this recording started.
    impl_->finisher = std::thread([writer = std::shared_ptr<media::AssetWriter>(std::move(writer)), finished,
                                   queue = impl_->queue, path = impl_->path]() {
        MovieRecordingResult result{path, std::nullopt};
        if (!writer) {
            result.error = Error{"Nothing was recorded: no sample arrived from the devices.",
                                 std::make_error_code(std::errc::no_message_available)};
        } else if (const media::MediaError error = writer->finish(); error != media::MediaError::None) {
            result.error = Error{media::errorText(error), {}};
        }
        if (finished)
            queue->async([finished, result] { finished(result); });
    });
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
}

void MovieFileOutput::deliverVideo(const VideoSampleBuffer& sample) {
    const std::lock_guard lock(impl_->mutex);
    if (!impl_->expectsVideo || !sample.image || (impl_->passthrough && impl_->packetsArrive))
        return;
    if (impl_->state == Impl::State::waitingForFirstSample &&
        !impl_->open({sample.image.width(), sample.image.height()}, sample.presentationTime))
        return;
    if (impl_->state == Impl::State::writing)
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
    if (impl_->state == Impl::State::writing && impl_->writer)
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
    if (impl_->state == Impl::State::writing)
        impl_->writer->appendAudio(interleaved, frames, presentationTime);
}

}  // namespace glimra::capture
