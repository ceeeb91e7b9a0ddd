#pragma once

#include <cstdint>
#include <vector>

#include "platform/composition/video_composition.h"
#include "platform/graphics/frame.h"
#include "platform/media/media_types.h"

namespace glimra::composition {

// Draws a premultiplied BGRA source onto the destination through a transform (source pixel
// coordinates to destination pixel coordinates), sampled bilinearly, scaled by opacity and
// composited source-over. Works on 8-bit encoded values, not linear light: this is the per-frame
// path of playback and export, where speed matters more than the last bit of resampling accuracy.
// Edges are antialiased by sampling transparent pixels outside the source. A transform that
// cannot be inverted draws nothing. Rows are spread over the shared worker threads.
void drawLayer(graphics::Frame& destination, const graphics::Frame& source,
               const media::AffineTransform& sourceToDestination, float opacity);

// Composites a run of premultiplied pixels source-over onto the destination run; stretches of
// transparent pixels cost little, so a mostly empty overlay row can be drawn whole.
void drawPixelsOver(uint32_t* destination, const uint32_t* source, int count);

// A rounded rectangle in destination pixels that a layer is drawn inside.
struct LayerClip {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double cornerRadius = 0;  // held to 0 ... half the shorter side; not a number counts as 0
};

// As above, drawn only inside the clip, whose edge is antialiased by each pixel's coverage. When the
// transform keeps the picture upright or turns it by quarter turns (scales, flips, translations),
// the picture's own border is drawn as a filled rectangle would be: samples hold the source's edge
// pixels and the border pixels take their covered share, so a picture filling the clip shows no
// faded rim. Other transforms keep the transparent-edge sampling. A clip that is empty or not
// finite draws nothing.
void drawLayer(graphics::Frame& destination, const graphics::Frame& source,
               const media::AffineTransform& sourceToDestination, float opacity, const LayerClip& clip);

// Writes under (a frame of the destination's size) into the destination with the layer drawn over it
// inside the clip, exactly as copying under in and then drawing the layer would; what the
// destination held is neither read nor kept, and under is read only where the layer does not cover
// it with opaque pixels. A destination of another size gets the layer drawn over what it holds.
void drawLayerOver(graphics::Frame& destination, const graphics::Frame& under, const graphics::Frame& source,
                   const media::AffineTransform& sourceToDestination, float opacity, const LayerClip& clip);

// Draws one layer of an instruction as it stands at a time: its transform and opacity, and, when it
// has a frame, the picture clipped to the frame's rounded rectangle with the border drawn over its
// inner edge, both carried to the destination by the transform and faded with the layer. The source's
// pixels go through `placement` (see clipPlacement) before the layer's transform; the frame stays in
// the track's pixels.
void drawLayer(graphics::Frame& destination, const graphics::Frame& source, const LayerInstruction& layer,
               const MediaTime& time, const media::AffineTransform& placement = {});

// The clipped drawing above with its sampling worked out once, drawn a band of rows at a time: a
// caller that draws several layers over a frame spreads the whole frame over the workers by bands
// and finishes each band's layers in turn, with one hand-off for the frame and the band's rows
// still in cache. Holds a reference to the source's pixels.
//
// Thread: drawRows may run on several threads at once for disjoint rows.
class ClippedLayer {
public:
    ClippedLayer(const graphics::Frame& source, const media::AffineTransform& sourceToDestination, float opacity,
                 const LayerClip& clip, int destinationWidth, int destinationHeight);

    // Draws the layer's part of destination rows [begin, end) on the calling thread. The destination
    // has the size given at construction and is writable. With under (of the same size), the rows are
    // written whole: under's rows with the layer drawn over them.
    void drawRows(graphics::Frame& destination, int begin, int end, const graphics::Frame* under = nullptr) const;
    // Destination rows the layer can touch: [firstRow, endRow), empty when it draws nothing.
    int firstRow() const { return y0_; }
    int endRow() const { return y1_; }
    // Destination columns the layer can touch: [firstColumn, endColumn).
    int firstColumn() const { return x0_; }
    int endColumn() const { return x1_; }

private:
    graphics::Frame source_;
    uint32_t alpha_ = 0;
    double ia_ = 0, ib_ = 0, ic_ = 0, id_ = 0, itx_ = 0, ity_ = 0;  // destination to source
    double minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;              // the picture's footprint
    LayerClip clip_;
    double radius_ = 0;
    bool upright_ = false, shifted_ = false, separable_ = false, constant_ = false;
    int shiftX_ = 0, shiftY_ = 0;
    int x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;
    // When separable_, per column from x0_: where the first of the two neighbouring source columns
    // it mixes lies in the vertical row (its source column counted from tapBegin_, or twice the
    // column's own index when sparse_) and their weights out of 256, the first's in the low half.
    std::vector<int> tapFirst_;
    std::vector<uint32_t> tapWeights_;
    int tapBegin_ = 0, tapEnd_ = 0;  // the source columns the taps read
    bool sparse_ = false;            // the vertical row holds only each tap's two columns
    std::vector<int> tapColumns_;    // when sparse_, each tap's first source column
};

}  // namespace glimra::composition
