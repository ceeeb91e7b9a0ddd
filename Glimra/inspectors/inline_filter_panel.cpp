/*
 * Shows a project's filter layers and lets the user add one, switch between them, choose a look
 * and set its strength. Control runs in a loop: a press on a chip, tile or button calls into the
 * editor or the favourites, their change notices call refresh, and refresh brings chips, tabs,
 * tiles and the intensity row in line with the new state. Chips and tiles are rebuilt only when a
 * text key of what they show differs from the last one. Slider drags are wrapped in a begin and
 * end pair of live edits, tracked by gestureLayer_.
 */
#include "Glimra/inspectors/inline_filter_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Glimra/inspectors/core/filter_layers.h"
#include "Glimra/inspectors/rack_painting.h"
#include "Glimra/model/editor_palette.h"
#include "platform/foundation/enum_strings.h"
#include "platform/ui/published_signal.h"

namespace glimra::inspectors {
namespace {

QColor accent() {
    return toQColor(model::editorPalette().accent);
}

QColor accentWash() {
    return toQColor(model::editorPalette().accentTint);
}

PillButton::Look capsuleLook(bool selected, double idleTextOpacity, int paddingX) {
    PillButton::Look look;
    look.text = selected ? accent() : whiteAt(idleTextOpacity);
    look.fill = selected ? accentWash() : whiteAt(0.05);
    look.paddingX = paddingX;
    look.paddingY = 4;
    return look;
}

}  // namespace

InlineFilterPanel::InlineFilterPanel(editor::TimelineEditor& editor, render::FavoriteFiltersManager& favorites,
                                     std::function<void()> onClose, QWidget* parent)
    : InlinePanelFrame(parent), editor_(editor), favorites_(favorites), onClose_(std::move(onClose)) {
    buildHeader();
    chipRow_ = addScrollingRow(*this, 6, QFontMetrics(rackFont(10, QFont::DemiBold)).height() + 8);
    // Climbs from the layout to its content widget, then the viewport, then the scroll area, so
    // that hiding it removes the whole row. This depends on the nesting that addScrollingRow
    // builds.
    chipScroll_ = chipRow_->parentWidget()->parentWidget()->parentWidget();
    QHBoxLayout* tabRow = addScrollingRow(*this, 6, QFontMetrics(rackFont(11, QFont::Medium)).height() + 8);
    for (const render::FilterCategory category : render::allFilterCategories()) {
        auto* tab = new PillButton(qText(enumToString(category)), this);
        tab->setFont(rackFont(11, QFont::Medium));
        connect(tab, &QPushButton::clicked, this, [this, category] { selectCategory(category); });
        tabRow->insertWidget(tabRow->count() - 1, tab);
        tabs_.push_back(tab);
    }
    // 61 pixels: the 40 of the swatch, the 3 of spacing, 14 for the name and 4 for the padding of
    // 2 above and below.
    tileRow_ = addScrollingRow(*this, 8, 40 + 3 + 14 + 4, 2);

    buildIntensityRow();
    auto* tip = makeRackLabel(QStringLiteral("Stack tip: keep base at 80-100%, topcoat at 5-20%"),
                              rackFont(10, QFont::Medium), whiteAt(0.45), this);
    insetRow(rows())->addWidget(tip);

    for (auto* published : {static_cast<QObject*>(new ui::PublishedSignal(editor_.project(), this)),
                            static_cast<QObject*>(new ui::PublishedSignal(editor_.selectedEffectSegmentId(), this))})
        connect(static_cast<ui::PublishedSignal*>(published), &ui::PublishedSignal::changed, this,
                [this] { refresh(); });
    // The first call to the subscriber is dropped, since the refresh at the end of the constructor
    // already covers the starting state; later calls refresh.
    bool first = true;
    favoritesSubscription_ = favorites_.subscribe([this, first](const auto&) mutable {
        if (!std::exchange(first, false))
            refresh();
    });
    refresh();
}

InlineFilterPanel::~InlineFilterPanel() {
    // Closes a live edit left open by a drag in progress, which is why the editor must still exist
    // here.
    endIntensityGesture();
}

void InlineFilterPanel::buildHeader() {
    addLayer_ = new PillButton(QStringLiteral("Add Layer"), this, "plus");
    addLayer_->setFont(rackFont(11, QFont::DemiBold));
    addLayer_->setLook(capsuleLook(true, 1, 8));
    connect(addLayer_, &QPushButton::clicked, this, [this] { addLayerPressed(editor_); });
    close_ = addPanelHeader(
        *this, QStringLiteral("Filters"),
        [this] {
            if (onClose_)
                onClose_();
        },
        addLayer_);
}

void InlineFilterPanel::buildIntensityRow() {
    intensityRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(intensityRow_);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    row->addWidget(makeRackLabel(QStringLiteral("Intensity"), rackFont(11, QFont::Medium), whiteAt(0.5), this));
    intensity_ = new DoubleSlider(0.0, 1.6, intensityRow_);
    intensity_->setMaximumWidth(120);
    intensity_->setTint(accent());
    intensity_->onValue = [this](double value) { intensityChanged(value); };
    // The layer is noted at the press, so the release ends the edit on that same layer even if
    // refresh has since moved intensityLayer_ to another or cleared it.
    connect(intensity_, &QSlider::sliderPressed, this, [this] {
        if (intensityLayer_) {
            gestureLayer_ = intensityLayer_;
            editor_.beginEffectLiveEdit(*gestureLayer_);
        }
    });
    connect(intensity_, &QSlider::sliderReleased, this, [this] { endIntensityGesture(); });
    row->addWidget(intensity_);
    intensityValue_ = makeRackLabel({}, rackFont(11, QFont::Normal, true), whiteAt(0.7), intensityRow_);
    intensityValue_->setFixedWidth(42);
    intensityValue_->setAlignment(Qt::AlignCenter);
    row->addWidget(intensityValue_);
    row->addStretch(1);
    rows()->addWidget(intensityRow_);
}

QString InlineFilterPanel::intensityText() const {
    return intensityValue_->text();
}

void InlineFilterPanel::hideEvent(QHideEvent* event) {
    endIntensityGesture();
    InlinePanelFrame::hideEvent(event);
}

void InlineFilterPanel::endIntensityGesture() {
    // The exchange empties gestureLayer_ before the editor is called, so release, hide and
    // destruction can all come here and only the first ends the edit.
    if (const auto layer = std::exchange(gestureLayer_, std::nullopt))
        editor_.endEffectLiveEdit(*layer, editor::PreviewRebuildReason::visualStyle);
}

void InlineFilterPanel::intensityChanged(double value) {
    if (!intensityLayer_)
        return;
    // A change without a drag (keys, wheel) is a gesture of its own.
    const bool own = !gestureLayer_;
    // During a drag the edit opened at the press is still running, so only the value is sent;
    // otherwise this one change gets its own begin and end.
    if (own)
        editor_.beginEffectLiveEdit(*intensityLayer_);
    setFilterLayerIntensity(editor_, *intensityLayer_, float(value));
    if (own)
        editor_.endEffectLiveEdit(*intensityLayer_, editor::PreviewRebuildReason::visualStyle);
}

void InlineFilterPanel::selectCategory(render::FilterCategory category) {
    category_ = category;
    refresh();
}

// Reads the editor's state afresh and pushes it into the widgets; the slider does not write it
// back, because setDoubleValue blocks its signals.
void InlineFilterPanel::refresh() {
    const model::TimelineProject& project = editor_.currentProject();
    const std::vector<model::EffectSegment> layers = filterLayers(project);
    const std::optional<model::EffectSegment> selected = selectedFilterLayer(editor_);
    addLayer_->setEnabled(project.duration() > 0);

    rebuildChips(layers, selected ? std::optional(selected->id) : std::nullopt);
    for (size_t i = 0; i < tabs_.size(); ++i)
        tabs_[i]->setLook(capsuleLook(render::allFilterCategories()[i] == category_, 0.6, 10));
    rebuildTiles(selected ? selected->filterId : std::nullopt);

    // A layer without a look has no intensity to set, so the row hides and intensityLayer_ becomes
    // empty, which makes presses and changes of the slider do nothing.
    const bool showIntensity = selected && selected->filterId;
    intensityRow_->setVisible(showIntensity);
    intensityLayer_ = showIntensity ? std::optional(selected->id) : std::nullopt;
    if (showIntensity) {
        // Ignored while the handle is held, so a refresh caused by the drag itself does not pull
        // it away from the mouse; the text beside it still follows.
        intensity_->setDoubleValue(selected->filterIntensity);
        intensityValue_->setText(qText(filterIntensityText(selected->filterIntensity)));
    }
}

void InlineFilterPanel::rebuildChips(const std::vector<model::EffectSegment>& layers, std::optional<Uuid> selected) {
    // The key holds the selection, then each layer's id and look. With layers A (look x) and B (no
    // look) and A selected it reads "A|A:x|B:", so a change in selection, order or look triggers a
    // rebuild.
    std::string shown = selected ? selected->string() : std::string();
    for (const model::EffectSegment& layer : layers)
        shown += "|" + layer.id.string() + ":" + layer.filterId.value_or("");
    chipScroll_->setVisible(!layers.empty());
    if (shown == chipsShown_)
        return;
    chipsShown_ = shown;
    clearScrollingRow(chipRow_);
    chips_.clear();
    for (size_t i = 0; i < layers.size(); ++i) {
        auto* chip = new PillButton(qText(filterLayerChipTitle(i, layers[i])), this);
        chip->setFont(rackFont(10, QFont::DemiBold));
        chip->setLook(capsuleLook(layers[i].id == selected, 0.65, 8));
        const Uuid id = layers[i].id;
        connect(chip, &QPushButton::clicked, this, [this, id] { filterChipPressed(editor_, id); });
        chipRow_->insertWidget(chipRow_->count() - 1, chip);
        chips_.push_back(chip);
    }
}

void InlineFilterPanel::rebuildTiles(std::optional<model::CinematicFilterId> selectedLook) {
    const std::vector<render::CinematicFilter> presets =
        render::cinematicFiltersInCategory(category_, favorites_.favoriteIds());
    const bool noneSelected = noneTileSelected(editor_);
    // Covers the tab, the choice and the hearts: for category 2 with look x chosen and presets x
    // (a favourite) and y, the key is "2x|x*|y". Toggling a heart changes a star and so forces a
    // rebuild.
    std::string shown = std::to_string(int(category_)) + (noneSelected ? "N" : "") + selectedLook.value_or("");
    for (const render::CinematicFilter& preset : presets)
        shown += "|" + preset.id + (favorites_.isFavorite(preset.id) ? "*" : "");
    if (shown == tilesShown_)
        return;
    tilesShown_ = shown;
    clearScrollingRow(tileRow_);
    tiles_.clear();
    const auto add = [&](FilterThumbnailButton* tile) {
        tileRow_->insertWidget(tileRow_->count() - 1, tile);
        tiles_.push_back(tile);
    };
    QColor gray = QColor(Qt::gray);
    gray.setAlphaF(0.3f);
    QColor grayer = QColor(Qt::gray);
    grayer.setAlphaF(0.5f);
    add(new FilterThumbnailButton(
        QStringLiteral("None"), noneSelected, false, {gray, grayer}, [this] { noneTilePressed(editor_); }, {}, this));
    for (const render::CinematicFilter& preset : presets) {
        const auto swatch = render::previewSwatchColors(preset);
        std::vector<QColor> colors;
        for (const auto& colour : swatch)
            colors.push_back(QColor::fromRgbF(colour.r, colour.g, colour.b, colour.a));
        // The callbacks copy the preset and its id, because presets is local and gone by the time
        // a tile is pressed.
        add(new FilterThumbnailButton(
            qText(preset.name), selectedLook == preset.id, favorites_.isFavorite(preset.id), std::move(colors),
            [this, preset] { presetTilePressed(editor_, preset); },
            [this, id = preset.id] { favorites_.toggleFavorite(id); }, this));
    }
}

}  // namespace glimra::inspectors
