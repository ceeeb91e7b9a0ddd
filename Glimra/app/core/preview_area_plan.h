#pragma once

#include <optional>
#include <string>

#include "Glimra/app/core/content_view.h"

namespace glimra::app {

// What the preview row is decided from, read from the recording engine, its phone camera source,
// its screen service and the window on every change.
struct PreviewAreaInputs {
    bool useRemoteCamera = false;
    bool hasRemoteCameraSource = false;
    bool remoteCameraIsActive = false;
    double remoteWidth = 0;  // the phone picture's size in pixels
    double remoteHeight = 0;
    std::optional<std::string> primaryDeviceName;
    bool hasPrimaryVideo = false;
    std::optional<std::string> secondaryDeviceName;
    bool hasSecondaryVideo = false;
    ContentView::SecondSourceMode secondSourceMode = ContentView::SecondSourceMode::none;
    bool hasScreenCaptureManager = false;
    bool screenHasPermission = false;
    bool screenSourceSelected = false;
    bool isRecording = false;

    bool operator==(const PreviewAreaInputs&) const = default;
};

// What one camera card shows.
struct CameraCardContent {
    std::string title;
    std::string icon;
    bool hasVideo = false;
    bool isActive = true;
    bool isRecording = false;

    bool operator==(const CameraCardContent&) const = default;
};

enum class MainPreviewCard { camera, remoteCamera };
enum class SecondPreviewCard { none, screen, camera };

// The cards of the row, left to right, and its height. The camera contents are set only for the
// camera cards that show.
struct PreviewAreaPlan {
    MainPreviewCard main = MainPreviewCard::camera;
    std::optional<CameraCardContent> mainCamera;
    SecondPreviewCard second = SecondPreviewCard::none;
    std::optional<CameraCardContent> secondCamera;
    int height = 200;

    bool operator==(const PreviewAreaPlan&) const = default;
};

// The phone card when the phone camera is used and connected, else the main camera's card; the
// screen card when the screen is the second source with access and a chosen source, else a second
// camera card while a second device is chosen or has video, else none.
PreviewAreaPlan planPreviewArea(const PreviewAreaInputs& inputs);

// 140 while a connected phone used as the camera sends a wide picture, 200 otherwise.
int previewCardHeight(const PreviewAreaInputs& inputs);

}  // namespace glimra::app
