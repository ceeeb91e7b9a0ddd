#pragma once

#include <memory>
#include <string>

#include "Glimra/capture/screen_capture_platform.h"
#include "platform/foundation/user_defaults.h"

// Screen capture on a Wayland session: the desktop portal asks the user which screen or window to
// share (its own picker) and hands over a PipeWire stream of it. "Access" is that choice: granted
// once the user picked, refused when the picker was cancelled, revoked when sharing ended. The
// portal's restore token is kept in the user defaults, so the user picks once, not every take.
namespace glimra::capture {

// The user default that keeps the portal's token for the last choice.
inline constexpr const char* kScreenCastRestoreTokenKey = "glimra.screenCastRestoreToken";

// What the user reads while no screen is shared.
inline constexpr const char* kScreenNotChosenText = "Choose the screen or window to record in the system's picker.";
inline constexpr const char* kNoPortalText =
    "Screen recording on Wayland needs the desktop's screen sharing service (xdg-desktop-portal), which is "
    "not running.";
inline constexpr const char* kPickerCancelledText =
    "Screen sharing was cancelled. Choose a screen or window to record it.";
inline constexpr const char* kSharingRefusedText = "The desktop refused to share the screen.";
inline constexpr const char* kSharingEndedText =
    "Screen sharing ended: the shared screen or window went away, or sharing was stopped. Choose it again.";
// What a take through the portal cannot do, said beside the "Cursor" and "Audio" options.
inline constexpr const char* kClicksAndKeysNotRecordedText = "Clicks and keys are not recorded on Wayland.";
inline constexpr const char* kPointerAlwaysShownText =
    "This desktop draws the pointer into the shared picture: \"Cursor\" cannot hide it.";

enum class ScreenSessionKind { x11, wayland };

// A Wayland session when WAYLAND_DISPLAY is set (and not empty) or XDG_SESSION_TYPE is "wayland".
ScreenSessionKind screenSessionKind(const char* waylandDisplay, const char* sessionType);
ScreenSessionKind currentScreenSessionKind();

// The portal's platform; `defaults` keeps the restore token and must outlive it.
std::shared_ptr<ScreenCapturePlatform> makePortalScreenCapturePlatform(UserDefaultsStore& defaults);

// The portal on a Wayland session, X11 otherwise.
std::shared_ptr<ScreenCapturePlatform> makeSessionScreenCapturePlatform(UserDefaultsStore& defaults);

}  // namespace glimra::capture
