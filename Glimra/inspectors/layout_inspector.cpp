/*
 * Builds the layout panel's controls once, then keeps them in step with the project through a
 * single function, refresh(), which runs on project changes, playhead moves and showing. Input
 * flows the other way: a control's handler passes the picked value and the editor to a free
 * function, and the new state returns to the controls through refresh(). The handlers hang on
 * signals or callbacks that setting a value from code does not raise, so refreshing never turns
 * into an edit. The arrangement tiles and the start picker's items depend on the project, so they
 * are filled during refreshing and replaced only when their lists change.
 */
#include "Glimra/inspectors/layout_inspector.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Glimra/inspectors/core/layout_rules.h"
#include "Glimra/inspectors/core/transition_targets.h"
#include "Glimra/inspectors/rack_painting.h"
#include "Glimra/model/editor_palette.h"
#include "platform/foundation/enum_strings.h"
#include "platform/ui/published_signal.h"
#include "platform/ui/symbol_icons.h"

namespace glimra::inspectors {
namespace {

using model::Arrangement;
using model::CanvasOrientation;
using Mode = model::VideoLayout::LayoutMode;
using Order = model::VideoLayout::StackOrder;

// The order here is the order on screen, filled row by row into a grid two tiles wide.
constexpr model::VerticalPreset kQuickPresets[] = {
    model::VerticalPreset::tiktokPro, model::VerticalPreset::youtubeShort, model::VerticalPreset::productDemo,
    model::VerticalPreset::talkingHead};

// Returns a child widget of `parent` and hands its column layout back through `rows`. Margins are
// zero so that nested blocks line up; the wrapping widget lets refresh() hide a whole group with
// one call.
QWidget* block(QWidget* parent, QVBoxLayout** rows, int spacing = 8) {
    auto* widget = new QWidget(parent);
    *rows = new QVBoxLayout(widget);
    (*rows)->setContentsMargins(0, 0, 0, 0);
    (*rows)->setSpacing(spacing);
    return widget;
}

// A picker whose items are the given texts; `chosen` gets the index picked by the user.
QComboBox* picker(std::initializer_list<const char*> items, QWidget* parent, std::function<void(int)> chosen) {
    auto* box = new QComboBox(parent);
    box->setFixedWidth(130);
    for (const char* item : items)
        box->addItem(QString::fromUtf8(item));
    // `activated` comes from a user's pick and not from setCurrentIndex(), which is what lets
    // refresh() set the index freely. It also comes when the current item is picked again, so
    // `chosen` has to cope with an unchanged index. With `parent` as the context, the connection
    // ends with the section.
    QObject::connect(box, &QComboBox::activated, parent, std::move(chosen));
    return box;
}

std::string_view arrangementSymbol(Arrangement arrangement) {
    // There is no default case, so compilers that check enum switches can point out a newly added
    // arrangement; a value outside the cases gets an empty symbol name.
    switch (arrangement) {
        case Arrangement::fullscreen:
            return "rectangle";
        case Arrangement::sideBySide:
            return "rectangle.split.2x1";
        case Arrangement::stacked:
            return "rectangle.split.1x2";
    }
    return {};
}

}  // namespace

LayoutInspector::LayoutInspector(editor::TimelineEditor& editor, QWidget* parent)
    : QWidget(parent), editor_(editor), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(12);
    auto* title = makeRackLabel(QStringLiteral("Layout"), rackFont(13, QFont::DemiBold), Qt::white, this);
    column_->addWidget(title);
    column_->addWidget(buildCanvasSection());
    // The sections from here on are kept in members because refresh() shows and hides them; the
    // canvas section always stays visible.
    column_->addWidget(arrangementSection_ = buildArrangementSection());
    column_->addWidget(sideBySideBlock_ = buildSideBySideBlock());
    column_->addWidget(stackedBlock_ = buildStackedBlock());
    column_->addWidget(panelBlock_ = buildPanelBlock());
    column_->addWidget(startBlock_ = buildStartBlock());
    // Takes up the height left over when blocks are hidden, so the visible ones stay packed at the
    // top.
    column_->addStretch(1);

