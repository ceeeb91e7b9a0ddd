#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/composition/composition.h"
#include "platform/composition/timed_value.h"
#include "platform/foundation/media_time.h"
#include "platform/foundation/result.h"
#include "platform/graphics/frame.h"
#include "platform/graphics/pixel_types.h"
#include "platform/media/media_types.h"

namespace glimra::composition {

// A rounded frame around a layer's picture, in the track's own pixels, so that the layer's
// transform moves, scales and turns it with the picture: the picture shows only inside the rounded
// rectangle, and a border of `borderWidth` in `borderColor` lines the inside of its edge. Meant
// for transforms that keep the picture upright or turn it by quarter turns; under others the
// rectangle's bounding box is used.
struct LayerFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double cornerRadius = 0;  // held to 0 ... half the shorter side; not a number counts as 0
    double borderWidth = 0;   // 0 or less: no border
    graphics::Color borderColor{1.0f, 1.0f, 1.0f, 1.0f};

    // The frame of a rectangle given in render pixels, with its corner radius and border width in
    // render pixels too, for a layer placed by `placed`. Empty (no frame) when `placed` cannot be
    // inverted.
    static std::optional<LayerFrame> inRenderPixels(double x, double y, double width, double height,
                                                    double cornerRadius, double borderWidth,
                                                    graphics::Color borderColor, const media::AffineTransform& placed);
};

// How one track is drawn while an instruction is active: a transform from the track's pixels to
// render coordinates, and an opacity, each set at instants or ramped.
class LayerInstruction {
public:
    explicit LayerInstruction(TrackId trackId = kInvalidTrackId) : trackId_(trackId) {}

    TrackId trackId() const { return trackId_; }

    void setTransform(const media::AffineTransform& transform, const MediaTime& at) {
        transform_.setValue(transform, at);
    }
    void setTransformRamp(const media::AffineTransform& from, const media::AffineTransform& to,
                          const MediaTimeRange& range) {
        transform_.setRamp(from, to, range);
    }
    void setOpacity(float opacity, const MediaTime& at) { opacity_.setValue(opacity, at); }
    void setOpacityRamp(float from, float to, const MediaTimeRange& range) { opacity_.setRamp(from, to, range); }

    // The picture clipped to a rounded frame with a border, for the whole instruction.
    void setFrame(std::optional<LayerFrame> frame) { frame_ = std::move(frame); }

    media::AffineTransform transformAt(const MediaTime& time) const { return transform_.valueAt(time); }
    float opacityAt(const MediaTime& time) const { return opacity_.valueAt(time); }
    const std::optional<LayerFrame>& frame() const { return frame_; }

private:
    TrackId trackId_;
    std::optional<LayerFrame> frame_;
    TimedValue<media::AffineTransform> transform_{media::AffineTransform::identity()};
    TimedValue<float> opacity_{1.0f};
};

// What to draw over one span of the timeline.
struct VideoInstruction {
    MediaTimeRange timeRange;
    // Drawn bottom-up from the end of the list: the first layer is on top.
    std::vector<LayerInstruction> layers;
    // Tracks a custom compositor receives frames of, in addition to those the layers name.
    std::vector<TrackId> requiredTrackIds;

    // The layers' tracks and the required ones, each once.
    std::vector<TrackId> sourceTrackIds() const;
};

// What a custom compositor is handed for one output frame.
struct CompositorRequest {
    const VideoInstruction* instruction = nullptr;
    MediaTime time;
    media::PixelSize renderSize;
    // One frame per track the instruction names that has media at this time (gaps are absent).
    std::map<TrackId, graphics::Frame> sourceFrames;
    // For tracks whose frame comes from a clip shown otherwise than the track (another size, pixel
    // shape or turn): its pixels to the track's (see clipPlacement), to apply before the track's
    // transform. Absent: the identity.
    std::map<TrackId, media::AffineTransform> placements;

    // The placement of a track's frame; the identity where none is given.
    media::AffineTransform placementOf(TrackId track) const;
};

struct CustomCompositor {
    // Returns the output frame (renderSize); a null frame renders black. An error stops the render:
    // VideoRenderer::renderFrame and composite() hand it on, and an export fails with it.
    std::function<Result<graphics::Frame>(const CompositorRequest& request)> render;
    // True when render() may run for several frames at once on different threads.
    bool supportsConcurrentRendering = false;
};

// The filter and the overlay run on the rendering threads; exports render several frames at once
// when allowsConcurrentRendering() is true, so both must then be callable concurrently.
//
// Runs on every composited frame before the overlay; returns the frame to show (it may be the
// one it was given, changed in place after makeWritable()).
using FrameFilterHandler = std::function<graphics::Frame(graphics::Frame frame, const MediaTime& time)>;
// Draws on top of each exported frame (titles and other overlay layers). Export only. The frame
// may share its pixels with a source still in use: the hook calls makeWritable() before drawing
// into it in place, or replaces it with a frame of its own.
using OverlayHook = std::function<void(graphics::Frame& frame, const MediaTime& time)>;

// The start of the interval of `frameDuration` (a grid from zero) that contains `time`; the time
// itself when either is invalid or the duration is not positive.
MediaTime frameStartOnGrid(const MediaTime& time, const MediaTime& frameDuration);

// How the video tracks of a composition become frames. Without a custom compositor the
// instructions' layers are drawn with their transforms and opacities over black.
struct VideoComposition {
    media::PixelSize renderSize;
    MediaTime frameDuration = MediaTime::invalid();
    std::vector<VideoInstruction> instructions;
    CustomCompositor customCompositor;  // used when render is set
    FrameFilterHandler filterHandler;
    OverlayHook overlay;

    bool hasCustomCompositor() const { return static_cast<bool>(customCompositor.render); }
    // The instruction active at a time (binary search over the sorted instructions), or null.
    const VideoInstruction* instructionAt(const MediaTime& time) const;
    // The start of the frame interval containing the time.
    MediaTime frameTimeAt(const MediaTime& time) const;
    // Whether frames may be rendered on several threads at once.
    bool allowsConcurrentRendering() const {
        return !hasCustomCompositor() || customCompositor.supportsConcurrentRendering;
    }
};

struct ValidationResult {
    bool valid = false;
    std::string reason;  // why not, for logs; empty when valid
    explicit operator bool() const { return valid; }
};

// Checks a video composition against a composition before it is rendered. Rules:
//  - the render size has a positive width and height;
//  - the frame duration is a valid, positive time;
//  - there is at least one instruction;
//  - every instruction's range is valid (finite start and duration) with a positive duration;
//  - the instructions are sorted by start and each starts exactly where the previous one ends
//    (no overlap, no gap);
//  - together they cover the requested range (by default [0, composition duration));
//  - every track a layer or a custom compositor's required list names exists in the
//    composition and is a video track.
// Callers log the reason and fall back (for example to a plain composition of the tracks).
ValidationResult validate(const VideoComposition& video, const Composition& composition,
                          const MediaTimeRange& requested);
ValidationResult validate(const VideoComposition& video, const Composition& composition);

// A video composition showing the first video track over the whole composition with its
// preferred transform, sized to the track's display size: the fallback for invalid ones.
VideoComposition makeDefaultVideoComposition(const Composition& composition, MediaTime frameDuration = {1, 30});

}  // namespace glimra::composition
