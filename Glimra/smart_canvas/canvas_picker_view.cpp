/*
 * Builds the picker once, as a header, a scrolling middle and a footer, and afterwards only
 * changes its looks. A click goes through edit(), which fetches the choice from the binding, lets
 * a picker rule change that copy and writes it back. refresh() turns a choice into colours and
 * selected cards. It pairs buttons with quickSelections() and backgroundStyles() by index, so the
 * buttons have to be created in the order of those lists.
 */
#include "Glimra/smart_canvas/canvas_picker_view.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Glimra/smart_canvas/canvas_format_card.h"
#include "Glimra/smart_canvas/canvas_pill_button.h"
#include "Glimra/smart_canvas/canvas_sheet_look.h"
#include "platform/ui/qt_text.h"

namespace glimra::smart_canvas {
namespace {

using ui::qText;

constexpr int kColumns = 4;

QLabel* makeCaption(const QString& text, QWidget* parent) {
    return makeCanvasLabel(text, canvasFont(CanvasTextStyle::caption), canvasWhite(0.5), parent);
}

}  // namespace

CanvasPickerView::CanvasPickerView(CanvasChoiceBinding binding, std::vector<CanvasFormatGroup> formatGroups,
                                   QWidget* parent)
    : QWidget(parent), binding_(std::move(binding)), groups_(std::move(formatGroups)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(makeCanvasDivider(this));
    // The only part with a stretch factor, so extra height goes to the cards while the header and
    // footer keep theirs.
    column->addWidget(makeSections(), 1);
    column->addWidget(makeCanvasDivider(this));
    column->addWidget(makeFooter());
    // Runs last because it walks the button and card lists filled above. The binding's get is
    // called here already, so it has to work before the constructor returns.
    refresh(binding_.get());
}

QWidget* CanvasPickerView::makeHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 12, 16, 8);
    row->setSpacing(6);
    for (const QuickSelection& selection : quickSelections()) {
        auto* button = new CanvasPillButton(qText(selection.label), canvasFont(CanvasTextStyle::caption),
                                            QMargins(10, 5, 10, 5), 6, header);
        // The slot keeps a reference to the element of quickSelections(), not a copy, so those
        // elements have to outlive the view. The inner lambda may capture by reference because
        // edit() runs it before returning.
        connect(button, &QAbstractButton::clicked, this,
                [this, &selection] { edit([&](CanvasChoice& c) { tapQuickSelection(c, selection); }); });
        quickButtons_.push_back(button);
        row->addWidget(button);
    }
    row->addStretch(1);
    clearButton_ = new CanvasPillButton("Clear", canvasFont(CanvasTextStyle::caption), QMargins(), 0, header);
    // Set once here, as refresh() does not touch this button.
    clearButton_->setColors(Qt::transparent, canvasWhite(0.5));
    connect(clearButton_, &QAbstractButton::clicked, this, [this] { edit(tapClear); });
    row->addWidget(clearButton_);
    return header;
}

QWidget* CanvasPickerView::makeSections() {
    scrollArea_ = new QScrollArea(this);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    // Makes the content follow the viewport's width; with the horizontal bar off, the card columns
    // have to share that width.
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(16, 16, 16, 16);
    sections->setSpacing(16);
    for (const CanvasFormatGroup& group : groups_) {
        auto* section = new QVBoxLayout;
        section->setSpacing(8);
        QLabel* title = makeCaption(QString::fromStdString(group.title).toUpper(), content);
        // The label's font is read-only from outside, so the spacing is set on a copy that is then
        // handed back.
        QFont font = title->font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        title->setFont(font);
        section->addWidget(title);
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(8);
        // All four columns get the same stretch even if a group fills fewer, so a group of two
        // leaves the right half empty instead of widening its cards.
        for (int c = 0; c < kColumns; ++c)
            grid->setColumnStretch(c, 1);
        for (size_t i = 0; i < group.formats.size(); ++i) {
            auto* card = new CanvasFormatCard(group.formats[i], content);
            // Captured by value below, since the slot runs long after this loop variable is gone.
            const CanvasFormat format = group.formats[i];
            connect(card, &QAbstractButton::clicked, this,
                    [this, format] { edit([format](CanvasChoice& c) { tapFormatCard(c, format); }); });
            cards_.push_back(card);
            // Fills row by row: index 5 lands in row 1, column 1, counting from 0.
            grid->addWidget(card, static_cast<int>(i) / kColumns, static_cast<int>(i) % kColumns);
        }
        section->addLayout(grid);
        sections->addLayout(section);
    }
    sections->addStretch(1);
    // Handed over once its layout is complete, as QScrollArea expects. The scroll area takes
    // ownership of the content, which was created without a parent.
    scrollArea_->setWidget(content);
    return scrollArea_;
}

QWidget* CanvasPickerView::makeFooter() {
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(8);
    row->addWidget(makeCaption("Background", footer));
    for (const CanvasBackground::Style style : backgroundStyles()) {
        auto* button = new CanvasPillButton(qText(enumToString(style)), canvasFont(CanvasTextStyle::caption2),
                                            QMargins(8, 4, 8, 4), 5, footer);
        // The style is copied into the slot because the loop variable ends with each pass.
        connect(button, &QAbstractButton::clicked, this,
                [this, style] { edit([style](CanvasChoice& c) { tapBackgroundStyle(c, style); }); });
        styleButtons_.push_back(button);
        row->addWidget(button);
    }
    row->addStretch(1);
    return footer;
}

// The choice is read anew on each click, so a change made elsewhere since the last one is kept.
// The rule works on a copy, and the owner receives one finished choice, even when the rule changed
// nothing.
void CanvasPickerView::edit(const std::function<void(CanvasChoice&)>& rule) {
    CanvasChoice choice = binding_.get();
    rule(choice);
    binding_.set(std::move(choice));
}

void CanvasPickerView::refresh(const CanvasChoice& choice) {
    const std::span<const QuickSelection> selections = quickSelections();
    // Safe to index only while quickSelections() gives the same list, in the same order, as when
    // the header was built.
    for (size_t i = 0; i < quickButtons_.size(); ++i) {
        const bool active = isActive(selections[i], choice.selectedFormats);
        quickButtons_[i]->setColors(active ? canvasAccent(0.3) : canvasWhite(0.08),
                                    active ? canvasAccent() : canvasWhite(0.7));
    }
    // Cards are matched by format, not by position, so a format listed in two groups shows as
    // selected in both.
    for (CanvasFormatCard* card : cards_)
        card->setSelected(choice.selectedFormats.contains(card->format()));
    const std::span<const CanvasBackground::Style> styles = backgroundStyles();
    for (size_t i = 0; i < styleButtons_.size(); ++i) {
        const bool current = styles[i] == choice.background.style;
        styleButtons_[i]->setColors(current ? canvasAccent() : canvasWhite(0.08),
                                    current ? canvasWhite(1) : canvasWhite(0.6));
    }
}

}  // namespace glimra::smart_canvas
