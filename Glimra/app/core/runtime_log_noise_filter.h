#pragma once

#include <array>
#include <string_view>

#include "platform/foundation/stderr_filter.h"

namespace glimra::app {

// Keeps the diagnostic chatter of camera and media libraries out of the standard error stream:
// lines that carry one of the known markers are dropped, every other line passes unchanged.
// Installed first thing at start-up, so that the set-up of cameras and capture is already filtered.
// Thread: installLogNoiseFilter() and uninstall() on the main thread; the filtering runs on a
// reader thread of its own.
class RuntimeLogNoiseFilter {
public:
    // Matched case-sensitively, anywhere in a line.
    static constexpr std::array<std::string_view, 6> kSuppressedMarkers = {
        "CMIO_",
        "CMIOHardware.cpp:",
        "CMIO_DAL_",
        "<<<< AVCaptureMovieFileOutput >>>>",
        "createFromPixelbuffer: kCVImageBufferYCbCrMatrixKey not found",
        "createFromPixelbuffer: TransferFunctionKey not found",
    };

    // The process's one filter on descriptor 2, created on first use.
    static RuntimeLogNoiseFilter& shared();

    RuntimeLogNoiseFilter();
    explicit RuntimeLogNoiseFilter(StderrFilter::Options options);

    // Only the first call acts, also when it fails; standard error then stays as it was.
    void installLogNoiseFilter();
    // Puts standard error back and passes on what waits; the application calls it as it quits.
    void uninstall() { filter_.uninstall(); }
    bool isFiltering() const { return filter_.isFiltering(); }

    static bool isNoise(std::string_view line);

private:
    StderrFilter filter_;
};

}  // namespace glimra::app
