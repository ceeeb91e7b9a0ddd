#pragma once

// The compositor of the application's video compositions: it hands each frame request whose
// instruction is a GlimraMultiTrackInstruction to the multi-track frame renderer, answers any other
// instruction with its first source frame, keeps the output buffers and the shadow masks, and
// writes a bounded number of diagnostic lines when "GLIMRA_COMPOSITOR_LOGS" is "1".
// makeVideoComposition wires a list of instructions and one compositor into a video composition.
//
// Thread: any. Requests may arrive on several rendering threads at once; each is finished on the
// thread that delivered it. The diagnostic counters are atomics, the buffer pool and the shadow
// cache are internally locked.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Glimra/render/multi_track_instruction.h"
#include "Glimra/render/multi_track_renderer.h"
#include "platform/composition/video_composition.h"
#include "platform/foundation/result.h"
#include "platform/graphics/frame.h"
#include "platform/media/media_types.h"

namespace glimra::render {

class GlimraVideoCompositor {
public:
    static constexpr int kFrameLogLimit = 3;
    static constexpr int kTransitionLogLimit = 5;

    // Reads "GLIMRA_COMPOSITOR_LOGS" once; diagnostics are on only when it is exactly "1".
    GlimraVideoCompositor();
    GlimraVideoCompositor(const GlimraVideoCompositor&) = delete;
    GlimraVideoCompositor& operator=(const GlimraVideoCompositor&) = delete;

    // Draws one frame. `instruction` is the multi-track instruction of the request, or null when
    // the request's instruction is another kind: then the first source track's frame comes back
    // unchanged, or error -1 "No source frame". Errors -2 and -3 come from the frame renderer.
    // A request of a new render size counts as a change of render context.
    Result<graphics::Frame> startVideoCompositionRequest(const composition::CompositorRequest& request,
                                                         const GlimraMultiTrackInstruction* instruction);

    // Draws the layers of the request's own instruction over opaque black, bottom-up, the way a
    // composition without a compositor draws them (transforms, opacities, rounded frames and
    // borders), for the layered spans of a mixed composition.
    graphics::Frame renderLayers(const composition::CompositorRequest& request);

    // Starts the diagnostic counts afresh.
    void renderContextChanged(media::PixelSize size);
    // Requests are finished before startVideoCompositionRequest returns: nothing is ever pending.
    void cancelAllPendingVideoCompositionRequests() {}

    bool verboseCompositorLogsEnabled() const { return verbose_; }
    int exportLogCount() const { return exportLogCount_.load(); }
    int transitionLogCount() const { return transitionLogCount_.load(); }

private:
    graphics::Frame newOutputBuffer(media::PixelSize size);
    void noteRenderSize(media::PixelSize size);
    void logContextChange(media::PixelSize size) const;
    void logFrame(int number, const composition::CompositorRequest& request,
                  const GlimraMultiTrackInstruction& instruction) const;
    void logTransition(int number, const composition::CompositorRequest& request,
                       const GlimraMultiTrackInstruction& instruction) const;

    const bool verbose_;
    std::atomic<int> exportLogCount_{0};
    std::atomic<int> transitionLogCount_{0};
    std::mutex mutex_;  // guards the pool and the render size
    std::unique_ptr<graphics::FramePool> pool_;
    media::PixelSize renderSize_;
    FrameCaches caches_;
};

// A video composition with one instruction per multi-track instruction (its time range, its
// required tracks), whose custom compositor hands each request to `compositor` with the
// multi-track instruction it was made from; instructions added to the composition later take the
// compositor's pass-through. The compositor renders concurrently. The instructions are kept, read
// only, for the composition's life.
composition::VideoComposition makeVideoComposition(std::vector<GlimraMultiTrackInstruction> instructions,
                                                   media::PixelSize renderSize, MediaTime frameDuration,
                                                   std::shared_ptr<GlimraVideoCompositor> compositor);

// One span of a mixed composition: drawn by the multi-track instruction at index `multiTrack` of
// the list (which may cover several spans and keeps its own range, so that its transitions run
// over the whole of it), or, without an index, by the layers of `instruction`.
struct MixedSpan {
    composition::VideoInstruction instruction;  // its range; its layers for a layered span
    std::optional<size_t> multiTrack;
};

// A video composition of spans drawn by the two forms in turn, each span one instruction in the
// given order. The compositor draws the multi-track spans and the layered ones
// (GlimraVideoCompositor::renderLayers); the frames of layered spans then go through
// `layeredFilter` when it is set (a film look or effects, which the multi-track instructions apply
// themselves). The compositor renders concurrently.
composition::VideoComposition makeMixedVideoComposition(std::vector<GlimraMultiTrackInstruction> instructions,
                                                        std::vector<MixedSpan> spans, media::PixelSize renderSize,
                                                        MediaTime frameDuration,
                                                        std::shared_ptr<GlimraVideoCompositor> compositor,
                                                        composition::FrameFilterHandler layeredFilter);

}  // namespace glimra::render
