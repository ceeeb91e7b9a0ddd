#pragma once

// The times and spans the layer-instruction plans of the export, and of the preview where it draws
// the same plan, are made of: project seconds become media times of timescale 600, rounded to the
// nearest tick, and a plan appends its spans in time order so that they tile the composition from 0
// to its duration without gap or overlap.
//
// Thread: any (values and pure functions).

#include <functional>
#include <vector>

#include "platform/composition/video_composition.h"
#include "platform/foundation/media_time.h"

namespace glimra::preview {

inline constexpr int32_t kExportTimescale = 600;

// Seconds as a media time of timescale 600; a value that is not finite counts as 0.
MediaTime exportTime(double seconds);

// An instruction with no layers over [start, end).
composition::VideoInstruction spanInstruction(const MediaTime& start, const MediaTime& end);

// Collects the instructions of a plan in time order. Every span is cut so that it starts no earlier
// than where the last one ended and ends no later than the duration; what is left empty is dropped,
// and a span that starts later than the last one ended first gets a gap instruction for the hole.
class InstructionTiling {
public:
    // Makes the instruction for a hole [start, end).
    using GapFill = std::function<composition::VideoInstruction(const MediaTime& start, const MediaTime& end)>;

    // Holes get an instruction with no layers (black) unless a gap fill is given. A duration that
    // is invalid or negative counts as 0.
    explicit InstructionTiling(MediaTime duration, GapFill gapFill = spanInstruction);

    // Appends the instruction over [start, end) cut as above; returns false when nothing was
    // appended. The instruction's own range is replaced by the cut one.
    bool append(const MediaTime& start, const MediaTime& end, composition::VideoInstruction instruction);
    // A gap instruction up to the duration, when anything is left.
    void fillToEnd();

    const MediaTime& cursor() const { return cursor_; }
    const MediaTime& duration() const { return duration_; }
    std::vector<composition::VideoInstruction> take() { return std::move(instructions_); }

private:
    MediaTime duration_;
    GapFill gapFill_;
    MediaTime cursor_ = MediaTime::zero();
    std::vector<composition::VideoInstruction> instructions_;
};

}  // namespace glimra::preview
