#pragma once

#include <string_view>

#include <QPainter>
#include <QPointF>

#include "Glimra/model/setting_enums.h"

// The marker a clip lane draws where a clip with a transition in meets the clip before it: an
// orange diamond 16 points across with a soft orange glow and the transition's symbol in white.
// It takes no pointer events. Thread: GUI.
namespace glimra::timeline_view {

inline constexpr double kTransitionIndicatorSize = 16;

// "scissors", "xmark", "arrow.left", "arrow.right" or "arrow.up.left.and.arrow.down.right".
std::string_view transitionIndicatorSymbol(model::TransitionType transition);
void paintTransitionIndicator(QPainter& painter, const QPointF& centre, model::TransitionType transition);

}  // namespace glimra::timeline_view
