#include "com_tervox_glimra_GlimraVirtualCameraExtension/camera_extension_main.h"

#include <atomic>
#include <charconv>
#include <csignal>
#include <functional>
#include <memory>

#include "com_tervox_glimra_GlimraVirtualCameraExtension/camera_identity.h"
#include "com_tervox_glimra_GlimraVirtualCameraExtension/camera_log.h"
#include "com_tervox_glimra_GlimraVirtualCameraExtension/glimra_virtual_camera_provider.h"
#include "platform/camera_extension/camera_host.h"
#include "platform/camera_extension/loopback_device_lookup.h"
#include "platform/camera_extension/loopback_frame_sink.h"
#include "platform/camera_extension/raw_file_frame_sink.h"
#include "platform/camera_extension/reader_client.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "platform/dispatch/stop_signals.h"
#include "platform/foundation/log.h"
#include "platform/net/avahi_discovery.h"
#include "platform/net/local_service_registry.h"
#include "platform/net/network_context.h"

namespace glimra::virtual_camera {
namespace {

Error optionError(std::string text) {
    return Error{std::move(text) + "\n" + programUsage(), {}};
}

// The file sink with a frame limit: once its last frame is written, the program has done its work.
class LimitedFileSink final : public camera_extension::FrameSink {
public:
    LimitedFileSink(std::unique_ptr<camera_extension::RawFileFrameSink> file, uint64_t limit)
        : file_(std::move(file)), limit_(limit) {}

    // Set before any frame is sent; runs once, on the sending thread.
    void setOnLimitReached(std::function<void()> callback) { onLimitReached_ = std::move(callback); }
    // From here on the callback does not start.
    void disarm() { reached_ = true; }

    void send(const camera_extension::SentFrame& frame) override {
        file_->send(frame);
        if (file_->framesWritten() >= limit_ && !reached_.exchange(true) && onLimitReached_)
            onLimitReached_();
    }

private:
    const std::unique_ptr<camera_extension::RawFileFrameSink> file_;
    const uint64_t limit_;
    std::function<void()> onLimitReached_;
    std::atomic<bool> reached_{false};
};

std::unique_ptr<camera_extension::FrameSink> makeSink(const ProgramOptions& options) {
    using namespace camera_extension;
    if (options.sink == ProgramOptions::Sink::file) {
        auto sink = RawFileFrameSink::open(options.output, options.frameLimit);
        if (!sink)
            terminateWithMessage("Failed to open the Glimra virtual camera frame file: " + sink.error().message);
        if (options.frameLimit > 0)
            return std::make_unique<LimitedFileSink>(std::move(sink.value()), options.frameLimit);
        return std::move(sink.value());
    }
    const GlimraCamLookup lookup = lookUpGlimraCamDevice();
    const auto& node = lookup.device;
    if (!node && lookup.unopenable)
        terminateWithMessage(describeUnopenableNode(*lookup.unopenable));
    if (!node) {
        terminateWithMessage(
            "No GlimraCam video device found: the virtual camera needs a v4l2loopback device whose card label is "
            "\"GlimraCam\" (for instance: modprobe v4l2loopback card_label=GlimraCam exclusive_caps=1)");
    }
    auto device = openV4l2OutputDevice(*node);
    if (!device)
        terminateWithMessage("Failed to open the GlimraCam video device: " + device.error().message);
    auto sink = LoopbackFrameSink::create(std::move(device.value()), kFrameWidth, kFrameHeight);
    if (!sink)
        terminateWithMessage("Failed to set up the GlimraCam video device: " + sink.error().message);
    logInfo("Glimra virtual camera publishing on " + logSafe(node->string()));
    return std::move(sink.value());
}

}  // namespace

std::string programUsage() {
    return "usage: glimra-virtual-camera [--sink v4l2|file] [--output PATH] [--frame-limit N] "
           "[--discovery avahi|in-process] [--listen-address IPV4]";
}

Result<ProgramOptions> parseProgramOptions(std::span<const std::string_view> arguments) {
    ProgramOptions options;
    bool outputGiven = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view name = arguments[i];
        if (name == "--help" || name == "-h") {
            options.help = true;
            continue;
        }
        if (name != "--sink" && name != "--output" && name != "--frame-limit" && name != "--discovery" &&
            name != "--listen-address") {
            return optionError("Unknown option " + std::string(name) + ".");
        }
        if (i + 1 >= arguments.size())
            return optionError("The option " + std::string(name) + " needs a value.");
        const std::string_view value = arguments[++i];
        if (name == "--sink") {
            if (value == "v4l2") {
                options.sink = ProgramOptions::Sink::loopback;
            } else if (value == "file") {
                options.sink = ProgramOptions::Sink::file;
            } else {
                return optionError("The sink must be v4l2 or file, not " + std::string(value) + ".");
            }
        } else if (name == "--output") {
            options.output = std::string(value);
            outputGiven = !value.empty();
        } else if (name == "--frame-limit") {
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), options.frameLimit);
            if (error != std::errc() || end != value.data() + value.size()) {
                return optionError("The frame limit must be a whole number, not " + std::string(value) + ".");
            }
        } else if (name == "--listen-address") {
            options.listenAddress = std::string(value);
        } else if (value == "avahi") {
            options.discovery = ProgramOptions::Discovery::avahi;
        } else if (value == "in-process") {
            options.discovery = ProgramOptions::Discovery::inProcess;
        } else {
            return optionError("The discovery must be avahi or in-process, not " + std::string(value) + ".");
        }
    }
    if (!options.help && options.sink == ProgramOptions::Sink::file && !outputGiven) {
        return optionError("The file sink needs --output PATH.");
    }
    return options;
}

