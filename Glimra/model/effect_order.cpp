/*
 * Orders effect segments in place by passing one pairwise comparison to the model's own stable
 * sort.
 */
#include "Glimra/model/effect_order.h"

#include <cmath>

#include "Glimra/model/stable_sort.h"

namespace glimra::model {

namespace {

bool goesBefore(const model::EffectSegment& a, const model::EffectSegment& b) {
    // Starts of 1.0000 and 1.0004 differ by less than the tolerance of 0.0005, so the ends decide;
    // starts of 1.000 and 1.001 decide at once.
    if (std::abs(a.startTime - b.startTime) > kEffectOrderTimeTolerance)
        return a.startTime < b.startTime;
    if (std::abs(a.endTime - b.endTime) > kEffectOrderTimeTolerance)
        return a.endTime < b.endTime;
    const int layerA = a.layerOrder.value_or(0);
    const int layerB = b.layerOrder.value_or(0);
    if (layerA != layerB)
        return layerA < layerB;
    // The upper-case text of an identifier sorts exactly as its bytes do.
    return a.id < b.id;
}

}  // namespace

void sortInEffectOrder(std::vector<model::EffectSegment>& segments) {
    stableSort(segments, goesBefore);
}

}  // namespace glimra::model
