/*
 * Decides the cards and height of the preview row from one set of inputs. A single phone camera
 * test feeds both the height and the main card, so a wide picture size left in the inputs cannot
 * shrink the row while the main camera's card shows.
 */
#include "Glimra/app/core/preview_area_plan.h"

namespace glimra::app {
namespace {

bool showsRemoteCamera(const PreviewAreaInputs& in) {
    return in.useRemoteCamera && in.hasRemoteCameraSource && in.remoteCameraIsActive;
}

}  // namespace

int previewCardHeight(const PreviewAreaInputs& inputs) {
    // The picture must be strictly wider than high: 1920 by 1080 gives 140, a square or the
    // default 0 by 0 gives 200.
    return showsRemoteCamera(inputs) && inputs.remoteWidth > inputs.remoteHeight ? 140 : 200;
}

PreviewAreaPlan planPreviewArea(const PreviewAreaInputs& in) {
    PreviewAreaPlan plan;
    plan.height = previewCardHeight(in);
    if (showsRemoteCamera(in)) {
        plan.main = MainPreviewCard::remoteCamera;
    } else {
        plan.main = MainPreviewCard::camera;
        plan.mainCamera = CameraCardContent{in.primaryDeviceName.value_or("Camera"), "video.fill", in.hasPrimaryVideo,
                                            true, in.isRecording};
    }
    // A screen choice that fails one of these tests still falls through to the camera test below.
    if (in.secondSourceMode == ContentView::SecondSourceMode::screen && in.hasScreenCaptureManager &&
        in.screenHasPermission && in.screenSourceSelected) {
        plan.second = SecondPreviewCard::screen;
    } else if (in.hasSecondaryVideo || in.secondaryDeviceName) {
        plan.second = SecondPreviewCard::camera;
        plan.secondCamera = CameraCardContent{in.secondaryDeviceName.value_or("Screen"), "rectangle.inset.filled",
                                              in.hasSecondaryVideo, true, in.isRecording};
    }
    return plan;
}

}  // namespace glimra::app
