/*
 * Carries frames from a producer's thread to a widget's paint event. The state both sides need
 * sits in Shared, which the view owns jointly with whoever took sharedSink: present stores the
 * newest frame under the mutex and posts one repaint to the main queue, and paintEvent later takes
 * that frame and draws it. Frames that arrive before the repaint runs replace one another, so only
 * the latest is painted.
 */
#include "platform/ui/frame_view.h"

#include <atomic>
#include <mutex>

#include <QPainter>

namespace glimra::ui {

// Shared between the view (GUI thread) and the player's render queue. `view` is read and written
// on the GUI thread only; the frame under the mutex.
struct FrameView::Shared final : composition::VideoSink {
    explicit Shared(dispatch::Queue& queue) : mainQueue(queue) {}

    void present(const graphics::Frame& frame, const MediaTime&) override {
        {
            const std::lock_guard lock(mutex);
            newest = frame;
        }
        // The frame is stored before this test, so when a repaint is already posted, that repaint
        // will find the new frame.
        if (repaintPosted.exchange(true))
            return;
        // The posted task holds Shared weakly, so a task still queued after the last owner is gone
        // does nothing.
        std::weak_ptr<Shared> weak = self;
        mainQueue.async([weak] {
            const auto shared = weak.lock();
            if (!shared)
                return;
            // Cleared before update(), so a frame arriving from here on posts a repaint of its
            // own.
            shared->repaintPosted = false;
            if (shared->view)
                shared->view->update();
        });
    }

    dispatch::Queue& mainQueue;
    std::weak_ptr<Shared> self;
    mutable std::mutex mutex;
    graphics::Frame newest;
    std::atomic<bool> repaintPosted{false};
    FrameView* view = nullptr;
};

FrameView::FrameView(dispatch::Queue& mainQueue, QWidget* parent)
    : QWidget(parent), shared_(std::make_shared<Shared>(mainQueue)) {
    // Set here because the shared pointer does not exist yet while Shared is being constructed.
    shared_->self = shared_;
    shared_->view = this;
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

FrameView::~FrameView() {
    // Someone holding sharedSink can keep Shared alive longer than the view; the null tells a late
    // repaint task that there is no widget to update.
    shared_->view = nullptr;
}

composition::VideoSink& FrameView::sink() {
    return *shared_;
}

std::shared_ptr<composition::VideoSink> FrameView::sharedSink() {
    return shared_;
}

FrameView::FrameReceiver FrameView::frameReceiver() {
    return [weak = std::weak_ptr<Shared>(shared_)](const graphics::Frame& frame) {
        if (const auto shared = weak.lock())
            shared->present(frame, frame.presentationTime());
    };
}

QRectF FrameView::fittedRect(const QSizeF& content, const QRectF& target) {
    if (content.width() <= 0 || content.height() <= 0)
        return target;
    const double aspect = content.width() / content.height();
    QSizeF fitted(target.width(), target.width() / aspect);
    // Full width is tried first, then full height if that is too tall. In a 400 x 400 target, 1920
    // x 1080 gives 400 x 225, while 1080 x 1920 would be 711 high and becomes 225 x 400.
    if (fitted.height() > target.height())
        fitted = QSizeF(target.height() * aspect, target.height());
    return QRectF(target.center().x() - fitted.width() / 2, target.center().y() - fitted.height() / 2, fitted.width(),
                  fitted.height());
}

void FrameView::setGravity(Gravity gravity) {
    gravity_ = gravity;
    update();
}

void FrameView::setPainter(Painter painter) {
    painter_ = std::move(painter);
    update();
}

graphics::Frame FrameView::currentFrame() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->newest;
}

void FrameView::clear() {
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->newest = graphics::Frame();
    }
    update();
}

QImage FrameView::wrap(const graphics::Frame& frame) {
    if (!frame)
        return {};
    return QImage(frame.pixels(), frame.width(), frame.height(), frame.stride(), QImage::Format_ARGB32_Premultiplied);
}

void FrameView::paintFrame(QPainter& painter, const graphics::Frame& frame, const QRectF& target, Gravity gravity) {
    if (!frame || target.isEmpty())
        return;
    const QImage image = wrap(frame);
    const double frameAspect = static_cast<double>(frame.width()) / frame.height();
    const double targetAspect = target.width() / target.height();
    QRectF source(0, 0, frame.width(), frame.height());
    QRectF destination = target;
    if (gravity == Gravity::aspectFill) {
        // A frame wider than the target loses its sides, otherwise its top and bottom. For 1920 x
        // 1080 in a square target the source is 1080 wide and starts at x 420.
        if (frameAspect > targetAspect) {
            const double width = frame.height() * targetAspect;
            source = QRectF((frame.width() - width) / 2, 0, width, frame.height());
        } else {
            const double height = frame.width() / targetAspect;
            source = QRectF(0, (frame.height() - height) / 2, frame.width(), height);
        }
    } else {
        destination = fittedRect(QSizeF(frame.width(), frame.height()), target);
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(destination, image, source);
    painter.restore();
}

void FrameView::paintEvent(QPaintEvent*) {
    // This local copy keeps the pixels alive while the wrapped image is drawn, and the mutex is
    // released before painting starts, so present does not wait for it.
    const graphics::Frame frame = currentFrame();
    QPainter painter(this);
    if (painter_)
        painter_(painter, frame);
    else
        paintFrame(painter, frame, QRectF(rect()), gravity_);
}

}  // namespace glimra::ui
