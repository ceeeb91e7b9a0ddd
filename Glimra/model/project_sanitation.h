#pragma once

#include <filesystem>

#include "Glimra/model/timeline_project.h"

// The repair every project read from a project file passes through before the editor sees it:
// times, levels and positions brought into range, the timed lists put into time order, the caption
// data removed, and a wallpaper whose image file has gone turned off. Saving and editing never run it.
//
// Thread: any; it touches only the value it is given and asks the file system whether the
// wallpaper's file exists.
namespace glimra::model {

// The shortest span a clip, segment, transition or overlay keeps, seconds.
inline constexpr double kMinimumSpan = 0.05;

// Never fails: every number out of range or not finite has a replacement. `projectsFolder` is where
// stored background paths are resolved (without creating anything).
void sanitizeLoadedProject(TimelineProject& project, const std::filesystem::path& projectsFolder);

}  // namespace glimra::model
