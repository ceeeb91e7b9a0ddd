#include "Glimra/editor_window/editor_error_alert.h"

#include <utility>

#include <QEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include "Glimra/editor/timeline_editor.h"
#include "platform/ui/published_signal.h"

namespace glimra::editor_window {

EditorErrorAlert::EditorErrorAlert(editor::TimelineEditor& editor, QWidget* window)
    : QObject(window), editor_(editor), window_(window) {
    for (dispatch::Published<std::optional<std::string>>* told : {&editor_.errorMessage(), &editor_.intakeRefusal()}) {
        auto* signal = new ui::PublishedSignal(*told, this);
        connect(signal, &ui::PublishedSignal::changed, this, &EditorErrorAlert::refreshSoon);
    }
    // What the editor holds already is told once the window is on screen.
    window_->installEventFilter(this);
    refreshSoon();
}

EditorErrorAlert::~EditorErrorAlert() {
    if (alert_) {
        alert_->disconnect(this);
        alert_->close();
        alert_->deleteLater();
    }
}

QMessageBox* EditorErrorAlert::alert() const {
    return alert_;
}

bool EditorErrorAlert::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Show)
        refreshSoon();
    return false;
}

void EditorErrorAlert::refreshSoon() {
    QTimer::singleShot(0, this, &EditorErrorAlert::refresh);
}

void EditorErrorAlert::refresh() {
    if (!window_->isVisible())
        return;
    const std::optional<std::string>& refusal = editor_.intakeRefusal().value();
    const std::optional<std::string>& error = editor_.errorMessage().value();
    // Without a picture the preview area shows the error, with its "Retry".
    const bool tellsError = error.has_value() && editor_.playback().player() != nullptr;
    if (!refusal && !tellsError)
        return;  // an open alert keeps what it told until the user closes it
    std::string text = refusal.value_or("");
    if (tellsError)
        text += (text.empty() ? "" : "\n") + *error;
    toldRefusal_ = toldRefusal_ || refusal.has_value();
    if (tellsError)
        toldError_ = error;
    if (alert_) {
        alert_->setInformativeText(QString::fromStdString(text));
        alert_->adjustSize();
        return;
    }
    alert_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Error"), QStringLiteral("Error"), QMessageBox::Ok,
                             window_);
    alert_->setObjectName(QStringLiteral("editorErrorAlert"));
    alert_->setInformativeText(QString::fromStdString(text));
    alert_->setWindowModality(Qt::WindowModal);
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    // The button and every other way of closing it end here, once.
    connect(alert_, &QDialog::finished, this, &EditorErrorAlert::closed);
    alert_->open();
}

void EditorErrorAlert::closed() {
    alert_ = nullptr;
    if (std::exchange(toldRefusal_, false))
        editor_.intakeRefusal().set(std::nullopt);
    // An error the editor has replaced meanwhile is still to be told.
    if (const std::optional<std::string> told = std::exchange(toldError_, std::nullopt);
        told && editor_.errorMessage().value() == told)
        editor_.errorMessage().set(std::nullopt);
}

}  // namespace glimra::editor_window
