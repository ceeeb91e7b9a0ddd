#pragma once

#include <filesystem>
#include <vector>

#include "Glimra/model/app_settings.h"

// What a take cut off by a kill, a crash or a power loss left in the folders of takes, tidied as
// the recorder starts.
//
// Thread: any (it reads the settings given; the recorder calls it on main as it is made).
namespace glimra::capture {

// The folders takes are written to: the base directory's "Unsorted" folder, each listed
// project's folder and the current recording directory, each once.
std::vector<std::filesystem::path> takeFolders(const model::AppSettings& settings);

// Tidies each folder of takes (media::FragmentedMovieFile::tidyFolder): a hidden copy left beside
// its take, a take with nothing playable in it and the disk space a cut take held past its data.
// Says in the log what it removed or gave back. Takes that a writer still has are left alone.
void tidyTakeFolders(const model::AppSettings& settings);

}  // namespace glimra::capture
