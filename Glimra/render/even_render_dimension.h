#pragma once

// The rounding of a render side: the frame sizes that exports and re-encoded takes are rendered at
// must be whole, even (4:2:0 video) and within what the encoder accepts.
//
// Thread: any (pure function).
namespace glimra::render {

// The whole part of `x` held to 2 ... 16384 and lowered by one when odd; 2 when `x` is NaN or
// infinite (1919.7 gives 1918, 3 gives 2, 40000 gives 16384).
double evenRenderDimension(double x);

}  // namespace glimra::render
