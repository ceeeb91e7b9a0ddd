/*
 * Lays the spans of a plan end to end by moving one cursor forward from 0. Callers append in time
 * order, then call fillToEnd to cover the rest, then take the result.
 */
#include "Glimra/preview/instruction_tiling.h"

#include <cmath>

namespace glimra::preview {

MediaTime exportTime(double seconds) {
    // 0.334 s is 200.4 ticks and becomes 200.
    return MediaTime::fromSeconds(std::isfinite(seconds) ? seconds : 0, kExportTimescale);
}

composition::VideoInstruction spanInstruction(const MediaTime& start, const MediaTime& end) {
    composition::VideoInstruction instruction;
    instruction.timeRange = MediaTimeRange::fromStartEnd(start, end);
    return instruction;
}

InstructionTiling::InstructionTiling(MediaTime duration, GapFill gapFill)
    : duration_(duration.isValid() && !duration.isNegative() ? duration : MediaTime::zero()),
      gapFill_(std::move(gapFill)) {}

bool InstructionTiling::append(const MediaTime& start, const MediaTime& end,
                               composition::VideoInstruction instruction) {
    // With the cursor at 2 s and a duration of 10 s, a span 1 to 3 is cut to 2 to 3, while a span
    // 5 to 12 becomes 5 to 10 after a gap 2 to 5.
    const MediaTime from = maxTime(start, cursor_);
    const MediaTime to = minTime(end, duration_);
    // Tested before the gap is added, so a dropped span leaves the cursor and the list untouched.
    if (!(from < to))
        return false;
    if (cursor_ < from)
        instructions_.push_back(gapFill_(cursor_, from));
    instruction.timeRange = MediaTimeRange::fromStartEnd(from, to);
    instructions_.push_back(std::move(instruction));
    cursor_ = to;
    return true;
}

void InstructionTiling::fillToEnd() {
    if (cursor_ < duration_) {
        instructions_.push_back(gapFill_(cursor_, duration_));
        cursor_ = duration_;
    }
}

}  // namespace glimra::preview
