/*
 * Provides the controls that choose the second source: its kind, the second camera device, the
 * capture mode, and the display or window to capture. They share one pattern, in which a user's
 * choice is only passed to the model and the widgets are set from published values through
 * watches. What is highlighted or selected therefore follows the model's side, even when a change
 * was made elsewhere. The mode buttons paint themselves, whereas the other pickers are assembled
 * from ready-made widgets.
 */
#include "Glimra/app/second_source_picker.h"

#include <charconv>

#include <QButtonGroup>
#include <QPainter>

#include "Glimra/app/glimra_button.h"
#include "Glimra/app/qt_look.h"
#include "Glimra/app/recorder_widgets.h"
#include "platform/ui/symbol_icons.h"

namespace glimra::app {
namespace {

using CaptureMode = capture::ScreenCaptureManager::CaptureMode;
using Mode = ContentView::SecondSourceMode;

// Shared by sizeHint() and paintEvent(), which have to agree: a change made in only one of them
// would clip the label or put it off centre.
constexpr int kModeSymbolSize = 9;
constexpr int kModeSpacing = 3;
constexpr int kModePaddingX = 8;
constexpr int kModePaddingY = 5;

}  // namespace

// ---- the mode buttons

SecondSourceModeButton::SecondSourceModeButton(const SecondSourceOption& option, QWidget* parent)
    : QAbstractButton(parent),
      mode_(option.mode),
      symbol_(option.symbol),
      label_(QString::fromUtf8(option.label.data(), static_cast<int>(option.label.size()))) {
    setFont(glimraFont(10, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label_);
    // Comes after the font and the label are set, because sizeHint() measures both. The size is
    // fixed once, so a later change of font would need this call again.
    setFixedSize(sizeHint());
}

// The button holds its own flag instead of being checkable, so a click alone does not highlight
// it. SecondSourcePicker sets the flag when the view publishes its mode.
void SecondSourceModeButton::setSelected(bool selected) {
    selected_ = selected;
    update();
}

// Padding, symbol, gap and label side by side: a label 40 wide and 13 high gives 16 + 9 + 3 + 40 =
// 68 by 10 + 13 = 23.
QSize SecondSourceModeButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {2 * kModePaddingX + kModeSymbolSize + kModeSpacing + metrics.horizontalAdvance(label_),
            2 * kModePaddingY + std::max(kModeSymbolSize, metrics.height())};
}

void SecondSourceModeButton::paintEvent(QPaintEvent*) {
    const model::Palette& colors = model::palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (selected_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(colors.accent, 0.15));
        painter.drawRoundedRect(QRectF(rect()), 5, 5);
    }
    const QColor color = toQColor(selected_ ? colors.accent : colors.textTertiary);
    const QRect content = rect().adjusted(kModePaddingX, kModePaddingY, -kModePaddingX, -kModePaddingY);
    // The symbol is centred on the content's middle line. In a button 23 high the content covers
    // rows 5 to 17 with its middle at 11, so the symbol starts at 11 - 4 = 7 and ends at row 15.
    painter.drawPixmap(content.left(), content.center().y() - kModeSymbolSize / 2,
                       ui::symbolPixmap(symbol_, color, kModeSymbolSize, devicePixelRatioF()));
    painter.setPen(color);
    painter.setFont(font());
    // The text starts past the symbol and the gap, 12 to the right of the content's left edge,
    // matching the width counted in sizeHint().
    painter.drawText(content.adjusted(kModeSymbolSize + kModeSpacing, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     label_);
}

// ---- "2nd Source"

SecondSourcePicker::SecondSourcePicker(SourcesSectionModel& model, QWidget* parent) : QWidget(parent) {
    const model::Palette& colors = model::palette();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSourcesRowSpacing);
    symbol_ = new QLabel(this);
    symbol_->setFixedSize(kSourcesLeadingWidth, 12);
    symbol_->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol_);
    layout->addWidget(textLabel(QStringLiteral("2nd Source"), 13, QFont::Normal, toQColor(colors.textSecondary), this));
    layout->addStretch(1);
    auto* modes = new QHBoxLayout;
    modes->setSpacing(2);
    for (const SecondSourceOption& option : kSecondSourceOptions) {
        auto* button = new SecondSourceModeButton(option, this);
        // The mode is copied into the handler because the loop variable is gone by the time of a
        // click; the model is held by reference and has to outlive the picker.
        connect(button, &QAbstractButton::clicked, this,
                [&model, mode = option.mode] { model.selectSecondSourceMode(mode); });
        modes->addWidget(button);
        buttons_.push_back(button);
    }
    layout->addLayout(modes);
    // Follows the published mode, so the leading symbol and the buttons change together. It is set
    // up after the loop, when buttons_ is complete.
    watch(model.view().secondSourceMode, this, [this](Mode mode) {
        const model::Palette& colors = model::palette();
        symbol_->setPixmap(ui::symbolPixmap(secondSourceSymbol(mode),
                                            toQColor(mode != Mode::none ? colors.accent : colors.textTertiary), 12,
                                            symbol_->devicePixelRatioF()));
        for (SecondSourceModeButton* button : buttons_)
            button->setSelected(button->mode() == mode);
    });
}

