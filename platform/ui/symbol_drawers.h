#pragma once

#include <string_view>

#include <QColor>
#include <QPainter>
#include <QRectF>

// Inside platform/ui only: the drawers of the interface's symbols, split by area.
// Thread: any (they draw into the painter they are given).
namespace glimra::ui::detail {

using SymbolDrawer = void (*)(QPainter&, const QRectF&, const QColor&);

// The editor window's symbols (transport, header, toolbars, preview); null for another name.
SymbolDrawer editorSymbolDrawer(std::string_view name);
// The symbols of the editor's side panels, effect types and layout transition styles; null for
// another name.
SymbolDrawer panelSymbolDrawer(std::string_view name);
// The recorder window's symbols; null for another name.
SymbolDrawer recorderSymbolDrawer(std::string_view name);
// The live preview cards' symbols; null for another name.
SymbolDrawer previewSymbolDrawer(std::string_view name);

}  // namespace glimra::ui::detail
