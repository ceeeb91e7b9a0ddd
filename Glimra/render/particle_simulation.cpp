/*
 * Turns a time into the window of birth indices that can still be alive, then rebuilds each of
 * those particles in closed form, with no state carried between calls. Every random property is a
 * numbered draw from a hash: 0 and 1 place the start, 2 sets the direction, 3 the speed, 4 the
 * scale and 5 the spin. Renumbering the draws changes how existing emitters look.
 */
#include "Glimra/render/particle_simulation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace glimra::render {
namespace {

uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Uniform in [0, 1) for one value of one particle.
double uniform(uint32_t seed, size_t cell, int64_t k, int which) {
    const uint64_t h = mix(mix(mix(seed) ^ cell) ^ static_cast<uint64_t>(k)) ^ static_cast<uint64_t>(which);
    // The top 53 bits fit a double exactly, so the result cannot round up to 1.
    return static_cast<double>(mix(h) >> 11) * 0x1.0p-53;
}

// value spread evenly by up to range either way.
double spread(double value, double range, double u) {
    return value + range * (2 * u - 1);
}

// A NaN in any of these would spread into positions, scale or alpha, and the rate is divided by
// later.
bool usable(const EmitterCell& cell) {
    const double values[] = {cell.velocity, cell.velocityRange, cell.scale,   cell.scaleRange,   cell.alphaSpeed,
                             cell.spin,     cell.spinRange,     cell.color.a, cell.emissionRange};
    return std::isfinite(cell.birthRate) && cell.birthRate > 0 && std::isfinite(cell.lifetime) && cell.lifetime > 0 &&
           std::all_of(std::begin(values), std::end(values), [](double v) { return std::isfinite(v); });
}

}  // namespace

std::vector<Particle> simulateParticles(const EmitterContent& emitter, double t) {
    std::vector<Particle> particles;
    const graphics::PointF centre = emitter.emitterPosition;
    if (!std::isfinite(t) || t < 0 || !std::isfinite(centre.x) || !std::isfinite(centre.y) ||
        !std::isfinite(emitter.emitterWidth) || !std::isfinite(emitter.emitterHeight))
        return particles;
    for (size_t c = 0; c < emitter.cells.size(); ++c) {
        const EmitterCell& cell = emitter.cells[c];
        if (!usable(cell))
            continue;
        const double rate = cell.birthRate, life = cell.lifetime;
        // With t = 2, rate 10 and life 0.5, newest is 20 and oldest 15; particle 15 is exactly 0.5
        // old and is dropped below, leaving 16 to 20.
        const auto newest = static_cast<int64_t>(std::floor(t * rate));
        int64_t oldest = std::max<int64_t>(0, static_cast<int64_t>(std::floor((t - life) * rate)));
        // Past the cap the window's start moves up, which keeps the newest particles.
        oldest = std::max(oldest, newest - static_cast<int64_t>(kMaxParticlesPerCell) + 1);
        for (int64_t k = oldest; k <= newest; ++k) {
            const double age = t - static_cast<double>(k) / rate;
            if (age < 0 || age >= life)
                continue;
            auto u = [&](int which) { return uniform(emitter.seed, c, k, which); };
            // Skipping faded particles before drawing shifts nothing, since draws depend on their
            // number and not on call order.
            const float alpha = std::clamp(static_cast<float>(cell.color.a + cell.alphaSpeed * age), 0.0f, 1.0f);
            if (alpha <= 0)
                continue;
            // emissionRange is the full angle, so directions reach half of it either way, while
            // spread goes a whole range either way.
            const double direction = cell.emissionRange * (u(2) - 0.5);
            const double speed = spread(cell.velocity, cell.velocityRange, u(3));
            const graphics::PointF start{centre.x + (u(0) - 0.5) * emitter.emitterWidth,
                                         centre.y + (u(1) - 0.5) * emitter.emitterHeight};
            particles.push_back(
                {c,
                 {start.x + speed * age * std::cos(direction), start.y + speed * age * std::sin(direction)},
                 std::max(0.0, spread(cell.scale, cell.scaleRange, u(4))),
                 spread(cell.spin, cell.spinRange, u(5)) * age,
                 alpha});
        }
    }
    return particles;
}

}  // namespace glimra::render
