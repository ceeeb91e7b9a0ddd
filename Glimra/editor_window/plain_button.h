#pragma once

#include <string>

#include <QAbstractButton>
#include <QColor>
#include <QFont>

// A plain button of the editor window: only its label (a symbol, a text, or both) is drawn, with
// an optional rounded background and outline; no bezel, no hover look, no disabled look. It takes
// no keyboard focus, so keys keep reaching the window after a click. The help text is the tooltip.
//
// Thread: GUI.
namespace glimra::editor_window {

class PlainButton final : public QAbstractButton {
public:
    struct Look {
        std::string symbol;  // empty: none
        int symbolSize = 12;
        QString text;  // empty: none
        QFont font;
        QColor color = Qt::white;
        int spacing = 6;
        int paddingX = 0;
        int paddingY = 0;
        QColor fill;     // invalid: no background
        QColor outline;  // invalid: no outline
        double cornerRadius = 6;
    };

    explicit PlainButton(Look look, QWidget* parent = nullptr);

    // The close control of the inline panels: a filled circle with a cross, white at 0.45, 16 pt.
    static Look closeLook();

    void setLook(Look look);
    const Look& look() const { return look_; }
    void setSymbol(std::string symbol);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
};

}  // namespace glimra::editor_window
