#pragma once

#include <optional>

#include <QLabel>
#include <QWidget>

namespace glimra::app {

// A section title in capitals (12 semibold, tertiary text, letter spacing 1.5) with an optional
// subtitle below it in its own case (11, muted text). Without a subtitle it is one line high.
// Thread: GUI.
class GlimraSectionHeader final : public QWidget {
    Q_OBJECT

public:
    GlimraSectionHeader(const QString& title, const std::optional<QString>& subtitle = std::nullopt,
                        QWidget* parent = nullptr);

    const QLabel* titleLabel() const { return title_; }
    // Null without a subtitle.
    const QLabel* subtitleLabel() const { return subtitle_; }

private:
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
};

}  // namespace glimra::app
