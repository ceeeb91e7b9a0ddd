#pragma once

// The editor's live preview: it turns rebuild requests into work, keeps the playing item in step
// with the project by hot swaps where it can and by whole builds where it must, and owns the
// preview player's life (setup, swap without losing the playhead, observers, teardown).
//
// A request is compared with the fingerprints of what was queued and built, coalesced with other
// requests by a debounce delay of its reason (audio mix 30 ms, visual style 170 ms, structural
// 120 ms on the dispatcher's clock) and then served by the audio hot swap, the visual hot swap or a
// structural build. Every newer request supersedes the older one: its task is cancelled and the
// build generation moves on, so a superseded build installs nothing.
//
// A structural build plays a single untouched clip straight from its file (the fast path) when the
// file's picture is the canvas's shape, and otherwise builds the media composition on a worker queue, the video
// composition for the layout in force, validates it with its fallbacks and installs a new player, one per build.
//
// The editor owns the live preview (setPreviewController); destroying it cancels the pending
// rebuild, its timers, probes and observers, and a media build still running finds it gone.
//
// Thread: main, for every call and callback.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Glimra/editor/preview_controller.h"
#include "Glimra/editor/timeline_editor.h"
#include "Glimra/model/video_layout.h"
#include "Glimra/preview/audio_track_presence.h"
#include "Glimra/preview/composed_preview_player.h"
#include "Glimra/preview/editor_preview_queries.h"
#include "Glimra/preview/panel_layout_tracker.h"
#include "Glimra/preview/preview_media_composition.h"
#include "Glimra/preview/preview_video_build.h"
#include "platform/composition/player.h"
#include "platform/dispatch/cancellation_token.h"
#include "platform/dispatch/dispatcher.h"

namespace glimra::preview {

// Starts the media half of a build for a copy of the project and answers once on the main queue;
// cancelling the token ends it with `cancelled`, dropping the handle abandons it.
using PreviewMediaBuilder = std::function<PreviewMediaCompositionBuild(
    model::TimelineProject project, dispatch::CancellationToken cancel, PreviewMediaCompositionBuildDone done)>;

struct LivePreviewOptions {
    // Receives the preview's frames on the player's render queue; null: frames are only counted by
    // nobody. Must outlive the live preview.
    composition::VideoSink* videoSink = nullptr;
    // Opens the preview's sound output; empty: the preview plays without sound.
    composition::AudioOutputFactory audioOutputFactory;
    // Opens media for the players; null: the standard sources.
    std::shared_ptr<composition::MediaSources> sources;
    // Resolves an announced or stored output device (none: the stored one) to the device to play
    // on, none meaning the default output (the application gives resolveStoredOutputDeviceUID of
    // preview_output_device.h with its defaults and output list); empty: the default output.
    std::function<std::optional<std::string>(std::optional<std::string>)> resolveOutputDevice;
    // Builds the media composition; empty: the background build of the shared presence cache.
    PreviewMediaBuilder buildMedia;
    // Opens a file and describes it, for the fast path's look for the clip's sound (on the probe's
    // queue); empty: the media layer's probe.
    std::function<media::MediaResult<media::AssetInfo>(const std::string&)> loadAsset;
    // Passed to the video builders.
    FilterHandlerFactory filterHandlerFactory;
    std::shared_ptr<render::GlimraVideoCompositor> compositor;
};

class LivePreview final : public editor::PreviewController {
public:
    using Options = LivePreviewOptions;

    // The editor and the dispatcher must outlive the live preview (the editor owns it).
    LivePreview(editor::TimelineEditor& editor, dispatch::Dispatcher& dispatcher, Options options = {});
    ~LivePreview() override;
    LivePreview(const LivePreview&) = delete;
    LivePreview& operator=(const LivePreview&) = delete;

    // ---- Requests.
    // Returns at once; `done` runs once the rebuild this request started has ended (also when a
    // newer request superseded it), or at once, inside the call, when there was nothing to do.
    void schedulePreviewRebuild(editor::PreviewRebuildReason reason, std::function<void()> done) override;
    void applyAudioOutputDevice(std::optional<std::string> deviceUID) override;
    // Releases the player, the composition and the fingerprints; the editor detaches its player
    // model around it.
    void tearDownPreviewPlayer() override;

    // ---- Hot swaps on the playing item. Each ends a "PreviewHotSwap" span with its status word and
    // answers false when a build is needed.
    //
    // A new audio mix from the tracks' volumes, mutes and voice chains; true also when the
    // composition has no audio tracks (the item then plays without a mix).
    bool hotSwapAudioMix();
    // A new video composition for the layout, film look and effects on the existing composition.
    bool hotSwapVideoComposition();

