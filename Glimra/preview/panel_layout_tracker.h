#pragma once

// Keeps the editor's published panel layout in step with the preview: it applies the panel change
// and the source sizes of a build the live preview installs, and on every tick of the preview
// player it moves the playhead and recomputes the panels when the layout in force changes, on
// every tick while the side-by-side share is animated, and hides them while a layout transition
// plays.
//
// Thread: main. The editor's values it is given must outlive it.

#include <functional>
#include <optional>

#include "Glimra/model/panel_layout.h"
#include "Glimra/model/timeline_project.h"
#include "Glimra/preview/preview_video_build.h"
#include "platform/dispatch/published.h"

namespace glimra::preview {

class PanelLayoutTracker {
public:
    struct Host {
        dispatch::Published<std::optional<model::PanelLayout>>& panelLayout;
        dispatch::Published<double>& currentTime;  // the playhead, seconds
        std::function<const model::TimelineProject&()> project;
        const PreviewEditorQueries& queries;
    };

    explicit PanelLayoutTracker(Host host);
    PanelLayoutTracker(const PanelLayoutTracker&) = delete;
    PanelLayoutTracker& operator=(const PanelLayoutTracker&) = delete;

    // For a build the live preview installs: its panel change, and the sizes a multi-segment build
    // recorded.
    void applyBuildEffects(const PreviewVideoBuild& build);

    // Publishes the panels of a state from the recorded sizes and the share at the playhead; does
    // nothing before a multi-segment build has recorded a canvas.
    void applyPanelLayout(const model::LayoutState& state);

    // One tick of the preview player at `time` seconds (a time that is not finite is ignored).
    void handlePlaybackTick(double time);

    // The state last applied; the structural build writes it too.
    std::optional<model::LayoutState> lastPreviewLayout;
    // Zero until a multi-segment build records them.
    PreviewSourceSizes previewSizes;

private:
    void apply(const PanelLayoutChange& change);
    bool shareIsLive(const model::TimelineProject& project) const;

    Host host_;
};

}  // namespace glimra::preview