    // The panel only shows the project: a write here would land outside the user's undo step (after
    // an edit, an undo or a redo), so undo would no longer walk back to the states the user saw.
    connect(new ui::PublishedSignal(editor_.project(), this), &ui::PublishedSignal::changed, this,
            [this] { refresh(); });
    // The camera ratio is read at the playhead's time and the layout in force can change along the
    // timeline, so moving the playhead alone can make the controls stale.
    connect(new ui::PublishedSignal(editor_.playback().currentTime(), this), &ui::PublishedSignal::changed, this,
            [this] { refresh(); });
    // Must come after all the build functions: refresh() uses their widgets without null checks.
    refresh();
}

void LayoutInspector::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

QString LayoutInspector::screenText() const {
    return screenValue_->text();
}

QWidget* LayoutInspector::buildCanvasSection() {
    QVBoxLayout* rows = nullptr;
    QWidget* section = block(this, &rows, 4);
    rows->addWidget(makeSectionHeader(QStringLiteral("Canvas"), section));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // Horizontal has to stay first and vertical second, since refresh() addresses the tiles as
    // canvasTiles_[0] and canvasTiles_[1].
    const std::pair<CanvasOrientation, const char*> tiles[] = {{CanvasOrientation::horizontal, "Horizontal"},
                                                               {CanvasOrientation::vertical, "Vertical"}};
    for (const auto& [orientation, text] : tiles) {
        auto* tile =
            new InspectorTile(orientation == CanvasOrientation::horizontal ? "rectangle" : "rectangle.portrait",
                              QString::fromUtf8(text), 16, 10, section);
        // The orientation is captured by value under its own name because a structured binding
        // cannot be captured directly before C++20, and the loop's variable is gone by the time of
        // the click.
        connect(tile, &QPushButton::clicked, this,
                [this, orientation = orientation] { canvasChosen(editor_, orientation); });
        row->addWidget(tile);
        canvasTiles_.push_back(tile);
    }
    rows->addLayout(row);
    return section;
}

QWidget* LayoutInspector::buildArrangementSection() {
    QVBoxLayout* rows = nullptr;
    QWidget* section = block(this, &rows, 4);
    rows->addWidget(makeSectionHeader(QStringLiteral("Arrangement"), section));
    // The row stays empty here; rebuildArrangementTiles() fills it and later replaces its tiles,
    // while the lock line and the follow text below it remain.
    arrangementRow_ = new QHBoxLayout;
    arrangementRow_->setSpacing(8);
    rows->addLayout(arrangementRow_);
    lockLine_ = makeRackLabel(QStringLiteral("Arrangement locked by layout transitions"), rackFont(9, QFont::Normal),
                              whiteAt(0.35), section);
    rows->addWidget(lockLine_);
    followText_ = makeRackLabel({}, rackFont(10, QFont::Normal), whiteAt(0.45), section);
    followText_->setWordWrap(true);
    rows->addWidget(followText_);
    return section;
}

