#pragma once

#include <optional>
#include <string>

#include <QImage>
#include <QWidget>

#include "Glimra/editor_window/preview_painter.h"

class QLabel;
class QPushButton;
class QTimer;

namespace glimra::editor {
class TimelineEditor;
}
namespace glimra::dispatch {
class Dispatcher;
}
namespace glimra::composition {
class VideoSink;
}
namespace glimra::ui {
class FrameView;
}

// The preview area of the editor: the player's picture on the project's canvas and background,
// masked to the panels of a split layout with their bezels, the picture-in-picture outline over it,
// a dim with a spinner while the preview is rebuilt, placeholders while there is no player ("No
// preview available" with "Load Preview", or tiles for the sources of a split layout), and the
// preview's error with "Retry" while there is no player. Shown without a player in a project with
// tracks, it asks the editor for a structural rebuild. It keeps no state of its own: everything is
// worked out again from the editor on each change.
//
// Thread: GUI. The editor and the dispatcher must outlive the view.
namespace glimra::editor_window {

class CompositionPreviewView final : public QWidget {
public:
    CompositionPreviewView(editor::TimelineEditor& editor, dispatch::Dispatcher& dispatcher, QWidget* parent = nullptr);
    ~CompositionPreviewView() override;

    // The sink the preview's players present to; it lives as long as the view.
    composition::VideoSink& videoSink();
    ui::FrameView& frameView() { return *frame_; }

    // The scene of the next paint, for tests.
    const PreviewScene& scene() const { return scene_; }
    QWidget& noPreviewPlaceholder() { return *placeholder_; }
    QPushButton& loadPreviewButton() { return *loadPreview_; }
    QWidget& errorView() { return *error_; }
    QLabel& errorText() { return *errorText_; }
    QPushButton& retryButton() { return *retry_; }

    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void requestBuild();
    void retry();
    void updateAnimations();
    const QImage& wallpaper();

    editor::TimelineEditor& editor_;
    dispatch::Dispatcher& dispatcher_;
    ui::FrameView* frame_;
    PreviewPainter painter_;
    PreviewScene scene_;
    QWidget* placeholder_;
    QPushButton* loadPreview_;
    QWidget* error_;
    QLabel* errorText_;
    QPushButton* retry_;
    QTimer* animation_;
    double sweepStart_ = 0;  // seconds on the animation clock when the sweep began
    bool hadPlayer_ = false;
    std::optional<std::string> wallpaperPath_;
    QImage wallpaper_;
};

}  // namespace glimra::editor_window
