#pragma once

#include <QLayout>
#include <QList>

// Lays its items out in rows, left to right, each at its size hint and aligned to the row's top,
// starting a new row where the next item would pass the right edge. Its height follows its width
// (heightForWidth), so a scroll area that resizes its content scrolls it only vertically while
// the widest item fits.
//
// Thread: GUI.
namespace glimra::ui {

class FlowLayout final : public QLayout {
public:
    // `spacing` lies between items in a row and between rows.
    explicit FlowLayout(int spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in `rect` (only measures when `place` is false); answers the height used.
    int arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> items_;
};

}  // namespace glimra::ui
