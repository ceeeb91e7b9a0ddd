#pragma once

#include <string_view>

#include <QColor>
#include <QPainter>
#include <QRectF>

// The symbols of the editor's side panels, drawn into a square box in one colour; symbol_icons
// looks names up here after its own.
// Thread: any (draws only into the painter it is given).
namespace glimra::ui::detail {

using SymbolDrawer = void (*)(QPainter&, const QRectF&, const QColor&);

// Null for a name that is not a panel symbol.
SymbolDrawer panelSymbolDrawer(std::string_view name);

}  // namespace glimra::ui::detail
