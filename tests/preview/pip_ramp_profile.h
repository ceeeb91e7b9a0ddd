#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/model/pip.h"
#include "platform/composition/video_composition.h"
#include "tests/preview/preview_composition_fixtures.h"

// Short picture-in-picture segments at several places on the timeline, and how much of the overlay
// shows over each: its opacity times how near its place it is (1 in place; 0 as far as the scale or
// slide takes it), read from the overlay's layer at every tick of the preview's timescale. The
// preview's composition and the export's instructions are both held to the same profile.
namespace glimra::preview::testing {

struct ShortSegmentCase {
    const char* name;
    double length;  // seconds
    model::PiPTransition in;
    model::PiPTransition out;
};

inline const ShortSegmentCase kShortSegments[] = {
    {"fade, 0.29 s", 0.29, model::PiPTransition::fade, model::PiPTransition::fade},
    {"fade, 0.45 s", 0.45, model::PiPTransition::fade, model::PiPTransition::fade},
    {"fade, exactly both ramps", 0.6, model::PiPTransition::fade, model::PiPTransition::fade},
    {"scale, 0.3 s", 0.3, model::PiPTransition::scale, model::PiPTransition::scale},
    {"slide, 0.4 s", 0.4, model::PiPTransition::slideIn, model::PiPTransition::slideIn},
    {"fade in and scale out, 0.35 s", 0.35, model::PiPTransition::fade, model::PiPTransition::scale},
    {"cut in and fade out, 0.2 s", 0.2, model::PiPTransition::cut, model::PiPTransition::fade},
    {"fade in and cut out, 0.2 s", 0.2, model::PiPTransition::fade, model::PiPTransition::cut},
};

// Where the segments start: at the very start, before the length of a ramp, and well inside.
inline constexpr double kSegmentStarts[] = {0.0, 0.1, 4.35, 8.0};

inline constexpr int kTicksPerSecond = 600;

// How much of the overlay shows at each tick from the segment's start to just before its end.
inline std::vector<double> overlayPresence(const composition::LayerInstruction& overlay, media::PixelSize stored,
                                           const model::Rect& inPlace, double start, double length) {
    const auto rectAt = [&](const MediaTime& t) { return placedRect(overlay, stored, t); };
    const auto away = [&](const model::Rect& r) {
        return std::abs(r.origin.x - inPlace.origin.x) + std::abs(r.origin.y - inPlace.origin.y) +
               std::abs(r.size.width - inPlace.size.width) + std::abs(r.size.height - inPlace.size.height);
    };
    // As far as the overlay goes: where it comes in from, or where it leaves to (the exit's end
    // value holds at the segment's end).
    const MediaTime first = seconds(start), last = seconds(start + length);
    const double farthest = std::max(away(rectAt(first)), away(rectAt(last)));
    std::vector<double> presence;
    for (MediaTime t = first; t < last; t = t + MediaTime{1, kTicksPerSecond}) {
        const double placed = farthest > 0.5 ? 1 - away(rectAt(t)) / farthest : 1;
        presence.push_back(overlay.opacityAt(t) * placed);
    }
    return presence;
}

// The overlay comes in smoothly to the whole of it, then goes out smoothly: from nothing unless it
// cuts in, down to next to nothing unless it cuts out, never more than a twentieth in one tick, and
// the same at every start.
inline void expectSmoothRamps(const ShortSegmentCase& c, const std::map<double, std::vector<double>>& byStart) {
    ASSERT_FALSE(byStart.empty());
    const std::vector<double>& reference = byStart.begin()->second;
    for (const auto& [start, presence] : byStart) {
        SCOPED_TRACE("starting at " + std::to_string(start) + " s");
        ASSERT_EQ(presence.size(), size_t(std::lround(c.length * kTicksPerSecond)));
        const auto peak = std::max_element(presence.begin(), presence.end());
        // Cut out, it may leave in the tick it comes in whole.
        EXPECT_NEAR(*peak, 1.0, c.out == model::PiPTransition::cut ? 0.05 : 1e-4) << "the overlay never shows whole";
        for (auto it = presence.begin(); it + 1 != presence.end(); ++it) {
            const double step = *(it + 1) - *it;
            const long tick = long(it - presence.begin());
            if (it < peak) {
                EXPECT_GE(step, -1e-6) << "falls on the way in, tick " << tick;
            } else {
                EXPECT_LE(step, 1e-6) << "rises on the way out, tick " << tick;
            }
            EXPECT_LE(std::abs(step), 0.05) << "jumps at tick " << tick;
        }
        if (c.in != model::PiPTransition::cut) {
            EXPECT_LE(presence.front(), 0.02) << "does not come in from nothing";
        }
        if (c.out != model::PiPTransition::cut) {
            EXPECT_LE(presence.back(), 0.05) << "does not go out to nothing";
        }
        for (size_t i = 0; i < presence.size() && i < reference.size(); ++i)
            ASSERT_NEAR(presence[i], reference[i], 1e-4) << "differs from the segment at the start, tick " << i;
    }
}

}  // namespace glimra::preview::testing
