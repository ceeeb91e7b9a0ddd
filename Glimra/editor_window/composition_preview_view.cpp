/*
 * Shows the editor's picture with its placeholders and error card. refresh() reads the editor's
 * published values and builds a whole PreviewScene from them, which the frame view's painter uses
 * whenever it draws a frame; it then places the two overlays. Published changes, showing, resizing
 * and the animation timer all lead to refresh(), so no caller updates a part of the scene alone.
 * The buttons only ask the editor for a rebuild, and its outcome comes back through the values
 * followed here.
 */
#include "Glimra/editor_window/composition_preview_view.h"

#include <chrono>
#include <cmath>

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/inspectors/rack_painting.h"
#include "Glimra/model/editor_palette.h"
#include "Glimra/model/project_manager.h"
#include "platform/ui/frame_view.h"
#include "platform/ui/published_signal.h"
#include "platform/ui/symbol_icons.h"

namespace glimra::editor_window {
namespace {

// About 30 refreshes a second.
constexpr int kAnimationIntervalMs = 33;

// A steady clock, so setting the system time cannot make an animation jump. Its zero point is
// arbitrary: use only differences and remainders of it.
double animationClock() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QLabel* symbolLabel(const char* symbol, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(ui::symbolPixmap(symbol, color, size, 2.0));
    label->setFixedSize(size, size);
    // Fits the pixmap to the fixed square, whatever its own pixel size.
    label->setScaledContents(true);
    return label;
}

QPushButton* smallBorderedButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    // A click leaves the keyboard focus where it was, so the editor's keys keep going to the same
    // widget.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(inspectors::rackFont(11, QFont::Normal));
    return button;
}

}  // namespace

CompositionPreviewView::CompositionPreviewView(editor::TimelineEditor& editor, dispatch::Dispatcher& dispatcher,
                                               QWidget* parent)
    : QWidget(parent),
      editor_(editor),
      dispatcher_(dispatcher),
      frame_(new ui::FrameView(dispatcher.mainQueue(), this)),
      animation_(new QTimer(this)) {
    setMinimumSize(160, 90);
    // The painter reads scene_ when it draws, not when it is set, so a new scene needs only an
    // update() to show.
    frame_->setPainter(
        [this](QPainter& painter, const graphics::Frame& frame) { painter_.paint(painter, scene_, frame); });

    // Created after the frame view, and so stacked above it. The stretches at both ends of the
    // column keep its contents in the vertical middle.
    placeholder_ = new QWidget(this);
    auto* column = new QVBoxLayout(placeholder_);
    column->setSpacing(8);
    column->addStretch(1);
    column->addWidget(symbolLabel("film", QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.3f), 40, placeholder_), 0,
                      Qt::AlignHCenter);
    auto* text = new QLabel(QStringLiteral("No preview available"), placeholder_);
    text->setFont(inspectors::rackFont(11, QFont::Normal));
    text->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 128);"));
    column->addWidget(text, 0, Qt::AlignHCenter);
    loadPreview_ = smallBorderedButton(QStringLiteral("Load Preview"), placeholder_);
    connect(loadPreview_, &QPushButton::clicked, this, &CompositionPreviewView::requestBuild);
    column->addWidget(loadPreview_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    error_ = new QWidget(this);
    // Over the placeholder the error reads on a dark card of its own.
    error_->setObjectName(QStringLiteral("previewError"));
    error_->setAttribute(Qt::WA_StyledBackground);
    error_->setStyleSheet(QStringLiteral("#previewError { background: rgba(0, 0, 0, 217); border-radius: 8px; }"));
    auto* errorColumn = new QVBoxLayout(error_);
    errorColumn->setSpacing(8);
    errorColumn->setContentsMargins(20, 16, 20, 16);
    errorColumn->addWidget(symbolLabel("exclamationmark.triangle", QColor(0xFF, 0x95, 0x00), 22, error_), 0,
                           Qt::AlignHCenter);
    errorText_ = new QLabel(error_);
    errorText_->setFont(inspectors::rackFont(11, QFont::Normal));
    errorText_->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 178);"));
    errorText_->setAlignment(Qt::AlignCenter);
    errorText_->setWordWrap(true);
    errorColumn->addWidget(errorText_, 0, Qt::AlignHCenter);
    retry_ = smallBorderedButton(QStringLiteral("Retry"), error_);
    connect(retry_, &QPushButton::clicked, this, &CompositionPreviewView::retry);
    errorColumn->addWidget(retry_, 0, Qt::AlignHCenter);

    animation_->setInterval(kAnimationIntervalMs);
    // The spinner's angle and the gradient's phase are computed in refresh(), so a tick that only
    // repainted would show the same picture again.
    connect(animation_, &QTimer::timeout, this, [this] {
        refresh();
        frame_->update();
    });

    // Generic because the published values differ in type. Each signal is a child of the view and
    // ends with it.
    auto follow = [this](auto& published) {
        auto* signal = new ui::PublishedSignal(published, this);
        connect(signal, &ui::PublishedSignal::changed, this, &CompositionPreviewView::refresh);
    };
    follow(editor_.project());
    follow(editor_.isRebuildingPreview());
    follow(editor_.errorMessage());
    follow(editor_.actualRenderSize());
    follow(editor_.panelLayout());
    follow(editor_.previewDrawsCanvas());
    follow(editor_.playback().currentTime());
    follow(editor_.playback().isPlaying());
    // Last, because refresh() uses the overlays, labels and timer made above.
    refresh();
}

