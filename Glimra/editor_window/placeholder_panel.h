#pragma once

#include <functional>

#include <QWidget>

// Stands in the editor window for a region that another part of the application fills in: a
// titled card of the region's frame, with a close control when the region has one.
//
// Thread: GUI.
namespace glimra::editor_window {

class PlaceholderPanel final : public QWidget {
public:
    // A height of 0 leaves the height to the layout.
    PlaceholderPanel(const QString& title, int height, std::function<void()> onClose, QWidget* parent = nullptr);

    QString title() const { return title_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString title_;
};

}  // namespace glimra::editor_window
