#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QCheckBox>
#include <QColor>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

#include "platform/ui/qt_text.h"

class QLabel;
class QVBoxLayout;
class QHBoxLayout;

namespace glimra::editor {
class TimelineEditor;
}  // namespace glimra::editor

// The controls the editor's side panels share: the inline panels' frame and close glyph, capsule
// buttons, sliders over doubles, effect cards, film-look tiles, inspector tiles, the accent action
// link and section headers. Sizes are in pixels (1 pt = 1 px).
//
// Thread: GUI.
namespace glimra::inspectors {

// The inline panels' frame: the panel colour with a hairline along the top and the bottom edge, rows
// 8 px apart with 8 px above and below.
class InlinePanelFrame : public QWidget {
public:
    explicit InlinePanelFrame(QWidget* parent = nullptr);
    QVBoxLayout* rows() const { return rows_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* rows_;
};

// The header of an inline panel: its title, a flexible space, `beforeClose` when given, and the
// close glyph at 40 %, which calls `onClose`.
QPushButton* addPanelHeader(InlinePanelFrame& panel, const QString& title, std::function<void()> onClose,
                            QWidget* beforeClose = nullptr);
// A row inside a sideways scroll area without bars, inset 12 px (and `verticalPadding` above and
// below), `height` high; it ends with a stretch, so widgets go in before its last item.
QHBoxLayout* addScrollingRow(InlinePanelFrame& panel, int spacing, int height, int verticalPadding = 0);
// Removes every widget of such a row; they are deleted after the current event.
void clearScrollingRow(QHBoxLayout* row);

// The close glyph ("xmark.circle.fill"): a filled circle with a cross cut out, white at the given opacity.
QPixmap closeCircleIcon(double opacity, int size = 16, qreal devicePixelRatio = 1.0);

// A row inset 12 px left and right, for the inline panels.
QHBoxLayout* insetRow(QVBoxLayout* rows, int spacing = 8);

// A flat push button drawn as a rounded rectangle (a capsule by default) with its text and an
// optional symbol before it.
class PillButton : public QPushButton {
public:
    struct Look {
        QColor text;
        QColor fill;
        QColor border;      // invalid: none
        qreal radius = -1;  // below 0: a capsule
        int paddingX = 10;
        int paddingY = 4;
        qreal borderWidth = 1;
        bool centered = false;  // the text centred in the button, not after the padding
    };
    PillButton(const QString& text, QWidget* parent = nullptr, std::string_view symbol = {});
    void setLook(const Look& look);
    const Look& look() const { return look_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
    std::string symbol_;
};

// A horizontal slider over a range of doubles (in 1000 steps). `onValue` runs for every value the
// user sets; setDoubleValue() moves the handle without calling it and leaves a handle under the
// pointer alone.
class DoubleSlider : public QSlider {
public:
    DoubleSlider(double minimum, double maximum, QWidget* parent = nullptr);
    void setDoubleValue(double value);
    double doubleValue() const;
    double minimumValue() const { return minimum_; }
    double maximumValue() const { return maximum_; }
    void setTint(const QColor& tint);

    std::function<void(double)> onValue;

private:
    static constexpr int kSteps = 1000;
    double minimum_;
    double maximum_;
};

// A row of a label (white at 50 %), a slider over the range tinted with the accent colour, and,
// when `value` is given, a value text `valueWidth` wide (white at 70 %), added to `rows`.
DoubleSlider* addSliderRow(QVBoxLayout* rows, QWidget* parent, const QString& label, double minimum, double maximum,
                           int valueWidth = 0, QLabel** value = nullptr);

// Makes each drag of the slider one undo step of the editor: an undo group is open from the press to
// the release, or until the slider goes while it is pressed. The editor must outlive the slider.
void groupUndoWhileDragged(QAbstractSlider& slider, editor::TimelineEditor& editor);

// A toggle with its title beside it, in the panels' caption style.
QCheckBox* makeToggle(const QString& title, const QColor& textColor, QWidget* parent);

// The card of an effect type or transition style: a symbol over a caption on a rounded face, 84 x 58.
class EffectCard : public QPushButton {
public:
    EffectCard(std::string icon, const QString& label, QColor color, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QColor color() const { return color_; }
    QString label() const { return label_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string icon_;
    QString label_;
    QColor color_;
};

// A film-look tile: a gradient swatch with an optional favourite heart, and the name below.
class FilterThumbnailButton : public QWidget {
public:
    FilterThumbnailButton(const QString& name, bool selected, bool favorite, std::vector<QColor> colors,
                          std::function<void()> onTap, std::function<void()> onFavorite = {},
                          QWidget* parent = nullptr);
    QPushButton& swatch() { return *swatch_; }
    // Null for a tile without a heart.
    QPushButton* heart() { return heart_; }
    bool isSelected() const { return selected_; }
    bool isFavorite() const { return favorite_; }
    QString name() const { return name_; }

private:
    QString name_;
    bool selected_;
    bool favorite_;
    QPushButton* swatch_;
    QPushButton* heart_ = nullptr;
};

// An inspector tile: a symbol over a short title on a rounded rectangle, tinted with the accent
// colour when selected.
class InspectorTile : public QPushButton {
public:
    InspectorTile(std::string symbol, const QString& title, int symbolSize, int titleSize, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    // Overall opacity, for tiles shown as unavailable.
    void setOpacity(qreal opacity);
    qreal opacity() const { return opacity_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string symbol_;
    int symbolSize_;
    bool selected_ = false;
    qreal opacity_ = 1.0;
};

// The inspectors' accent action: a symbol and a title in the accent colour, as a flat button.
QPushButton* makeAccentAction(std::string_view symbol, const QString& title, QWidget* parent);
// An upper-cased section header, 10 px medium, white at 40 %.
QLabel* makeSectionHeader(const QString& title, QWidget* parent);
// A thin divider line, white at 20 % of the hairline.
QWidget* makeDivider(QWidget* parent);
using ui::qText;

}  // namespace glimra::inspectors
