#pragma once

#include <QScrollArea>
#include <QVariantAnimation>
#include <QWidget>

#include "Glimra/app/core/content_view.h"
#include "Glimra/app/core/updater_manager.h"

class QVBoxLayout;

namespace glimra::app {

class GlimraCard;
class MainPanel;
class SettingsFooter;
class TakesSection;

// The recorder screen, 480 x 780: the header row, a scrolling column of the preview row, the
// Sources card and the settings card, a rule, and the bottom bar with the takes and the record
// button. Made lower (down to leastHeight) on a screen with less room, the column gives up the
// difference and scrolls; the header and the bottom bar stay whole. The preview row and the Sources card's content are
// slots the sources views fill. The Sources card is disabled and dimmed to 0.62 while the sources are fixed; the three
// items of the column fade in while sliding up 12 points once the window's content has appeared. Thread: GUI.
class RecorderScreen final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 780;
    static constexpr int kDefaultPreviewHeight = 200;
    static constexpr int kEntrySlide = 12;
    // The least of the column a lowered screen keeps in view.
    static constexpr int kLeastColumnHeight = 120;

    RecorderScreen(ContentView& view, UpdaterManager& updater, QWidget* parent = nullptr);

    // Puts `row` in the preview slot, `height` high, and `content` in the Sources card; the
    // screen takes ownership.
    void setPreviewRow(QWidget* row, int height);
    void setSourcesContent(QWidget* content);

    MainPanel* mainPanel() const { return mainPanel_; }
    QWidget* previewRow() const { return previewRow_; }
    GlimraCard* sourcesCard() const { return sourcesCard_; }
    GlimraCard* settingsCard() const { return settingsCard_; }
    SettingsFooter* settingsFooter() const { return footer_; }
    TakesSection* takesSection() const { return takes_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* bottomBar() const { return bottomBar_; }
    // The lowest the screen can be: the header and the bottom bar whole, kLeastColumnHeight of the
    // column between them.
    int leastHeight() const;
    // 0 before the entry, 1 once it has run.
    double entryProgress() const { return entry_; }

private:
    QWidget* makeHeaderBar();
    QWidget* makeBottomBar();
    void applyEntry(double progress);
    void applyLock();

    ContentView& view_;
    QWidget* headerBar_ = nullptr;
    QWidget* bottomBar_ = nullptr;
    MainPanel* mainPanel_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* previewRow_ = nullptr;
    GlimraCard* sourcesCard_ = nullptr;
    GlimraCard* settingsCard_ = nullptr;
    SettingsFooter* footer_ = nullptr;
    TakesSection* takes_ = nullptr;
    QVariantAnimation entryAnimation_;
    double entry_ = 0;
};

}  // namespace glimra::app
