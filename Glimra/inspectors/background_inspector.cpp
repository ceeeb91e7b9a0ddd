/*
 * Shows and edits the project's background and cursor highlight, and paints the preset swatches
 * and the custom image's thumbnail. The constructor builds the preset grid, image rows, look
 * section and cursor section once; their controls hand changes to rule functions that act on the
 * editor. A change of the project or of the render size leads back to refresh, which rewrites the
 * controls from the current project and hides the groups that do not apply. Presets, particle
 * chips and density buttons are matched to their values by index, so the order they are built in
 * matters. Dialogs come in as replaceable functions, and the image actions share one cleanup
 * object.
 */
#include "Glimra/inspectors/background_inspector.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Glimra/inspectors/core/background_rules.h"
#include "Glimra/inspectors/rack_painting.h"
#include "Glimra/model/background_library.h"
#include "Glimra/model/color.h"
#include "Glimra/model/editor_palette.h"
#include "platform/foundation/enum_strings.h"
#include "platform/ui/published_signal.h"
#include "platform/ui/symbol_icons.h"

namespace glimra::inspectors {
namespace {

using model::VideoBackground;
using Style = VideoBackground::BackgroundStyle;
using Particles = VideoBackground::ParticleOverlayStyle;
using Density = VideoBackground::ParticleDensity;

// The preset grid's columns are at least this wide, 6 px apart.
constexpr int kPresetMinimumWidth = 50;
constexpr int kPresetSpacing = 6;

QColor accent() {
    return toQColor(model::editorPalette().accent);
}

QColor colorOf(const std::string& hex) {
    return toQColor(model::colorFromHex(hex));
}

// The stored image scaled to fill the thumbnail, cropped to its middle.
QPixmap thumbnailOf(const graphics::Frame& frame, QSize size, qreal ratio) {
    // This QImage borrows the frame's pixels without copying them, so it must not outlive the
    // frame. That holds here, because what is returned is a pixmap with pixels of its own.
    const QImage image(frame.pixels(), frame.width(), frame.height(), frame.stride(),
                       QImage::Format_ARGB32_Premultiplied);
    // From here on sizes are in device pixels. An 86 x 48 thumbnail at ratio 2 has a target of 172
    // x 96; a square picture is then scaled to 172 x 172 to cover it, and the copy starts (172 -
    // 96) / 2 = 38 pixels down, losing as much at the top as at the bottom.
    const QSize target = size * ratio;
    const QImage scaled = image.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QImage cropped = scaled.copy((scaled.width() - target.width()) / 2, (scaled.height() - target.height()) / 2,
                                       target.width(), target.height());
    QPixmap pixmap(target);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, target.width(), target.height()), 6 * ratio, 6 * ratio);
    painter.setClipPath(clip);
    painter.drawImage(0, 0, cropped);
    // The pen straddles the path, so with the clip still set the outer half of the outline would
    // be cut away at the rounded corners.
    painter.setClipping(false);
    painter.setPen(QPen(whiteAt(0.12), ratio));
    painter.drawPath(clip);
    painter.end();
    // The ratio is set only after painting has ended. Until then the painter works in device
    // pixels, which is why the corner radius and the pen width above are multiplied by the ratio.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// Stands in when the image cannot be loaded. Unlike in thumbnailOf, the ratio is set before
// painting, so the coordinates here are logical and need no scaling: in an 86 x 48 thumbnail the
// 14 px symbol goes to (36, 17).
QPixmap placeholderThumbnail(QSize size, qreal ratio) {
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintRoundedRect(painter, QRectF(0, 0, size.width(), size.height()), 6, whiteAt(0.06));
    const QPixmap symbol = ui::symbolPixmap("photo", whiteAt(0.5), 14, ratio);
    if (!symbol.isNull())
        painter.drawPixmap((size.width() - 14) / 2, (size.height() - 14) / 2, symbol);
    return pixmap;
}

}  // namespace

