/*
 * Turns snapshots of state into what the Sources card displays: the order of its rows, picker
 * items, symbols, texts and enabled flags. Nothing is kept between calls, so the functions can be
 * called in any order. The larger builders lean on the small formatters: remoteCameraLook gets its
 * picture size, slider range and zoom label from pictureSizeText, zoomSliderRange and
 * zoomLabelText. Where there is nothing to show or select, the lookups return an empty optional
 * that the caller has to handle.
 */
#include "Glimra/app/core/sources_looks.h"

#include <cmath>
#include <cstdio>

#include "Glimra/app/core/capture_device_name.h"

namespace glimra::app {

using Mode = ContentView::SecondSourceMode;

// Rows are appended in display order, so moving a push_back moves the row on the card. With a
// phone source and Mode::device the result is header, camera, remoteCamera, virtualCamera,
// secondSource, secondaryDevice, microphone, microphoneLevel.
std::vector<SourceRow> sourcesRows(bool hasRemoteCameraSource, Mode mode, const ScreenServiceState& screen) {
    std::vector<SourceRow> rows{SourceRow::header, SourceRow::camera};
    if (hasRemoteCameraSource)
        rows.push_back(SourceRow::remoteCamera);
    rows.push_back(SourceRow::virtualCamera);
    rows.push_back(SourceRow::secondSource);
    if (mode == Mode::device)
        rows.push_back(SourceRow::secondaryDevice);
    if (mode == Mode::screen) {
        // A service that has not been made yet counts as lacking permission, so the permission row
        // stands in for all the capture rows.
        if (screen.exists && screen.hasPermission) {
            rows.push_back(SourceRow::captureMode);
            rows.push_back(SourceRow::screenSource);
            // The warning is added below the source row rather than replacing it, so the user can
            // still pick a source.
            if (!screen.hasSelectedSource)
                rows.push_back(SourceRow::screenSourceUnavailable);
            rows.push_back(SourceRow::screenOptions);
        } else {
            rows.push_back(SourceRow::screenPermission);
        }
    }
    rows.push_back(SourceRow::microphone);
    rows.push_back(SourceRow::microphoneLevel);
    return rows;
}

std::vector<PickerItem> devicePickerItems(const std::vector<capture::CaptureDevice>& devices) {
    std::vector<PickerItem> items;
    items.reserve(devices.size());
    for (const capture::CaptureDevice& device : devices)
        items.push_back({device.uniqueID, device.localizedName});
    return items;
}

std::vector<PickerItem> secondaryDevicePickerItems(const std::vector<capture::CaptureDevice>& devices,
                                                   const std::optional<capture::CaptureDevice>& primary) {
    // The empty identifier is the one SourcesSectionModel::selectSecondaryDevice reads as clearing
    // the second device.
    std::vector<PickerItem> items{{"", "None"}};
    // Without a main camera nothing is filtered out. The comparison uses the identifier, so two
    // devices with the same name stay distinct.
    for (const capture::CaptureDevice& device : devices)
        if (!primary || device.uniqueID != primary->uniqueID)
            items.push_back({device.uniqueID, captureDeviceDisplayName(device.localizedName, device.uniqueID)});
    return items;
}

// The first match wins, and the device is returned as a copy that does not depend on the list
// staying alive.
std::optional<capture::CaptureDevice> deviceWithID(const std::vector<capture::CaptureDevice>& devices,
                                                   std::string_view id) {
    for (const capture::CaptureDevice& device : devices)
        if (device.uniqueID == id)
            return device;
    return std::nullopt;
}

std::string_view secondSourceSymbol(Mode mode) {
    return mode == Mode::screen ? "rectangle.dashed" : "rectangle.inset.filled";
}

std::optional<uint32_t> displayPickerSelection(const std::optional<capture::ScreenCaptureSource>& selected) {
    if (selected && selected->displayHandle())
        return selected->displayHandle()->displayID;
    return std::nullopt;
}

std::optional<uint64_t> windowPickerSelection(const std::optional<capture::ScreenCaptureSource>& selected) {
    if (selected && selected->windowHandle())
        return selected->windowHandle()->windowID;
    return std::nullopt;
}

ScreenWarningLook permissionRowLook(const ScreenServiceState& screen, bool canOpenSettings) {
    // needsRelaunch counts only while the service exists; the same flag picks the title and shows
    // the relaunch button.
    const bool relaunch = screen.exists && screen.needsRelaunch;
    return {relaunch ? kRelaunchRequiredTitle : kPermissionRequiredTitle,
            screen.exists && screen.errorMessage ? *screen.errorMessage : kPermissionDefaultHint, relaunch,
            canOpenSettings};
}

ScreenWarningLook sourceRowLook(const ScreenServiceState& screen) {
    return {kSourceUnavailableTitle, screen.errorMessage ? *screen.errorMessage : kSourceDefaultHint, false, false};
}

std::optional<std::string> pictureSizeText(remote_camera::FrameSize size) {
    // Only 0 by 0 means no picture: a size of 0 by 1080 still gives "0×1080".
    if (size.width == 0 && size.height == 0)
        return std::nullopt;
    // The cast to an integer drops the decimals std::to_string would print for a double: 1079.9
    // becomes "1079", not "1079.900000".
    const auto side = [](double value) { return std::to_string(static_cast<long long>(std::trunc(value))); };
    return side(size.width) + "\u00D7" + side(size.height);
}

std::string zoomLabelText(double factor) {
    char text[32];
    // One decimal, rounded: 2.04 gives "2.0x". snprintf cuts longer text to fit the buffer and
    // still terminates it.
    std::snprintf(text, sizeof text, "%.1fx", factor);
    return text;
}

std::pair<double, double> zoomSliderRange(double minZoom, double maxZoom) {
    // Keeps the upper end above the lower one: 0.5 and 10 pass unchanged, while 1 and 1 become 1
    // to 1.01.
    return {minZoom, maxZoom > minZoom + 0.01 ? maxZoom : minZoom + 0.01};
}

RemoteCameraLook remoteCameraLook(const RemoteCameraValues& values) {
    RemoteCameraLook look;
    look.phoneIconLit = values.hasSignal;
    // An inactive source shows just its connection state and a retry button; the early return
    // leaves the orientation, zoom and lock fields at their defaults.
    if (!values.isActive) {
        look.status = RemoteCameraLook::Status::connectionState;
        look.statusText = values.connectionState;
        look.showsRetry = true;
        return look;
    }
    // A signal whose size is still 0 by 0 gives no text, so the status falls back to the tap hint
    // just as it does without a signal.
    const std::optional<std::string> size = values.hasSignal ? pictureSizeText(values.resolution) : std::nullopt;
    look.status = size ? RemoteCameraLook::Status::pictureSize : RemoteCameraLook::Status::tapHint;
    look.statusText = size ? *size : kTapRedButtonHint;
    look.showsOrientation = true;
    look.orientationSymbol = values.isLandscape ? "rectangle.landscape.rotate" : "rectangle.portrait.rotate";
    // The help names the orientation a press would switch to, whereas the symbol follows the
    // current one.
    look.orientationHelp = values.isLandscape ? "Switch to Portrait" : "Switch to Landscape";
    // Enabled state and opacity both follow the signal, so the switch fades exactly when it stops
    // reacting.
    look.switchEnabled = values.hasSignal;
    look.switchOpacity = values.hasSignal ? 1.0 : 0.35;
    look.showsZoomRow = true;
    std::tie(look.zoomLower, look.zoomUpper) = zoomSliderRange(values.minZoomFactor, values.maxZoomFactor);
    look.zoomLabel = zoomLabelText(values.zoomFactor);
    look.lockSymbol = values.isFocusLocked ? "lock.fill" : "lock.open";
    look.lockLit = values.isFocusLocked;
    look.lockHelp = values.isFocusLocked ? "Unlock focus" : "Lock focus";
    return look;
}

VirtualCameraLook virtualCameraLook(const InstallState& state) {
    using Kind = InstallState::Kind;
    // The looks are filled by position, so reordering the fields of VirtualCameraLook changes
    // their meaning here. From the left: icon lit, status word, status is error, installed, button
    // enabled, guidance, guidance is error.
    switch (state.kind) {
        case Kind::idle:
            return {false, "Not installed",
                    false, false,
                    true,  "Loads the v4l2loopback module; asks for an administrator password.",
                    false};
        case Kind::activating:
            return {false, "Installing...", false, false, false, std::nullopt, false};
        case Kind::needsApproval:
            return {false, "Approval needed",
                    false, false,
                    true,  "Approve the administrator prompt, then choose GlimraCam in your camera app.",
                    false};
        case Kind::pendingReboot:
            return {false, "Restart required",
                    false, false,
                    false, "Restart this computer to finish installing the virtual camera.",
                    false};
        case Kind::activated:
            // The button stays enabled after installation, so the action can be run again.
            return {true, "Installed", false, true, true, std::nullopt, false};
        case Kind::failed:
            // The installer's own message becomes the guidance, and both the status word and the
            // guidance are marked as errors.
            return {false, "Install failed", true, false, true, state.message, true};
    }
    // Reached only for a kind none of the cases lists; gives the default look with an empty status
    // word.
    return {};
}

}  // namespace glimra::app
