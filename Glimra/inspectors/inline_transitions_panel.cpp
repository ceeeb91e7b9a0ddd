/*
 * Lets the user choose a transition style and a target layout and add that transition at the
 * playhead. The editor's state comes in by two routes: sync first lets syncTargetLayout correct
 * target_ and then calls refresh, while refresh alone only redraws the source label and the
 * picker. Playhead moves take the first route; project changes take it only if the layout or the
 * number of transitions differs from what sync last recorded. The user's picks change style_ and
 * target_ here and reach the project through the add button.
 */
#include "Glimra/inspectors/inline_transitions_panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Glimra/inspectors/core/transition_targets.h"
#include "Glimra/inspectors/inline_effects_panel.h"
#include "Glimra/inspectors/rack_painting.h"
#include "platform/foundation/enum_strings.h"
#include "platform/ui/published_signal.h"
#include "platform/ui/symbol_icons.h"

namespace glimra::inspectors {
namespace {

using Style = model::LayoutTransitionStyle;

std::string_view styleIconName(Style style) {
    switch (style) {
        case Style::morph:
            return "rectangle.2.swap";
        case Style::cardFlip:
            return "rectangle.portrait.rotate";
        case Style::cubeRotation:
            return "cube";
        case Style::depthPush:
            return "square.3.layers.3d";
        case Style::slideUp:
            return "arrow.up.square";
        case Style::squeeze:
            return "arrow.up.and.down.square";
        case Style::circleReveal:
            return "circle.square";
    }
    // Reached only by a value not listed above; with no default in the switch, a compiler can warn
    // when a new style lacks an icon.
    return {};
}

}  // namespace

InlineTransitionsPanel::InlineTransitionsPanel(editor::TimelineEditor& editor, std::function<void()> onClose,
                                               QColor transitionColor, QWidget* parent)
    : InlinePanelFrame(parent),
      editor_(editor),
      onClose_(std::move(onClose)),
      color_(transitionColor),
      target_(initialTransitionTarget()) {
    addPanelHeader(*this, QStringLiteral("Transitions"), [this] {
        if (onClose_)
            onClose_();
    });
    QHBoxLayout* cards = addScrollingRow(*this, 8, 58);
    for (const auto& [style, name] : EnumStrings<Style>::kTable) {
        auto* card = new EffectCard(std::string(styleIconName(style)), qText(name), color_, this);
        // The style = style form makes a copy, since style is a structured binding, which older
        // language standards do not let a lambda capture by name.
        connect(card, &QPushButton::clicked, this, [this, style = style] { selectStyle(style); });
        cards->insertWidget(cards->count() - 1, card);
        styleCards_.push_back(card);
    }

    QHBoxLayout* row = insetRow(rows());
    row->addWidget(makeRackLabel(QStringLiteral("From"), rackFont(11, QFont::Normal), whiteAt(0.5), this));
    from_ = makeRackLabel({}, rackFont(12, QFont::Medium), whiteAt(0.7), this);
    from_->setStyleSheet(
        QStringLiteral("QLabel { background: rgba(255,255,255,20); border-radius: 4px; "
                       "padding: 3px 8px; }"));
    row->addWidget(from_);
    auto* arrow = new QLabel(this);
    arrow->setPixmap(ui::symbolPixmap("arrow.right", whiteAt(0.3), 10, devicePixelRatioF()));
    row->addWidget(arrow);
    row->addWidget(makeRackLabel(QStringLiteral("To"), rackFont(11, QFont::Normal), whiteAt(0.5), this));
    picker_ = new QComboBox(this);
    picker_->setFixedWidth(120);
    // This signal fires for the user's choices only, so the index that refresh sets in code does
    // not come back as a new target.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && size_t(index) < shownOptions_.size())
            target_ = shownOptions_[size_t(index)];
    });
    row->addWidget(picker_);
    row->addStretch(1);
    add_ = new PillButton(QStringLiteral("Add"), this, "plus");
    add_->setFont(rackFont(12, QFont::DemiBold));
    PillButton::Look look;
    look.text = Qt::white;
    look.fill = color_;
    look.radius = 6;
    look.paddingX = 12;
    look.paddingY = 6;
    add_->setLook(look);
    connect(add_, &QPushButton::clicked, this, [this] {
        // The call returns the target to keep from now on, and refresh is needed to move the
        // picker to it.
        target_ = addTransitionAtPlayhead(editor_, target_, style_);
        refresh();
    });
    row->addWidget(add_);

    connect(new ui::PublishedSignal(editor_.project(), this), &ui::PublishedSignal::changed, this, [this] {
        const model::TimelineProject& project = editor_.currentProject();
        // An edit that leaves both the count and the layout alone keeps the chosen target and only
        // redraws.
        if (project.layoutTransitions.size() != transitionCount_ || !(project.layout == layoutShown_))
            sync();
        else
            refresh();
    });
    connect(new ui::PublishedSignal(editor_.playback().currentTime(), this), &ui::PublishedSignal::changed, this,
            [this] { sync(); });
    selectStyle(style_);
    sync();
}

QString InlineTransitionsPanel::fromText() const {
    return from_->text();
}

void InlineTransitionsPanel::selectStyle(Style style) {
    style_ = style;
    for (size_t i = 0; i < styleCards_.size(); ++i) {
        QColor color = color_;
        // Half the base alpha marks the cards not chosen: 1.0 becomes 0.5. The table order must
        // match styleCards_, as the constructor's loop ensures.
        if (EnumStrings<Style>::kTable[i].first != style)
            color.setAlphaF(color_.alphaF() * 0.5f);
        styleCards_[i]->setColor(color);
    }
}

void InlineTransitionsPanel::sync() {
    const model::TimelineProject& project = editor_.currentProject();
    transitionCount_ = project.layoutTransitions.size();
    layoutShown_ = project.layout;
    target_ = syncTargetLayout(editor_, target_);
    refresh();
}

void InlineTransitionsPanel::refresh() {
    from_->setText(qText(currentTransitionLayout(editor_).displayName()));
    const std::vector<model::LayoutState> options = targetLayoutOptions(editor_);
    const QSignalBlocker blocker(picker_);
    // While the playhead runs this is called over and over; refilling only on a change spares the
    // picker that work and keeps shownOptions_ index for index with its items.
    if (options != shownOptions_) {
        shownOptions_ = options;
        picker_->clear();
        for (const model::LayoutState& option : options)
            picker_->addItem(qText(option.displayName()));
    }
    const auto found = std::find(options.begin(), options.end(), target_);
    // An index of -1 leaves the picker blank when the target is not on offer; target_ itself stays
    // untouched.
    picker_->setCurrentIndex(found == options.end() ? -1 : int(found - options.begin()));
}

}  // namespace glimra::inspectors