// The dialogs backed by Qt's own windows. Callers test each function before calling it, so a set
// with some of them left empty also works: the matching button then does nothing, or the alert is
// not shown.
BackgroundInspectorDialogs BackgroundInspectorDialogs::standard() {
    BackgroundInspectorDialogs dialogs;
    dialogs.choosePNG = [](QWidget* parent) {
        Choice choice;
        // Any still picture the import decodes; the bytes decide, so "All files" lets a misnamed one in.
        const QString file = QFileDialog::getOpenFileName(
            parent, QStringLiteral("Choose an image"), {},
            QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.gif *.bmp *.tif *.tiff *.qoi *.jp2 *.j2k *.psd *.exr "
                           "*.dds *.pcx *.ppm *.pgm *.pbm *.pam *.sgi *.xbm *.xpm);;All files (*)"));
        // Cancelling gives an empty name, and the choice then goes back with no files in it.
        if (!file.isEmpty())
            choice.files.push_back(std::filesystem::path(file.toStdString()));
        return choice;
    };
    dialogs.chooseColor = [](QWidget* parent, const QColor& current) -> std::optional<QColor> {
        const QColor picked = QColorDialog::getColor(current, parent);
        // QColorDialog reports a cancelled dialog as an invalid colour; nullopt tells the caller
        // to leave the stored colour alone.
        return picked.isValid() ? std::optional(picked) : std::nullopt;
    };
    dialogs.presentAlert = [](QWidget* parent, const QString& title, const QString& message) {
        QMessageBox box(QMessageBox::Warning, title, message, QMessageBox::Ok, parent);
        box.exec();
    };
    return dialogs;
}

// ---- BackgroundPresetButton

BackgroundPresetButton::BackgroundPresetButton(const QString& name, const VideoBackground& background, QWidget* parent)
    : QPushButton(parent), name_(name), background_(background) {
    setFixedHeight(44);
    // Has to agree with kPresetMinimumWidth, by which resizeEvent works out how many columns fit.
    // A larger value here would make the grid wider than the panel it was counted for.
    setMinimumWidth(50);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(name);
}

void BackgroundPresetButton::setSelected(bool selected) {
    selected_ = selected;
    update();
}

