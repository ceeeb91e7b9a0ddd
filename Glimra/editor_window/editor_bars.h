#pragma once

#include <vector>

#include <QWidget>

class QLabel;
class QScrollArea;
class QSlider;

namespace glimra::ui {
class TimeDisplay;
class TransportButton;
}  // namespace glimra::ui

// The three strips of the editor window around the preview and the timeline: the transport bar,
// the clip context toolbar and the timeline toolbar. They keep no state: each shows what the
// editor and the window publish, and each press runs an operation of the window.
//
// Thread: GUI.
namespace glimra::editor_window {

class ContextToolbarButton;
class EditorView;
class PlainButton;

// The playhead time, five playback buttons and the project's duration.
class TransportBar final : public QWidget {
public:
    explicit TransportBar(EditorView& view, QWidget* parent = nullptr);

    ui::TimeDisplay& currentTime() { return *current_; }
    ui::TimeDisplay& duration() { return *duration_; }
    ui::TransportButton& button(size_t index) { return *buttons_.at(index); }

    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EditorView& view_;
    ui::TimeDisplay* current_;
    ui::TimeDisplay* duration_;
    std::vector<ui::TransportButton*> buttons_;
};

// Fourteen buttons acting on the selection, the inline panels, picture in picture and undo, in a
// strip that scrolls sideways when the window is narrower than the row.
class ClipContextToolbar final : public QWidget {
public:
    explicit ClipContextToolbar(EditorView& view, QWidget* parent = nullptr);

    const std::vector<ContextToolbarButton*>& buttons() const { return buttons_; }
    // The button with the label, or null.
    ContextToolbarButton* button(const QString& label) const;

    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EditorView& view_;
    QScrollArea* scroll_;
    std::vector<ContextToolbarButton*> buttons_;
};

// Add media on the leading side; zoom buttons, the zoom slider, a speaker and the duration on the
// trailing side.
class TimelineToolbar final : public QWidget {
public:
    static constexpr int kSliderSteps = 10000;

    explicit TimelineToolbar(EditorView& view, QWidget* parent = nullptr);

    PlainButton& addMediaButton() { return *addMedia_; }
    PlainButton& zoomOutButton() { return *zoomOut_; }
    PlainButton& zoomInButton() { return *zoomIn_; }
    QSlider& zoomSlider() { return *slider_; }
    QLabel& durationLabel() { return *duration_; }

    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EditorView& view_;
    PlainButton* addMedia_;
    PlainButton* zoomOut_;
    QSlider* slider_;
    PlainButton* zoomIn_;
    QLabel* duration_;
};

}  // namespace glimra::editor_window
