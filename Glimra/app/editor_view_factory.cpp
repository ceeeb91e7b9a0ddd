/*
 * Builds a plain screen with a project's name and a close button, and the factory that makes it.
 * The screen shares ownership of the editor, takes the name from its project and hands a click to
 * the caller's callback.
 */
#include "Glimra/app/editor_view_factory.h"

#include <QVBoxLayout>

#include "Glimra/app/glimra_button.h"
#include "Glimra/app/qt_look.h"
#include "Glimra/app/recorder_widgets.h"

namespace glimra::app {

EditorPlaceholderView::EditorPlaceholderView(std::shared_ptr<editor::TimelineEditor> editor,
                                             std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), editor_(std::move(editor)) {
    const model::Palette& colors = model::palette();
    fillBackground(this, toQColor(colors.appBackground));
    auto* column = new QVBoxLayout(this);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(16);
    name_ = textLabel(QString(), 20, QFont::DemiBold, toQColor(colors.textPrimary), this);
    name_->setAlignment(Qt::AlignCenter);
    column->addWidget(name_);
    close_ = new GlimraButton(GlimraButton::Style::secondary, QStringLiteral("Close"), this);
    column->addWidget(close_, 0, Qt::AlignHCenter);
    connect(close_, &QPushButton::clicked, this, [onClose = std::move(onClose)] {
        // Calling an empty std::function throws, so without a callback the click does nothing.
        if (onClose)
            onClose();
    });
    watch(editor_->project(), this,
          [this](const model::TimelineProject& project) { name_->setText(QString::fromStdString(project.name)); });
}

EditorViewFactory placeholderEditorViewFactory() {
    return [](std::shared_ptr<editor::TimelineEditor> editor, std::function<void()> onClose, QWidget* parent) {
        // A parent, when given, owns the returned widget; with a null parent the caller has to
        // delete it.
        return new EditorPlaceholderView(std::move(editor), std::move(onClose), parent);
    };
}

}  // namespace glimra::app
