#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "tests/support/media_fixtures.h"

namespace glimra::virtual_camera {

// The test peer's 1080p30 pictures as a phone would send them at 20 Mbit/s: the test pictures
// compress far better than a camera's, so each access unit is padded with a filler NAL unit (which
// decoders skip) to a 20 Mbit/s picture's size.
inline std::vector<glimra::testing::AccessUnit> phoneStream1080p30(int frames) {
    constexpr size_t kPictureBytes = 20'000'000 / 8 / 30;
    auto units = glimra::testing::encodeAnnexBStream(1920, 1080, frames, 30, 30);
    for (auto& unit : units) {
        if (unit.bytes.size() + 6 >= kPictureBytes)
            continue;
        const uint8_t filler[] = {0, 0, 0, 1, 0x0C};
        unit.bytes.insert(unit.bytes.end(), std::begin(filler), std::end(filler));
        unit.bytes.resize(kPictureBytes - 1, 0xFF);
        unit.bytes.push_back(0x80);  // stop bit
    }
    return units;
}

}  // namespace glimra::virtual_camera
