/*
 * Turns ScreenCaptureError values into user sentences and into std::error_code, so that they can
 * travel beside system errors. make_error_code pairs the number with the one category object,
 * whose message() casts it back and looks up the same table as errorDescription.
 */
#include "Glimra/capture/screen_capture_error.h"

#include <string>

namespace glimra::capture {
namespace {

constexpr std::pair<ScreenCaptureError, std::string_view> kDescriptions[] = {
    {ScreenCaptureError::noDisplaySelected, "No display selected for capture"},
    {ScreenCaptureError::failedToCreateStream, "Failed to create screen capture stream"},
    {ScreenCaptureError::permissionDenied, "Screen recording permission denied"},
    {ScreenCaptureError::cannotWriteFile, "The screen recording file could not be written"},
};

class Category final : public std::error_category {
public:
    const char* name() const noexcept override { return "screen capture"; }
    std::string message(int value) const override {
        return std::string(errorDescription(static_cast<ScreenCaptureError>(value)));
    }
};

}  // namespace

std::string_view errorDescription(ScreenCaptureError error) {
    for (const auto& [code, text] : kDescriptions) {
        if (code == error)
            return text;
    }
    // Reached for a number outside the table, such as 0, which message() can be given.
    return "Screen capture failed";
}

const std::error_category& screenCaptureCategory() {
    // One shared instance, because std::error_category objects compare equal by address.
    static const Category category;
    return category;
}

std::error_code make_error_code(ScreenCaptureError error) {
    return {static_cast<int>(error), screenCaptureCategory()};
}

}  // namespace glimra::capture