QWidget* LayoutInspector::buildSideBySideBlock() {
    QVBoxLayout* rows = nullptr;
    QWidget* section = block(this, &rows);
    rows->addWidget(makeDivider(section));
    auto* order = new QHBoxLayout;
    order->addWidget(makeRowLabel(QStringLiteral("Order"), section));
    order->addStretch(1);
    // Both arrangements share one stack order: side by side, "on top" means left. Index 0 is
    // therefore cameraOnTop here but screenOnTop in the stacked picker, and refresh() has to
    // mirror both mappings.
    sideBySideOrder_ = picker({"Camera Left", "Screen Left"}, section, [this](int index) {
        stackOrderChosen(editor_, index == 0 ? Order::cameraOnTop : Order::screenOnTop, Mode::sideBySide);
    });
    order->addWidget(sideBySideOrder_);
    rows->addLayout(order);

    cameraSlider_ = addSliderRow(rows, section, QStringLiteral("Camera"), 0.1, 1.0, 40, &cameraValue_);
    // Runs for values the user sets and not for setDoubleValue(), so showing the ratio at a new
    // playhead position does not write it back to the project.
    cameraSlider_->onValue = [this](double value) { cameraRatioChanged(editor_, value); };
    groupUndoWhileDragged(*cameraSlider_, editor_);

    animateCamera_ = makeToggle(QStringLiteral("Animate Camera"), whiteAt(0.7), section);
    // `clicked` is not emitted by setChecked(), unlike `toggled`, so showing the project's state
    // does not count as a user's choice.
    connect(animateCamera_, &QCheckBox::clicked, this, [this](bool on) { animateCameraToggled(editor_, on); });
    rows->addWidget(animateCamera_);

    // The button and the point count share a widget so that they disappear together while the
    // automation is off.
    automationRow_ = new QWidget(section);
    auto* automation = new QHBoxLayout(automationRow_);
    automation->setContentsMargins(0, 0, 0, 0);
    automation->setSpacing(8);
    QPushButton* addPoint = makeAccentAction("plus.circle", QStringLiteral("Add Point"), automationRow_);
    connect(addPoint, &QPushButton::clicked, this, [this] { addCameraPointPressed(editor_); });
    automation->addWidget(addPoint);
    pointCount_ = makeRackLabel({}, rackFont(10, QFont::Normal), whiteAt(0.45), automationRow_);
    automation->addWidget(pointCount_);
    automation->addStretch(1);
    rows->addWidget(automationRow_);

    QPushButton* autoFit = makeAccentAction("sparkles", QStringLiteral("Auto-fit"), section);
    connect(autoFit, &QPushButton::clicked, this, [this] { sideBySideAutoFitPressed(editor_); });
    rows->addWidget(autoFit, 0, Qt::AlignLeft);
    return section;
}

QWidget* LayoutInspector::buildStackedBlock() {
    QVBoxLayout* rows = nullptr;
    QWidget* section = block(this, &rows);
    rows->addWidget(makeDivider(section));

    QVBoxLayout* presetRows = nullptr;
    // A block of its own inside the stacked block, because the presets have a further condition:
    // the canvas must be vertical.
    quickPresets_ = block(section, &presetRows, 6);
    presetRows->setContentsMargins(0, 0, 0, 4);
    presetRows->addWidget(makeSectionHeader(QStringLiteral("Quick Presets"), quickPresets_));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    int index = 0;
    for (const model::VerticalPreset preset : kQuickPresets) {
        auto* tile = new InspectorTile(std::string(verticalPresetIconName(preset)), qText(enumToString(preset)), 14, 9,
                                       quickPresets_);
        tile->setToolTip(qText(verticalPresetSummary(preset)));
        connect(tile, &QPushButton::clicked, this, [this, preset] { quickPresetPressed(editor_, preset); });
        // Fills two columns row by row: index 0 goes to row 0, column 0, index 1 to row 0, column
        // 1, and index 3 to row 1, column 1.
        grid->addWidget(tile, index / 2, index % 2);
        presetTiles_.push_back(tile);
        ++index;
    }
    presetRows->addLayout(grid);
    rows->addWidget(quickPresets_);

    auto* order = new QHBoxLayout;
    order->addWidget(makeRowLabel(QStringLiteral("Order"), section));
    order->addStretch(1);
    stackedOrder_ = picker({"Screen on Top", "Camera on Top"}, section, [this](int index) {
        stackOrderChosen(editor_, index == 0 ? Order::screenOnTop : Order::cameraOnTop, Mode::vertical);
    });
    order->addWidget(stackedOrder_);
    rows->addLayout(order);

    screenSlider_ = addSliderRow(rows, section, QStringLiteral("Screen"), 0.2, 0.8, 35, &screenValue_);
    screenSlider_->onValue = [this](double value) { stackRatioChanged(editor_, value); };
    groupUndoWhileDragged(*screenSlider_, editor_);

    QPushButton* autoFit = makeAccentAction("sparkles", QStringLiteral("Auto-fit"), section);
    connect(autoFit, &QPushButton::clicked, this, [this] { stackedAutoFitPressed(editor_); });
    rows->addWidget(autoFit, 0, Qt::AlignLeft);
    return section;
}

