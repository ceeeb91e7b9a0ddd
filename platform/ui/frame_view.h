#pragma once

#include <functional>
#include <memory>

#include <QImage>
#include <QWidget>

#include "platform/composition/player.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/graphics/frame.h"

// Shows the newest frame a player presented, without copying its pixels: the frame is wrapped as
// a QImage over its own memory while it is painted. The view is also the player's video sink; a new
// player is given the same sink, so the view lives on across players. Each presented frame
// replaces the one kept; at most one repaint waits on the main queue at a time.
//
// Thread: GUI, except sink().present(), which the player calls on its render queue.
namespace glimra::ui {

class FrameView final : public QWidget {
public:
    // How the frame fills the view: aspect fill crops what does not fit, aspect fit letterboxes.
    enum class Gravity { aspectFill, aspectFit };

    // The main queue posts the repaints; it must outlive the view.
    explicit FrameView(dispatch::Queue& mainQueue, QWidget* parent = nullptr);
    ~FrameView() override;

    // The sink to hand to a player. It stays valid as long as the view; frames presented after the
    // view has gone are dropped.
    composition::VideoSink& sink();
    std::shared_ptr<composition::VideoSink> sharedSink();
    // The same sink for producers that hand over bare frames (a camera's preview output, a stream
    // decoder): callable from any thread, it holds the view weakly and drops frames once it is gone.
    using FrameReceiver = std::function<void(const graphics::Frame&)>;
    FrameReceiver frameReceiver();

    void setGravity(Gravity gravity);
    // Draws the whole view in place of the plain picture, given the frame kept (null before the
    // first); for views that lay the picture out among other drawing. Empty: the plain picture.
    using Painter = std::function<void(QPainter& painter, const graphics::Frame& frame)>;
    void setPainter(Painter painter);
    Gravity gravity() const { return gravity_; }
    // The frame shown now (shares its pixels); null before the first.
    graphics::Frame currentFrame() const;
    // Forgets the frame kept, so the view shows nothing until the next one.
    void clear();

    // Draws the frame into `target` with the view's gravity; nothing before the first frame.
    static void paintFrame(QPainter& painter, const graphics::Frame& frame, const QRectF& target, Gravity gravity);
    // The largest rectangle of the content's aspect centred in `target`; `target` itself when the
    // content has no area.
    static QRectF fittedRect(const QSizeF& content, const QRectF& target);
    // The frame's pixels as an image over the same memory; valid while `frame` lives.
    static QImage wrap(const graphics::Frame& frame);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    Gravity gravity_ = Gravity::aspectFill;
    Painter painter_;
};

}  // namespace glimra::ui