CompositionPreviewView::~CompositionPreviewView() = default;

// The sink is reached through frame_, a child of this view, so whatever plays into it must let go
// before the view is destroyed.
composition::VideoSink& CompositionPreviewView::videoSink() {
    return frame_->sink();
}

// Keeps the last image by its path, since refresh() asks for it at every tick. A failed load is
// kept too, as a null image, and a file changed under the same path is not read again until the
// path or the style changes.
const QImage& CompositionPreviewView::wallpaper() {
    const model::VideoBackground& background = editor_.currentProject().background;
    if (background.style != model::VideoBackground::BackgroundStyle::wallpaper) {
        wallpaperPath_.reset();
        wallpaper_ = QImage();
        return wallpaper_;
    }
    // A missing path becomes an empty string, which still differs from the reset state, so the
    // loader is asked once for it and not at every refresh.
    const std::string path = background.customImageRelativePath.value_or("");
    if (wallpaperPath_ != path) {
        wallpaperPath_ = path;
        const graphics::Frame image = model::ProjectManager::loadBackgroundImage(background.customImageRelativePath);
        // copy() gives the image its own pixels, because the frame it wraps ends with this block.
        wallpaper_ = image ? ui::FrameView::wrap(image).copy() : QImage();
    }
    return wallpaper_;
}