// ---- the second device

SecondaryDevicePicker::SecondaryDevicePicker(SourcesSectionModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSourcesRowSpacing);
    layout->addSpacing(kSourcesLeadingWidth);
    picker_ = new SourcesPicker(0, this);
    layout->addWidget(picker_, 1);
    refresh_ = refreshButton(11, QString(), this);
    layout->addWidget(refresh_);
    connect(picker_, &SourcesPicker::picked, this, [this](const std::string& id) { model_.selectSecondaryDevice(id); });
    connect(refresh_, &QToolButton::clicked, this, [this] { model_.refreshSecondaryDevices(); });
    capture::RecordingManager& engine = model.engine();
    // The items are built from the device list and the primary device, and the selection from the
    // secondary one, so a change in any of the three rebuilds the picker.
    watch(engine.videoDevices(), this, [this](const auto&) { showDevices(); });
    watch(engine.primaryVideoDevice(), this, [this](const auto&) { showDevices(); });
    watch(engine.secondaryVideoDevice(), this, [this](const auto&) { showDevices(); });
}

// Sets items and selection in one call, so the two come from the same moment. With no second
// device chosen, the id passed is empty.
void SecondaryDevicePicker::showDevices() {
    capture::RecordingManager& engine = model_.engine();
    const auto& secondary = engine.secondaryVideoDevice().value();
    picker_->setItems(secondaryDevicePickerItems(engine.videoDevices().value(), engine.primaryVideoDevice().value()),
                      secondary ? secondary->uniqueID : std::string());
}

// ---- "Capture"

CaptureModePicker::CaptureModePicker(SourcesSectionModel& model, capture::ScreenCaptureManager& manager,
                                     QWidget* parent)
    : QWidget(parent) {
    const model::Palette& colors = model::palette();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSourcesRowSpacing);
    layout->addSpacing(kSourcesLeadingWidth);
    layout->addWidget(textLabel(QStringLiteral("Capture"), 12, QFont::Normal, toQColor(colors.textTertiary), this));
    auto* segments = new QWidget(this);
    segments->setFixedWidth(140);
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    // A button group is exclusive by default: checking one segment unchecks the other, and
    // clicking the checked one leaves it checked.
    auto* group = new QButtonGroup(segments);
    const auto segment = [&](CaptureMode mode, const char* side) {
        auto* button = new QToolButton(segments);
        const std::string_view text = enumToString(mode);
        button->setText(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
        button->setCheckable(true);
        button->setFont(glimraFont(11, QFont::Medium));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Only the outer corners are rounded, through the side argument, so that with no spacing
        // the two segments read as one control. The six values go into a single arg() call, which
        // replaces the markers in one pass.
        button->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3; %4 padding: 2px 0; }"
                           " QToolButton:checked { color: %5; background: %6; }")
                .arg(cssColor(toQColor(colors.textSecondary)), cssColor(toQColor(colors.surface)),
                     cssColor(toQColor(colors.border)), QString::fromUtf8(side), cssColor(toQColor(colors.textPrimary)),
                     cssColor(toQColor(colors.borderHover))));
        group->addButton(button);
        segmentRow->addWidget(button);
        // Connected to clicked, not toggled, so the setChecked() calls in the watch below do not
        // send the mode back to the model. The mode is captured by value because it is a parameter
        // of this lambda.
        connect(button, &QToolButton::clicked, this, [&model, mode] { model.setCaptureMode(mode); });
        return button;
    };
    display_ = segment(CaptureMode::display, "border-top-left-radius: 5px; border-bottom-left-radius: 5px;");
    window_ = segment(CaptureMode::window, "border-top-right-radius: 5px; border-bottom-right-radius: 5px;");
    layout->addWidget(segments);
    refresh_ = refreshButton(10, QString(), this);
    layout->addWidget(refresh_);
    layout->addStretch(1);
    connect(refresh_, &QToolButton::clicked, this, [&model] { model.refreshScreenContent(); });
    // Both calls are needed because Qt ignores unchecking the checked button of an exclusive
    // group. Going from display to window, the first call does nothing, and checking window_ then
    // clears display_. Going back, checking display_ clears window_ and the second call changes
    // nothing.
    watch(manager.captureMode, this, [this](CaptureMode mode) {
        display_->setChecked(mode == CaptureMode::display);
        window_->setChecked(mode == CaptureMode::window);
    });
}

