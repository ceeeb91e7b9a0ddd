#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QRectF>

#include "Glimra/model/timeline_track.h"
#include "Glimra/timeline_view/core/audio_lane_items.h"
#include "Glimra/timeline_view/core/waveform_data.h"
#include "Glimra/timeline_view/core/waveform_generator.h"
#include "Glimra/timeline_view/tiled_lane.h"

namespace glimra::editor {
class TimelineEditor;
}

// The "Audio" lane: one block per clip that is heard, with the waveform of the part of its sound
// file that the clip plays and a badge naming its track, its microphone or its mute. A click
// selects the block's clip. Waveforms load through the shared generator when a block is first
// drawn, and are kept per clip while the block stays near the screen; a result that arrives after
// its block left only fills the generator's cache. A load stops once no clip of the project plays
// its file any more, or with the lane. A load that finds no audio track in the file
// takes the blocks of every clip playing that file out of the lane (a screen recording without
// sound is not heard), for as long as the lane lives; where the file's sound is there but cannot be
// read, the line the import writes about it is logged, once per file.
//
// Thread: GUI. The editor and the generator outlive the lane.
namespace glimra::timeline_view {

class AudioLane final : public TiledLane {
public:
    AudioLane(editor::TimelineEditor& editor, WaveformGenerator& generator, QWidget* parent = nullptr);
    ~AudioLane() override;

    void setContent(std::vector<model::TimelineTrack> tracks, double pps, std::optional<Uuid> selectedClipId);

    // The block's rectangle in lane coordinates.
    QRectF blockRect(const model::TimelineClip& clip) const;
    // The lane's name tag at its visible left edge, and where the badge of the clip's block is drawn
    // now: to the right of the tag where the two would meet; empty where no badge shows.
    QRectF nameTagArea() const;
    QRectF badgeAreaNow(const Uuid& clipId) const;
    // The levels shown for a clip's block, once loaded.
    const WaveformData* waveform(const Uuid& clipId) const;
    // The blocks the lane shows now, over its whole width.
    std::vector<AudioLaneItem> shownItems() const;

protected:
    void prepareContent(const QRect& area) override;
    void paintContent(QPainter& painter, const QRect& area) override;
    void paintFixed(QPainter& painter, const QRect& exposed) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // One block's waveform: the file it was asked for, the answer once it came.
    struct Slot {
        std::string path;
        std::optional<WaveformData> data;
        std::shared_ptr<int> token;  // the request's reply is dropped once this is gone
    };
    // `badgeMinLeft`: the badge starts no further left (the name tag's right edge, or 0).
    void paintBlock(QPainter& painter, const AudioLaneItem& item, const QRectF& exposed, double badgeMinLeft) const;
    // The badge of the item's block, starting no further left than `minLeft`; empty where the block is
    // too short for a badge or too little of it is left beyond `minLeft`.
    QRectF badgeArea(const AudioLaneItem& item, double minLeft) const;
    void paintBars(QPainter& painter, const QRectF& area, const QRectF& exposed, const AudioLaneItem& item,
                   double duration, const QColor& colour) const;
    // The clip's slot, asking for its waveform when the clip is new or now plays another file.
    Slot& slotFor(const model::TimelineClip& clip);
    // The clip's loaded levels, when its slot holds them for the file it plays now.
    const WaveformData* loadedLevels(const model::TimelineClip& clip) const;
    void received(const Uuid& id, const std::weak_ptr<int>& token, WaveformOutcome outcome);
    // The blocks that touch the range.
    std::vector<AudioLaneItem> itemsIn(const TimeRange& range) const;
    void forgetBlocksAwayFrom(const QRect& area);

    editor::TimelineEditor& editor_;
    WaveformGenerator& generator_;
    std::vector<model::TimelineTrack> tracks_;
    double pps_ = 60;
    std::optional<Uuid> selectedClipId_;
    std::map<Uuid, Slot> slots_;
    std::set<std::string> silentFiles_;  // files whose waveform load found no audio track
    // Per file asked for: held while a clip plays it; its load stops once this is gone.
    std::map<std::string, std::shared_ptr<int>> interests_;
};

}  // namespace glimra::timeline_view
