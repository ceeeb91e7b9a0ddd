/*
 * Stacks a capitalised title and an optional subtitle in a column without outer margins, so the
 * header lines up with the edges of its place.
 */
#include "Glimra/app/glimra_section_header.h"

#include <QVBoxLayout>

#include "Glimra/app/qt_look.h"
#include "Glimra/model/palette.h"
#include "platform/foundation/text.h"
#include "platform/ui/plain_label.h"

namespace glimra::app {
namespace {

QLabel* makeLabel(const QString& text, const QFont& font, const model::Color& color, QWidget* parent) {
    return ui::makePlainLabel(text, font, toQColor(color), parent);
}

}  // namespace

GlimraSectionHeader::GlimraSectionHeader(const QString& title, const std::optional<QString>& subtitle, QWidget* parent)
    : QWidget(parent) {
    const model::Palette& colors = model::palette();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // Only the title is converted, by way of UTF-8 std::string; the subtitle is passed on
    // unchanged.
    const QString upper = QString::fromStdString(text::upperCased(title.toStdString()));
    title_ = makeLabel(upper, glimraFont(12, QFont::DemiBold, 1.5), colors.textTertiary, this);
    layout->addWidget(title_);
    if (subtitle) {
        subtitle_ = makeLabel(*subtitle, glimraFont(11), colors.textMuted, this);
        layout->addWidget(subtitle_);
    }
    // The fixed vertical policy leaves spare height to the neighbours, while the width may still
    // grow or shrink.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

}  // namespace glimra::app
