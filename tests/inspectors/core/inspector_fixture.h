#pragma once

#include <vector>

#include "Glimra/editor/preview_rebuild_reason.h"
#include "tests/editor/editor_fixture.h"

// The editor fixture with projects of a chosen length and number of video tracks, and counts of
// the rebuilds the panels ask for.
namespace glimra::inspectors {

using editor::PreviewRebuildReason;

namespace testing {

using editor::testing::uuidEndingIn;

class InspectorFixture : public editor::testing::EditorFixture {
protected:
    // A project `seconds` long with a camera track, a screen track for each further video track,
    // and an audio track.
    void openProject(double seconds, int videoTracks = 1) {
        std::vector<model::TimelineTrack> tracks;
        const model::TrackType types[] = {model::TrackType::primary, model::TrackType::screen,
                                          model::TrackType::secondary};
        for (int i = 0; i < videoTracks; ++i)
            tracks.push_back(editor::testing::makeTrack(types[i], {editor::testing::makeClip(0, seconds)}));
        tracks.push_back(editor::testing::makeTrack(model::TrackType::audio, {}));
        open(std::move(tracks));
    }
    void openProject(model::TimelineProject project) { open(std::move(project)); }

    // Runs queued work and returns the rebuild requests made since the last call.
    std::vector<PreviewRebuildReason> takeRebuilds() {
        settle();
        std::vector<PreviewRebuildReason> requests = std::move(preview->rebuilds);
        preview->rebuilds.clear();
        return requests;
    }
    size_t undoCount() const { return editor->undoStack().size(); }
};

}  // namespace testing
}  // namespace glimra::inspectors
