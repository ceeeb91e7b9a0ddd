#pragma once

#include <optional>
#include <string>

#include "Glimra/capture/screen_capture_source.h"
#include "Glimra/model/geometry.h"
#include "Glimra/model/palette.h"

namespace glimra::app {

// The outline stroked around a preview card.
struct CardOutline {
    model::Color color;
    double opacity = 1;
    double width = 1;

    bool operator==(const CardOutline&) const = default;
};

// What sits at the trailing end of a preview card's header.
enum class CardStatusMark { none, dot, live };

// The hover lift shared by the preview cards: scale, glow and the ease-out time of the change.
inline constexpr double kCardHoverScale = 1.02;
inline constexpr double kCardHoverShadowOpacity = 0.15;
inline constexpr double kCardHoverShadowRadius = 8;
inline constexpr int kCardHoverMilliseconds = 150;
inline constexpr double kCardCornerRadius = 12;

// A camera card: red and 2 wide while its active source records, the border colour while active,
// the border at half opacity otherwise.
CardOutline cameraCardOutline(bool isActive, bool isRecording);
// The phone and screen cards: red and 2 wide while recording, else the border colour.
CardOutline liveCardOutline(bool isRecording);

// A camera card: "LIVE" while its active source records, the green dot while it has video.
CardStatusMark cameraCardStatusMark(bool isActive, bool isRecording, bool hasVideo);
// The phone and screen cards: "LIVE" while recording, else the green dot.
CardStatusMark liveCardStatusMark(bool isRecording);

// "29 fps" for 29.97 (the fraction dropped); none unless the rate is above 0.
std::optional<std::string> frameRateText(double fps);

// The screen card's header: a window's symbol for a window, the display's otherwise; the source's
// name, "Screen" with none.
std::string screenCardSymbol(const std::optional<capture::ScreenCaptureSource>& source);
std::string screenCardTitle(const std::optional<capture::ScreenCaptureSource>& source);

// The largest rectangle of the content's aspect centred in `bounds`; `bounds` itself when the
// content size is not positive in both directions.
model::Rect aspectFitRect(model::Size content, model::Rect bounds);

}  // namespace glimra::app