// Any mode other than display yields the window segment.
QToolButton* CaptureModePicker::segment(CaptureMode mode) const {
    return mode == CaptureMode::display ? display_ : window_;
}

// ---- "Source"

ScreenSourcePicker::ScreenSourcePicker(SourcesSectionModel& model, capture::ScreenCaptureManager& manager,
                                       QWidget* parent)
    : QWidget(parent), model_(model), manager_(manager) {
    const model::Palette& colors = model::palette();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSourcesRowSpacing);
    layout->addSpacing(kSourcesLeadingWidth);
    symbol_ = new QLabel(this);
    symbol_->setFixedSize(11, 11);
    layout->addWidget(symbol_);
    layout->addWidget(textLabel(QStringLiteral("Source"), 12, QFont::Normal, toQColor(colors.textTertiary), this));
    layout->addStretch(1);
    picker_ = new SourcesPicker(160, this);
    layout->addWidget(picker_);
    // Where the system's picker chooses, the list holds the one shared source and this opens the
    // picker for another.
    if (model.choosesScreenInSystemPicker()) {
        choose_ = new GlimraButton(GlimraButton::Style::secondary, QStringLiteral("Choose\u2026"), this);
        choose_->setFont(glimraFont(10, QFont::Medium));
        choose_->setToolTip(QStringLiteral("Choose the screen or window to record"));
        layout->addWidget(choose_);
        connect(choose_, &QPushButton::clicked, this, [&model] { model.chooseScreenInSystemPicker(); });
    }
    connect(picker_, &SourcesPicker::picked, this, [this](const std::string& id) {
        // Item ids are decimal text made by std::to_string in showSources(), so "69" comes back as
        // 69. Text that does not start with a digit, or a number too large for 64 bits, is ignored
        // and the selection stays as it was.
        uint64_t identifier = 0;
        if (std::from_chars(id.data(), id.data() + id.size(), identifier).ec != std::errc())
            return;
        // The id alone does not tell a display from a window, so the current capture mode decides.
        // That fits the list on screen, which the watch on captureMode rebuilds when the mode
        // changes.
        if (manager_.captureMode.value() == CaptureMode::display)
            model_.selectDisplay(static_cast<uint32_t>(identifier));
        else
            model_.selectWindow(identifier);
    });
    // The mode decides which list is shown, so all four values lead to a full rebuild, even when
    // the list that changed is not the one on screen.
    const auto update = [this](const auto&) { showSources(); };
    watch(manager.captureMode, this, update);
    watch(manager.availableDisplays, this, update);
    watch(manager.availableWindows, this, update);
    watch(manager.selectedSource, this, update);
}

// Fills the one picker with either displays or windows, and changes the symbol beside it to match.
// The ids are written as text here and read back by the picked handler, so the two have to keep
// the same format.
void ScreenSourcePicker::showSources() {
    const model::Palette& colors = model::palette();
    const bool displays = manager_.captureMode.value() == CaptureMode::display;
    symbol_->setPixmap(ui::symbolPixmap(displays ? "display" : "macwindow", toQColor(colors.textTertiary), 11,
                                        symbol_->devicePixelRatioF()));
    std::vector<PickerItem> items;
    const auto& selected = manager_.selectedSource.value();
    if (displays) {
        for (const capture::DisplayOption& option : manager_.displayOptions())
            items.push_back({std::to_string(option.display.displayID), option.label});
        // With no display to select, an empty id is passed instead of a number.
        const std::optional<uint32_t> chosen = displayPickerSelection(selected);
        picker_->setItems(items, chosen ? std::to_string(*chosen) : std::string());
        return;
    }
    const std::vector<capture::WindowOption> windows = manager_.windowOptions();
    for (const capture::WindowOption& option : windows)
        items.push_back({std::to_string(option.window.windowID), option.title});
    const std::optional<uint64_t> chosen = windowPickerSelection(selected);
    // Unlike the display list, the window list is given an icon as well.
    picker_->setItems(items, chosen ? std::to_string(*chosen) : std::string(),
                      ui::symbolIcon("macwindow", toQColor(colors.textSecondary), 12));
}

}  // namespace glimra::app
