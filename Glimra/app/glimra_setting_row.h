#pragma once

#include <string_view>

#include <QLabel>
#include <QWidget>

namespace glimra::app {

// One labelled row of a settings list: a 13-point muted symbol in an 18-wide box, the label in
// 13-point secondary text, at least 12 points of space, and the caller's control at the trailing
// end. Inset 6 above and below and 4 at the sides, at least 32 high; the whole row takes pointer
// events.
// Thread: GUI.
class GlimraSettingRow final : public QWidget {
    Q_OBJECT

public:
    GlimraSettingRow(const QString& label, std::string_view icon, QWidget* content, QWidget* parent = nullptr);

    const QLabel* label() const { return label_; }
    QWidget* content() const { return content_; }

private:
    QLabel* label_;
    QWidget* content_;
};

}  // namespace glimra::app
