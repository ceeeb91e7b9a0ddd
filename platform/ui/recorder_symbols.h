#pragma once

#include <string_view>

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace glimra::ui::detail {

using SymbolDrawer = void (*)(QPainter&, const QRectF&, const QColor&);

// The recorder window's symbols: "film", "film.fill", "square.and.arrow.down", "folder",
// "gearshape", "timer", "pause.fill", "chevron.right"; null for other names ("plus" and "info.circle"
// come with the editor panels' symbols).
SymbolDrawer recorderSymbolDrawer(std::string_view name);

}  // namespace glimra::ui::detail
