#pragma once

// The particles of an emitter layer at one time, computed from the time alone: particle k of a cell
// is born at k / birthRate seconds and lives `lifetime` seconds; where it starts, how fast, which
// way, how large and how fast it turns come from a hash of the emitter's seed, the cell and k. So a
// frame shows the same particles whichever frames were drawn before it, on whichever thread.
//
// Thread: any (pure functions).

#include <cstddef>
#include <vector>

#include "Glimra/render/export_layer.h"

namespace glimra::render {

struct Particle {
    size_t cell = 0;            // index into the emitter's cells
    graphics::PointF position;  // centre, layer coordinates
    double scale = 1;           // of the cell's picture
    double angle = 0;           // radians, clockwise on screen
    float alpha = 1;            // 0 ... 1
};

// At most this many particles per cell are alive at once; the oldest are left out beyond it.
inline constexpr size_t kMaxParticlesPerCell = 4096;

// The particles alive at export time t (seconds), oldest first within each cell. Cells whose rates,
// lifetimes or values are not finite positive numbers give none; particles faded to alpha 0 are
// left out.
std::vector<Particle> simulateParticles(const EmitterContent& emitter, double t);

}  // namespace glimra::render
