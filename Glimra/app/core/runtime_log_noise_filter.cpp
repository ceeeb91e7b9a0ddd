/*
 * Wraps a standard error filter with a marker test that decides line by line what is dropped.
 */
#include "Glimra/app/core/runtime_log_noise_filter.h"

namespace glimra::app {

RuntimeLogNoiseFilter& RuntimeLogNoiseFilter::shared() {
    static RuntimeLogNoiseFilter filter;
    return filter;
}

RuntimeLogNoiseFilter::RuntimeLogNoiseFilter() : RuntimeLogNoiseFilter(StderrFilter::Options{}) {}

RuntimeLogNoiseFilter::RuntimeLogNoiseFilter(StderrFilter::Options options) : filter_(&isNoise, options) {}

// The outcome is discarded, so a failure does not stop start-up; isFiltering() tells the state.
void RuntimeLogNoiseFilter::installLogNoiseFilter() {
    (void)filter_.install();
}

bool RuntimeLogNoiseFilter::isNoise(std::string_view line) {
    // One marker found anywhere is enough.
    for (const std::string_view marker : kSuppressedMarkers)
        if (line.find(marker) != std::string_view::npos)
            return true;
    return false;
}

}  // namespace glimra::app
