#pragma once

#include <QAbstractButton>

#include "Glimra/editor_window/core/editor_bar_items.h"

// A button of the clip context toolbar: a symbol and a label on a small rounded card, in the accent
// look while its panel is open or its clip linked. A dimmed button is drawn at opacity 0.4 but stays
// enabled: its action runs and decides itself what happens when nothing fits. No keyboard focus.
//
// Thread: GUI.
namespace glimra::editor_window {

class ContextToolbarButton final : public QAbstractButton {
public:
    explicit ContextToolbarButton(ClipContextItem item, QWidget* parent = nullptr);

    void setItem(const ClipContextItem& item);
    const ClipContextItem& item() const { return item_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ClipContextItem item_;
};

}  // namespace glimra::editor_window
