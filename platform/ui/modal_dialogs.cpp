#include "platform/ui/modal_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QList>
#include <QPointer>

namespace glimra::ui {

void dismissModalDialogs() {
    // Gathered first: what a dialog's rejection runs may close, delete or open others.
    QList<QPointer<QDialog>> open;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible() && dialog->isModal())
            open.append(dialog);
    for (const QPointer<QDialog>& dialog : open)
        if (dialog && dialog->isVisible())
            dialog->reject();
}

}  // namespace glimra::ui
