/*
 * Turns the composition's requests into frames, either by the multi-track renderer or by stacking
 * an instruction's layers, and logs the first few of them when asked to. The two make functions
 * build a composition whose render callback finds the multi-track instruction behind a request and
 * passes it to the compositor. They allow concurrent rendering, so requests may overlap on one
 * compositor: mutex_ guards the current size and the frame pool, and the log counters are atomic.
 * Each render entry notes the render size first, which restarts the log counts when the size has
 * changed.
 */
#include "Glimra/render/video_compositor.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

#include "Glimra/render/compositor_error.h"
#include "Glimra/render/multi_track_renderer.h"
#include "platform/composition/layer_drawing.h"
#include "platform/foundation/enum_strings.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"

namespace glimra::render {
namespace {

// A number as the diagnostics show it: shortest form that reads back, whole numbers with ".0".
std::string number(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // Infinity and NaN stay as they are, and so does text with a point or an exponent: 3 becomes
    // 3.0, 1e+22 is kept.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

std::string describe(const model::Rect& r) {
    return "(" + number(r.origin.x) + ", " + number(r.origin.y) + ", " + number(r.size.width) + ", " +
           number(r.size.height) + ")";
}

std::string describe(const model::Size& s) {
    return "(" + number(s.width) + ", " + number(s.height) + ")";
}

std::string rectList(const std::vector<GlimraMultiTrackInstruction::TrackLayer>& layers) {
    std::string text = "[";
    for (size_t i = 0; i < layers.size(); ++i)
        text += (i ? ", " : "") + describe(layers[i].targetRect);
    return text + "]";
}

std::string fixed3(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
    return buffer;
}

const char* boolText(bool value) {
    return value ? "true" : "false";
}

// Takes one of the counter's places below the limit; 0 when they are all taken.
int takeCount(std::atomic<int>& counter, int limit) {
    // A failed exchange reloads current, so the limit is tested again before the next try. The
    // counter therefore stops at the limit however many threads race, and each place from 1 to the
    // limit goes to one caller between resets.
    int current = counter.load();
    while (current < limit) {
        if (counter.compare_exchange_weak(current, current + 1))
            return current + 1;
    }
    return 0;
}

}  // namespace

// The variable is read once, here: a change to it later has no effect on this compositor, and only
// the exact value 1 turns the logs on.
GlimraVideoCompositor::GlimraVideoCompositor()
    : verbose_(environmentValue("GLIMRA_COMPOSITOR_LOGS").value_or("") == "1") {
    if (verbose_)
        logPlainLine("🎨 GlimraVideoCompositor INIT (new instance created)");
}

// Restarts the counts even for an unchanged size, unlike noteRenderSize, and leaves renderSize_
// alone.
void GlimraVideoCompositor::renderContextChanged(media::PixelSize size) {
    exportLogCount_ = 0;
    transitionLogCount_ = 0;
    logContextChange(size);
}

void GlimraVideoCompositor::logContextChange(media::PixelSize size) const {
    if (verbose_)
        logPlainLine("🎨 GlimraVideoCompositor renderContextChanged: size=" +
                     describe(model::Size{double(size.width), double(size.height)}));
}

void GlimraVideoCompositor::noteRenderSize(media::PixelSize size) {
    {
        // The counts start again under the same lock that records the size: a thread that sees the new size
        // takes its places only after they were reset, so no frame number is logged twice.
        std::lock_guard lock(mutex_);
        if (renderSize_ == size)
            return;
        renderSize_ = size;
        exportLogCount_ = 0;
        transitionLogCount_ = 0;
    }
    // Logged after the lock is released, so that writing the line does not hold up threads waiting
    // for the size or the pool.
    logContextChange(size);
}

// An empty size gives an empty frame and leaves the pool as it is. Otherwise the size test, the
// replacement of the pool and the acquire happen under one lock, so no thread takes a frame from a
// pool that another is replacing. The pool serves one size at a time; a request of another size
// builds a new one.
graphics::Frame GlimraVideoCompositor::newOutputBuffer(media::PixelSize size) {
    if (size.isEmpty())
        return {};
    std::lock_guard lock(mutex_);
    if (!pool_ || pool_->width() != size.width || pool_->height() != size.height)
        pool_ = std::make_unique<graphics::FramePool>(size.width, size.height, 16);
    return pool_->acquire();
}

Result<graphics::Frame> GlimraVideoCompositor::startVideoCompositionRequest(
    const composition::CompositorRequest& request, const GlimraMultiTrackInstruction* instruction) {
    noteRenderSize(request.renderSize);
    if (instruction) {
        // The place is taken before verbose_ is tested, so the count runs up to its limit even
        // with the logs off. Transition frames take a place in both counters, as they are counted
        // here too.
        if (const int n = takeCount(exportLogCount_, kFrameLogLimit); n && verbose_)
            logFrame(n, request, *instruction);
        if (instruction->transitionToLayers) {
            if (const int n = takeCount(transitionLogCount_, kTransitionLogLimit); n && verbose_)
                logTransition(n, request, *instruction);
        }
        return renderMultiTrackFrame(*instruction, request.time, request.sourceFrames,
                                     newOutputBuffer(request.renderSize), caches_, request.placements);
    }
    // Without a multi-track instruction the request falls back to passing a source frame through.
    // No instruction at all means no tracks, which ends in the error below.
    const std::vector<composition::TrackId> tracks =
        request.instruction ? request.instruction->sourceTrackIds() : std::vector<composition::TrackId>{};
    if (takeCount(exportLogCount_, kFrameLogLimit) && verbose_) {
        std::string ids = "[";
        for (size_t i = 0; i < tracks.size(); ++i)
            ids += (i ? ", " : "") + std::to_string(tracks[i]);
        logPlainLine("🎨 COMPOSITOR FALLBACK: instruction type=VideoInstruction, sourceTrackIDs=" + ids + "]");
    }
    // Only the first track is tried, and its frame is returned as it came, with no output buffer
    // drawn. If that frame is absent the request fails, even when a later track has one.
    if (!tracks.empty()) {
        const auto found = request.sourceFrames.find(tracks.front());
        if (found != request.sourceFrames.end() && found->second)
            return found->second;
    }
    return compositorError(CompositorErrorCode::noSourceFrame);
}

// Draws the platform instruction's own layers and does not use the multi-track renderer. A layer
// whose source frame is absent is skipped rather than failing the request; an empty result means
// that no output buffer was to be had.
graphics::Frame GlimraVideoCompositor::renderLayers(const composition::CompositorRequest& request) {
    noteRenderSize(request.renderSize);
    graphics::Frame output = newOutputBuffer(request.renderSize);
    if (!output)
        return output;
    // The fill covers the buffer before any layer is drawn, and is all the frame holds when there
    // is no instruction or no source frame.
    output.fill(0xFF000000u);
    if (!request.instruction)
        return output;
    const auto& layers = request.instruction->layers;
    // The list runs from front to back, so it is drawn from its end: the first layer is drawn last
    // and lies on top.
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        const auto found = request.sourceFrames.find(layer->trackId());
        if (found != request.sourceFrames.end() && found->second)
            composition::drawLayer(output, found->second, *layer, request.time, request.placementOf(layer->trackId()));
    }
    return output;
}

void GlimraVideoCompositor::logFrame(int n, const composition::CompositorRequest& request,
                                     const GlimraMultiTrackInstruction& instruction) const {
    const std::string background =
        instruction.background ? std::string(enumToString(instruction.background->style)) : "nil";
    logPlainLine("🎨🟢 COMPOSITOR frame #" + std::to_string(n) + ": time=" + number(request.time.seconds()) +
                 "s, layers=" + std::to_string(instruction.trackLayers.size()) +
                 ", hasTransition=" + boolText(instruction.transitionToLayers.has_value()) + ", bg=" + background +
                 ", renderSize=" + describe(instruction.renderSize));
    for (size_t i = 0; i < instruction.trackLayers.size(); ++i) {
        const auto& layer = instruction.trackLayers[i];
        logPlainLine("🎨🟢   layer[" + std::to_string(i) + "]: trackID=" + std::to_string(layer.trackID) +
                     ", rect=" + describe(layer.targetRect) + ", cornerRadius=" + number(layer.cornerRadius) +
                     ", filter=" + boolText(layer.isFilterTarget) +
                     ", hasSource=" + boolText(request.sourceFrames.count(layer.trackID) > 0));
    }
}

// Needs instruction.transitionToLayers to be set, since the last line dereferences it;
// startVideoCompositionRequest tests that before calling.
void GlimraVideoCompositor::logTransition(int n, const composition::CompositorRequest& request,
                                          const GlimraMultiTrackInstruction& instruction) const {
    const double start = instruction.timeRange.start.seconds();
    const double duration = instruction.timeRange.duration.seconds();
    const double time = request.time.seconds();
    // A range from 2 s lasting 0.5 s gives 0.25 at 2.125 s. Times outside the range are held to 0
    // or 1, and a range without length counts as finished, which also avoids dividing by 0.
    const double progress = duration > 0 ? std::clamp((time - start) / duration, 0.0, 1.0) : 1.0;
    logPlainLine("🎨🔄 TRANSITION frame #" + std::to_string(n) + ": time=" + fixed3(time) + "s, progress=" +
                 fixed3(progress) + ", timeRange=" + fixed3(start) + "\u2013" + fixed3(start + duration));
    const auto inForce = instruction.effectiveLayers(request.time);
    for (size_t i = 0; i < inForce.layers.size(); ++i) {
        const auto& layer = inForce.layers[i];
        logPlainLine("🎨🔄   effective[" + std::to_string(i) + "]: rect=" + describe(layer.targetRect) +
                     ", opacity=" + number(layer.opacity) + ", cr=" + number(layer.cornerRadius));
    }
    logPlainLine("🎨🔄   from: " + rectList(instruction.trackLayers));
    logPlainLine("🎨🔄   to:   " + rectList(*instruction.transitionToLayers));
}

// Gives each multi-track instruction a platform instruction with the same time range and track
// ids. Those two values are also how the render callback finds its way back, so both sides must
// keep deriving them the same way.
composition::VideoComposition makeVideoComposition(std::vector<GlimraMultiTrackInstruction> instructions,
                                                   media::PixelSize renderSize, MediaTime frameDuration,
                                                   std::shared_ptr<GlimraVideoCompositor> compositor) {
    composition::VideoComposition video;
    video.renderSize = renderSize;
    video.frameDuration = frameDuration;
    for (const GlimraMultiTrackInstruction& instruction : instructions) {
        composition::VideoInstruction platform;
        platform.timeRange = instruction.timeRange;
        platform.requiredTrackIds = instruction.requiredSourceTrackIDs.value_or(std::vector<composition::TrackId>{});
        video.instructions.push_back(std::move(platform));
    }
    // Moved only after the loop above has read the instructions. The callback's copies share this
    // one constant list, so concurrent renders can read it without a lock and the pointer passed
    // to the compositor stays valid during the call.
    auto kept = std::make_shared<const std::vector<GlimraMultiTrackInstruction>>(std::move(instructions));
    video.customCompositor.supportsConcurrentRendering = true;
    video.customCompositor.render = [kept, compositor](const composition::CompositorRequest& request) {
        const GlimraMultiTrackInstruction* found = nullptr;
        if (request.instruction) {
            // The platform instruction at index i was made from the multi-track instruction at i.
            const auto& list = *kept;
            // The first instruction with equal range and ids is taken. Absent ids count as an
            // empty list here, as they did when the platform instruction was made; without that
            // the two would not compare equal.
            const auto at = std::find_if(list.begin(), list.end(), [&](const GlimraMultiTrackInstruction& each) {
                return each.timeRange == request.instruction->timeRange &&
                       each.requiredSourceTrackIDs.value_or(std::vector<composition::TrackId>{}) ==
                           request.instruction->requiredTrackIds;
            });
            if (at != list.end())
                found = &*at;
        }
        // A null found is allowed: the compositor then falls back to the first source track's
        // frame.
        return compositor->startVideoCompositionRequest(request, found);
    };
    return video;
}

// Joins spans drawn by the multi-track renderer and spans drawn from their own layers in one
// composition. The filter reaches only the layered spans.
composition::VideoComposition makeMixedVideoComposition(std::vector<GlimraMultiTrackInstruction> instructions,
                                                        std::vector<MixedSpan> spans, media::PixelSize renderSize,
                                                        MediaTime frameDuration,
                                                        std::shared_ptr<GlimraVideoCompositor> compositor,
                                                        composition::FrameFilterHandler layeredFilter) {
    composition::VideoComposition video;
    video.renderSize = renderSize;
    video.frameDuration = frameDuration;
    // Where each span starts, and the multi-track instruction that draws it (none: its layers).
    std::vector<std::pair<MediaTime, std::optional<size_t>>> drawnBy;
    for (MixedSpan& span : spans) {
        composition::VideoInstruction platform = std::move(span.instruction);
        // An index outside the instructions is dropped and the span keeps its layers: with two
        // instructions, 1 is used and 2 is reset. This test is what lets the callback index the
        // list without checking again.
        if (span.multiTrack && *span.multiTrack < instructions.size()) {
            platform.layers.clear();
            platform.requiredTrackIds =
                instructions[*span.multiTrack].requiredSourceTrackIDs.value_or(std::vector<composition::TrackId>{});
        } else {
            span.multiTrack.reset();
        }
        // The start time has to be copied before the next line moves the platform instruction
        // away.
        drawnBy.emplace_back(platform.timeRange.start, span.multiTrack);
        video.instructions.push_back(std::move(platform));
    }
    auto kept = std::make_shared<const std::vector<GlimraMultiTrackInstruction>>(std::move(instructions));
    video.customCompositor.supportsConcurrentRendering = true;
    video.customCompositor.render = [kept, drawnBy = std::move(drawnBy), compositor, layeredFilter](
                                        const composition::CompositorRequest& request) -> Result<graphics::Frame> {
        // Spans are told apart by their start time alone, and the first match is taken, so each
        // span needs a start of its own. A request without an instruction, or with an unknown
        // start, is drawn by renderLayers.
        const auto at =
            request.instruction
                ? std::find_if(drawnBy.begin(), drawnBy.end(),
                               [&](const auto& each) { return each.first == request.instruction->timeRange.start; })
                : drawnBy.end();
        if (at != drawnBy.end() && at->second)
            return compositor->startVideoCompositionRequest(request, &(*kept)[*at->second]);
        graphics::Frame frame = compositor->renderLayers(request);
        if (frame && layeredFilter) {
            // An empty result from the filter keeps the unfiltered frame, so a filter that yields
            // nothing does not lose the picture.
            graphics::Frame filtered = layeredFilter(frame, request.time);
            if (filtered)
                frame = std::move(filtered);
        }
        return frame;
    };
    return video;
}

}  // namespace glimra::render
