/*
 * Lays out the virtual camera row with its guidance line and redraws both from the installer's
 * state. A click on the button only asks the model to install; the card changes when the watched
 * state does, through show(), which turns that state into a look and applies it to the widgets.
 */
#include "Glimra/app/virtual_camera_card.h"

#include <QVBoxLayout>

#include "Glimra/app/qt_look.h"
#include "Glimra/app/recorder_widgets.h"
#include "Glimra/app/sources_widgets.h"
#include "platform/ui/symbol_icons.h"

namespace glimra::app {
VirtualCameraCard::VirtualCameraCard(SourcesSectionModel& model, QWidget* parent) : QWidget(parent) {
    const model::Palette& colors = model::palette();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QHBoxLayout* layout = nullptr;
    // sourcesRow() creates the layout and returns it through the first argument, so `layout` can
    // be used only after this call.
    QWidget* row = sourcesRow(layout, this, 8);
    icon_ = new QLabel(row);
    icon_->setFixedSize(kSourcesLeadingWidth, 12);
    icon_->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon_);
    layout->addWidget(
        textLabel(QString::fromUtf8(kVirtualCameraTitle), 13, QFont::Normal, toQColor(colors.textSecondary), row));
    status_ = textLabel(QString(), 10, QFont::Normal, toQColor(colors.textMuted), row);
    layout->addWidget(status_);
    layout->addStretch(1);
    install_ =
        symbolButton("plus.circle", toQColor(colors.textSecondary), 12, QString::fromUtf8(kVirtualCameraHelp), row);
    layout->addWidget(install_);
    column->addWidget(row);

    guidance_ = textLabel(QString(), 10, QFont::Normal, toQColor(colors.textMuted), this);
    guidance_->setWordWrap(true);
    // The indent is the symbol's width of 16 plus the row spacing of 8, which lines the guidance
    // up with the title.
    guidance_->setContentsMargins(24, 0, 0, 0);
    // Two lines at most: the label wraps and never grows beyond them.
    guidance_->setMaximumHeight(2 * guidance_->fontMetrics().lineSpacing() + 2);
    column->addWidget(guidance_);

    connect(install_, &QToolButton::clicked, this, [&model] { model.installVirtualCamera(); });
    watch(model.installer().installState, this, [this](const InstallState& state) { show(state); });
}

void VirtualCameraCard::show(const InstallState& state) {
    const model::Palette& colors = model::palette();
    // The look is kept as a member so that look() reports what the widgets display.
    look_ = virtualCameraLook(state);
    // Drawing at the screen's pixel ratio keeps the symbol sharp on scaled displays.
    icon_->setPixmap(ui::symbolPixmap("video.badge.ellipsis",
                                      toQColor(look_.iconLit ? colors.accent : colors.textTertiary), 12,
                                      icon_->devicePixelRatioF()));
    status_->setText(QString::fromStdString(look_.statusWord));
    setTextColor(status_, toQColor(look_.statusIsError ? colors.error : colors.textMuted));
    // The same button serves as the installed mark. Whether it can be clicked is a separate flag
    // of the look, not derived from the icon.
    install_->setIcon(ui::symbolIcon(look_.installed ? "checkmark.circle.fill" : "plus.circle",
                                     toQColor(look_.installed ? colors.success : colors.textSecondary), 12));
    install_->setEnabled(look_.buttonEnabled);
    // A hidden label takes no room in the column, so the card shrinks to its single row in states
    // without guidance.
    guidance_->setVisible(look_.guidance.has_value());
    guidance_->setText(QString::fromStdString(look_.guidance.value_or(std::string())));
    setTextColor(guidance_, toQColor(look_.guidanceIsError ? colors.error : colors.textMuted));
}

}  // namespace glimra::app
