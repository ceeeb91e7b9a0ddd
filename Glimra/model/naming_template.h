#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Glimra/model/setting_enums.h"
#include "platform/foundation/instant.h"

// How the base names of take files are built. The recording engine names each take file
// base + "_take" + N (and base + "_screen" for the screen track) in the recording folder.
//
// Thread: any (values).
namespace glimra::model {

struct NamingTemplate {
    std::string prefix = "Recording";
    bool includeDate = true;
    bool includeTime = true;
    bool includeProject = true;
    bool includeQuality = false;
    bool includeFormat = true;  // stored with the settings, but no part of the name
    std::string separator = "_";

    bool operator==(const NamingTemplate&) const = default;
};

// The base name at `now` (local time zone): the prefix, the project name with spaces turned into
// "-", the date "yyyy-MM-dd", the time "HH-mm-ss" and the quality's raw value, each when the template
// asks for it and it is not empty, joined with the separator; "" when nothing is asked for.
// The prefix and the project name lose control characters and have "/" and ":" turned into "-", so
// that the name always stays a plain file name inside the recording folder.
std::string generateBaseName(const NamingTemplate& naming, const std::optional<std::string>& projectName,
                             VideoQuality quality, const Instant& now);

// The text with every "/" and then every ":" turned into "-"; nothing else changes.
std::string replacingPathSeparators(std::string_view text);

}  // namespace glimra::model
