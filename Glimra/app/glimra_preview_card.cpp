/*
 * Fills in the header, outline, picture and click hooks of PreviewCardSurface from one stored
 * Content. setContent() replaces that value whole, makes, updates or drops the video view to
 * match, and then announces the new header. The hooks keep no state of their own and read content_
 * afresh on each call.
 */
#include "Glimra/app/glimra_preview_card.h"

#include <QMouseEvent>
#include <QPainter>

#include "Glimra/app/qt_look.h"
#include "platform/ui/symbol_icons.h"

namespace glimra::app {

GlimraPreviewCard::GlimraPreviewCard(dispatch::Queue& mainQueue, Content content, QWidget* parent)
    : PreviewCardSurface(mainQueue, parent) {
    canvas().setGravity(ui::FrameView::Gravity::aspectFit);
    // This class's header() and outline() cannot be reached while the base constructor runs, so
    // the first content takes the same path as later ones and ends in headerChanged().
    setContent(std::move(content));
}

// Members are destroyed before the base class, so video_ goes before the surface whose canvas() it
// was given.
GlimraPreviewCard::~GlimraPreviewCard() = default;

void GlimraPreviewCard::setContent(Content content) {
    content_ = std::move(content);
    if (!content_.hasVideo)
        video_.reset();
    else if (video_)
        video_->update(content_.session, content_.onPreviewLayerReady);
    else
        video_ = std::make_unique<VideoPreviewView>(canvas(), content_.session, content_.onPreviewLayerReady);
    setCursor(content_.onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Comes last because header() reads the content_ stored above.
    headerChanged();
}

PreviewCardSurface::Header GlimraPreviewCard::header() const {
    const model::Palette& colors = model::palette();
    return {content_.icon, toQColor(content_.isActive ? colors.accent : colors.textTertiary), content_.title,
            std::nullopt, cameraCardStatusMark(content_.isActive, content_.isRecording, content_.hasVideo)};
}

CardOutline GlimraPreviewCard::outline() const {
    return cameraCardOutline(content_.isActive, content_.isRecording);
}

void GlimraPreviewCard::paintPicture(QPainter& painter, const QRectF& picture, const graphics::Frame& frame) {
    if (content_.hasVideo) {
        ui::FrameView::paintFrame(painter, frame, picture, ui::FrameView::Gravity::aspectFit);
        return;
    }
    // The placeholder: the connector symbol over "No device", centred, 6 apart.
    const QColor muted = toQColor(model::palette().textMuted);
    const QFont font = glimraFont(10);
    const QFontMetricsF metrics(font);
    const double symbolSize = 24, spacing = 6;
    // Centres symbol, gap and text as one block: with text 14 high the block is 24 + 6 + 14 = 44,
    // so it starts 22 above the centre.
    const double top = picture.center().y() - (symbolSize + spacing + metrics.height()) / 2;
    painter.drawPixmap(QPointF(picture.center().x() - symbolSize / 2, top),
                       ui::symbolPixmap("cable.connector", muted, static_cast<int>(symbolSize),
                                        painter.device() ? painter.device()->devicePixelRatioF() : 1.0));
    painter.setFont(font);
    painter.setPen(muted);
    painter.drawText(QRectF(picture.left(), top + symbolSize + spacing, picture.width(), metrics.height()),
                     Qt::AlignCenter, QStringLiteral("No device"));
}

void GlimraPreviewCard::pictureClicked(QPointF) {
    if (content_.onTap)
        content_.onTap();
}

void GlimraPreviewCard::mousePressEvent(QMouseEvent* event) {
    // Without a tap action the card takes no clicks at all.
    if (!content_.onTap) {
        // An ignored press is passed on by Qt to the parent widget.
        event->ignore();
        return;
    }
    PreviewCardSurface::mousePressEvent(event);
}

}  // namespace glimra::app
