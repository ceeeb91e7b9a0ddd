#include "platform/capture/capture_input_reader.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <chrono>
#include <thread>
#include <vector>

#include "platform/capture/audio_format_converter.h"
#include "platform/capture/device_input_support.h"
#include "platform/capture/device_read_stop.h"
#include "platform/capture/sound_read_stop.h"
#include "platform/foundation/log.h"
#include "platform/media/ffmpeg_support.h"

namespace glimra::capture::detail {
namespace {

constexpr int kSoundRate = 48000;
constexpr int kSoundChannels = 2;
constexpr AVRational kMicrosecondBase{1, kMicroseconds};
// A camera read without waiting that has no picture yet is looked at again this much later: a
// few times for each picture of a camera that delivers, rarely enough to cost nothing.
constexpr std::chrono::milliseconds kPictureRetry{5};

std::string sizeText(media::PixelSize size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// The filter graph of a test camera: its source at the session's size and rate, paced to real time.
std::string lavfiGraph(const CaptureDevice& device, media::PixelSize size) {
    if (device.mediaType == CaptureMediaType::audio)
        return device.url + ",arealtime";
    const char separator = device.url.find('=') == std::string::npos ? '=' : ':';
    return device.url + separator + "size=" + sizeText(size) + ":rate=" + std::to_string(device.framesPerSecond) +
           ",realtime";
}

// A test camera reading a compressed stream from a file.
bool isStreamFile(const CaptureDevice& device) {
    return device.inputFormat == "h264" || device.inputFormat == "mjpeg";
}

// A camera asked for compressed pictures is tried with H.264, then MJPEG, then as it comes. It is
// read without waiting, as its pictures may stop coming at any time.
Result<InputPtr> openV4l2(const CaptureDevice& device, media::PixelSize size, bool compressed) {
    for (const char* format : {"h264", "mjpeg", ""}) {
        const bool last = *format == '\0';
        if (!compressed && !last)
            continue;
        DictionaryPtr options;
        options.set("video_size", sizeText(size));
        options.set("framerate", std::to_string(device.framesPerSecond));
        if (!last)
            options.set("input_format", format);
        auto opened = openDevice("v4l2", device.url, options, true);
        if (opened || last)
            return opened;
    }
    return Error{"could not open v4l2", {}};
}

Result<InputPtr> openStreamFile(const CaptureDevice& device, const DeviceReadStop& stop) {
    DictionaryPtr options;
    options.set("framerate", std::to_string(device.framesPerSecond));
    auto opened = openFileInput(device.inputFormat.c_str(), device.url, options, stop);
    // The raw stream tells its picture size only once its first pictures were looked at.
    if (opened && avformat_find_stream_info(opened->get(), nullptr) < 0)
        return Error{"the stream file " + device.url + " holds no pictures", {}};
    return opened;
}

// `streamName` names a microphone's stream on the sound server.
Result<InputPtr> openInput(const CaptureDevice& device, media::PixelSize size, bool compressed,
                           const std::string& streamName, const DeviceReadStop& stop) {
    DictionaryPtr options;
    if (device.inputFormat == "v4l2")
        return openV4l2(device, size, compressed);
    if (isStreamFile(device))
        return openStreamFile(device, stop);
    if (device.inputFormat == "pulse") {
        options.set("sample_rate", std::to_string(kSoundRate));
        options.set("channels", std::to_string(kSoundChannels));
        options.set("fragment_size", "3840");  // 20 ms of 16-bit stereo
        options.set("stream_name", streamName);
        return openDevice("pulse", device.url, options, false);
    }
    if (device.inputFormat == "lavfi")
        return openDevice("lavfi", lavfiGraph(device, size), options, false);
    return Error{"no capture input for \"" + device.inputFormat + "\"", {}};
}

// Moves device stamps onto the monotonic clock. Sound server and camera stamps are wall-clock
// microseconds; a test source counts from zero, so it is anchored at its first packet.
class Stamper {
public:
    Stamper(bool anchored, AVRational timeBase) : anchored_(anchored), timeBase_(timeBase) {}

    MediaTime stamp(int64_t timestamp) {
        if (timestamp == AV_NOPTS_VALUE)
            return {monotonicMicroseconds(), kMicroseconds};
        const int64_t micros = av_rescale_q(timestamp, timeBase_, kMicrosecondBase);
        if (!anchored_)
            return monotonicTime(micros);
        if (!hasOrigin_) {
            hasOrigin_ = true;
            origin_ = micros;
            anchor_ = monotonicMicroseconds();
        }
        return {anchor_ + micros - origin_, kMicroseconds};
    }

private:
    bool anchored_;
    AVRational timeBase_;
    bool hasOrigin_ = false;
    int64_t origin_ = 0;
    int64_t anchor_ = 0;
};

// Collects sound into 50 ms windows and measures each.
class LevelWindow {
public:
    void add(const float* interleaved, int frames, int sampleRate, int channels,
             const std::function<void(const AudioPowerLevel&)>& report) {
        const int windowFrames = std::max(sampleRate / 20, 1);
        for (int i = 0; i < frames * channels; ++i) {
            samples_.push_back(interleaved[i]);
            if (int(samples_.size()) >= windowFrames * channels) {
                if (report)
                    report(measurePowerLevel(samples_.data(), windowFrames, channels));
                samples_.clear();
            }
        }
    }

private:
    std::vector<float> samples_;
};

}  // namespace

struct CaptureInputReader::State {
    CaptureDevice device;
    media::PixelSize size;
    ReaderSinks sinks;
    // Asked by the owner: a camera's waits for its pictures end at once.
    DeviceReadStop stop;
    // A microphone's: its stream on the sound server is ended where its read still waits at the stop.
    std::unique_ptr<SoundReadStop> soundStop;

