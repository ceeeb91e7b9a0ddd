#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Glimra/app/core/content_view.h"
#include "Glimra/app/core/virtual_camera_installer.h"
#include "Glimra/capture/screen_capture_source.h"
#include "Glimra/remote_camera/camera_stream_receiver.h"
#include "platform/capture/capture_device.h"

// What the rows of the Sources card show for the state they are given: the order of the rows, the
// items of the pickers, the phone block, the virtual camera card and the screen warnings.
// Thread: any (pure functions).
namespace glimra::app {

// The rows of the Sources card, top to bottom.
enum class SourceRow {
    header,
    camera,
    remoteCamera,
    virtualCamera,
    secondSource,
    secondaryDevice,
    captureMode,
    screenSource,
    screenSourceUnavailable,
    screenOptions,
    screenPermission,
    microphone,
    microphoneLevel,
};

// The screen capture service as the rows see it; `exists` false before it is made.
struct ScreenServiceState {
    bool exists = false;
    bool hasPermission = false;
    bool needsRelaunch = false;
    std::optional<std::string> errorMessage;
    bool hasSelectedSource = false;

    bool operator==(const ScreenServiceState&) const = default;
};

std::vector<SourceRow> sourcesRows(bool hasRemoteCameraSource, ContentView::SecondSourceMode mode,
                                   const ScreenServiceState& screen);

// One item of a picker: the identifier it selects by and the text it shows. The empty identifier
// stands for "no device".
struct PickerItem {
    std::string id;
    std::string label;

    bool operator==(const PickerItem&) const = default;
};

// Cameras and microphones under the name the system gives them, in list order.
std::vector<PickerItem> devicePickerItems(const std::vector<capture::CaptureDevice>& devices);
// "None" first, then every device but the main camera, named for the pickers (a phone's screen
// gets " (Screen)").
std::vector<PickerItem> secondaryDevicePickerItems(const std::vector<capture::CaptureDevice>& devices,
                                                   const std::optional<capture::CaptureDevice>& primary);
// The device of the list with the identifier; none for an identifier the list does not hold.
std::optional<capture::CaptureDevice> deviceWithID(const std::vector<capture::CaptureDevice>& devices,
                                                   std::string_view id);

// ---- the second source
struct SecondSourceOption {
    ContentView::SecondSourceMode mode;
    std::string_view label;
    std::string_view symbol;
};
inline constexpr SecondSourceOption kSecondSourceOptions[] = {
    {ContentView::SecondSourceMode::none, "None", "xmark"},
    {ContentView::SecondSourceMode::device, "Device", "cable.connector"},
    {ContentView::SecondSourceMode::screen, "Screen", "rectangle.dashed"},
};
// The row's leading symbol: a dashed rectangle for the screen, else a filled inset rectangle.
std::string_view secondSourceSymbol(ContentView::SecondSourceMode mode);

// What the display picker shows as chosen: the selected display; nothing while no source or a
// window is selected, so that the picker never shows a choice that would not be recorded.
std::optional<uint32_t> displayPickerSelection(const std::optional<capture::ScreenCaptureSource>& selected);
// The same for the window picker: the selected window, else nothing.
std::optional<uint64_t> windowPickerSelection(const std::optional<capture::ScreenCaptureSource>& selected);

// ---- the screen warnings
struct ScreenWarningLook {
    std::string title;
    std::string hint;
    bool showsRelaunch = false;
    bool showsOpenSettings = false;

    bool operator==(const ScreenWarningLook&) const = default;
};
inline constexpr const char* kPermissionRequiredTitle = "Screen recording permission required";
inline constexpr const char* kRelaunchRequiredTitle = "Relaunch required for screen recording";
inline constexpr const char* kSourceUnavailableTitle = "Screen source unavailable";
inline constexpr const char* kPermissionDefaultHint = "If already enabled, quit and reopen Glimra.";
inline constexpr const char* kSourceDefaultHint = "Refresh sources or relaunch Glimra.";

// `canOpenSettings`: the system has a settings page for the permission to open.
ScreenWarningLook permissionRowLook(const ScreenServiceState& screen, bool canOpenSettings);
ScreenWarningLook sourceRowLook(const ScreenServiceState& screen);

// ---- the phone block
struct RemoteCameraValues {
    bool isActive = false;
    bool hasSignal = false;
    std::string connectionState = "Waiting for iPhone";
    remote_camera::FrameSize resolution;
    bool isLandscape = false;
    double zoomFactor = 1.0;
    double minZoomFactor = 0.5;
    double maxZoomFactor = 10.0;
    bool isFocusLocked = false;
};

struct RemoteCameraLook {
    enum class Status { connectionState, pictureSize, tapHint };

    bool phoneIconLit = false;  // accent, else tertiary
    Status status = Status::connectionState;
    std::string statusText;
    bool showsRetry = false;
    bool showsOrientation = false;
    std::string orientationSymbol;
    std::string orientationHelp;
    bool switchEnabled = false;
    double switchOpacity = 0.35;
    bool showsZoomRow = false;
    double zoomLower = 0.5;
    double zoomUpper = 10.0;
    std::string zoomLabel;
    std::string lockSymbol;
    bool lockLit = false;  // accent, else secondary
    std::string lockHelp;

    bool operator==(const RemoteCameraLook&) const = default;
};

inline constexpr const char* kTapRedButtonHint = "Tap red button on iPhone";
RemoteCameraLook remoteCameraLook(const RemoteCameraValues& values);
// "1080×1920", each side truncated towards zero; none while both sides are 0.
std::optional<std::string> pictureSizeText(remote_camera::FrameSize size);
// "2.0x".
std::string zoomLabelText(double factor);
// The slider's range: min to max, or min to min + 0.01 when max is not above min + 0.01.
std::pair<double, double> zoomSliderRange(double minZoom, double maxZoom);

// ---- the virtual camera card
struct VirtualCameraLook {
    bool iconLit = false;  // accent, else tertiary
    std::string statusWord;
    bool statusIsError = false;
    bool installed = false;  // a filled check in the success colour, else a plus in secondary text
    bool buttonEnabled = true;
    std::optional<std::string> guidance;
    bool guidanceIsError = false;

    bool operator==(const VirtualCameraLook&) const = default;
};
inline constexpr const char* kVirtualCameraTitle = "Virtual Camera";
inline constexpr const char* kVirtualCameraHelp = "Install GlimraCam as a camera for other apps";
VirtualCameraLook virtualCameraLook(const InstallState& state);

}  // namespace glimra::app
