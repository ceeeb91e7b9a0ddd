/*
 * Turns the model's colors into the Qt values the widgets draw with: single QColors, the
 * application palette and the interface font. No function here keeps state; glimraPalette passes
 * the colors of model::palette() through toQColor, which carries their alpha along.
 */
#include "Glimra/app/qt_look.h"

#include <QApplication>

#include "Glimra/model/palette.h"

namespace glimra::app {

QColor toQColor(const model::Color& color) {
    return QColor::fromRgbF(color.red, color.green, color.blue, color.alpha);
}

QColor withOpacity(const model::Color& color, double opacity) {
    return QColor::fromRgbF(color.red, color.green, color.blue, color.alpha * opacity);
}

QPalette glimraPalette() {
    const model::Palette& colors = model::palette();
    QPalette palette;
    palette.setColor(QPalette::Window, toQColor(colors.appBackground));
    palette.setColor(QPalette::WindowText, toQColor(colors.textPrimary));
    palette.setColor(QPalette::Base, toQColor(colors.panelBackground));
    palette.setColor(QPalette::AlternateBase, toQColor(colors.surface));
    palette.setColor(QPalette::ToolTipBase, toQColor(colors.surface));
    palette.setColor(QPalette::ToolTipText, toQColor(colors.textPrimary));
    palette.setColor(QPalette::PlaceholderText, toQColor(colors.textTertiary));
    palette.setColor(QPalette::Text, toQColor(colors.textPrimary));
    palette.setColor(QPalette::Button, toQColor(colors.surface));
    palette.setColor(QPalette::ButtonText, toQColor(colors.textPrimary));
    palette.setColor(QPalette::BrightText, toQColor(colors.accentLight));
    palette.setColor(QPalette::Highlight, toQColor(colors.accent));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, toQColor(colors.accent));
    palette.setColor(QPalette::Light, toQColor(colors.borderHover));
    palette.setColor(QPalette::Midlight, toQColor(colors.border));
    palette.setColor(QPalette::Mid, toQColor(colors.border));
    palette.setColor(QPalette::Dark, toQColor(colors.panelBackground));
    palette.setColor(QPalette::Shadow, Qt::black);
    // Setting a role without a group writes it for all color groups, so this loop must come after
    // the lines above, which would otherwise overwrite the disabled text colors.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, toQColor(colors.textTertiary));
    return palette;
}

QFont glimraFont(int pixelSize, QFont::Weight weight, double letterSpacing) {
    // Starts from the application's font, so the family comes from there; a letterSpacing of 0
    // leaves that font's own spacing as it is.
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

}  // namespace glimra::app
