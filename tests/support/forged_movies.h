#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/forged_pictures.h"
#include "tests/support/media_fixtures.h"

// Movie files of 16 x 16 pictures that state a picture of 16240 x 16240, as a forged or damaged
// file does to make a reader allocate gigabytes for nothing.
namespace glimra::testing {

inline constexpr int kForgedSide = 16240;

enum class ForgedSize {
    parameterSets,  // 1 s; the parameter sets the header holds (and the key picture's) state it
    header,         // 1 s; the container's header states it, the parameter sets tell the truth
    fromOneSecond,  // 2 s; the header and the first key picture tell the truth, the key picture 1 s in states it
};

// Writes such a movie at 30 frames a second (the container follows the extension: .mkv, .mp4);
// an empty string on success, else what failed.
inline std::string writeForgedSizeMovie(const std::filesystem::path& path, ForgedSize forged) {
    const bool late = forged == ForgedSize::fromOneSecond;
    std::vector<AccessUnit> units = encodeAnnexBStream(16, 16, late ? 60 : 30, 30, 30);
    if (units.size() != (late ? 60u : 30u) || !units[late ? 30 : 0].keyFrame)
        return "the pictures could not be encoded";
    if (forged != ForgedSize::header) {
        AccessUnit& key = units[late ? 30 : 0];
        key.bytes = withStatedSize(key.bytes, kForgedSide, kForgedSide);
    }
    const int stated = forged == ForgedSize::header ? kForgedSide : 16;
    return writeH264Movie(path, units, stated, stated);
}

}  // namespace glimra::testing