// Paints in layers: the swatch, a pale inner rectangle, the caption with its shadow, and last the
// selection ring, so that nothing covers the ring.
void BackgroundPresetButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel so that a 1 px outline falls on whole pixels and is not cut at the
    // widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (background_.style == Style::none) {
        painter.setPen(QPen(whiteAt(0.1), 1));
        painter.setBrush(Qt::black);
    } else if (background_.style == Style::solid) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colorOf(background_.primaryColor));
    } else {
        // Reached by every style other than none and solid, frosted glass included, so the colours
        // of such a preset show as a diagonal gradient from primary to secondary.
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, colorOf(background_.primaryColor));
        gradient.setColorAt(1, colorOf(background_.secondaryColor));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
    }
    painter.drawRoundedRect(box, 6, 6);
    if (background_.style != Style::none)
        paintRoundedRect(painter, QRectF(rect()).adjusted(6, 6, -6, -6), 3, whiteAt(0.15));
    // The caption reads dark on a light swatch, and wraps (or, a word too long, ends in an
    // ellipsis) where the button is narrower than it.
    const QFont font = rackFont(8, QFont::Medium);
    painter.setFont(font);
    const QRect area = rect().adjusted(3, 2, -3, -2);
    const QFontMetrics metrics(font);
    int flags = Qt::AlignCenter | Qt::TextWordWrap;
    QString caption = name_;
    // Measured with wrapping on: the width overflows when a single word is too long, the height
    // when there are too many lines. In both cases wrapping is dropped and the whole name is cut
    // to one line. On a 50 x 44 button the caption has 44 x 40 to fit in.
    const QRect needed = metrics.boundingRect(area, flags, caption);
    if (needed.width() > area.width() || needed.height() > area.height()) {
        caption = metrics.elidedText(caption, Qt::ElideRight, area.width());
        flags = Qt::AlignCenter;
    }
    // The caption is drawn twice, first in the opposite tone one pixel lower as a shadow and then
    // in its own tone on top. Swapping the two calls would put the shadow over the text.
    const bool light = presetSwatchIsLight(background_);
    painter.setPen(light ? whiteAt(0.5) : QColor(0, 0, 0, 160));
    painter.drawText(area.translated(0, 1), flags, caption);
    painter.setPen(light ? QColor(0, 0, 0, 200) : whiteAt(0.8));
    painter.drawText(area, flags, caption);
    if (selected_) {
        painter.setPen(QPen(accent(), 2));
        // Without this the ring's rounded rectangle would be filled with the brush last set and
        // cover the swatch and the caption. The 1 px inset keeps the 2 px pen wholly inside the
        // widget.
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

// ---- BackgroundInspector

BackgroundInspector::BackgroundInspector(editor::TimelineEditor& editor, BackgroundInspectorDialogs dialogs,
                                         QWidget* parent)
    : QWidget(parent),
      editor_(editor),
      dialogs_(std::move(dialogs)),
      cleanup_(std::make_unique<BackgroundImageCleanup>(editor)) {
    // The order of the build calls is the order of the sections from top to bottom. All of them
    // must come before refresh, which dereferences the widgets they create.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(makeRackLabel(QStringLiteral("Background"), rackFont(13, QFont::DemiBold), Qt::white, this));
    buildPresetGrid(column);
    column->addWidget(makeDivider(this));
    buildImageRows(column);
    buildLookSection(column);
    buildCursorSection(column);
    column->addStretch(1);
    connect(new ui::PublishedSignal(editor_.project(), this), &ui::PublishedSignal::changed, this,
            [this] { refresh(); });
    // The canvas label depends on the render size, which is published apart from the project and
    // so needs a subscription of its own.
    connect(new ui::PublishedSignal(editor_.actualRenderSize(), this), &ui::PublishedSignal::changed, this,
            [this] { refresh(); });
    refresh();
}

BackgroundInspector::~BackgroundInspector() = default;

void BackgroundInspector::buildPresetGrid(QVBoxLayout* column) {
    presetGrid_ = new QGridLayout;
    presetGrid_->setSpacing(kPresetSpacing);
    for (const auto& [name, background] : VideoBackground::presets()) {
        auto* button = new BackgroundPresetButton(qText(name), background, this);
        // The handler keeps a reference to the entry in VideoBackground::presets(), not a copy, so
        // that list must stay in place for as long as the buttons exist. refresh also relies on
        // button i belonging to entry i.
        connect(button, &QPushButton::clicked, this,
                [this, &background = background] { applyBackgroundPreset(editor_, *cleanup_, background); });
        presetButtons_.push_back(button);
    }
    // A first arrangement, so that the grid is filled before the first resize event brings the
    // real width.
    layOutPresets(4);
    column->addLayout(presetGrid_);
}

// Places the buttons row by row; with 4 columns, button 5 goes to row 1, column 1. columns must be
// at least 1, as it is a divisor. An unchanged count returns early, so most steps of a window drag
// move nothing.
void BackgroundInspector::layOutPresets(int columns) {
    if (columns == presetColumns_)
        return;
    presetColumns_ = columns;
    // removeWidget only takes a button out of the layout; it stays a child of the inspector and is
    // added again below at its new cell.
    for (BackgroundPresetButton* button : presetButtons_)
        presetGrid_->removeWidget(button);
    for (int i = 0; i < int(presetButtons_.size()); ++i)
        presetGrid_->addWidget(presetButtons_[size_t(i)], i / columns, i % columns);
}

// n columns have n - 1 gaps, hence the extra spacing added to the width before dividing. At 300
// px, 306 / 56 gives 5 columns, which need 274 px, while 6 would need 330. The lower bound of 1
// covers widths below a single column, where the division gives 0.
void BackgroundInspector::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // As many columns of at least the minimum width as fit.
    layOutPresets(std::max(1, (width() + kPresetSpacing) / (kPresetMinimumWidth + kPresetSpacing)));
}