QWidget* LayoutInspector::buildPanelBlock() {
    QVBoxLayout* rows = nullptr;
    QWidget* section = block(this, &rows);
    rows->addWidget(makeDivider(section));
    // The slider's 1000 steps over 0 to 40 give a resolution of 0.04.
    cornerSlider_ = addSliderRow(rows, section, QStringLiteral("Corners"), 0, 40, 25, &cornerValue_);
    cornerSlider_->onValue = [this](double value) { cornerRadiusChanged(editor_, value); };
    groupUndoWhileDragged(*cornerSlider_, editor_);
    panelShadow_ = makeToggle(QStringLiteral("Panel Shadow"), whiteAt(0.7), section);
    connect(panelShadow_, &QCheckBox::clicked, this, [this](bool on) { panelShadowToggled(editor_, on); });
    rows->addWidget(panelShadow_);
    return section;
}

QWidget* LayoutInspector::buildStartBlock() {
    QVBoxLayout* rows = nullptr;
    QWidget* section = block(this, &rows);
    rows->addWidget(makeDivider(section));
    auto* start = new QHBoxLayout;
    start->addWidget(makeRowLabel(QStringLiteral("Start"), section));
    start->addStretch(1);
    startPicker_ = new QComboBox(section);
    startPicker_->setFixedWidth(130);
    // The items are not fixed as in picker(): refresh() writes them from startOptions_, so an
    // index in the picker is also an index in that vector.
    connect(startPicker_, &QComboBox::activated, this, [this](int index) {
        // The sign is tested before the cast, as -1 would turn into a huge size_t.
        if (index >= 0 && size_t(index) < startOptions_.size())
            startLayoutChosen(editor_, startOptions_[size_t(index)]);
    });
    start->addWidget(startPicker_);
    rows->addLayout(start);
    return section;
}

// Brings the tiles in line with the available arrangements and the lock. arrangementTiles_ and
// arrangementsShown_ stay parallel, index for index, which refresh() relies on to mark the
// selected tile.
void LayoutInspector::rebuildArrangementTiles() {
    const std::vector<Arrangement> arrangements = availableArrangements(editor_);
    const bool locked = !editor_.currentProject().layoutTransitions.empty();
    // Refreshing happens at every playhead move, so unchanged tiles are kept; replacing them each
    // time would lose a press before its release. The lock is compared too because the tooltips
    // and the enabled state are set only on creation.
    if (arrangements == arrangementsShown_ && locked == lockedShown_ && !arrangementTiles_.empty())
        return;
    arrangementsShown_ = arrangements;
    lockedShown_ = locked;
    // deleteLater() keeps a tile alive until control is back in the event loop, so a tile whose
    // click leads here is not destroyed inside its own signal. Hiding it first takes it off the
    // screen and out of the row's layout at once.
    for (InspectorTile* tile : arrangementTiles_) {
        tile->hide();
        tile->deleteLater();
    }
    arrangementTiles_.clear();
    for (const Arrangement arrangement : arrangements) {
        auto* tile = new InspectorTile(std::string(arrangementSymbol(arrangement)), qText(enumToString(arrangement)),
                                       16, 10, arrangementSection_);
        tile->setToolTip(qText(arrangementHelpText(arrangement, locked)));
        tile->setEnabled(!locked);
        connect(tile, &QPushButton::clicked, this, [this, arrangement] { arrangementChosen(editor_, arrangement); });
        arrangementRow_->addWidget(tile);
        arrangementTiles_.push_back(tile);
    }
}

