#pragma once

#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

// Why a screen capture could not start (or, cannotWriteFile, could not go on).
//
// Thread: any (values).
namespace glimra::capture {

enum class ScreenCaptureError { noDisplaySelected = 1, failedToCreateStream, permissionDenied, cannotWriteFile };

// The sentence shown to the user ("No display selected for capture").
std::string_view errorDescription(ScreenCaptureError error);

// The errors travel as std::error_code in glimra::Error, beside the platform's own failures.
const std::error_category& screenCaptureCategory();
std::error_code make_error_code(ScreenCaptureError error);

}  // namespace glimra::capture

template <>
struct std::is_error_code_enum<glimra::capture::ScreenCaptureError> : std::true_type {};
