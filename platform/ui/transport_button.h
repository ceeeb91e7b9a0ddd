#pragma once

#include <string>

#include <QAbstractButton>

// A transport button of the editor: a symbol, semibold, centred in a rounded square (50 pt large,
// 30 pt small). The accent look fills it with the accent red and draws the symbol in black; the
// plain look fills it dark grey with a faint white outline and a light symbol. It takes no keyboard
// focus, so keys keep going to the window after a click.
//
// Thread: GUI.
namespace glimra::ui {

class TransportButton final : public QAbstractButton {
public:
    enum class ButtonSize { small, large };

    TransportButton(std::string icon, ButtonSize size, bool isAccent, QWidget* parent = nullptr);

    void setIcon(std::string icon);
    const std::string& iconName() const { return icon_; }
    ButtonSize buttonSize() const { return size_; }
    bool isAccent() const { return isAccent_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string icon_;
    ButtonSize size_;
    bool isAccent_;
};

}  // namespace glimra::ui
