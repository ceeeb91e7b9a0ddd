#pragma once

#include <QString>
#include <QWidget>

// A capsule naming one stage of the voice chain: the title in upper case, then the subtitle.
//
// Thread: GUI.
namespace glimra::inspectors {

class AudioFlowPill final : public QWidget {
public:
    AudioFlowPill(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    QString titleText() const { return title_; }
    QString subtitleText() const { return subtitle_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QString subtitle_;
};

}  // namespace glimra::inspectors
