/*
 * Builds the connection row and the zoom and focus row for a phone camera and keeps them in step
 * with it. User actions go out through model_, while state comes back through the watches set up
 * in the constructor. Their shared handler, refresh(), turns the source's current values into
 * look_ and updates the widgets from that. look_ also holds the zoom range that zoomForPosition()
 * uses, so a slider position has a meaning only relative to the last refresh.
 */
#include "Glimra/app/remote_camera_controls.h"

#include <cmath>

#include <QVBoxLayout>

#include "Glimra/app/qt_look.h"
#include "Glimra/app/recorder_widgets.h"
#include "Glimra/remote_camera/remote_camera_source.h"
#include "platform/ui/symbol_icons.h"

namespace glimra::app {
namespace {

void setSymbol(QToolButton* button, std::string_view symbol, const QColor& color) {
    button->setIcon(ui::symbolIcon(symbol, color, button->iconSize().width()));
}

}  // namespace

RemoteCameraControls::RemoteCameraControls(SourcesSectionModel& model,
                                           std::shared_ptr<remote_camera::RemoteCameraSource> source, QWidget* parent)
    : QWidget(parent), model_(model), source_(std::move(source)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(makeConnectionRow());
    column->addWidget(makeZoomFocusRow());

    // refresh() uses widgets from both rows, so the rows are built before a watch can run it. One
    // handler serves all nine values because the look is worked out from them together; it ignores
    // the value it is handed and rereads the lot.
    const auto update = [this](const auto&) { refresh(); };
    remote_camera::RemoteCameraSource& s = *source_;
    watch(s.isActive(), this, update);
    watch(s.hasSignal(), this, update);
    watch(s.connectionState(), this, update);
    watch(s.resolution(), this, update);
    watch(s.isLandscape(), this, update);
    watch(s.zoomFactor(), this, update);
    watch(s.minZoomFactor(), this, update);
    watch(s.maxZoomFactor(), this, update);
    watch(s.isFocusLocked(), this, update);
    // The checked state comes from the engine rather than from look_, so it has its own watch. The
    // blocker keeps setChecked() from firing toggled, which would hand the engine's own value back
    // to the model as if the user had chosen it.
    watch(model.engine().useRemoteCamera(), this, [this](bool use) {
        const QSignalBlocker blocker(switch_);
        switch_->setChecked(use);
    });
}

QWidget* RemoteCameraControls::makeConnectionRow() {
    const model::Palette& colors = model::palette();
    // sourcesRow() sets this pointer through its reference parameter; it is used right after the
    // call.
    QHBoxLayout* layout = nullptr;
    QWidget* row = sourcesRow(layout, this);
    phoneIcon_ = symbolLabel("iphone", toQColor(colors.textTertiary), 12, row);
    auto* iconBox = new QWidget(row);
    iconBox->setFixedWidth(kSourcesLeadingWidth);
    (new QHBoxLayout(iconBox))->addWidget(phoneIcon_, 0, Qt::AlignCenter);
    iconBox->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(iconBox);
    layout->addWidget(textLabel(QStringLiteral("GlimraCam"), 13, QFont::Normal, toQColor(colors.textSecondary), row));
    spinner_ = new MiniSpinner(row);
    layout->addWidget(spinner_);
    status_ = textLabel(QString(), 11, QFont::Normal, toQColor(colors.textMuted), row);
    layout->addWidget(status_);
    orientation_ = symbolButton("rectangle.portrait.rotate", toQColor(colors.textSecondary), 11, QString(), row);
    layout->addWidget(orientation_);
    layout->addStretch(1);
    switch_ = new GlimraSwitch(row);
    layout->addWidget(switch_);
    retry_ = refreshButton(11, QStringLiteral("Retry GlimraCam connection"), row);
    layout->addWidget(retry_);

    connect(retry_, &QToolButton::clicked, this, [this] { model_.retryRemoteCamera(); });
    connect(orientation_, &QToolButton::clicked, this, [this] { model_.toggleOrientation(); });
    connect(switch_, &GlimraSwitch::toggled, this, [this](bool on) { model_.setUseRemoteCamera(on); });
    return row;
}

QWidget* RemoteCameraControls::makeZoomFocusRow() {
    const model::Palette& colors = model::palette();
    QHBoxLayout* layout = nullptr;
    zoomRow_ = sourcesRow(layout, this, 8);
    layout->addWidget(
        leadingSymbol("magnifyingglass", toQColor(colors.textTertiary), 11, kSourcesLeadingWidth, zoomRow_));
    zoom_ = new QSlider(Qt::Horizontal, zoomRow_);
    zoom_->setFixedWidth(120);
    // Whole steps stand in for a fractional zoom factor. zoomForPosition() and refresh() convert
    // in opposite directions, and both rely on the range being 0 to kZoomSteps.
    zoom_->setRange(0, kZoomSteps);
    QPalette tint = zoom_->palette();
    tint.setColor(QPalette::Highlight, toQColor(colors.accent));
    zoom_->setPalette(tint);
    layout->addWidget(zoom_);
    zoomLabel_ = textLabel(QString(), 10, QFont::Normal, toQColor(colors.textMuted), zoomRow_);
    QFont digits = zoomLabel_->font();
    digits.setFamily(QStringLiteral("monospace"));
    digits.setStyleHint(QFont::Monospace);
    zoomLabel_->setFont(digits);
    // The fixed width, with right-aligned digits of equal pitch, keeps the focus buttons from
    // moving as the zoom text changes.
    zoomLabel_->setFixedWidth(34);
    zoomLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(zoomLabel_);
    focusCentre_ =
        symbolButton("scope", toQColor(colors.textSecondary), 11, QStringLiteral("Auto-focus center"), zoomRow_);
    layout->addWidget(focusCentre_);
    focusLock_ = symbolButton("lock.open", toQColor(colors.textSecondary), 11, QStringLiteral("Lock focus"), zoomRow_);
    layout->addWidget(focusLock_);
    layout->addStretch(1);

    connect(zoom_, &QSlider::valueChanged, this, [this](int position) { model_.setZoom(zoomForPosition(position)); });
    connect(focusCentre_, &QToolButton::clicked, this, [this] { model_.focusAtCentre(); });
    connect(focusLock_, &QToolButton::clicked, this, [this] { model_.toggleFocusLock(); });
    return zoomRow_;
}

// Maps the slider linearly onto the zoom range: with a range of 1 to 5, position 250 gives 1 + 4 *
// 250 / 1000 = 2.
double RemoteCameraControls::zoomForPosition(int position) const {
    return look_.zoomLower + (look_.zoomUpper - look_.zoomLower) * position / kZoomSteps;
}

// The values are passed by position, so their order has to follow RemoteCameraValues; swapping two
// of the same type would still compile.
RemoteCameraValues RemoteCameraControls::values() const {
    const remote_camera::RemoteCameraSource& s = *source_;
    return {s.isActive().value(),      s.hasSignal().value(),     s.connectionState().value(),
            s.resolution().value(),    s.isLandscape().value(),   s.zoomFactor().value(),
            s.minZoomFactor().value(), s.maxZoomFactor().value(), s.isFocusLocked().value()};
}

void RemoteCameraControls::refresh() {
    const model::Palette& colors = model::palette();
    look_ = remoteCameraLook(values());
    phoneIcon_->setPixmap(ui::symbolPixmap("iphone", toQColor(look_.phoneIconLit ? colors.accent : colors.textTertiary),
                                           12, phoneIcon_->devicePixelRatioF()));
    spinner_->setVisible(look_.showsRetry);
    retry_->setVisible(look_.showsRetry);
    status_->setText(QString::fromStdString(look_.statusText));
    if (look_.status == RemoteCameraLook::Status::pictureSize) {
        QFont digits = glimraFont(10);
        digits.setFamily(QStringLiteral("monospace"));
        digits.setStyleHint(QFont::Monospace);
        status_->setFont(digits);
    } else {
        status_->setFont(
            glimraFont(11, look_.status == RemoteCameraLook::Status::tapHint ? QFont::Medium : QFont::Normal));
    }
    setTextColor(status_, toQColor(colors.textMuted));
    orientation_->setVisible(look_.showsOrientation);
    switch_->setVisible(look_.showsOrientation);
    zoomRow_->setVisible(look_.showsZoomRow);
    // Visibility is settled before this return, so what should be hidden already is. The symbols,
    // tooltips and slider below keep their last values until the orientation button shows again.
    if (!look_.showsOrientation)
        return;
    setSymbol(orientation_, look_.orientationSymbol, toQColor(colors.textSecondary));
    orientation_->setToolTip(QString::fromStdString(look_.orientationHelp));
    switch_->setEnabled(look_.switchEnabled);
    setWidgetOpacity(switch_, look_.switchOpacity);
    const double zoom = source_->zoomFactor().value();
    const double span = look_.zoomUpper - look_.zoomLower;
    {
        // The inverse of zoomForPosition(): in a range of 1 to 5, zoom 2.001 gives 0.25025, then
        // 250.25, rounded to step 250. A zoom outside the range is pinned to an end of the slider.
        // Without the blocker, valueChanged would send the rounded 2.0 back to the model in place
        // of what the phone reported.
        const QSignalBlocker blocker(zoom_);
        zoom_->setValue(
            static_cast<int>(std::lround(std::clamp((zoom - look_.zoomLower) / span, 0.0, 1.0) * kZoomSteps)));
    }
    zoomLabel_->setText(QString::fromStdString(look_.zoomLabel));
    setSymbol(focusLock_, look_.lockSymbol, toQColor(look_.lockLit ? colors.accent : colors.textSecondary));
    focusLock_->setToolTip(QString::fromStdString(look_.lockHelp));
}

}  // namespace glimra::app