    void run();
    void fail(const std::string& message) const;
    void read(AVFormatContext* input, int streamIndex, AVCodecContext* decoder);
    std::shared_ptr<const media::EncodedVideoFormat> copiedFormat(const AVStream& stream) const;
    void deliverPacket(const AVPacket& packet, const MediaTime& time);
    void deliver(const AVFrame& frame, const AVStream& stream, Stamper& stamper);

    std::shared_ptr<const media::EncodedVideoFormat> copied;  // packets handed on as they came
    media::detail::BgraConverter pictures{1};
    AudioFormatConverter sound{kSoundRate, kSoundChannels};
    std::vector<float> soundBuffer;
    LevelWindow levels;
};

void CaptureInputReader::State::fail(const std::string& message) const {
    // A device cut short by the stop, in its opening too, has not failed.
    if (!stop.asked() && sinks.failed)
        sinks.failed(message);
}

void CaptureInputReader::State::run() {
    auto input = openInput(device, size, sinks.packet != nullptr, soundStop ? soundStop->streamName() : "", stop);
    if (!input)
        return fail(input.error().message);
    const bool isVideo = device.mediaType != CaptureMediaType::audio;
    const int streamIndex =
        av_find_best_stream(input->get(), isVideo ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (streamIndex < 0)
        return fail("the device gave no " + std::string(isVideo ? "picture" : "sound") + " stream");
    auto decoder = media::detail::openDecoder(input->get()->streams[streamIndex], 1);
    if (!decoder)
        return fail("the device's stream cannot be decoded");
    if (isVideo && sinks.packet)
        copied = copiedFormat(*input->get()->streams[streamIndex]);
    read(input->get(), streamIndex, decoder->get());
}

std::shared_ptr<const media::EncodedVideoFormat> CaptureInputReader::State::copiedFormat(const AVStream& stream) const {
    auto format = media::EncodedVideoFormat::fromParameters(*stream.codecpar);
    if (format && format->canBeCopied())
        return format;
    logMessage(LogCategory::warning, "The camera \"" + device.localizedName +
                                         "\" gives no H.264 or MJPEG pictures to keep; the movie file encodes them");
    return nullptr;
}

void CaptureInputReader::State::deliverPacket(const AVPacket& packet, const MediaTime& time) {
    media::EncodedVideoPacket out;
    out.format = copied;
    out.data = std::make_shared<const std::vector<uint8_t>>(packet.data, packet.data + packet.size);
    out.presentationTime = time;
    out.startsFile = media::canStartFile(*copied, {packet.data, size_t(packet.size)}, packet.flags & AV_PKT_FLAG_KEY);
    sinks.packet(out);
}

void CaptureInputReader::State::read(AVFormatContext* input, int streamIndex, AVCodecContext* decoder) {
    const AVStream& stream = *input->streams[streamIndex];
    const bool streamFile = isStreamFile(device);
    Stamper stamper(device.inputFormat == "lavfi" || streamFile, stream.time_base);
    const media::detail::PacketPtr packet(av_packet_alloc());
    const media::detail::AvFramePtr frame(av_frame_alloc());
    int64_t picturesRead = 0;
    while (!stop.asked()) {
        const int status = av_read_frame(input, packet.get());
        if (status == AVERROR(EAGAIN)) {
            stop.waitUntil(std::chrono::steady_clock::now() + kPictureRetry);
            continue;
        }
        if (status < 0)
            return fail("the device stopped: " + averrorText(status));
        if (packet->stream_index == streamIndex && streamFile) {
            // A raw stream carries no times: its pictures follow each other at the camera's rate.
            packet->pts = packet->dts =
                av_rescale_q(picturesRead++, AVRational{1, device.framesPerSecond}, stream.time_base);
        }
        if (packet->stream_index == streamIndex && (copied || streamFile)) {
            const MediaTime time = stamper.stamp(packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts);
            // A stream file is read as fast as the disk gives it: held back to its pictures' times.
            if (streamFile && !stop.waitUntil(std::chrono::steady_clock::time_point(
                                  std::chrono::microseconds(av_rescale(time.value, kMicroseconds, time.timescale))))) {
                av_packet_unref(packet.get());
                return;
            }
            if (copied && packet->size > 0)
                deliverPacket(*packet, time);
        }
        if (packet->stream_index == streamIndex && avcodec_send_packet(decoder, packet.get()) >= 0) {
            while (avcodec_receive_frame(decoder, frame.get()) >= 0) {
                deliver(*frame, stream, stamper);
                av_frame_unref(frame.get());
            }
        }
        av_packet_unref(packet.get());
    }
}

void CaptureInputReader::State::deliver(const AVFrame& frame, const AVStream& stream, Stamper& stamper) {
    const int64_t timestamp = frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
    const MediaTime time = stamper.stamp(timestamp);
    if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        VideoSampleBuffer sample;
        sample.image = pictures.convert(&frame, size.width, size.height);
        sample.presentationTime = time;
        if (sample.image) {
            sample.image.setPresentationTime(time);
            if (sinks.video)
                sinks.video(sample);
        }
        return;
    }
    soundBuffer.clear();
    const int frames = sound.convert(frame, soundBuffer);
    if (frames <= 0)
        return;
    const MediaTime start = sound.convertedStart(time, frame.nb_samples, frame.sample_rate, frames);
    levels.add(soundBuffer.data(), frames, kSoundRate, kSoundChannels, sinks.level);
    if (sinks.audio)
        sinks.audio(soundBuffer.data(), frames, kSoundRate, kSoundChannels, start);
}

CaptureInputReader::CaptureInputReader(CaptureDevice device, media::PixelSize size, ReaderSinks sinks)
    : state_(std::make_shared<State>()) {
    state_->device = std::move(device);
    state_->size = size;
    state_->sinks = std::move(sinks);
    if (state_->device.inputFormat == "pulse")
        state_->soundStop = std::make_unique<SoundReadStop>("microphone");
    thread_ = std::thread([state = state_] {
        state->run();
        if (state->soundStop)
            state->soundStop->readingEnded();
    });
}

CaptureInputReader::~CaptureInputReader() {
    state_->stop.ask();
    if (state_->soundStop)
        state_->soundStop->endReading();
    if (thread_.joinable())
        thread_.join();
}

}  // namespace glimra::capture::detail
