#include "Glimra/editor/imported_file_check.h"

#include <cstdio>

namespace glimra::editor {
namespace {

std::string quoted(const std::string& fileName) {
    return "\u201c" + fileName + "\u201d";
}

// Seconds with one decimal; a readable length is rounded down, so that it is never overstated.
std::string tenths(double seconds, bool roundDown) {
    const double shown = roundDown ? static_cast<double>(static_cast<long long>(seconds * 10 + 1e-6)) / 10 : seconds;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", shown);
    return text;
}

}  // namespace

std::optional<std::string> importRefusal(const std::string& fileName, const MediaFacts& facts) {
    std::string reason;
    if (facts.failure)
        reason = *facts.failure;
    else if (!facts.hasPicture)
        reason = "It has no picture: only movie files can be imported.";
    else if (!facts.validDuration)
        reason = "Its length cannot be read.";
    else
        return std::nullopt;
    return quoted(fileName) + " cannot be imported. " + reason;
}

std::optional<ShortFileNotice> shortFileNotice(const std::string& fileName, const MediaFacts& facts) {
    if (!facts.validDuration || !facts.statedDuration || *facts.statedDuration <= *facts.validDuration)
        return std::nullopt;
    return ShortFileNotice{quoted(fileName) + " ends early", "Only the first " + tenths(*facts.validDuration, true) +
                                                                 " of its " + tenths(*facts.statedDuration, false) +
                                                                 " seconds can be read."};
}

}  // namespace glimra::editor
