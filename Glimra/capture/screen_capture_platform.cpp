/*
 * Serves screen capture from an X11 display by passing requests on to the platform's stream and
 * content functions, with access judged by nothing more than whether the display can be reached.
 */
#include "Glimra/capture/screen_capture_platform.h"

#include <filesystem>
#include <system_error>

#include "platform/foundation/log.h"

namespace glimra::capture {
namespace {

class X11ScreenCapturePlatform final : public ScreenCapturePlatform {
public:
    bool preflightAccess() override { return displayReachable(); }
    bool requestAccess() override { return displayReachable(); }
    Result<ShareableContent> shareableContent() override { return queryShareableContent(); }
    std::optional<double> mainScreenScale() override {
        // The display is tested on each call, so the caller gets none, not a scale of 1.0, while
        // it cannot be reached.
        if (!displayReachable())
            return std::nullopt;
        return 1.0;
    }
    std::unique_ptr<ScreenStream> makeStream(const ScreenCaptureFilter& filter,
                                             const ScreenStreamConfiguration& configuration) override {
        return makeX11ScreenStream(filter, configuration);
    }
    std::string bundleDescription() override { return programDescription(); }
};

}  // namespace

std::string programDescription() {
    std::error_code error;
    // The error_code form keeps a failed link read from throwing. A program at /opt/app/bin/tool
    // yields the folder /opt/app/bin.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string folder = error ? std::string("an unknown location") : program.parent_path().string();
    return std::string(kLogSubsystem) + " at " + folder;
}

std::shared_ptr<ScreenCapturePlatform> makeX11ScreenCapturePlatform() {
    return std::make_shared<X11ScreenCapturePlatform>();
}

}  // namespace glimra::capture