// Copies the editor's state into every control and decides which blocks are visible. It must not
// edit the project, as it also runs after an undo or a redo.
void LayoutInspector::refresh() {
    const model::TimelineProject& project = editor_.currentProject();
    const bool twoVideos = videoTrackCount(project) >= 2;
    const bool locked = !project.layoutTransitions.empty();
    const std::optional<model::LayoutState> playhead = playheadLayout(editor_);
    const Arrangement shown = effectiveArrangement(editor_);

    canvasTiles_[0]->setSelected(project.layout.canvasFormat == CanvasOrientation::horizontal);
    canvasTiles_[1]->setSelected(project.layout.canvasFormat == CanvasOrientation::vertical);

    arrangementSection_->setVisible(twoVideos);
    // Has to precede the loop below, which reads the tiles and arrangementsShown_ by the same
    // index.
    rebuildArrangementTiles();
    for (size_t i = 0; i < arrangementTiles_.size(); ++i) {
        const bool selected = arrangementsShown_[i] == shown;
        arrangementTiles_[i]->setSelected(selected);
        // While locked, the arrangement in force stays at full opacity and the others fade: with
        // sideBySide shown, its tile gets 1.0 and the rest 0.45.
        arrangementTiles_[i]->setOpacity(locked && !selected ? 0.45 : 1.0);
    }
    lockLine_->setVisible(locked);
    followText_->setVisible(playhead.has_value());
    if (playhead)
        followText_->setText(qText(playheadLayoutFollowText(*playhead)));

    // At most one of these two blocks shows; fullscreen hides both.
    sideBySideBlock_->setVisible(shown == Arrangement::sideBySide);
    stackedBlock_->setVisible(shown == Arrangement::stacked);
    quickPresets_->setVisible(project.layout.canvasFormat == CanvasOrientation::vertical);
    panelBlock_->setVisible(shown != Arrangement::fullscreen && twoVideos);
    startBlock_->setVisible(twoVideos);

    const Order order = displayedStackOrder(editor_);
    {
        // One order feeds both pickers with opposite indices: cameraOnTop gives 0 side by side and
        // 1 stacked. The blockers silence the index-change signals; the pickers' own handlers
        // listen to `activated` and would not run in any case.
        const QSignalBlocker a(sideBySideOrder_), b(stackedOrder_);
        sideBySideOrder_->setCurrentIndex(order == Order::cameraOnTop ? 0 : 1);
        stackedOrder_->setCurrentIndex(order == Order::screenOnTop ? 0 : 1);
    }
    const double playheadTime = editor_.playback().currentTime().value();
    const double cameraRatio = editor_.sideBySideRatio(playheadTime);
    // A handle the user is dragging is left where it is, while the text beside it still follows
    // the editor's ratio.
    cameraSlider_->setDoubleValue(cameraRatio);
    cameraValue_->setText(qText(ratioPercentText(cameraRatio)));
    {
        const QSignalBlocker blocker(animateCamera_);
        animateCamera_->setChecked(project.sideBySideRatioAutomationEnabled);
    }
    automationRow_->setVisible(project.sideBySideRatioAutomationEnabled);
    pointCount_->setText(qText(keyframeCountText(project.sideBySideRatioKeyframes.size())));
    const double ratio = displayedStackRatio(editor_);
    screenSlider_->setDoubleValue(ratio);
    screenValue_->setText(qText(ratioPercentText(ratio)));
    cornerSlider_->setDoubleValue(project.layout.panelCornerRadius);
    cornerValue_->setText(qText(cornerRadiusText(project.layout.panelCornerRadius)));
    {
        const QSignalBlocker blocker(panelShadow_);
        panelShadow_->setChecked(project.layout.panelShadow);
    }

    const std::vector<model::LayoutState> options = canvasOptions(project.layout.canvasFormat);
    // Lives to the end of the function, so it covers both the refill, where clear() and the first
    // added item change the index, and the final selection.
    const QSignalBlocker blocker(startPicker_);
    // The options follow the canvas format; the items are refilled only when the list differs, and
    // startOptions_ is replaced with them so that the picker's handler finds the matching layout.
    if (options != startOptions_) {
        startOptions_ = options;
        startPicker_->clear();
        for (const model::LayoutState& option : options)
            startPicker_->addItem(qText(option.displayName()));
    }
    const model::LayoutState start = displayedStartLayout(editor_);
    const auto found = std::find(options.begin(), options.end(), start);
    // A start layout that is not among the options gives -1, which leaves the picker without a
    // current item instead of showing a wrong one.
    startPicker_->setCurrentIndex(found == options.end() ? -1 : int(found - options.begin()));
}

}  // namespace glimra::inspectors