void CompositionPreviewView::refresh() {
    const model::TimelineProject& project = editor_.currentProject();
    const bool hasPlayer = editor_.playback().player() != nullptr;
    // Clears only as the player goes away, so that its last frame does not stay behind the
    // placeholder.
    if (hadPlayer_ && !hasPlayer)
        frame_->clear();
    hadPlayer_ = hasPlayer;
    const double now = editor_.playback().currentTime().value();
    // Frames of the whole canvas show as they are: the window draws nothing of the movie around them.
    const bool pictureIsCanvas = hasPlayer && editor_.previewDrawsCanvas().value();
    // Panels at the playhead are worked out only for a player whose frames are not the whole
    // canvas; in the other cases the editor's published layout is used.
    const std::optional<model::PanelLayout> layout = hasPlayer && !pictureIsCanvas
                                                         ? playerPanelsAt(project, editor_.panelLayout().value(), now)
                                                         : editor_.panelLayout().value();

    // Built from nothing each time, so a field left unset below, such as pip or tiles, is empty
    // and not a leftover of the last scene.
    PreviewScene scene;
    scene.area = size();
    const model::Size canvas =
        canvasSize(width(), height(), editor_.actualRenderSize().value(), project.layout.canvasFormat);
    // Centres the canvas: one of 800 by 450 in a view of 800 by 600 starts at 0, 75.
    scene.canvas = QRectF((width() - canvas.width) / 2, (height() - canvas.height) / 2, canvas.width, canvas.height);
    const model::Size content = contentSize(canvas, layout.has_value() || pictureIsCanvas, project.background);
    scene.content = QRectF(scene.canvas.center().x() - content.width / 2,
                           scene.canvas.center().y() - content.height / 2, content.width, content.height);
    scene.kind = previewContent(hasPlayer, layout, project.layout.arrangement, pictureIsCanvas);
    if (!pictureIsCanvas)
        scene.shape = contentShape(project.background, canvas);
    if (layout && !layout->panels.empty())
        scene.panels = layout->scaledTo(content).panels;
    if (scene.kind == PreviewContent::stackedPlaceholders)
        scene.tiles = stackedTiles(project, content.width, content.height);
    else if (scene.kind == PreviewContent::sideBySidePlaceholders)
        scene.tiles = sideBySideTiles(project, editor_.sideBySideRatio(now), content.width, content.height);
    if (project.pipOverlayEnabled) {
        // Between segments pip stays empty, though the overlay is enabled.
        if (const model::PiPSegment* segment = activePiPSegment(project, now))
            scene.pip = segment->config;
        scene.pictureSize = editor_.actualRenderSize().value();
        // The segment's picture lies in the background's inset, where the whole frame would.
        const model::Size inset = pictureIsCanvas ? contentSize(canvas, false, project.background) : content;
        scene.pipArea = QRectF(scene.canvas.center().x() - inset.width / 2,
                               scene.canvas.center().y() - inset.height / 2, inset.width, inset.height);
    }
    scene.rebuilding = editor_.isRebuildingPreview().value();
    scene.surround = inspectors::toQColor(model::editorPalette().wellBackground);
    scene.background = project.background;
    scene.wallpaper = wallpaper();
    const double clock = animationClock();
    // One turn a second: a clock of 12.25 gives 4410 degrees, which leaves 90.
    scene.spinnerAngle = std::fmod(clock * 360, 360);
    if (project.background.style == model::VideoBackground::BackgroundStyle::animatedGradient) {
        // Back and forth, eased in and out, one sweep per period.
        const double period = gradientSweepSeconds(project.background.animatedGradientSpeed);
        // Runs from 0 up to 2, the second half being the way back. After 1.25 periods cycle is
        // 1.25, linear 0.75 and the phase about 0.85; after 2 periods all start again from 0.
        const double cycle = std::fmod((clock - sweepStart_) / period, 2.0);
        const double linear = cycle <= 1 ? cycle : 2 - cycle;
        scene.gradientPhase = (1 - std::cos(linear * M_PI)) / 2;
    } else {
        // Follows the clock under other styles, so a switch to the animated one counts its sweep
        // from the last refresh before it.
        sweepStart_ = clock;
    }
    scene_ = std::move(scene);

    // Reads scene_, since scene has been moved from.
    const bool noPreview = scene_.kind == PreviewContent::noPreviewPlaceholder;
    placeholder_->setGeometry(scene_.content.toAlignedRect());
    const auto& message = editor_.errorMessage().value();
    // With a player present the message is not shown here, and the picture stays uncovered.
    const bool showError = message.has_value() && !hasPlayer;
    errorText_->setText(QString::fromStdString(message.value_or("")));
    error_->adjustSize();
    // At least 200 wide but never wider than the view: a hint of 150 gives 200 in a view of 300,
    // and 160 in a view of 160. The text is set first because the hints depend on it.
    const QSize errorSize(std::min(width(), std::max(error_->sizeHint().width(), 200)), error_->sizeHint().height());
    error_->setGeometry(
        QRect(QPoint((width() - errorSize.width()) / 2, (height() - errorSize.height()) / 2), errorSize));
    error_->setVisible(showError);
    // The error stands in the placeholder's place: its "Retry" asks for the same build.
    placeholder_->setVisible(noPreview && !showError);
    error_->raise();
    // Must follow the assignment of scene_, from which it decides whether anything moves.
    updateAnimations();
    frame_->update();
}

// There is no hide handler: once the view is hidden, the next tick reaches this through refresh()
// and stops the timer. The refresh in showEvent starts it again.
void CompositionPreviewView::updateAnimations() {
    const bool animate =
        isVisible() &&
        (scene_.rebuilding || scene_.background.style == model::VideoBackground::BackgroundStyle::animatedGradient);
    // A running timer is left alone, because start() would begin its interval anew, and refreshes
    // closer together than the interval would keep it from ever firing.
    if (animate && !animation_->isActive())
        animation_->start();
    else if (!animate && animation_->isActive())
        animation_->stop();
}

void CompositionPreviewView::requestBuild() {
    editor_.schedulePreviewRebuild(editor::PreviewRebuildReason::structural);
}

void CompositionPreviewView::retry() {
    // Cleared before the request, so this line cannot wipe out the message of a new failure. The
    // card hides at the next refresh.
    editor_.errorMessage().set(std::nullopt);
    requestBuild();
}

void CompositionPreviewView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Asked at every showing, not just the first; the test on the player and the project decides
    // whether a build is needed.
    if (buildsOnAppear(editor_.playback().player() != nullptr, editor_.currentProject()))
        requestBuild();
    refresh();
}

void CompositionPreviewView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout manages the frame view, so it is fitted by hand; refresh() then places the
    // overlays for the new size.
    frame_->setGeometry(rect());
    refresh();
}

}  // namespace glimra::editor_window