int cameraExtensionMain(const ProgramOptions& options) {
    // First, before any thread: opening a named pipe waits for its reader, and a signal may still
    // end the program while it waits.
    const std::unique_ptr<camera_extension::FrameSink> sink = makeSink(options);

    // Before any thread starts, so that every thread inherits the block and only the watcher below
    // takes the stop signals. A reader that leaves a pipe must not end the program either.
    dispatch::StopSignals::blockInThisThread();
    std::signal(SIGPIPE, SIG_IGN);

    dispatch::RunLoopMainExecutor mainLoop;
    dispatch::RealDispatcher dispatcher(mainLoop);

    net::NetworkContext network;
    std::unique_ptr<net::LocalServiceRegistry> localDiscovery;
    DeviceSourceOptions deviceOptions;
    deviceOptions.network = &network;
    deviceOptions.receiver.bindAddress = options.listenAddress;
    if (options.discovery == ProgramOptions::Discovery::inProcess) {
        localDiscovery = std::make_unique<net::LocalServiceRegistry>(
            [&network](std::function<void()> event) { network.post(std::move(event)); });
        deviceOptions.makeAdvertiser = [registry = localDiscovery.get()](net::ServiceAdvertiser::EventHandler onEvent) {
            return registry->makeAdvertiser(std::move(onEvent));
        };
    } else {
        deviceOptions.makeAdvertiser = [](net::ServiceAdvertiser::EventHandler onEvent) {
            return net::makeAvahiAdvertiser(std::move(onEvent));
        };
    }

    // Kept for the whole life of the program.
    auto providerSource = std::make_unique<GlimraVirtualCameraProviderSource>(dispatcher, deviceOptions);
    auto host = std::make_unique<camera_extension::CameraHost>(*sink);
    host->startService(providerSource->provider());
    // The readers of the loopback device start and stop the stream where its driver reports them;
    // a file, or a device that does not report them, is served by one permanent client.
    auto* loopback = dynamic_cast<camera_extension::LoopbackFrameSink*>(sink.get());
    auto readers = camera_extension::ReaderClient::start(*host, loopback ? &loopback->device() : nullptr);
    if (!readers)
        terminateWithMessage("Failed to start the Glimra virtual camera stream");
    if (loopback && (*readers)->followsReaders()) {
        // One dark picture, so that the device shows itself to readers as a camera before any streams.
        graphics::Frame dark = graphics::Frame::allocate(kFrameWidth, kFrameHeight);
        dark.fill(0xFF000000u);
        loopback->send({dark, MediaTime{0, 30}, 0});
    }

    // The file sink's frame limit ends the program as a stop signal does, with status 0.
    auto* limited = dynamic_cast<LimitedFileSink*>(sink.get());
    if (limited) {
        limited->setOnLimitReached([&mainLoop, limit = options.frameLimit] {
            mainLoop.post([limit] {
                logMessage(LogCategory::camera,
                           "Glimra virtual camera stopping (" + std::to_string(limit) + " frames written)");
            });
            mainLoop.quit();
        });
    }

    // A second signal, or one after the frame limit, ends the program at once.
    dispatch::StopSignals stopSignals(mainLoop, [&mainLoop](int signal) {
        logMessage(LogCategory::camera, "Glimra virtual camera stopping (signal " + std::to_string(signal) + ")");
        mainLoop.quit();
    });

    logMessage(LogCategory::camera, "Glimra virtual camera started");
    mainLoop.run();
    stopSignals.markStopping();
    if (limited)
        limited->disarm();
    mainLoop.runPending();

    readers.value().reset();
    host.reset();
    network.stop();  // no network callback after this
    providerSource.reset();
    return 0;
}

}  // namespace glimra::virtual_camera
