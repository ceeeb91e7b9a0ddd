/*
 * Derives a source's shape facts from its track and pixel size. The factory takes both sides once,
 * computes orientation and ratio, and leaves the class to a helper that tests the track before the
 * shape.
 */
#include "Glimra/model/source_info.h"

namespace glimra::model {
namespace {

SourceClassification classify(TrackType trackType, double w, double h) {
    if (trackType == TrackType::primary)
        return SourceClassification::camera;
    // Comes before the divisions below, which need sides other than zero.
    if (w == 0 || h == 0)
        return SourceClassification::unknown;
    if (w < h) {
        // Strict limit: 1080 x 1920 is about 1.78 and so counts as a tablet.
        if (h / w > 1.8)
            return SourceClassification::phoneScreen;
        return h / w > 1.2 ? SourceClassification::tabletScreen : SourceClassification::unknown;
    }
    return w / h > 1.4 ? SourceClassification::desktopScreen : SourceClassification::tabletScreen;
}

}  // namespace

SourceInfo SourceInfo::make(TrackType trackType, Size naturalSize) {
    const double w = naturalSize.width;
    const double h = naturalSize.height;
    return {
        .trackType = trackType,
        .naturalSize = naturalSize,
        .isPortrait = w < h,
        // A zero height would give an infinite ratio.
        .aspectRatio = (w > 0 && h != 0) ? w / h : 1.0,
        .classification = classify(trackType, w, h),
    };
}

}  // namespace glimra::model
