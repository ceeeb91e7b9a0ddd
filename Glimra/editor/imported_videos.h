#pragma once

#include <optional>
#include <vector>

#include "Glimra/model/switch_point.h"
#include "Glimra/model/url.h"

// The separate movie files an import or a recording without takes hands to the editor: a camera
// file, a second camera's file and a screen recording, each with the seconds to skip at its start
// so that the files start together, and the camera switches on the project's timeline.
//
// Thread: any (values).
namespace glimra::editor {

struct ImportedVideos {
    std::optional<model::Url> cameraFile;        // loads as the primary track
    std::optional<model::Url> secondCameraFile;  // loads as the secondary track
    std::optional<model::Url> screenFile;        // loads as the screen track
    std::vector<model::SwitchPoint> switchPoints;
    double cameraTrim = 0;
    double secondCameraTrim = 0;
    double screenTrim = 0;

    bool operator==(const ImportedVideos&) const = default;
};

}  // namespace glimra::editor
