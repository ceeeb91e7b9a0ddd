#pragma once

// Where the editor's preview output choice lives: the user defaults key that stores it and the
// notification that announces a new choice. The application shell writes and announces it; the
// editor and the preview read and observe it.
//
// Thread: any (constants).
namespace glimra::model {

// The chosen output's identifier; absent for the system default.
inline constexpr const char* kAudioOutputDeviceDefaultsKey = "glimra.audioOutputDeviceUID";
inline constexpr const char* kAudioOutputDeviceChangedNotification = "glimra.audioOutputDeviceChanged";
// The payload key of that notification: the new output's identifier as text, absent for the default.
inline constexpr const char* kNotificationObjectKey = "object";

}  // namespace glimra::model
