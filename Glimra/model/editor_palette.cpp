/*
 * Builds the editor's fixed set of colours from hex texts on first use and hands out the same
 * read-only instance from then on.
 */
#include "Glimra/model/editor_palette.h"

namespace glimra::model {
namespace {

// Six-digit texts always read as opaque, so translucent colours get their alpha here, on a copy.
Color withAlpha(Color color, double alpha) {
    color.alpha = alpha;
    return color;
}

EditorPalette makeEditorPalette() {
    EditorPalette p;
    p.windowBackground = colorFromHex("0C0D0F");
    p.barBackground = colorFromHex("141518");
    p.panelBackground = colorFromHex("181A1E");
    p.raisedBackground = colorFromHex("1E2126");
    p.wellBackground = colorFromHex("111316");
    p.hairline = withAlpha(colorFromHex("FFFFFF"), 0.08);
    p.strongHairline = withAlpha(colorFromHex("FFFFFF"), 0.16);
    p.primaryText = colorFromHex("E7E9EC");
    p.secondaryText = colorFromHex("A2A6AE");
    p.tertiaryText = colorFromHex("7B8088");
    p.accent = colorFromHex("DD2B23");
    // Derived from the accent, which must therefore be set first.
    p.accentTint = withAlpha(p.accent, 0.2);
    return p;
}

}  // namespace

const EditorPalette& editorPalette() {
    // Initialised once, even with concurrent first calls; the returned reference stays valid until
    // static destruction at exit.
    static const EditorPalette kPalette = makeEditorPalette();
    return kPalette;
}

}  // namespace glimra::model
