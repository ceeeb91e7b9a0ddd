/*
 * Lets the user pick an effect category and add one of its effects, or a picture-in-picture, to
 * the timeline. The constructor builds the header, the tabs and an empty card row, then selects
 * the category for all effects, which paints the tabs and fills the row. Choosing a tab or
 * changing the PiP permission throws the cards away and builds them anew. An effect card calls
 * straight into the editor, while PiP and close go out through the caller's callbacks.
 */
#include "Glimra/inspectors/inline_effects_panel.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Glimra/inspectors/core/effects_catalog.h"
#include "Glimra/inspectors/rack_painting.h"
#include "platform/foundation/enum_strings.h"

namespace glimra::inspectors {

InlineEffectsPanel::InlineEffectsPanel(editor::TimelineEditor& editor, bool canAddPiP, std::function<void()> onAddPiP,
                                       std::function<void()> onClose, QWidget* parent)
    : InlinePanelFrame(parent),
      editor_(editor),
      canAddPiP_(canAddPiP),
      onAddPiP_(std::move(onAddPiP)),
      onClose_(std::move(onClose)) {
    close_ = addPanelHeader(*this, QStringLiteral("Effects"), [this] {
        if (onClose_)
            onClose_();
    });
    QHBoxLayout* tabRow = insetRow(rows(), 6);
    for (const model::EffectCategory category : kEffectCategories) {
        auto* tab = new PillButton(qText(enumToString(category)), this);
        tab->setFont(rackFont(11, QFont::Medium));
        connect(tab, &QPushButton::clicked, this, [this, category] { selectCategory(category); });
        tabRow->addWidget(tab);
        // selectCategory pairs tabs_[i] with kEffectCategories[i], so the tabs must be stored in
        // the order of that table.
        tabs_.push_back(tab);
    }
    tabRow->addStretch(1);
    cardRow_ = addScrollingRow(*this, 8, 58);
    // Runs last because it repaints tabs_ and fills cardRow_, which must both exist by now.
    selectCategory(model::EffectCategory::all);
}

void InlineEffectsPanel::setCanAddPiP(bool canAddPiP) {
    if (canAddPiP == canAddPiP_)
        return;
    canAddPiP_ = canAddPiP;
    rebuildCards();
}

void InlineEffectsPanel::selectCategory(model::EffectCategory category) {
    category_ = category;
    for (size_t i = 0; i < tabs_.size(); ++i) {
        const bool selected = kEffectCategories[i] == category;
        PillButton::Look look;
        look.text = selected ? QColor(Qt::white) : whiteAt(0.5);
        look.fill = selected ? whiteAt(0.15) : QColor(Qt::transparent);
        tabs_[i]->setLook(look);
    }
    rebuildCards();
}

void InlineEffectsPanel::rebuildCards() {
    clearScrollingRow(cardRow_);
    // The row has just scheduled these cards for deletion, so the pointers must go before new ones
    // are stored.
    cards_.clear();
    const auto add = [&](EffectCard* card) {
        // The row ends in a stretch, so inserting before its last item keeps the cards packed to
        // the left and in call order.
        cardRow_->insertWidget(cardRow_->count() - 1, card);
        cards_.push_back(card);
    };
    for (const model::EffectType type : filteredEffectTypes(category_)) {
        auto* card = new EffectCard(std::string(model::effectIconName(type)), qText(enumToString(type)),
                                    toQColor(model::effectColor(type)), this);
        connect(card, &QPushButton::clicked, this, [this, type] { addEffectAtPlayhead(editor_, type); });
        add(card);
    }
    auto* pip = new EffectCard("pip.enter", QStringLiteral("PiP"), hexColor("F472B6"), this);
    auto* dim = new QGraphicsOpacityEffect(pip);
    dim->setOpacity(canAddPiP_ ? 1.0 : 0.4);
    pip->setGraphicsEffect(dim);
    connect(pip, &QPushButton::clicked, this, [this] {
        if (onAddPiP_)
            onAddPiP_();
    });
    add(pip);
}

}  // namespace glimra::inspectors
