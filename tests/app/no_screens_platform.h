#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Glimra/capture/screen_capture_platform.h"

namespace glimra::app::testing {

// A screen platform that grants access and lists nothing, so no display is needed: the tests
// choose the screen sources themselves.
class NoScreensPlatform final : public capture::ScreenCapturePlatform {
public:
    bool preflightAccess() override { return true; }
    bool requestAccess() override { return true; }
    Result<capture::ShareableContent> shareableContent() override { return capture::ShareableContent{}; }
    std::optional<double> mainScreenScale() override { return 1.0; }
    std::unique_ptr<capture::ScreenStream> makeStream(const capture::ScreenCaptureFilter&,
                                                      const capture::ScreenStreamConfiguration&) override {
        return nullptr;
    }
    std::string bundleDescription() override { return "test"; }
};

}  // namespace glimra::app::testing