// Makes the import button with the canvas size beside it, and below them the row describing the
// custom image. Texts and the button's title are left empty for refresh, which also hides the
// lower row while the project has no custom image.
void BackgroundInspector::buildImageRows(QVBoxLayout* column) {
    auto* imageRow = new QHBoxLayout;
    imageRow->setSpacing(10);
    imageButton_ = new QPushButton(this);
    imageButton_->setFont(rackFont(11, QFont::DemiBold));
    imageButton_->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; "
                                               "border-radius: 5px; padding: 4px 10px; }")
                                    .arg(accent().name()));
    connect(imageButton_, &QPushButton::clicked, this, [this] { importPressed(); });
    imageRow->addWidget(imageButton_);
    imageRow->addStretch(1);
    canvasLabel_ = makeRackLabel({}, rackFont(10, QFont::Normal), whiteAt(0.55), this);
    imageRow->addWidget(canvasLabel_);
    column->addLayout(imageRow);

    customRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(customRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    thumbnail_ = new QLabel(customRow_);
    // This fixed size is also the size the thumbnail is rendered for, so a change here carries
    // through to refreshThumbnail.
    thumbnail_->setFixedSize(86, 48);
    row->addWidget(thumbnail_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    customName_ = makeRackLabel({}, rackFont(11, QFont::DemiBold), whiteAt(0.85), customRow_);
    texts->addWidget(customName_);
    customSize_ = makeRackLabel({}, rackFont(10, QFont::Normal, true), whiteAt(0.6), customRow_);
    texts->addWidget(customSize_);
    texts->addWidget(
        makeRackLabel(QStringLiteral("Auto-fit to canvas"), rackFont(10, QFont::Normal), whiteAt(0.45), customRow_));
    row->addLayout(texts);
    row->addStretch(1);
    removeImage_ = new QPushButton(customRow_);
    removeImage_->setIcon(ui::symbolIcon("trash", QColor(0xF8, 0x71, 0x71), 12));
    removeImage_->setAccessibleName(QStringLiteral("Remove Image"));
    connect(removeImage_, &QPushButton::clicked, this, [this] { removeCustomImage(editor_, *cleanup_); });
    row->addWidget(removeImage_);
    column->addWidget(customRow_);
}

// Adds the two things every slider of this inspector needs on top of the plain row: the function
// that stores its value and the undo grouping for a drag. value may be null, as for Saturation and
// Noise, which have no number beside them to update.
DoubleSlider* BackgroundInspector::addSlider(QVBoxLayout* rows, QWidget* parent, const QString& label, double minimum,
                                             double maximum, int valueWidth, std::function<void(double)> write,
                                             QLabel** value) {
    DoubleSlider* slider = addSliderRow(rows, parent, label, minimum, maximum, valueWidth, value);
    slider->onValue = std::move(write);
    groupUndoWhileDragged(*slider, editor_);
    return slider;
}

// Ties a button to a colour through two functions. read is called at each click and each refresh,
// so the dialog opens on the project's colour of that moment and not on the one from when the well
// was built.
QPushButton* BackgroundInspector::addColorWell(QVBoxLayout* rows, QWidget* parent, const QString& label,
                                               std::function<std::string()> read,
                                               std::function<void(const std::string&)> write) {
    auto* row = new QHBoxLayout;
    row->addWidget(makeRowLabel(label, parent));
    row->addStretch(1);
    auto* well = new QPushButton(parent);
    well->setFixedSize(36, 18);
    well->setAccessibleName(label);
    // read is copied here because the refresher below moves from it. The two statements must keep
    // this order, or the click handler would be left with an empty function.
    connect(well, &QPushButton::clicked, this, [this, read, write = std::move(write)] {
        if (!dialogs_.chooseColor)
            return;
        if (const auto picked = dialogs_.chooseColor(this, colorOf(read())))
            write(hexColorString(picked->redF(), picked->greenF(), picked->blueF()));
    });
    // The wells have no entry of their own in refresh; it runs this list instead. A well built
    // without a refresher would keep its old colour on screen after a change.
    wellRefreshers_.push_back([well, read = std::move(read)] {
        well->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid rgba(255,255,255,60); "
                                           "border-radius: 4px; }")
                                .arg(colorOf(read()).name()));
    });
    row->addWidget(well);
    rows->addLayout(row);
    return well;
}

