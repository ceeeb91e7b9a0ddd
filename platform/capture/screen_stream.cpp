#include "platform/capture/screen_stream.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/capture/computer_sound_input.h"
#include "platform/capture/device_input_support.h"
#include "platform/media/ffmpeg_support.h"

namespace glimra::capture {
namespace {

using media::detail::PacketPtr;
using namespace detail;

class X11ScreenStream final : public ScreenStream {
public:
    X11ScreenStream(ScreenCaptureFilter filter, ScreenStreamConfiguration configuration)
        : filter_(std::move(filter)), configuration_(configuration) {}
    ~X11ScreenStream() override { stop(); }

    Status addOutput(ScreenSampleType type, Output output) override {
        if (started_)
            return Error{"outputs are added before the stream starts", {}};
        if (!output)
            return Error{"an output needs a receiver", {}};
        (type == ScreenSampleType::screen ? screenOutputs_ : audioOutputs_).push_back(std::move(output));
        return Status::success();
    }

    void setPictureDemand(std::function<bool()> demand) override {
        if (!started_)
            demand_ = std::move(demand);
    }

    Status start() override {
        if (started_)
            return Error{"the stream has already started", {}};
        if (configuration_.width <= 0 || configuration_.height <= 0)
            return Error{"the capture size is empty", {}};
        auto video = openScreen();
        if (!video)
            return video.error();
        video_ = std::move(video.value());
        if (video_->nb_streams < 1)
            return Error{"the screen device gave no picture stream", {}};
        if (configuration_.capturesAudio && !audioOutputs_.empty()) {
            auto sound = ComputerSoundInput::open();
            if (!sound)
                return sound.error();
            sound_ = std::move(sound.value());
        }
        started_ = true;
        running_ = true;
        thread_ = std::thread([this] { run(); });
        return Status::success();
    }

    ScreenStreamStop stop() override {
        if (!thread_.joinable())
            return {ScreenStreamStop::Kind::notRunning, {}};
        running_ = false;
        thread_.join();
        video_.reset();
        sound_.reset();
        if (!endError_.empty())
            return {ScreenStreamStop::Kind::endedEarly, endError_};
        return {ScreenStreamStop::Kind::stopped, {}};
    }

private:
    Result<InputPtr> openScreen() {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0')
            return Error{"no X display to capture (DISPLAY is not set)", {}};
        DictionaryPtr options;
        options.set("framerate", std::to_string(configuration_.framesPerSecond));
        options.set("draw_mouse", configuration_.showsCursor ? "1" : "0");
        if (filter_.kind == ScreenCaptureFilter::Kind::window) {
            options.set("window_id", std::to_string(filter_.window.windowID));
            options.set("video_size", std::to_string(int(filter_.window.frame.width)) + "x" +
                                          std::to_string(int(filter_.window.frame.height)));
        } else {
            options.set("grab_x", std::to_string(filter_.display.x));
            options.set("grab_y", std::to_string(filter_.display.y));
            options.set("video_size",
                        std::to_string(filter_.display.width) + "x" + std::to_string(filter_.display.height));
        }
        return openDevice("x11grab", display, options, false);
    }

    void run() {
        const PacketPtr packet(av_packet_alloc());
        // One thread: the conversion is a plain copy unless the size changes, and the encoder needs
        // the cores more.
        media::detail::BgraConverter converter(1);
        while (running_) {
            const int status = av_read_frame(video_.get(), packet.get());
            if (status < 0) {
                if (status == AVERROR(EAGAIN))
                    continue;
                endError_ = "the screen source ended: " + averrorText(status);
                break;
            }
            deliverPicture(*packet, converter);
            av_packet_unref(packet.get());
            // The sound that arrived since the last picture; the device does not wait for more.
            if (sound_)
                sound_->drain(audioOutputs_, [this] { return running_.load(); });
        }
    }

    void deliverPicture(const AVPacket& packet, media::detail::BgraConverter& converter) {
        const AVCodecParameters* parameters = video_->streams[0]->codecpar;
        ScreenSample sample;
        sample.type = ScreenSampleType::screen;
        sample.presentationTime = monotonicTime(packet.pts);
        const media::detail::AvFramePtr picture(av_frame_alloc());
        picture->width = parameters->width;
        picture->height = parameters->height;
        picture->format = parameters->format;
        const int needed =
            av_image_fill_arrays(picture->data, picture->linesize, packet.data, AVPixelFormat(parameters->format),
                                 parameters->width, parameters->height, 1);
        // The picture borrows the packet's buffer by reference; without one the scaler would copy
        // the whole picture first.
        if (packet.buf != nullptr)
            picture->buf[0] = av_buffer_ref(packet.buf);
        const bool wanted = !demand_ || demand_();
        if (wanted && needed > 0 && needed <= packet.size) {
            sample.image = converter.convert(picture.get(), configuration_.width, configuration_.height);
            if (sample.image)
                sample.image.setPresentationTime(sample.presentationTime);
        }
        for (const auto& output : screenOutputs_)
            output(sample);
    }

    const ScreenCaptureFilter filter_;
    const ScreenStreamConfiguration configuration_;
    std::vector<Output> screenOutputs_;
    std::vector<Output> audioOutputs_;
    std::function<bool()> demand_;
    InputPtr video_;
    std::unique_ptr<ComputerSoundInput> sound_;
    bool started_ = false;
    std::atomic<bool> running_{false};
    std::string endError_;  // written by the capture thread, read after it is joined
    std::thread thread_;
};

}  // namespace

MediaTime ScreenStream::monotonicNow() {
    return {monotonicMicroseconds(), kMicroseconds};
}

std::unique_ptr<ScreenStream> makeX11ScreenStream(const ScreenCaptureFilter& filter,
                                                  const ScreenStreamConfiguration& configuration) {
    return std::make_unique<X11ScreenStream>(filter, configuration);
}

}  // namespace glimra::capture