    // ---- The player.
    // Makes the given player, already holding its item, the preview player: the old one is paused
    // and emptied, the playhead carried over (or put at 0 when it lies outside the project), the
    // output device re-resolved, the observers attached, errorMessage cleared. When the old player
    // was playing (or Play was pressed before there was one), the new one plays on at its rate.
    void swapPreviewPlayer(std::shared_ptr<ComposedPreviewPlayer> player);
    // The same for a new player made for `item` once the old one is emptied, so that the new one
    // takes over its decoders instead of opening its own.
    void swapPreviewPlayer(std::shared_ptr<composition::PlayerItem> item);
    // Volume 1, not muted, the resolved output device and the forward buffer of the play state.
    void configurePreviewPlayer(ComposedPreviewPlayer& player);
    // A new platform player with the live preview's sink, sound output and sources, holding `item`,
    // which it plays to the end of the project at most.
    std::shared_ptr<ComposedPreviewPlayer> makePlayer(std::shared_ptr<composition::PlayerItem> item);

    // ---- State, for the views and tests.
    ComposedPreviewPlayer* previewPlayer() const { return player_.get(); }
    // The composition the player plays; null before a build, after a teardown and on the fast path.
    const std::shared_ptr<const composition::Composition>& previewComposition() const { return composition_; }
    // The timeline track whose sound each audio track of the composition carries, in order.
    const std::vector<Uuid>& previewAudioTrackIds() const { return audioTrackIds_; }
    // The layout in force at the playhead when the installed video composition was made.
    const std::optional<model::LayoutState>& lastPreviewLayout() const { return tracker_.lastPreviewLayout; }
    PanelLayoutTracker& panelTracker() { return tracker_; }
    // Whether a rebuild task is waiting or building.
    bool hasPendingRebuild() const { return static_cast<bool>(task_); }

    // Debounce delays by reason.
    static dispatch::Duration debounceDelay(editor::PreviewRebuildReason reason);

private:
    struct RebuildTask;
    // One structural build from its start to its one end.
    struct Build {
        uint64_t generation = 0;
        editor::PreviewRebuildReason reason = editor::PreviewRebuildReason::structural;
        dispatch::CancellationToken cancel;
        std::function<void()> onEnd;
        std::optional<Uuid> span;  // open from the span's start to the end
        AudioTrackProbe probe;     // the fast path's look for the clip's sound
        PreviewMediaCompositionBuild media;
    };

    // ---- Scheduling.
    void startTask(uint64_t generation, editor::PreviewRebuildReason reason);
    void runTask(const std::shared_ptr<RebuildTask>& task);
    void finishTask(const std::shared_ptr<RebuildTask>& task);

    // ---- The structural build, as a chain of main-queue steps.
    void buildPreviewComposition(const std::shared_ptr<Build>& build);
    bool firstTrackNeedsAudioProcessing() const;
    bool takesFastPath() const;
    void runFastPath(const std::shared_ptr<Build>& build);
    void installFastPath(const std::shared_ptr<Build>& build, const AudioTrackProbeResult& answer);
    void runCompositionPath(const std::shared_ptr<Build>& build);
    void handleMediaBuild(const std::shared_ptr<Build>& build, PreviewMediaCompositionBuildOutcome outcome);
    void install(const std::shared_ptr<Build>& build, PreviewMediaCompositionBuildResult media);
    bool isStale(const std::shared_ptr<Build>& build);
    void endBuild(const std::shared_ptr<Build>& build, std::string_view status);
    void storeBuiltFingerprints();

    // ---- The player.
    // What a new player takes over from the one it replaces.
    struct Handover {
        double rate = 0;
        std::optional<double> time;  // the outgoing player's own time while it plays
    };
    Handover outgoingPlayback() const;
    void installPlayer(std::shared_ptr<ComposedPreviewPlayer> player, const Handover& handover);
    void addPlaybackTimeObserver(const std::shared_ptr<ComposedPreviewPlayer>& player);
    void observeItemStatus(ComposedPreviewPlayer& player);
    void handlePlayerItemFailure(const std::shared_ptr<composition::PlayerItem>& item);
    // Pauses and empties the preview player and keeps it until its last frame is rendered, so that
    // its release never waits on the main thread.
    void retirePreviewPlayer();
    void releaseIdlePlayers();
    std::optional<std::string> resolveOutputDevice(std::optional<std::string> deviceUID) const;

    PreviewBuildInput buildInput(const composition::Composition& composition) const;
    PreviewVideoBuild buildVideoComposition(const composition::Composition& composition) const;
    void println(bool verboseOnly, const std::string& line) const;

    editor::TimelineEditor& editor_;
    dispatch::Dispatcher& dispatcher_;
    Options options_;
    EditorPreviewQueries queries_;
    PanelLayoutTracker tracker_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // queued work and callbacks hold it weakly
    // Where the fast path's looks for a clip's sound open the file.
    std::shared_ptr<dispatch::Queue> probeQueue_;

    std::shared_ptr<RebuildTask> task_;
    std::vector<std::shared_ptr<Build>>
        builds_;  // under way, a superseded one included  // the newest rebuild task until it ends
    std::shared_ptr<ComposedPreviewPlayer> player_;
    std::shared_ptr<const composition::Composition> composition_;
    std::vector<Uuid> audioTrackIds_;
    std::vector<std::shared_ptr<ComposedPreviewPlayer>> retiring_;  // emptied, still rendering a frame
    dispatch::TimerHandle retireTimer_;
};

}  // namespace glimra::preview