void BackgroundInspector::buildLookSection(QVBoxLayout* column) {
    lookSection_ = new QWidget(this);
    auto* rows = new QVBoxLayout(lookSection_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    rows->addWidget(makeDivider(lookSection_));
    // Turns a pointer to a VideoBackground member into the function that writes a slider's value
    // to it. The outer lambda's captures are copies, so the result can be stored in the slider
    // after this method returns; the inner one refers to value and is good only during the call.
    const auto field = [this](auto member) {
        return
            [this, member](double value) { changeBackground(editor_, [&](VideoBackground& b) { b.*member = value; }); };
    };

    // Gathered in a widget of their own so that refresh can show or hide them together, by whether
    // the style is frosted glass.
    frostedRows_ = new QWidget(lookSection_);
    auto* frosted = new QVBoxLayout(frostedRows_);
    frosted->setContentsMargins(0, 0, 0, 0);
    frosted->setSpacing(8);
    blur_ = addSlider(frosted, frostedRows_, QStringLiteral("Blur"), 15, 50, 24,
                      field(&VideoBackground::frostedBlurRadius), &blurValue_);
    tintWell_ = addColorWell(
        frosted, frostedRows_, QStringLiteral("Tint"),
        [this] { return editor_.currentProject().background.frostedTintColor; },
        [this](const std::string& hex) {
            changeBackground(
                editor_, [&](VideoBackground& b) { b.frostedTintColor = hex; }, false);
        });
    saturation_ = addSlider(frosted, frostedRows_, QStringLiteral("Saturation"), 1.0, 2.5, 0,
                            field(&VideoBackground::frostedSaturationBoost), nullptr);
    noise_ = addSlider(frosted, frostedRows_, QStringLiteral("Noise"), 0, 0.1, 0,
                       field(&VideoBackground::frostedNoiseAmount), nullptr);
    rows->addWidget(frostedRows_);

    inset_ = addSlider(rows, lookSection_, QStringLiteral("Inset"), 0, 0.09, 30, field(&VideoBackground::insetPercent),
                       &insetValue_);
    corners_ = addSlider(rows, lookSection_, QStringLiteral("Corners"), 0, 40, 30,
                         field(&VideoBackground::cornerRadius), &cornersValue_);
    shadow_ = makeToggle(QStringLiteral("Shadow"), whiteAt(0.5), lookSection_);
    // As clicked is not emitted by setChecked, refresh can set this box without causing another
    // change. The other toggles of this inspector are wired the same way.
    connect(shadow_, &QCheckBox::clicked, this,
            [this](bool on) { changeBackground(editor_, [&](VideoBackground& b) { b.shadowEnabled = on; }); });
    rows->addWidget(shadow_);
    rows->addWidget(makeDivider(lookSection_));
    particleToggle_ = makeToggle(QStringLiteral("Particle Overlay"), whiteAt(0.7), lookSection_);
    connect(particleToggle_, &QCheckBox::clicked, this,
            [this](bool on) { changeBackground(editor_, [&](VideoBackground& b) { b.particleOverlayEnabled = on; }); });
    rows->addWidget(particleToggle_);

    particleRows_ = new QWidget(lookSection_);
    auto* particles = new QVBoxLayout(particleRows_);
    particles->setContentsMargins(0, 0, 0, 0);
    particles->setSpacing(8);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(4);
    // These entries must stand in the order of EnumStrings<Particles>::kTable: refresh compares
    // chip i with row i of that table, so another order here would light up the wrong chip.
    const std::pair<Particles, const char*> chipSymbols[] = {
        {Particles::bokeh, "circle.hexagongrid"}, {Particles::dust, "sparkles"}, {Particles::sparkle, "star.fill"}};
    for (const auto& [style, symbol] : chipSymbols) {
        auto* chip = new PillButton(qText(enumToString(style)), particleRows_, symbol);
        chip->setFont(rackFont(9, QFont::Normal));
        chip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // style is captured by value because chipSymbols is a local array, gone by the time a chip
        // is clicked.
        connect(chip, &QPushButton::clicked, this, [this, style = style] { selectParticleStyle(editor_, style); });
        chips->addWidget(chip, 1);
        particleChips_.push_back(chip);
    }
    particles->addLayout(chips);
    auto* density = new QHBoxLayout;
    density->setSpacing(2);
    density->addWidget(makeRowLabel(QStringLiteral("Density"), particleRows_));
    density->addStretch(1);
    // Built straight from the enum's table, which gives the button order that refresh counts on.
    for (const auto& [value, name] : EnumStrings<Density>::kTable) {
        auto* button = new PillButton(qText(name), particleRows_);
        button->setFont(rackFont(10, QFont::Normal));
        connect(button, &QPushButton::clicked, this, [this, value = value] {
            changeBackground(editor_, [&](VideoBackground& b) { b.particleDensity = value; });
        });
        density->addWidget(button);
        densityButtons_.push_back(button);
    }
    particles->addLayout(density);
    particleOpacity_ = addSlider(particles, particleRows_, QStringLiteral("Opacity"), 0.1, 0.6, 30,
                                 field(&VideoBackground::particleOpacity), &particleOpacityValue_);
    rows->addWidget(particleRows_);
    column->addWidget(lookSection_);
}

// Edits the project's cursor highlight, not its background, so the setters go through
// changeCursorHighlight and are written out instead of using the field helper of the look section.
void BackgroundInspector::buildCursorSection(QVBoxLayout* column) {
    cursorSection_ = new QWidget(this);
    auto* rows = new QVBoxLayout(cursorSection_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    rows->addWidget(makeDivider(cursorSection_));
    using Config = model::CursorHighlightConfig;
    glowToggle_ = makeToggle(QStringLiteral("Cursor Glow"), whiteAt(0.7), cursorSection_);
    connect(glowToggle_, &QCheckBox::clicked, this,
            [this](bool on) { changeCursorHighlight(editor_, [&](Config& c) { c.enabled = on; }); });
    rows->addWidget(glowToggle_);
    glowRows_ = new QWidget(cursorSection_);
    auto* glow = new QVBoxLayout(glowRows_);
    glow->setContentsMargins(0, 0, 0, 0);
    glow->setSpacing(8);
    glowWell_ = addColorWell(
        glow, glowRows_, QStringLiteral("Color"), [this] { return editor_.currentProject().cursorHighlight.glowColor; },
        [this](const std::string& hex) { changeCursorHighlight(editor_, [&](Config& c) { c.glowColor = hex; }); });
    glowRadius_ = addSlider(
        glow, glowRows_, QStringLiteral("Radius"), 10, 50, 24,
        [this](double value) { changeCursorHighlight(editor_, [&](Config& c) { c.glowRadius = value; }); },
        &glowRadiusValue_);
    glowOpacity_ = addSlider(
        glow, glowRows_, QStringLiteral("Opacity"), 0.1, 0.8, 30,
        [this](double value) { changeCursorHighlight(editor_, [&](Config& c) { c.glowOpacity = value; }); },
        &glowOpacityValue_);
    rows->addWidget(glowRows_);
    // Placed outside glowRows_, so the ripple can still be switched while the glow is off and its
    // rows are hidden.
    ripple_ = makeToggle(QStringLiteral("Click Ripple"), whiteAt(0.7), cursorSection_);
    connect(ripple_, &QCheckBox::clicked, this,
            [this](bool on) { changeCursorHighlight(editor_, [&](Config& c) { c.clickRippleEnabled = on; }); });
    rows->addWidget(ripple_);
    column->addWidget(cursorSection_);
}

// Runs an import from the file dialog to the alert. The choice is passed on as it is, even when it
// holds no files, and handleImportResult decides what that means; an alert appears only if it
// returns a message.
void BackgroundInspector::importPressed() {
    if (!dialogs_.choosePNG)
        return;
    const BackgroundInspectorDialogs::Choice choice = dialogs_.choosePNG(this);
    const std::optional<std::string> error = handleImportResult(editor_, *cleanup_, choice.files, choice.error);
    if (error && dialogs_.presentAlert)
        dialogs_.presentAlert(this, QStringLiteral("Background Import Failed"), qText(*error));
}

QString BackgroundInspector::canvasText() const {
    return canvasLabel_->text();
}

QString BackgroundInspector::customImageNameText() const {
    return customName_->text();
}

QString BackgroundInspector::insetText() const {
    return insetValue_->text();
}

QString BackgroundInspector::particleOpacityText() const {
    return particleOpacityValue_->text();
}

// refresh runs on every project change, also for a slider that has nothing to do with the image,
// so loading is skipped while the path is the same and the label has a pixmap (a null pixmap has
// cache key 0). A placeholder counts as a pixmap too, so a failed load is tried again only once
// the path changes.
void BackgroundInspector::refreshThumbnail(const VideoBackground& background) {
    if (thumbnailPath_ == background.customImageRelativePath && thumbnail_->pixmap().cacheKey() != 0)
        return;
    thumbnailPath_ = background.customImageRelativePath;
    const graphics::Frame image =
        model::loadBackgroundImage(editor_.projectStore().folders(), background.customImageRelativePath);
    const qreal ratio = devicePixelRatioF();
    thumbnail_->setPixmap(image ? thumbnailOf(image, thumbnail_->size(), ratio)
                                : placeholderThumbnail(thumbnail_->size(), ratio));
}

// Copies the whole project state into the controls, in the order they were built. The groups are
// hidden by what the project holds, but most of their values are written regardless, so a group is
// up to date as soon as it is shown.
void BackgroundInspector::refresh() {
    const model::TimelineProject& project = editor_.currentProject();
    const VideoBackground& background = project.background;
    for (size_t i = 0; i < presetButtons_.size(); ++i)
        presetButtons_[i]->setSelected(backgroundPresetSelected(background, VideoBackground::presets()[i].second));

    const bool hasImage = background.hasCustomImage();
    imageButton_->setText(qText(imageButtonTitle(background)));
    imageButton_->setIcon(
        ui::symbolIcon(hasImage ? "arrow.triangle.2.circlepath" : "square.and.arrow.up", Qt::white, 11));
    canvasLabel_->setText(qText(canvasSizeText(labelledCanvasSize(editor_))));
    customRow_->setVisible(hasImage);
    // Without an image the row keeps its last texts and thumbnail while hidden. If an image with
    // the same path comes back, the kept pixmap is used again without loading.
    if (hasImage) {
        customName_->setText(qText(customImageName(background)));
        customSize_->setText(qText(customImageSizeText(background)));
        refreshThumbnail(background);
    }

    // Style none hides the entire section, the particle controls included, whatever their own
    // flags say; the frosted rows need their exact style on top of that.
    lookSection_->setVisible(background.style != Style::none);
    frostedRows_->setVisible(background.style == Style::frostedGlass);
    blur_->setDoubleValue(background.frostedBlurRadius);
    blurValue_->setText(qText(backgroundIntegerText(background.frostedBlurRadius)));
    saturation_->setDoubleValue(background.frostedSaturationBoost);
    noise_->setDoubleValue(background.frostedNoiseAmount);
    inset_->setDoubleValue(background.insetPercent);
    insetValue_->setText(qText(backgroundPercentText(background.insetPercent)));
    corners_->setDoubleValue(background.cornerRadius);
    cornersValue_->setText(qText(backgroundIntegerText(background.cornerRadius)));
    {
        // Both blockers last to the end of this scope and mute signals such as toggled while the
        // stored flags are shown.
        const QSignalBlocker a(shadow_), b(particleToggle_);
        shadow_->setChecked(background.shadowEnabled);
        particleToggle_->setChecked(background.particleOverlayEnabled);
    }
    particleRows_->setVisible(background.particleOverlayEnabled);
    QColor wash = accent();
    wash.setAlphaF(0.2f);
    // The index pairs each chip with a table row, and each chip gets a full new look, so the one
    // chosen before falls back to the plain style in the same pass.
    for (size_t i = 0; i < particleChips_.size(); ++i) {
        const bool chosen = EnumStrings<Particles>::kTable[i].first == background.particleStyle;
        PillButton::Look look;
        look.text = chosen ? accent() : whiteAt(0.6);
        look.fill = chosen ? wash : whiteAt(0.05);
        look.radius = 4;
        look.paddingY = 4;
        look.centered = true;
        particleChips_[i]->setLook(look);
    }
    for (size_t i = 0; i < densityButtons_.size(); ++i) {
        const bool chosen = EnumStrings<Density>::kTable[i].first == background.particleDensity;
        PillButton::Look look;
        look.text = chosen ? QColor(Qt::white) : whiteAt(0.6);
        look.fill = chosen ? whiteAt(0.18) : whiteAt(0.05);
        look.radius = 4;
        look.paddingX = 8;
        densityButtons_[i]->setLook(look);
    }
    particleOpacity_->setDoubleValue(background.particleOpacity);
    particleOpacityValue_->setText(qText(backgroundPercentText(background.particleOpacity)));

    const model::CursorHighlightConfig& cursor = project.cursorHighlight;
    // Glow and ripple settings are offered only if cursor events were recorded; the stored
    // settings are left as they are when the section is hidden.
    cursorSection_->setVisible(!project.cursorEvents.empty());
    {
        const QSignalBlocker a(glowToggle_), b(ripple_);
        glowToggle_->setChecked(cursor.enabled);
        ripple_->setChecked(cursor.clickRippleEnabled);
    }
    glowRows_->setVisible(cursor.enabled);
    glowRadius_->setDoubleValue(cursor.glowRadius);
    glowRadiusValue_->setText(qText(backgroundIntegerText(cursor.glowRadius)));
    glowOpacity_->setDoubleValue(cursor.glowOpacity);
    glowOpacityValue_->setText(qText(backgroundPercentText(cursor.glowOpacity)));
    // Each refresher reads its colour from the editor again, so the wells follow changes made
    // elsewhere as well as those picked in the dialog.
    for (const auto& refreshWell : wellRefreshers_)
        refreshWell();
}

}  // namespace glimra::inspectors
