/*
 * Covers the picture-in-picture look: the outline drawn over the preview, a small sketch of it,
 * and the sheet of controls that edits it. Data runs in a circle: a control's user signal calls
 * write(), which changes the look in the editor's project, and the binding to the published
 * project calls refresh(), which sets the controls and the sketch from it. The handlers use
 * signals that user actions send and the setters in refresh() do not, so the circle ends there.
 * The project holds the only lasting copy of the look; the sketch keeps a copy just for painting.
 */
#include "Glimra/editor_window/pip_settings_sheet.h"

#include <cmath>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QVBoxLayout>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/editor_window/core/value_texts.h"
#include "Glimra/editor_window/enum_text.h"
#include "Glimra/inspectors/rack_painting.h"
#include "Glimra/preview/pip_preview_composition.h"
#include "platform/ui/published_signal.h"

namespace glimra::editor_window {
namespace {

using Position = model::PiPConfig::PiPPosition;
using Size = model::PiPConfig::PiPSize;

// The index here is also the combo box index, both when writing and in refresh(), whose loop runs
// to 5. A new entry must be added with that bound in mind.
constexpr Position kPositions[] = {Position::topLeft, Position::topRight, Position::bottomLeft, Position::bottomRight,
                                   Position::custom};
// The index is the button id in the size group, so the order here is the order of the segments.
constexpr Size kSizes[] = {Size::small, Size::medium, Size::large};
// The slider's upper end in points. A project may hold a larger radius; refresh() then shows the
// slider at its end.
constexpr double kMaxRadius = 30;

QRectF toQRect(const model::Rect& rect) {
    return {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
}

}  // namespace

void paintPiPOverlay(QPainter& painter, const model::PiPConfig& config, const QRectF& area,
                     std::optional<model::Size> canvas) {
    // A missing or empty canvas means the overlay is laid out on the area itself, and sx and sy
    // come out as 1 for a non-empty area. With a 1920 x 1080 canvas on a 960 x 540 area both are
    // 0.5, so an overlay at x = 1000 on the canvas starts 500 to the right of the area's left
    // edge.
    const bool scaled = canvas && canvas->width > 0 && canvas->height > 0;
    const model::Size laidOut = scaled ? *canvas : model::Size{area.width(), area.height()};
    const double sx = area.width() / laidOut.width, sy = area.height() / laidOut.height;
    const QRectF onCanvas = toQRect(scaled ? preview::pipOverlayRect(config, laidOut) : config.overlayRect(laidOut));
    const QRectF r(area.left() + onCanvas.x() * sx, area.top() + onCanvas.y() * sy, onCanvas.width() * sx,
                   onCanvas.height() * sy);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // The look's lengths as the picture draws them, on the area.
    const double scale = scaled ? preview::pipLookScale(laidOut) * sx : 1;
    // The finite check has to come first, because std::max would hand a NaN radius straight
    // through. Negative lengths count as 0.
    const double radius = std::isfinite(config.cornerRadius) ? std::max(config.cornerRadius, 0.0) * scale : 0;
    outline.addRoundedRect(r, radius, radius);
    const double width = std::isfinite(config.borderWidth) ? std::max(config.borderWidth, 0.0) * scale : 0;
    // A pen of width 0 is a one-pixel hairline in Qt, so "no border" has to skip the stroke
    // altogether.
    if (width > 0) {
        painter.setPen(QPen(inspectors::whiteAt(0.5), width));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
    }
    painter.setPen(inspectors::whiteAt(0.5));
    painter.setFont(inspectors::rackFont(11, QFont::Normal));
    painter.drawText(r, Qt::AlignCenter, QStringLiteral("PiP"));
    painter.restore();
}

PiPSketch::PiPSketch(QWidget* parent) : QWidget(parent) {
    setFixedHeight(150);
}

void PiPSketch::setConfig(const model::PiPConfig& config) {
    config_ = config;
    update();
}

QRectF PiPSketch::frameRect() const {
    QSizeF card(width(), width() * 9.0 / 16.0);
    if (card.height() > height())
        card = QSizeF(height() * 16.0 / 9.0, height());
    return {(width() - card.width()) / 2, (height() - card.height()) / 2, card.width(), card.height()};
}

// The look is laid out on a frame with its origin at 0, 0 and then moved to where the grey card
// sits in the widget.
QRectF PiPSketch::overlayRect() const {
    const QRectF frame = frameRect();
    return toQRect(config_.overlayRect({frame.width(), frame.height()})).translated(frame.topLeft());
}

void PiPSketch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath grey;
    grey.addRoundedRect(frameRect(), 8, 8);
    painter.fillPath(grey, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.2f));
    QPainterPath pip;
    const double radius = std::isfinite(config_.cornerRadius) ? std::max(sketchCornerRadius(), 0.0) : 0;
    pip.addRoundedRect(overlayRect(), radius, radius);
    painter.fillPath(pip, QColor::fromRgbF(0xDD / 255.0f, 0x2B / 255.0f, 0x23 / 255.0f, 0.5f));
}

// Builds the rows from top to bottom and connects each control to write(). No control is given a
// value here; that is left to refresh().
PiPSettingsSheet::PiPSettingsSheet(editor::TimelineEditor& editor, QWidget* parent) : QDialog(parent), editor_(editor) {
    setWindowTitle(QStringLiteral("Picture-in-Picture Settings"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(350, 450);
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(20);
    auto* title = new QLabel(QStringLiteral("Picture-in-Picture Settings"), this);
    title->setFont(inspectors::rackFont(13, QFont::DemiBold));
    title->setAlignment(Qt::AlignCenter);
    stack->addWidget(title);

    auto* positionRow = new QHBoxLayout;
    positionRow->addWidget(new QLabel(QStringLiteral("Position"), this));
    position_ = new QComboBox(this);
    for (const Position position : kPositions)
        position_->addItem(enumText(position));
    // activated comes from a user's choice and not from setCurrentIndex(), so refresh() cannot
    // write the position back.
    connect(position_, &QComboBox::activated, this,
            [this](int index) { write([index](model::PiPConfig& c) { c.position = kPositions[index]; }); });
    positionRow->addWidget(position_, 1);
    stack->addLayout(positionRow);

    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(new QLabel(QStringLiteral("Size"), this));
    size_ = new QButtonGroup(this);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    for (int i = 0; i < 3; ++i) {
        auto* segment = new QPushButton(enumText(kSizes[i]), this);
        segment->setCheckable(true);
        size_->addButton(segment, i);
        segments->addWidget(segment);
    }
    // idClicked is not sent by setChecked(), which is why refresh() needs no blocker for the size
    // group.
    connect(size_, &QButtonGroup::idClicked, this,
            [this](int id) { write([id](model::PiPConfig& c) { c.size = kSizes[id]; }); });
    sizeRow->addLayout(segments, 1);
    stack->addLayout(sizeRow);

    auto* radiusRow = new QHBoxLayout;
    radiusRow->addWidget(new QLabel(QStringLiteral("Corner Radius"), this));
    radius_ = new QSlider(Qt::Horizontal, this);
    // QSlider counts in whole numbers, so the radius is kept in hundredths: the range is 0 to
    // 3000, and position 1250 stands for 12.5.
    radius_->setRange(0, static_cast<int>(kMaxRadius) * kRadiusSteps);
    connect(radius_, &QSlider::actionTriggered, this, [this](int) {
        // When actionTriggered arrives, sliderPosition() already has the new place but value()
        // does not yet, so value() would give the radius before this move.
        const double radius = static_cast<double>(radius_->sliderPosition()) / kRadiusSteps;
        write([radius](model::PiPConfig& c) { c.cornerRadius = radius; });
    });
    radiusRow->addWidget(radius_, 1);
    radiusLabel_ = new QLabel(this);
    radiusLabel_->setFixedWidth(30);
    radiusRow->addWidget(radiusLabel_);
    stack->addLayout(radiusRow);

    border_ = new QCheckBox(QStringLiteral("Border"), this);
    // Ticking stores a width of 2 and unticking stores 0. Any other positive width in the project
    // shows as ticked, and is lost once the box is unticked and ticked again.
    connect(border_, &QCheckBox::clicked, this,
            [this](bool on) { write([on](model::PiPConfig& c) { c.borderWidth = on ? 2 : 0; }); });
    stack->addWidget(border_);
    shadow_ = new QCheckBox(QStringLiteral("Shadow"), this);
    connect(shadow_, &QCheckBox::clicked, this,
            [this](bool on) { write([on](model::PiPConfig& c) { c.shadow = on; }); });
    stack->addWidget(shadow_);

    sketch_ = new PiPSketch(this);
    stack->addWidget(sketch_);
    stack->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(shortcut, &QShortcut::activated, this, &QDialog::accept);
    stack->addWidget(done, 0, Qt::AlignCenter);

    // Bound last because refresh() uses every control created above. With the sheet as the context
    // object, the binding is tied to its lifetime.
    ui::bindPublished<model::TimelineProject>(editor_.project(), this, [this](const auto&) { refresh(); });
}

// The single way from the controls to the project. The controls are not touched here; they follow
// through refresh(). The change is captured by reference, which relies on the editor running it
// before the call returns.
void PiPSettingsSheet::write(const std::function<void(model::PiPConfig&)>& change) {
    editor_.changeProjectWithoutUndo([&change](model::TimelineProject& project) { change(project.pipConfig); });
}

void PiPSettingsSheet::refresh() {
    const model::PiPConfig& config = editor_.currentProject().pipConfig;
    // Keeps anything connected to these controls quiet while they are brought in line with the
    // project.
    const QSignalBlocker blockPosition(position_), blockRadius(radius_), blockBorder(border_), blockShadow(shadow_);
    for (int i = 0; i < 5; ++i) {
        if (kPositions[i] == config.position)
            position_->setCurrentIndex(i);
    }
    // The group is exclusive, QButtonGroup's default, so checking one segment unchecks the others.
    for (int i = 0; i < 3; ++i) {
        if (kSizes[i] == config.size)
            size_->button(i)->setChecked(true);
    }
    // During a drag the slider stays under the user's hand; the label and the sketch still follow
    // the project.
    if (!radius_->isSliderDown()) {
        const double radius = std::isfinite(config.cornerRadius) ? std::clamp(config.cornerRadius, 0.0, kMaxRadius) : 0;
        // Rounding keeps the round trip exact: position 29 is stored as 0.29, and 0.29 * 100 is
        // just under 29 in floating point, so a plain cast would move the slider back to 28.
        radius_->setValue(static_cast<int>(std::lround(radius * kRadiusSteps)));
    }
    radiusLabel_->setText(QString::fromStdString(wholeNumberText(config.cornerRadius)));
    border_->setChecked(config.borderWidth > 0);
    shadow_->setChecked(config.shadow);
    sketch_->setConfig(config);
}

}  // namespace glimra::editor_window
